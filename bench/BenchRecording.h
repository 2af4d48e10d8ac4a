#pragma once
// A 1280x720, 30-fps recording written by the recorder simulator into a temporary folder, with
// its video frames read into memory, for the benchmarks that decode or show frames.
#include <string>
#include <vector>

#include "RecordingWriter.h"
#include "SideDataMaker.h"
#include "TempDir.h"
#include "container/reader/YQAVICodec.h"

namespace qrn::bench {

struct BenchRecording {
    test::TempDir dir;
    std::string path = dir.File("rec.avi");
    std::string error;  // empty when the recording and its frames are ready
    std::vector<std::vector<uint8_t>> frames;

    explicit BenchRecording(int seconds) {
        recsim::RecordingSpec spec;
        spec.seconds = seconds;
        recsim::SideDataMaker drive;
        recsim::RecordingWriter writer(spec, &drive);
        error = writer.Prepare();
        if (error.empty()) error = writer.WriteFile(path, 0);
        if (!error.empty()) return;
        YQAVICodec codec;
        if (codec.AVIDec::Open(path, true) != 0) {
            error = "the recording does not open";
            return;
        }
        VideoFrameRecord* record = nullptr;
        while (codec.ReadVideo(&record, 0))
            frames.emplace_back(record->Data(), record->Data() + record->dataSize);
        if (record != nullptr) record->Release();
    }
};

}  // namespace qrn::bench
