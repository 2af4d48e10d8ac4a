/*
 * Sorts the SOURCE arguments into a source form by what each path is on disk, then opens them
 * through the YQCtrl source session. Classification checks each path in order and stops at the
 * first one that does not exist, or that is a block device among several. One path is then a
 * folder, a recording or a card; several are always a recording list. A card is first resolved to
 * its drive, and a refused password or failed attach is reported on standard error.
 */
#include "cli/SourceArgument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/CardArgument.h"
#include "cli/CardPassword.h"
#include "cli/ExitCode.h"
#include "cli/InitResult.h"
#include "control/YQCtrl.h"
#include "platform/BlockDevice.h"

namespace qrn::cli {
namespace {

enum class SourceShape { kMissing, kFolder, kDevice, kOtherFile, kAviFile };

bool StartsWithRiff(const std::string& path) {
    // Regular files only, opened without blocking: the path may have become a FIFO since.
    const int fd = platform::OpenRegularFile(path, nullptr);
    // A path that cannot be opened as a regular file counts as not RIFF, so as a single SOURCE it
    // becomes a card.
    if (fd < 0) return false;
    char head[4] = {};
    // A file shorter than four bytes fails the count test.
    const bool riff = ::read(fd, head, sizeof head) == 4 && std::string(head, 4) == "RIFF";
    ::close(fd);
    return riff;
}

SourceShape ShapeOf(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return SourceShape::kMissing;
    if (S_ISDIR(st.st_mode)) return SourceShape::kFolder;
    if (S_ISBLK(st.st_mode)) return SourceShape::kDevice;
    if (S_ISREG(st.st_mode)) return StartsWithRiff(source) ? SourceShape::kAviFile : SourceShape::kOtherFile;
    // FIFOs, sockets and character devices end here and, as a single SOURCE, are opened as a card.
    return SourceShape::kOtherFile;
}

}  // namespace

int ClassifySources(const std::vector<std::string>& sources, SourceForm* form) {
    std::vector<SourceShape> shapes;
    for (const std::string& source : sources) {
        shapes.push_back(ShapeOf(source));
        if (shapes.back() == SourceShape::kMissing) {
            std::fprintf(stderr, "qrn: no such source: %s\n", source.c_str());
            return kExitFailed;
        }
        if (shapes.back() == SourceShape::kDevice && sources.size() > 1) {
            std::fprintf(stderr, "qrn: a card must be the only SOURCE (%s)\n", source.c_str());
            return kExitUsage;
        }
    }
    // Several sources form a recording list whatever their shapes; folders and other files among
    // them go to OpenSource as they are.
    if (sources.size() != 1) {
        *form = SourceForm::kRecordingList;
        return kExitOk;
    }
    switch (shapes.front()) {
        case SourceShape::kFolder:
            *form = SourceForm::kFolder;
            break;
        case SourceShape::kAviFile:
            // As a path list of one, a name without a dot would be taken for a folder.
            *form = SourceForm::kOneRecording;
            break;
        // Block devices and non-AVI files; a missing path has already returned above.
        default:
            *form = SourceForm::kCard;
            break;
    }
    return kExitOk;
}

int OpenCardArgument(YQCtrl& control, const std::string& card, const std::string& password,
                     SourceOpenResult* result) {
    std::string driveText, error;
    if (!ResolveCard(card, &driveText, &error)) {
        std::fprintf(stderr, "qrn: %s\n", error.c_str());
        return kExitFailed;
    }
    *result = control.OpenSource({SourceForm::kCard, {driveText}, password});
    // A refused password is checked before the attach result; either way the reason is printed
    // before returning.
    if (result->outcome == SourceOpenOutcome::kPasswordRefused)
        return ReportPasswordResult(static_cast<int>(result->passwordCheck), driveText);
    if (result->attachResult != 0) return ReportInitResult(result->attachResult, driveText);
    return kExitOk;
}

int OpenSourceArguments(YQCtrl& control, const std::vector<std::string>& sources, const std::string& password,
                        SourceOpenResult* result) {
    SourceForm form = SourceForm::kRecordingList;
    if (const int classified = ClassifySources(sources, &form); classified != kExitOk) return classified;
    if (form == SourceForm::kCard) return OpenCardArgument(control, sources.front(), password, result);
    *result = control.OpenSource({form, sources, std::string()});
    return kExitOk;
}

}  // namespace qrn::cli
