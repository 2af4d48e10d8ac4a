#include "catalogue/YQFileInfo.h"

#include <cstring>
#include <ctime>

namespace qrn {
namespace {

// Seconds the zone's standard time is ahead of UTC for a clock reading `fields` (daylight
// saving ignored). Zones change their standard offset only rarely, so a reading a few hours
// off gives the same answer.
int64_t StandardOffset(const std::tm& fields) {
    std::tm asLocal = fields;
    asLocal.tm_isdst = 0;
    std::tm asUtc = fields;
    return static_cast<int64_t>(timegm(&asUtc)) - static_cast<int64_t>(std::mktime(&asLocal));
}

}  // namespace

YQFileInfo YQFileInfo::FromHeader(const uint8_t* header, ListFileInfo file) {
    YQFileInfo entry;
    std::memcpy(entry.info.data(), header + kHeaderInfoOffset, kInfoBytes);
    entry.file = std::move(file);
    return entry;
}

int64_t RecorderTimeToSeconds(const uint8_t* t) {
    std::tm fields{};
    fields.tm_year = 100 + t[0];
    fields.tm_mon = t[1] - 1;
    fields.tm_mday = t[2];
    fields.tm_hour = t[3];
    fields.tm_min = t[4];
    fields.tm_sec = t[5];
    fields.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&fields));
}

std::string FormatRecorderTime(int64_t seconds, const char* format) {
    // Invert RecorderTimeToSeconds: the reading is the UTC reading of seconds + the standard
    // offset. The offset is taken first at a nearby reading, then at the reading found.
    const auto utcFields = [](int64_t at) {
        const std::time_t t = static_cast<std::time_t>(at);
        std::tm fields{};
        gmtime_r(&t, &fields);
        return fields;
    };
    std::tm fields = utcFields(seconds);
    fields = utcFields(seconds + StandardOffset(fields));
    fields = utcFields(seconds + StandardOffset(fields));
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &fields);
    return std::string(text, length);
}

}  // namespace qrn
