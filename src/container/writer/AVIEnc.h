#pragma once
// Writes the AVI files a backup produces: MJPEG video chunks, PCM audio chunks, an "idx1"
// index for the first RIFF, an OpenDML header, "AVIX" extensions once the movie data grows
// past the extension limit, and trailing side-data chunks after the RIFF.
#include <cstdint>
#include <string>
#include <vector>

#include "container/codec/MediaEncoderInstance.h"
#include "storage/FileIOInstance.h"

namespace qrn {

class AVIEnc : public MediaEncoderInstance {
public:
    // Movie data beyond this many bytes continues in an "AVIX" extension.
    static constexpr uint32_t kExtensionLimit = 0x7D000000;

    // Writes through `writer`, which must outlive every call. The encoder keeps only the
    // reference: a class that owns the writer as a member and derives from AVIEnc must call
    // AVIEnc::Close() in its own destructor, since its members die before this base.
    explicit AVIEnc(FileIOInstance& writer, uint32_t extensionLimit = kExtensionLimit);
    ~AVIEnc() override;
    AVIEnc(const AVIEnc&) = delete;
    AVIEnc& operator=(const AVIEnc&) = delete;

    // Creates (truncates) the file with mode "w+b" and writes the headers. Closes an open file
    // first. 0 on success, -1 on failure (nothing stays open).
    int Open(const std::string& path, const VideoFormat& video, const VideoCodecDescription& codec,
             uint32_t fps, const AudioFormat& audio) override;

    // One video chunk "00db" of the record's dataSize bytes, padded with zeros to a multiple of 4.
    int WriteVideo(const VideoFrameRecord& record) override;
    // The same from the caller's own buffer; the bytes are written as they are, never copied.
    int WriteVideo(const uint8_t* data, uint32_t size);
    // Repeats the previous frame: a second index entry for the most recent video chunk, and
    // one more frame counted. -1 (and nothing changed) before the first video frame.
    int WriteDummyVideo();

    // One audio chunk "01wb" of the record's dataSize bytes (no padding).
    int WriteAudio(const AudioFrameRecord& record) override;
    int WriteAudio(const uint8_t* data, uint32_t size);

    // Ends the movie data: writes the index of the first RIFF, or closes the last extension.
    // Nothing to do without video. Once finished, no more video or audio is accepted.
    int Finish() override;

    // Writes a chunk (four-character tag, size, data) at the end of the file, outside the RIFF.
    // Ends the movie data first (as Finish) when that has not been done. 0 / -1.
    int AppendChunk(const char* tag, const uint8_t* data, uint32_t size);

    // Rewrites the headers with the final counts (closing an open extension) and closes the file.
    // 0 on success or when nothing is open, -1 when the rewrite or the close failed.
    int Close() override;
    bool IsOpen() const override { return m_open; }

    // Applies to files opened afterwards.
    void SetExtensionLimit(uint32_t limit) { m_extensionLimit = limit; }

private:
    void EncReset();
    std::vector<uint8_t> EncBuildHeader() const;
    int EncRewriteHeader();
    int EncWriteChunk(const char* tag, const uint8_t* data, uint32_t size, uint32_t paddedSize);
    int EncSwitchExtension(bool last);
    bool EncReserveIndexEntry(const char* operation);
    void EncAppendIndexEntry(const char* tag, uint32_t flags, uint32_t offset, uint32_t size);
    int EncWriteIndex();
    bool EncWriteAll(const void* data, uint32_t length);
    bool EncSeekTo(int64_t position);
    bool EncChunkFits(uint64_t chunkBytes) const;
    void EncReportWriteFailure(int error) const;

    FileIOInstance& m_writer;
    uint32_t m_extensionLimit;

    // Per open file.
    bool m_open = false;
    bool m_finished = false;
    std::string m_path;
    VideoFormat m_videoFormat;
    VideoCodecDescription m_codec;
    AudioFormat m_audioFormat;
    uint32_t m_fps = 0;
    uint32_t m_audioChannels = 0;
    uint32_t m_audioBits = 0;

    uint32_t m_headerSize = 0;       // the lists before the movie list
    uint32_t m_framesFirstRiff = 0;  // video frames indexed in the first RIFF
    uint32_t m_totalFrames = 0;      // video frames in every RIFF, repeats included
    uint64_t m_audioBytesFirstRiff = 0;
    uint64_t m_movieDataSize = 0;  // first RIFF's movie list size, "movi" included
    uint32_t m_indexSize = 0;      // bytes of "idx1" written (header included)
    uint32_t m_mainFlags = 0;
    uint32_t m_extensionCount = 0;  // 0 while in the first RIFF
    uint32_t m_extensionFrames = 0;
    uint64_t m_extensionDataSize = 0;  // chunks of the current extension
    int64_t m_extensionStart = 0;      // file offset of the current extension's header
    int64_t m_nextChunkOffset = 0;     // file offset where the next chunk goes
    std::vector<uint8_t> m_index;      // 16-byte index entries, little-endian
};

}  // namespace qrn
