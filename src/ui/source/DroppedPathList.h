#pragma once
// The paths a drop or the command line gives the main window, as DroppedSources takes them:
// local files only (a file manager drops file:// URLs; anything remote is left out), and
// command-line arguments made absolute (a desktop entry passes %F, a shell relative names).
#include <QList>
#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

class QMimeData;

namespace qrn::ui {

class DroppedPathList {
public:
    static std::vector<std::string> FromUrls(const QList<QUrl>& urls);
    // Whether a drop carries anything to open (the window accepts the drag only then).
    static bool CanOpen(const QMimeData* data);
    static std::vector<std::string> FromMimeData(const QMimeData* data);
    // The positional arguments (the program's name and options already taken out).
    static std::vector<std::string> FromArguments(const QStringList& arguments);
};

}  // namespace qrn::ui
