/*
 * Registers "info", which opens one recording (a file or CARD:NAME) through OpenedRecording, reads
 * its video and audio formats from the AVI decoder, and reads its header, GPS and G-sensor side
 * data from the codec instance. Every value is gathered into one JSON object first. --json dumps
 * that object; otherwise the text lines read their values back out of it, so both outputs show the
 * same numbers.
 */
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/ExitCode.h"
#include "cli/OpenedRecording.h"
#include "cli/RecordingCommands.h"
#include "container/reader/YQAviHeader.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsRecord.h"

namespace qrn::cli {
namespace {

// The six start-time bytes are the year after 2000, month, day, hour, minute and second, printed
// as read with no range check: bytes 24 3 9 14 5 7 give "2024-03-09 14:05:07". A header too short
// to hold them gives an empty string.
std::string HeaderTime(const std::vector<uint8_t>& header) {
    if (header.size() < YQAviHeader::kStartTimeOffset + 6) return "";
    const uint8_t* t = header.data() + YQAviHeader::kStartTimeOffset;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", 2000 + t[0], t[1], t[2], t[3], t[4],
                  t[5]);
    return text;
}

// Lowercase, two digits per byte, high nibble first: bytes 0x0A 0xFF give "0aff"; an empty header
// gives "".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

// No audio stream and a zero format tag both read "none"; any tag other than the two known ones
// reads "other".
const char* AudioFormatName(const WaveFormat* wave) {
    if (wave == nullptr) return "none";
    switch (wave->formatTag) {
        case kWaveFormatImaAdpcm:
            return "ima_adpcm";
        case kWaveFormatPcm:
            return "pcm";
        case 0:
            return "none";
        default:
            return "other";
    }
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommonOptions& common, int& exitCode) {
    auto* command = app.add_subcommand("info", "describe one recording");
    // Static so CLI11 can write into them while parsing, after this function has returned and
    // before the callback reads them.
    static std::string recording;
    static bool withGps = false, withGSensor = false;
    command->add_option("RECORDING", recording, "recording file, or CARD:NAME")->required();
    command->add_flag("--json", common.json, "print JSON");
    command->add_flag("--gps", withGps, "include the decoded GPS fixes");
    command->add_flag("--gsensor", withGSensor, "include the scaled G-sensor samples");
    command->callback([&common, &exitCode] {
        OpenedRecording opened;
        // A failed open leaves its own exit code in exitCode, and the command stops there.
        if ((exitCode = opened.Open(recording, common.password)) != kExitOk) return;
        AVIDec& decoder = opened.Decoder();
        YQAVICodecInstance& side = opened.SideData();
        const VideoFormat* video = decoder.GetVideoFormat();
        // The wave format is asked for only when the decoder reports an audio format; a null wave
        // then gives "none" and 0 in every audio field.
        const WaveFormat* wave = decoder.GetAudioFormat() != nullptr ? decoder.GetWaveFormat() : nullptr;
        const std::vector<uint8_t> header = side.ReadHeader();
        // Without a video format the resolution code is 0, and it is passed to ResolutionName as
        // it is.
        const uint8_t resolution = video != nullptr ? ResolutionCode(video->width, video->height) : 0;

        nlohmann::json info = {
            {"path", opened.Path()},
            {"width", video != nullptr ? video->width : 0},
            {"height", video != nullptr ? video->height : 0},
            {"fps", decoder.GetFrameRate()},
            {"frames", decoder.GetTotalFrames()},
            {"audio",
             {{"format", AudioFormatName(wave)},
              {"rate", wave != nullptr ? wave->samplesPerSecond : 0},
              {"channels", wave != nullptr ? wave->channels : 0}}},
            {"start", HeaderTime(header)},
            {"resolution", ResolutionName(resolution)},
            {"header", Hex(header)},
        };
        if (withGps) {
            nlohmann::json fixes = nlohmann::json::array();
            // valid becomes a JSON bool by its nonzero test.
            for (const GpsValEntry& fix : DecodeGpsStream(side.ReadGpsData()))
                fixes.push_back({{"index", fix.index},
                                 {"valid", fix.valid != 0},
                                 {"lat", fix.latitude},
                                 {"lon", fix.longitude},
                                 {"speed", fix.speed},
                                 {"direction", fix.direction}});
            info["gps"] = fixes;
        }
        if (withGSensor) {
            std::array<uint8_t, GSensorHeader::kSize> raw{};
            // ReadGSensorData fills raw with the stream's header bytes and returns the sample
            // data, which is then scaled with the gains parsed from that header.
            const std::vector<uint8_t> data = side.ReadGSensorData(&raw);
            const GSensorHeader gsHeader = GSensorHeader::Parse(raw.data());
            nlohmann::json samples = nlohmann::json::array();
            for (const GSensorSample& sample : ScaleGSensorSamples(data, gsHeader))
                samples.push_back({sample.index, sample.x, sample.y, sample.z});
            info["gsensor"] = {{"gains", {gsHeader.gains[0], gsHeader.gains[1], gsHeader.gains[2]}},
                               {"samples", samples}};
        }

        if (common.json) {
            std::printf("%s\n", info.dump(2).c_str());
        } else {
            std::printf("%s\n", opened.Path().c_str());
            // Width, height and the audio fields are read back from the JSON, so a missing video
            // or audio stream prints 0 here as well.
            std::printf("  video    %ux%u %s, %u fps, %u frames\n", info["width"].get<unsigned>(),
                        info["height"].get<unsigned>(), ResolutionName(resolution), decoder.GetFrameRate(),
                        decoder.GetTotalFrames());
            std::printf("  audio    %s, %u Hz, %u channel(s)\n", AudioFormatName(wave),
                        info["audio"]["rate"].get<unsigned>(), info["audio"]["channels"].get<unsigned>());
            std::printf("  start    %s\n", info["start"].get<std::string>().c_str());
            std::printf("  header   %s\n", info["header"].get<std::string>().c_str());
            // A valid fix prints "A", any other "V".
            if (withGps)
                for (const auto& fix : info["gps"])
                    std::printf("  gps      %5u %s %11.6f %11.6f %6.1f km/h %5.1f\n",
                                fix["index"].get<unsigned>(), fix["valid"].get<bool>() ? "A" : "V",
                                fix["lat"].get<double>(), fix["lon"].get<double>(),
                                fix["speed"].get<double>(), fix["direction"].get<double>());
            if (withGSensor)
                for (const auto& sample : info["gsensor"]["samples"])
                    std::printf("  gsensor  %5d %6d %6d %6d\n", sample[0].get<int>(), sample[1].get<int>(),
                                sample[2].get<int>(), sample[3].get<int>());
        }
        exitCode = kExitOk;
    });
}

}  // namespace qrn::cli
