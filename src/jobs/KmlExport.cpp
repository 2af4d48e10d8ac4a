#include "jobs/KmlExport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "container/sidedata/GpsLog.h"
#include "jobs/JobOutputNames.h"
#include "jobs/JobsTrace.h"
#include "jobs/KmlWriter.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

constexpr std::size_t kLogChunkRecords = 2048;  // 64 KiB per read of the log

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Writes a whole document through `body` under the first free name for `wanted`: as its
// ".partial" file, renamed when the document is complete. A file that could not be written is
// removed, so that no cut-off document is left behind; a stopped one stays as ".partial".
template <typename Body>
KmlResult WriteKmlFile(const std::string& wanted, JobOutputNames* names, Body&& body) {
    JobOutputNames ownNames;
    JobOutputNames& outputs = names != nullptr ? *names : ownNames;
    const std::string path = outputs.Claim(wanted);
    const std::string partial = JobOutputNames::PartialOf(path);
    // "x": never through a file or link that appeared since the name was found free.
    UniqueFile file(path.empty() ? nullptr : std::fopen(partial.c_str(), "wbx"));
    if (!file) {
        JOBS_TRACE("KmlWriter - cannot create %s \n", wanted.c_str());
        return KmlResult::kCannotCreate;
    }
    KmlResult result = KmlResult::kWritten;
    bool written = false;
    {
        KmlWriter writer(file.get());
        writer.BeginDocument();
        result = body(writer);
        writer.EndDocument();
        written = writer.Flush();
    }
    written = std::fflush(file.get()) == 0 && written;
    written = std::fclose(file.release()) == 0 && written;
    if (!written) {
        JOBS_TRACE("KmlWriter - writing %s failed \n", path.c_str());
        std::remove(partial.c_str());
        return KmlResult::kWriteFailed;
    }
    if (result == KmlResult::kStopped) {
        outputs.LeavePartial(path);
        return result;
    }
    return outputs.Publish(path).empty() ? KmlResult::kWriteFailed : result;
}

std::string TwoDigits(uint8_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Reads log records [at, at + records.size() / 32) into `records`; returns how many whole
// records were read. A failed large read falls back to one record at a time, so that the
// export gets every record up to the end of the readable data.
std::size_t ReadLogRecords(QDiskFileIO& log, std::size_t at, std::vector<uint8_t>& records) {
    const int64_t offset = static_cast<int64_t>(GpsLog::kFirstRecordOffset + at * gps_record::kSize);
    if (log.Seek(static_cast<int32_t>(offset), 0) != offset) return 0;
    if (log.Read(records.data(), static_cast<uint32_t>(records.size())) == records.size())
        return records.size() / gps_record::kSize;
    std::size_t got = 0;
    for (; got * gps_record::kSize < records.size(); ++got) {
        const int64_t recordOffset = offset + static_cast<int64_t>(got * gps_record::kSize);
        if (log.Seek(static_cast<int32_t>(recordOffset), 0) != recordOffset ||
            log.Read(records.data() + got * gps_record::kSize, gps_record::kSize) != gps_record::kSize)
            break;
    }
    return got;
}

}  // namespace

void WriteGroupCoordinates(KmlWriter& writer, std::span<const uint8_t> stream) {
    for (std::size_t at = 0; at + gps_record::kSize <= stream.size(); at += gps_record::kSize) {
        const GpsRecord r = GpsRecord::Parse(stream.data() + at);
        if (r.status != 'A' && r.status != 'B') continue;
        if (const std::optional<GpsPosition> p = GpsRecordPosition(r))
            writer.Coordinate(p->longitude, p->latitude);
    }
}

KmlResult KmlForGroup(const std::string& pathBase, std::string_view name, uint32_t first, uint32_t count,
                      const KmlGpsSource& source, const std::function<bool()>& keepGoing,
                      JobOutputNames* names) {
    return WriteKmlFile(pathBase + ".kml", names, [&](KmlWriter& writer) {
        KmlResult result = KmlResult::kWritten;
        writer.BeginPlacemark(name);
        for (uint32_t j = 0; j < count; ++j) {
            const std::optional<std::vector<uint8_t>> stream = source(first + j);
            if (!stream)
                JOBS_TRACE("CSourceBoxCtx::KMLByGroup - codec==NULL , index = %d \n", static_cast<int>(j));
            else
                WriteGroupCoordinates(writer, *stream);
            if (!keepGoing()) {
                JOBS_TRACE("CSourceBoxCtx::KMLByGroup - !m_running 4\n");
                if (j + 1 < count) result = KmlResult::kStopped;
                break;
            }
        }
        writer.EndPlacemark();
        return result;
    });
}

