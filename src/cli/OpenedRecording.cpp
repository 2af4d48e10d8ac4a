/*
 * Opens a RECORDING argument in one of two ways: as a plain file through a YQAVICodec, or as
 * CARD:NAME through a QDiskSystem volume and a YQCardAVICodec that reads through it. Open must
 * succeed before Decoder or SideData is called. Both accessors return the card codec when there is
 * one, and the file codec otherwise. The destructor tears things down in dependency order.
 */
#include "cli/OpenedRecording.h"

#include <sys/stat.h>

#include <cstdio>

#include "cli/CardArgument.h"
#include "cli/CardPassword.h"
#include "cli/ExitCode.h"
#include "cli/InitResult.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQCardAVICodec.h"
#include "storage/QDiskSystem.h"

namespace qrn::cli {

OpenedRecording::OpenedRecording() = default;

// The codecs are released before the volume is closed, because the card codec reads through the
// volume.
OpenedRecording::~OpenedRecording() {
    m_card.reset();
    m_file.reset();
    if (m_volume) m_volume->CloseAll();
}

int OpenedRecording::Open(const std::string& argument, const std::string& password) {
    m_path = argument;
    struct stat st {};
    // An existing regular file, or an argument with no colon, is opened as a file. Otherwise the
    // last colon splits it, so "a:b:c" means card "a:b", recording "c".
    const bool isFile = ::stat(argument.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::size_t colon = argument.rfind(':');
    if (isFile || colon == std::string::npos) {
        m_file = std::make_unique<YQAVICodec>();
        if (m_file->AVIDec::Open(argument, true) != 0) {
            std::fprintf(stderr, "qrn: %s is not a recording that can be read\n", argument.c_str());
            return kExitFailed;
        }
        return kExitOk;
    }

    // CARD:NAME
    const std::string card = argument.substr(0, colon);
    const std::string name = argument.substr(colon + 1);
    std::string driveText, error;
    // An empty NAME is a usage error, while a card that cannot be resolved is a plain failure.
    if (name.empty() || !ResolveCard(card, &driveText, &error)) {
        std::fprintf(stderr, "qrn: %s\n", name.empty() ? "a card recording is CARD:NAME" : error.c_str());
        return name.empty() ? kExitUsage : kExitFailed;
    }
    if (const int refused = CheckCardPassword(driveText, password); refused != kExitOk) return refused;
    m_volume = std::make_unique<QDiskSystem>();
    const int result = m_volume->Init(driveText);
    if (result != 0) return ReportInitResult(result, driveText);
    m_card = std::make_unique<YQCardAVICodec>(m_volume.get());
    if (m_card->AVIDec::Open(name, true) != 0) {
        std::fprintf(stderr, "qrn: %s has no recording %s that can be read\n", card.c_str(), name.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

// Valid only after Open returned kExitOk. The card codec is preferred when both pointers could be
// set.
AVIDec& OpenedRecording::Decoder() {
    if (m_card) return *m_card;
    return *m_file;
}

YQAVICodecInstance& OpenedRecording::SideData() {
    if (m_card) return *m_card;
    return *m_file;
}

}  // namespace qrn::cli
