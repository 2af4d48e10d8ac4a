#include "window/source/DroppedSources.h"

#include <sys/stat.h>
#include <unistd.h>

#include "control/YQCtrl.h"
#include "platform/BlockDevice.h"
#include "platform/DriveList.h"
#include "window/source/SourceTrace.h"

namespace qrn::window {

namespace {

enum class PathShape { kMissing, kFolder, kDevice, kRecording, kOtherFile };

bool StartsWithRiff(const std::string& path) {
    // Opened without blocking and only when it is a regular file: the path may have become a
    // FIFO since it was dropped.
    const int fd = platform::OpenRegularFile(path, nullptr);
    if (fd < 0) return false;
    char head[4] = {};
    const bool riff = ::read(fd, head, sizeof head) == 4 && std::string(head, 4) == "RIFF";
    ::close(fd);
    return riff;
}

PathShape ShapeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathShape::kMissing;
    if (S_ISDIR(st.st_mode)) return PathShape::kFolder;
    if (S_ISBLK(st.st_mode)) return PathShape::kDevice;
    if (S_ISREG(st.st_mode)) return StartsWithRiff(path) ? PathShape::kRecording : PathShape::kOtherFile;
    return PathShape::kMissing;
}

// The drive the path names: a listed device, or an image put on the list now.
std::optional<platform::DriveInfo> CardDrive(const std::string& path, PathShape shape) {
    platform::DriveList& list = platform::DriveList::Instance();
    // A device node that is not on the list is never opened as a drive.
    if (shape == PathShape::kDevice) return list.FindByPath(path);
    std::string error;
    const int number = list.AddImage(path, &error);
    if (number < 0) {
        SOURCE_TRACE("DroppedSources %s is no card image: %s\n", path.c_str(), error.c_str());
        return std::nullopt;
    }
    return list.Find(number);
}

// Only a recorder card is opened as one; any other file falls through to the path list, which
// finds nothing in it.
bool IsRecorderCard(const std::string& driveText) {
    return YQCtrl::IsRecorderCard(driveText);
}

}  // namespace

SourceDialogResult DroppedSources::FromPaths(const std::vector<std::string>& paths,
                                             const std::string& password) {
    std::vector<std::string> kept;
    for (const std::string& path : paths) {
        if (!path.empty()) kept.push_back(path);
    }
    if (kept.size() == 1) {
        const PathShape shape = ShapeOf(kept.front());
        if (shape == PathShape::kDevice || shape == PathShape::kOtherFile) {
            if (const auto info = CardDrive(kept.front(), shape); info && IsRecorderCard(info->path)) {
                SourceDrive drive;
                drive.type = SourceDrive::kUsable;
                drive.number = info->number;
                drive.root = info->path;
                drive.devicePath = info->volumePath.empty() ? info->path : info->volumePath;
                return SourceDialogResult::ForCard(drive, password);
            }
        }
    }
    SourceDialogResult choice;
    choice.sourceKind = 'L';
    choice.paths = kept;
    choice.form = SourceForm::kRecordingList;
    if (kept.size() == 1) {
        switch (ShapeOf(kept.front())) {
            case PathShape::kFolder:
                choice.form = SourceForm::kFolder;
                break;
            case PathShape::kRecording:
                choice.form = SourceForm::kOneRecording;
                break;
            default:
                break;
        }
    }
    return choice;
}

}  // namespace qrn::window
