#pragma once
// One drive of the source dialog's lists.
#include <cstdint>
#include <string>

namespace qrn::window {

struct SourceDrive {
    static constexpr int32_t kUsable = 1;

    // kUsable for a drive that can be offered now; 0 for one that is listed but gone (a
    // device pulled out, an image deleted).
    int32_t type = 0;
    int32_t number = -1;     // the drive's physical number: its place on the core's list
    std::string root;        // the drive text: device node or image path
    std::string devicePath;  // the node of its first partition (or the root itself)
    std::string label;       // what the drop-down list shows

    bool operator==(const SourceDrive&) const = default;
};

}  // namespace qrn::window
