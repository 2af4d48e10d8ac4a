/*
 * Maps a picture size to the recorder's resolution code by exact table lookup, and maps a code to
 * its display name.
 */
#include "container/reader/YQAviHeader.h"

namespace qrn {

uint8_t ResolutionCode(uint32_t width, uint32_t height) {
    struct Size {
        uint32_t width, height;
        uint8_t code;
    };
    static constexpr Size kSizes[] = {{1280, 720, 1}, {640, 480, 2}, {720, 480, 3}, {720, 576, 4},
                                      {1280, 480, 5}, {640, 360, 6}, {640, 390, 6}};
    for (const Size& size : kSizes)
        if (size.width == width && size.height == height) return size.code;
    return 0;
}

const char* ResolutionName(uint8_t code) {
    static constexpr const char* kNames[] = {"", "HD", "VGA", "NTSC", "PAL", "2CH", "WVGA"};
    // Code 0, and any code of 7 or more, gives an empty name.
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "";
}

}  // namespace qrn
