/*
 * Turns dropped URLs and command-line arguments into path strings. Drops keep local files only,
 * and arguments become absolute, cleaned paths.
 */
#include "ui/source/DroppedPathList.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

namespace qrn::ui {

std::vector<std::string> DroppedPathList::FromUrls(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        // Remote URLs are skipped, so a drop holding only those yields an empty list and CanOpen()
        // answers false.
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths.push_back(path.toStdString());
    }
    return paths;
}

bool DroppedPathList::CanOpen(const QMimeData* data) {
    return data != nullptr && data->hasUrls() && !FromUrls(data->urls()).empty();
}

std::vector<std::string> DroppedPathList::FromMimeData(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    return FromUrls(data->urls());
}

std::vector<std::string> DroppedPathList::FromArguments(const QStringList& arguments) {
    std::vector<std::string> paths;
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) continue;
        // "Open with" may hand a file:// URL as well as a path.
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        // Relative names resolve against the current directory, and cleanPath drops "." and "..".
        // For example, "clips/../a.mp4" given from /data becomes /data/a.mp4.
        paths.push_back(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString());
    }
    return paths;
}

}  // namespace qrn::ui
