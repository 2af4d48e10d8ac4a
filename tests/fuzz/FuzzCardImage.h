#pragma once
// A card image for the fuzz targets that run card jobs on one recording: laid out by the
// simulator, with its one recording in the card's last region and the image ending where that
// region ends, so that a job that reads or writes past the recording fails or grows the file.
// The input goes over the recording's head (header, movie data and index); Restore puts back
// what an input or a job changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CardImageBuilder.h"
#include "FuzzCheck.h"
#include "base/LittleEndian.h"
#include "container/reader/YQCardAVICodec.h"
#include "platform/DriveList.h"
#include "storage/CardLayout.h"
#include "storage/DirFileEntry.h"
#include "storage/QDiskSystem.h"

namespace qrn::fuzz {

class FuzzCardImage {
public:
    static constexpr int64_t kRegionBytes = kRecordingRegionBytes;

    FuzzCardImage(const char* target, const recsim::RecordingSpec& recording) : m_target(target) {
        const std::string base = TempBase() + "/qrn-fuzz-" + target + "-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        const int made = ::mkstemp(name.data());
        if (made < 0) Fail(m_target, "cannot make the card image");
        ::close(made);
        m_path = name.data();
        ScratchFiles().push_back(m_path);

        // The formatter's layout first, for the last region's cluster.
        recsim::CardImageSpec spec;
        if (!recsim::BuildCardImage(m_path, spec).empty()) Fail(m_target, "cannot lay out a card");
        // Listed once: the builder writes the same file again, which stays the listed one.
        m_drive = platform::DriveList::Instance().AddImage(m_path);
        if (m_drive < 0) Fail(m_target, "cannot list the card image");
        std::vector<DirFileEntry> entries;
        {
            QDiskSystem disk;
            if (disk.Init(m_path) != 0) Fail(m_target, "the laid-out card does not attach");
            entries = disk.GetFileEntries();
            disk.CloseAll();
        }
        if (entries.size() < 2) Fail(m_target, "the laid-out card has too few regions");
        const uint32_t lastCluster = entries.back().FirstCluster();
        // Slot 0 names the last region; the other entries go, so that the job list holds one
        // recording.
        spec.entries = {recsim::TableEntrySpec{0, "PICT0001AVI", 0x20, lastCluster, kRecordingRegionBytes}};
        for (int slot = 1; slot < static_cast<int>(kFileTableEntries); ++slot)
            spec.clearSlots.push_back(slot);
        spec.recordings = 1;
        spec.recording = recording;
        if (!recsim::BuildCardImage(m_path, spec).empty()) Fail(m_target, "cannot write the card");
        {
            QDiskSystem disk;
            if (disk.Init(m_path) != 0 || disk.GetFileEntries().size() != 1)
                Fail(m_target, "the card does not attach with one recording");
            m_start = disk.GetFileEntries().front().ExtentStart(disk.TableAddress());
            disk.CloseAll();
        }
        if (::truncate(m_path.c_str(), m_start + kRegionBytes) != 0) Fail(m_target, "cannot cut the card");
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0) Fail(m_target, "cannot open the card image");

        const std::vector<uint8_t> header = Read(0, kSectorSize);
        const int64_t indexAt = YQCardAVICodec::kMovieListAddr + GetLE32(&header[504]);
        const uint32_t indexBytes = GetLE32(&Read(indexAt, 16)[12]);
        m_pristine = Read(0, static_cast<std::size_t>(RoundUp(indexAt + 16 + indexBytes)));
        m_sideData = Read(YQCardAVICodec::kIqAreaAddr, kSideDataBytes);
    }
    ~FuzzCardImage() { Remove(); }
    FuzzCardImage(const FuzzCardImage&) = delete;
    FuzzCardImage& operator=(const FuzzCardImage&) = delete;

    int Drive() const { return m_drive; }
    int64_t RecordingStart() const { return m_start; }
    int64_t ImageBytes() const { return m_start + kRegionBytes; }
    // The recording's head as the simulator wrote it.
    const std::vector<uint8_t>& Pristine() const { return m_pristine; }

