/*
 * Registers the snapshot subcommand, which opens a recording, reads one video frame and writes it
 * as a JPEG file. Without --channel the stored frame is written as it is; with it, one half is
 * decoded and re-encoded. The GPS stream is decoded up front, and the latest valid fix at most 60
 * frames before the frame is embedded when there is one.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/ExitCode.h"
#include "cli/OpenedRecording.h"
#include "cli/RecordingCommands.h"
#include "container/codec/FFCodec.h"
#include "container/codec/JpegWriters.h"
#include "container/sidedata/GpsRecord.h"

namespace qrn::cli {
namespace {

// A fix further back than this many frames is taken as no fix at all.
constexpr uint32_t kFixReachFrames = 60;

// The latest fix at or before `frame`, when it is valid and near enough.
std::optional<GpsValEntry> FixForFrame(const std::vector<GpsValEntry>& fixes, uint32_t frame) {
    // Ties on index go to the later entry in the vector, since >= lets it replace the earlier one.
    const GpsValEntry* latest = nullptr;
    for (const GpsValEntry& fix : fixes)
        if (fix.index <= frame && (latest == nullptr || fix.index >= latest->index)) latest = &fix;
    // The subtraction cannot wrap because the chosen fix is at or before frame; frame 100 with a
    // valid fix at 50 gives 50, in reach, while a fix at 30 gives 70, beyond 60, so no fix.
    if (latest == nullptr || latest->valid == 0 || frame - latest->index > kFixReachFrames)
        return std::nullopt;
    return *latest;
}

// Reads video frame `frame` into a record; null when the recording has no such frame.
VideoFrameRecord* ReadFrame(AVIDec& decoder, uint32_t frame) {
    // A failed seek (no index) leaves the reader at the first frame, from where it reads on.
    int64_t reached = decoder.SeekVideo(frame);
    if (reached < 0) reached = 0;
    // A seek that landed past the asked frame cannot reach it by reading forward.
    if (reached > frame) return nullptr;
    VideoFrameRecord* record = nullptr;
    // The count is the distance from where the seek landed, 5 when frame 125 is asked for and the
    // seek reached 120; a record with another frame number is released and refused.
    if (!decoder.ReadVideo(&record, frame - static_cast<uint32_t>(reached)) || record->frameNumber != frame) {
        if (record != nullptr) record->Release();
        return nullptr;
    }
    return record;
}

}  // namespace

void AddSnapshotCommand(CLI::App& app, CommonOptions& common, int& exitCode) {
    auto* command = app.add_subcommand("snapshot", "save one frame as a JPEG file");
    // Static because CLI11 fills these during parsing, after AddSnapshotCommand has returned, and
    // the callback reads them then.
    static std::string recording, output, channel;
    static uint32_t frame = 0;
    command->add_option("RECORDING", recording, "recording file, or CARD:NAME")->required();
    command->add_option("--frame", frame, "frame number (0-based)")->required();
    command->add_option("--channel", channel, "one camera of a two-channel recording")
        ->check(CLI::IsMember({"left", "right"}));
    command->add_option("-o", output, "JPEG file to write")->required();
    command->callback([&common, &exitCode] {
        OpenedRecording opened;
        if ((exitCode = opened.Open(recording, common.password)) != kExitOk) return;
        AVIDec& decoder = opened.Decoder();
        const std::vector<GpsValEntry> fixes = DecodeGpsStream(opened.SideData().ReadGpsData());
        VideoFrameRecord* record = ReadFrame(decoder, frame);
        if (record == nullptr) {
            std::fprintf(stderr, "qrn: %s has no frame %u\n", recording.c_str(), frame);
            exitCode = kExitFailed;
            return;
        }
        const std::optional<GpsValEntry> fix = FixForFrame(fixes, frame);
        bool written = false;
        // Without a channel the stored frame bytes are written unchanged, with no decoding.
        if (channel.empty()) {
            written = fix ? SaveJpegWithGps(record->Data(), record->dataSize, *fix, output) == 0
                          : SaveJPEG(record->Data(), record->dataSize, output);
        } else {
            FFCodec codec;
            std::vector<uint8_t> jpeg;
            const ReencodeResult result =
                codec.ReencodeFrame(record->Data(), record->dataSize,
                                    channel == "left" ? ChannelHalf::kLeft : ChannelHalf::kRight, jpeg);
            if (result != ReencodeResult::kOk) {
                std::fprintf(stderr, "qrn: frame %u could not be re-encoded (step %d)\n", frame,
                             static_cast<int>(result));
            } else {
                written = fix ? SaveJpegWithGps(jpeg.data(), jpeg.size(), *fix, output) == 0
                              : SaveJPEG2(jpeg.data(), jpeg.size(), output);
            }
        }
        // Reached on every path after ReadFrame succeeded, whether or not the file was written.
        record->Release();
        exitCode = written ? kExitOk : kExitFailed;
    });
}

}  // namespace qrn::cli