std::string GpsLogPlacemarkName(const GpsRecord& record) {
    const auto& t = record.time;
    return "20" + TwoDigits(t[0]) + "-" + TwoDigits(t[1]) + "-" + TwoDigits(t[2]) + " " + TwoDigits(t[3]) +
           ":" + TwoDigits(t[4]) + ":" + TwoDigits(t[5]);
}

KmlResult KmlForGpsLog(QDiskSystem& card, const std::string& folder, JobOutputNames* names) {
    // The log is the first card file that begins with "GPSL".
    QDiskFileIO log(&card);
    std::array<uint8_t, GpsLog::kHeaderSize> head{};
    bool found = false;
    for (const DirFileEntry& entry : card.GetFileEntries()) {
        if (log.Open(entry.CatalogueName(), "r") == nullptr) continue;
        if (log.Seek(0, 0) == 0 && log.Read(head.data(), GpsLog::kHeaderSize) == GpsLog::kHeaderSize &&
            GpsLog::IsGpsLog(head)) {
            found = true;
            break;
        }
        log.Close();
    }
    if (!found) {
        JOBS_TRACE("CSourceBoxCtx::KMLByGpsLog - no GPS log on the card \n");
        return KmlResult::kNoGpsLog;
    }

    // The header's count is only believed as far as the log file reaches.
    const uint32_t declared = GpsLog::DeclaredRecordCount(head);
    const int64_t size = log.Tell(2);
    const std::size_t room =
        size > static_cast<int64_t>(GpsLog::kFirstRecordOffset)
            ? static_cast<std::size_t>(size - GpsLog::kFirstRecordOffset) / gps_record::kSize
            : 0;
    const std::size_t count = std::min<std::size_t>(declared, room);
    if (count < declared)
        JOBS_TRACE("CSourceBoxCtx::KMLByGpsLog - %u records declared, the log holds %zu \n", declared, count);

    const KmlResult result = WriteKmlFile(folder + "Gps_Log.kml", names, [&](KmlWriter& writer) {
        std::vector<uint8_t> chunk(gps_record::kSize);
        // The first placemark is named after the first record even when the count is 0; a log
        // too short to hold one gets a placemark without a name.
        uint16_t segment = 0;
        if (room > 0 && ReadLogRecords(log, 0, chunk) == 1) {
            const GpsRecord firstRecord = GpsRecord::Parse(chunk.data());
            segment = firstRecord.index;
            writer.BeginPlacemark(GpsLogPlacemarkName(firstRecord));
        } else {
            writer.BeginPlacemark("");
        }
        for (std::size_t done = 0; done < count;) {
            chunk.resize(std::min(kLogChunkRecords, count - done) * gps_record::kSize);
            const std::size_t got = ReadLogRecords(log, done, chunk);
            for (std::size_t i = 0; i < got; ++i) {
                const GpsRecord r = GpsRecord::Parse(chunk.data() + i * gps_record::kSize);
                if (r.index != segment) {
                    writer.EndPlacemark();
                    writer.BeginPlacemark(GpsLogPlacemarkName(r));
                    segment = r.index;
                }
                if (r.status != 'A') continue;
                if (const std::optional<GpsPosition> p = GpsRecordPosition(r))
                    writer.Coordinate(p->longitude, p->latitude);
            }
            done += got;
            if (got * gps_record::kSize < chunk.size()) {
                JOBS_TRACE("CSourceBoxCtx::KMLByGpsLog - log unreadable after %zu of %zu records \n", done,
                           count);
                break;
            }
        }
        writer.EndPlacemark();
        return KmlResult::kWritten;
    });
    log.Close();
    return result;
}

}  // namespace qrn
