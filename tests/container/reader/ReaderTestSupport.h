#pragma once
// A file-form recording written into a temporary folder and opened with the file codec.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "AviTestFiles.h"
#include "TestSupport.h"
#include "container/reader/YQAVICodec.h"

namespace qrn::test {

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
    return std::fclose(file) == 0 && ok;
}

class FileRecordingTest : public testing::Test {
protected:
    // Writes the recording to a new file and opens it; Open's result.
    int OpenBytes(const Bytes& bytes, bool parse = true) {
        m_path = m_dir.File("recording" + std::to_string(m_files++) + ".avi");
        if (!WriteBytes(m_path, bytes)) ADD_FAILURE() << "cannot write " << m_path;
        return Reader().Open(m_path, parse);
    }
    int OpenSpec(const AviSpec& spec, bool parse = true) { return OpenBytes(BuildAvi(spec), parse); }

    // The decoder side of the codec (the writer side has its own Open, Close and IsOpen).
    MediaDecoderInstance& Reader() { return m_codec; }

    TempDir m_dir;
    std::string m_path;
    int m_files = 0;
    YQAVICodec m_codec;
};

}  // namespace qrn::test
