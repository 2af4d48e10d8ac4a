#pragma once
// The window logic's file filters ("Files(*.avi)|*.avi||": a caption, its patterns separated
// by ';', each followed by '|') in Qt's form ("Files (*.avi)", one filter a line).
#include <QString>
#include <QStringList>
#include <string>

namespace qrn::ui {

QStringList QtFileFilters(const std::string& filter);

}  // namespace qrn::ui
