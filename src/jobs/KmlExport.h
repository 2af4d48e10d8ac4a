#pragma once
// The route export of the card jobs: one KML file per group of recordings from their GPS
// streams, and one KML file of the card's whole GPS log with one placemark per drive.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/sidedata/GpsRecord.h"

namespace qrn {

class JobOutputNames;
class KmlWriter;
class QDiskSystem;

// Every file is written as "NAME.partial" under the first free name (JobOutputNames) and renamed
// to NAME when complete; an existing file is never replaced.
enum class KmlResult {
    kWritten,       // the file is complete under its final name
    kStopped,       // well formed, but recordings were left out on request: left as "NAME.partial"
    kCannotCreate,  // the file could not be created; nothing was written
    kWriteFailed,   // writing failed (disk full...): the partial file was removed; or the finished
                    // file could not be renamed and stays as "NAME.partial"
    kNoGpsLog,      // the card holds no GPS log; no file
};

// True for the results that leave a file behind.
inline bool KmlFileWritten(KmlResult result) {
    return result == KmlResult::kWritten || result == KmlResult::kStopped;
}

// The GPS stream bytes of a recording by its catalogue number: std::nullopt when the recording
// cannot be opened, empty when it has no GPS data.
using KmlGpsSource = std::function<std::optional<std::vector<uint8_t>>(uint32_t recording)>;

// Writes "<pathBase>.kml" (or the next free name, recorded in `names` when given): one placemark named `name`
// with the fixes of recordings first .. first + count - 1 in order ('A' minutes form, 'B' decimal form; other
// records write nothing). `keepGoing` is asked after each recording; false stops the group there.
KmlResult KmlForGroup(const std::string& pathBase, std::string_view name, uint32_t first, uint32_t count,
                      const KmlGpsSource& source, const std::function<bool()>& keepGoing,
                      JobOutputNames* names = nullptr);

// The coordinate lines of one recording's GPS stream (whole 32-byte records).
void WriteGroupCoordinates(KmlWriter& writer, std::span<const uint8_t> stream);

// Finds the GPS log among the card's files and writes "<folder>Gps_Log.kml" (`folder` ends in
// a separator): a placemark per run of records with the same index, named after its first
// record's time, with the 'A' fixes as coordinates. Reads stop at the end of the log file or
// of the readable data, whatever the log's header declares.
KmlResult KmlForGpsLog(QDiskSystem& card, const std::string& folder, JobOutputNames* names = nullptr);

// "20yy-mm-dd hh:mm:ss" from a log record's time bytes, each at least two digits.
std::string GpsLogPlacemarkName(const GpsRecord& record);

}  // namespace qrn
