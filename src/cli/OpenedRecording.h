#pragma once
// A RECORDING argument opened for reading: a recording file, or CARD:NAME for one recording
// of a card (the card attached for as long as the recording is open).
#include <memory>
#include <string>

#include "container/reader/AVIDec.h"
#include "container/reader/YQAVICodecInstance.h"

namespace qrn {
class QDiskSystem;
class YQAVICodec;
class YQCardAVICodec;
}  // namespace qrn

namespace qrn::cli {

class OpenedRecording {
public:
    OpenedRecording();
    ~OpenedRecording();
    OpenedRecording(const OpenedRecording&) = delete;
    OpenedRecording& operator=(const OpenedRecording&) = delete;

    // Opens the recording (parsed); a card's recording only when the card accepts `password`.
    // Returns an exit code: 0, or the failure's code with its message already printed.
    int Open(const std::string& argument, const std::string& password);

    AVIDec& Decoder();
    YQAVICodecInstance& SideData();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    // The card reader outlives the card codec that reads through it.
    std::unique_ptr<QDiskSystem> m_volume;
    std::unique_ptr<YQCardAVICodec> m_card;
    std::unique_ptr<YQAVICodec> m_file;
};

}  // namespace qrn::cli
