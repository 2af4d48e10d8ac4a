#pragma once
// The backup of groups of recordings from the card into AVI files, for the card job worker:
// video chunks copied (or a two-channel picture cut to one channel and encoded again), the
// recorded sound decoded to PCM, and the side data of the file's recordings joined behind the
// movie data. A file holds at most kBackupRecordingsPerFile recordings of its group.
//
// The steps: open the output for a file's first recording, copy each recording (its index
// read, then its chunks span by span: a span of the card read into the chunk buffer, or taken
// from the read-ahead, and its chunks written), and finish the file (trailing chunks, headers,
// its final name). Lives on the job thread for one job.
#include <cstdint>
#include <memory>
#include <vector>

#include "jobs/CSourceBoxCtx.h"
#include "jobs/CardReadAhead.h"
#include "storage/QDiskFileIO.h"

namespace qrn {

class FFCodec;

class CardBackup {
public:
    explicit CardBackup(CSourceBoxCtx& job);
    ~CardBackup();
    CardBackup(const CardBackup&) = delete;
    CardBackup& operator=(const CardBackup&) = delete;

    // Backs the groups up. True when the job ended by itself (done, stopped, or with the
    // disk-capacity message after a write failure: UM_JOB_DONE is posted), false when it
    // failed (the worker posts UM_JOB_ERROR).
    bool Run(std::vector<JobGroup>& groups);

private:
    using Walk = CSourceBoxCtx::Walk;
    struct OutputFile;
    // Where the walk of one recording's chunks stands.
    struct RecordingWalk;

    // The buffers, the side-data reader and the read-ahead. False when the job cannot begin.
    bool Prepare();
    Walk BackupGroup(JobGroup& group);
    Walk BackupRecording(const JobRecording& recording);
    void AddSideData(const JobRecording& recording);

    // Opening the output: the next file of the group, described by `recording`, its first.
    Walk OpenOutput(const JobRecording& recording);
    bool OpenSplitCodecs(uint32_t width, uint32_t height);

    // Copying a recording: its index, then its chunks in index order.
    Walk CopyRecording(const JobRecording& recording);
    Walk ReadIndex(const JobRecording& recording, RecordingWalk& walk);
    // Copying a span: the card bytes from `position` into the chunk buffer, from the
    // read-ahead when it has them; then the next span is read ahead.
    Walk CopySpan(const JobRecording& recording, RecordingWalk& walk, std::size_t entry, int64_t position,
                  uint64_t readBytes);
    void ReadAheadAfter(const JobRecording& recording, const RecordingWalk& walk, std::size_t entry);
    Walk WriteChunk(RecordingWalk& walk, uint32_t size, int64_t position);
    Walk WriteVideoChunk(RecordingWalk& walk, uint8_t* data, uint32_t size, int64_t position);
    // The chosen half of a two-channel frame, encoded again; 0 when that failed.
    uint32_t EncodeHalf(const uint8_t* data, uint32_t size);
    Walk WriteAudioChunk(const uint8_t* data, uint32_t size);

    // Finishing the file: its trailing chunks and headers, then its final name; a file cut
    // short by a stop keeps its ".partial" name. False (a write failure) when it could not be
    // completed.
    bool FinishFile();
    // After a failure: the headers are rewritten and the file stays as ".partial".
    void AbandonFile();

    CSourceBoxCtx& m_job;
    QDiskFileIO m_region;  // the side-data areas, bound to each recording's region
    std::vector<uint8_t> m_pcm;
    std::vector<uint8_t> m_encodedFrame;  // frames encoded again; the chunk buffer keeps the chunks after
    uint8_t* m_block = nullptr;           // the chunk buffer the walk reads into
    uint8_t* m_spare = nullptr;           // the one read ahead into; null without read-ahead
    CardReadAhead m_readAhead;
    std::unique_ptr<OutputFile> m_out;
    std::unique_ptr<FFCodec> m_ffcodec;
    JobGroup* m_group = nullptr;
    int m_fileNumber = 0;
    bool m_writeFailed = false;
};

}  // namespace qrn
