#pragma once
// One recording as folder listings, the catalogue and the engine's playlist name it: its path
// and its 64-bit size split in two words (for a card recording, the table entry's size word
// and 0).
#include <cstdint>
#include <string>
#include <vector>

namespace qrn {

struct ListFileInfo {
    std::string path;
    int32_t sizeLow = 0;
    int32_t sizeHigh = 0;
};

using Playlist = std::vector<ListFileInfo>;

}  // namespace qrn