    // Bytes of the recording's region from `at` on; zeros past the image's end.
    std::vector<uint8_t> Read(int64_t at, std::size_t count) const {
        std::vector<uint8_t> bytes(count, 0);
        const int fd = m_fd >= 0 ? m_fd : ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::pread(fd, bytes.data(), count, m_start + at) < 0)
            Fail(m_target, "cannot read the card");
        if (fd != m_fd) ::close(fd);
        return bytes;
    }
    void Write(int64_t at, const std::vector<uint8_t>& bytes) {
        if (::pwrite(m_fd, bytes.data(), bytes.size(), m_start + at) != static_cast<ssize_t>(bytes.size()))
            Fail(m_target, "cannot write the card");
    }

    // The head with `data` applied (see ApplyInput), written to the card.
    std::vector<uint8_t> WriteInput(const uint8_t* data, std::size_t size) {
        std::vector<uint8_t> head = m_pristine;
        ApplyInput(head, data, size);
        Write(0, head);
        return head;
    }

    // Puts the recording back as it was, and zeros `extra` bytes from `extraAt` (a range a job
    // wrote outside the head, 0 for none). The image's length is checked: a job that wrote past
    // the region's end grew it.
    void Restore(int64_t extraAt = 0, std::size_t extra = 0) {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || st.st_size != ImageBytes()) Fail(m_target, "the card image grew");
        if (extra > 0) Write(extraAt, std::vector<uint8_t>(extra, 0));
        Write(0, m_pristine);
        Write(YQCardAVICodec::kIqAreaAddr, m_sideData);
    }
    // Whether `count` bytes of the side-data areas from `from` on are as the simulator wrote them.
    bool SideDataKept(int64_t from, std::size_t count) const {
        const std::vector<uint8_t> now = Read(from, count);
        return std::equal(now.begin(), now.end(), m_sideData.begin() + (from - YQCardAVICodec::kIqAreaAddr));
    }

    // A folder for outputs, in memory where the system has it.
    static std::string TempBase() {
        const char* base = std::getenv("QRN_FUZZ_IMAGE_DIR");
        if (base != nullptr && *base != '\0') return base;
        struct stat folder {};
        if (::stat("/dev/shm", &folder) == 0 && S_ISDIR(folder.st_mode) && ::access("/dev/shm", W_OK) == 0)
            return "/dev/shm";
        base = std::getenv("TMPDIR");
        return base != nullptr && *base != '\0' ? base : "/tmp";
    }

private:
    static constexpr std::size_t kSideDataBytes =
        static_cast<std::size_t>(kRecordingRegionBytes - YQCardAVICodec::kIqAreaAddr);

    static int64_t RoundUp(int64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize; }

    // The input: a control byte, then either bytes XORed onto the head from its start (control
    // bit 0 clear), or patches (bit 0 set): a 24-bit offset into the head, a length byte and
    // that many bytes XORed from there, so that short inputs reach the index and the chunks.
    static void ApplyInput(std::vector<uint8_t>& head, const uint8_t* data, std::size_t size) {
        if (size == 0) return;
        if ((data[0] & 1) == 0) {
            for (std::size_t i = 1; i < size && i - 1 < head.size(); ++i) head[i - 1] ^= data[i];
            return;
        }
        std::size_t at = 1;
        while (at + 4 <= size) {
            const std::size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % head.size();
            const std::size_t length = data[at + 3];
            at += 4;
            for (std::size_t k = 0; k < length && at < size; ++k, ++at)
                head[(offset + k) % head.size()] ^= data[at];
        }
    }

    void Remove() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
    }

    const char* m_target;
    std::string m_path;
    int m_fd = -1;
    int m_drive = -1;
    int64_t m_start = 0;
    std::vector<uint8_t> m_pristine;
    std::vector<uint8_t> m_sideData;  // the IQ, G-sensor and GPS areas
};

}  // namespace qrn::fuzz
