#include "EngineTestSupport.h"

#include <filesystem>
#include <fstream>

namespace qrn::test {

Recordings& SharedRecordings() {
    static Recordings recordings;
    return recordings;
}

std::string Recordings::ZeroFrames(const std::string& path) {
    const std::string copy = m_dir.File("zero-frames.avi");
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    // The main header's total frame count, at byte 48 of a recording file.
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(recsim::recording_layout::kTotalFrames);
    const char zero[4] = {0, 0, 0, 0};
    file.write(zero, sizeof zero);
    EXPECT_TRUE(file.good()) << copy;
    return copy;
}

}  // namespace qrn::test
