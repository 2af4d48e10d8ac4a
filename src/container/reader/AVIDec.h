#pragma once
// Reads a recording's AVI container: the RIFF walk, the index, video frames and audio chunks
// with or without the index, and seeking to the start of a second so that sound restarts in
// step with the picture. Reads through a FileIOInstance, so that the same reader serves plain
// files and the card's recording regions.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/codec/MediaDecoderInstance.h"
#include "storage/FileIOInstance.h"

namespace qrn {

class AVIDec : public MediaDecoderInstance {
public:
    static constexpr std::size_t kMainHeaderBytes = 56;
    static constexpr std::size_t kStreamHeaderBytes = 48;
    static constexpr std::size_t kBitmapHeaderBytes = 40;
    static constexpr std::size_t kWaveFormatBytes = 16;
    static constexpr std::size_t kStreamDataBytes = 136;
    static constexpr std::size_t kIndexEntryBytes = 16;
    // Lists nested deeper than this are stepped over whole; the recorder's own files nest three deep.
    static constexpr int kMaxWalkDepth = 8;
    // Movie data lists beyond this many are ignored (each "AVIX" extension adds one).
    static constexpr std::size_t kMaxMovieLists = 1024;

    // Reads through `reader`, opened with `openMode` ("rb" for files, "r" for card files). The
    // decoder keeps only the reference: a class that owns the reader as a member and derives
    // from AVIDec must call AVIDec::Close() in its own destructor, since its members die first.
    explicit AVIDec(FileIOInstance& reader, std::string openMode = "rb");
    ~AVIDec() override;
    AVIDec(const AVIDec&) = delete;
    AVIDec& operator=(const AVIDec&) = delete;

    int Open(const std::string& path, bool parse) override;
    bool IsOpen() const override { return m_open; }
    void Close() override;

    const VideoFormat* GetVideoFormat() const override;
    const AudioFormat* GetAudioFormat() const override;
    const WaveFormat* GetWaveFormat() const override;

    bool ReadChunk(std::unique_ptr<ChunkRecord>& record) override;
    void FreeChunk(std::unique_ptr<ChunkRecord>& record) override;

    bool ReadVideoInto(VideoFrameRecord* record, uint32_t skip) override;
    bool ReadVideo(VideoFrameRecord** record, uint32_t skip) override;
    bool SkipVideo(uint32_t frames) override;
    bool ReadNextVideo(VideoFrameRecord** record) override;
    bool ReadAudioInto(AudioFrameRecord* record) override;
    bool ReadAudio(std::unique_ptr<AudioFrameRecord>& record) override;
    bool SkipAudio() override;
    void ReleaseVideo(VideoFrameRecord* record) override;
    void ReleaseAudio(std::unique_ptr<AudioFrameRecord>& record) override;

    int64_t GetFrameDuration() const override;
    uint32_t GetFrameRate() const override;
    uint32_t GetTotalFrames() const override;
    int64_t SeekVideo(uint32_t frame) override;
    int64_t Seek(uint32_t frame) override { return SeekVideo(frame); }
    int64_t GetPosition() const override;
    uint32_t GetFrameNumber() const override { return m_open ? m_frameCounter : 0; }

    // The recorder's private stream data ("strd" of exactly 136 bytes), null when absent.
    const std::array<uint8_t, kStreamDataBytes>* GetStreamData() const;
    // Entries of the loaded index (0 without one).
    uint32_t GetIndexCount() const { return static_cast<uint32_t>(m_index.size() / kIndexEntryBytes); }

    // Positions `reader` at a byte address, also beyond the 32-bit reach of one seek; reads
    // `length` bytes there. Used for the side data, which lies outside the movie data.
    static bool SeekReader(FileIOInstance& reader, int64_t position);
    static bool ReadReaderAt(FileIOInstance& reader, int64_t position, void* buffer, uint32_t length);

private:
    enum Kind { kVideo = 0, kAudio = 1, kAnyChunk = 2 };
    struct MovieList {
        int64_t start = 0;  // just after the "movi" fourcc
        int64_t size = 0;   // bytes after the fourcc, cut to the end of the file
    };
    // A chunk found by the lookups: its tag, its size, and where its data starts (-1 when the
    // index points past the movie data: the chunk then counts with size 0 and is not read).
    struct Found {
        uint32_t tag = 0;
        uint32_t size = 0;
        int64_t dataAt = -1;
    };

    void ResetState();
    bool SeekTo(int64_t position);
    bool ReadAt(int64_t position, void* buffer, uint32_t length);
    int64_t Walk(int64_t position, int depth, int64_t limit);
    bool KeepChunk(const uint8_t* tag, int64_t dataAt, uint32_t size);
    void LoadIndex(int64_t dataAt, uint32_t size);
    void WalkTopLevel(int64_t position);
    void DeriveFormats();

    bool UseIndex() const { return !m_index.empty() && m_totalFrames != 0; }
    const uint8_t* IndexEntry(uint64_t i) const { return m_index.data() + i * kIndexEntryBytes; }
    Found FromIndexEntry(uint64_t i) const;
    static bool Matches(Kind kind, uint32_t tag);
    bool FindNext(Kind kind, Found* found);
    bool FindInIndex(Kind kind, Found* found);
    bool FindByPosition(Kind kind, Found* found);
    bool ReadVideoFrame(VideoFrameRecord** created, VideoFrameRecord* into, uint32_t skip);
    bool ReadAudioChunk(AudioFrameRecord* into, std::unique_ptr<AudioFrameRecord>* grown);
    bool FindAudio(Found* found);
    uint32_t ReadData(const Found& found, uint8_t* buffer, uint32_t capacity, const char* what);

    FileIOInstance& m_reader;
    std::string m_openMode;

    bool m_open = false;
    int64_t m_fileSize = 0;

    std::array<uint8_t, kMainHeaderBytes> m_mainHeader{};
    std::array<uint8_t, kStreamHeaderBytes> m_videoHeader{};
    std::array<uint8_t, kStreamHeaderBytes> m_audioHeader{};
    std::array<uint8_t, kBitmapHeaderBytes> m_bitmapHeader{};
    std::array<uint8_t, kWaveFormatBytes> m_waveBytes{};
    std::array<uint8_t, kStreamDataBytes> m_streamData{};
    std::array<uint8_t, 4> m_odmlHeader{};
    bool m_hasVideoHeader = false;
    bool m_hasAudioHeader = false;
    bool m_hasStreamData = false;
    bool m_hasIndex = false;
    // Which stream header the next "strf" belongs to: 'v', 'a' or 0.
    char m_lastStream = 0;

    VideoFormat m_videoFormat;
    AudioFormat m_audioFormat;
    WaveFormat m_waveFormat;
    uint32_t m_totalFrames = 0;
    uint32_t m_microsPerFrame = 0;

    std::vector<MovieList> m_movieLists;
    std::vector<uint8_t> m_index;  // 16-byte entries as stored

    // Cursors into the index and positions for reading without it, per kind.
    std::array<uint64_t, 3> m_cursor{};
    std::array<int64_t, 3> m_position{};
    uint32_t m_frameCounter = 0;
    uint32_t m_audioCounter = 0;
    uint64_t m_audioBytes = 0;
    uint64_t m_dummyFrames = 0;
};

}  // namespace qrn
