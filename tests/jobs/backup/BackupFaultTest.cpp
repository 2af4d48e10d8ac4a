// Faults around a backup: a disk that fills up, a card that goes away, a stop request, and the
// failures that end the job with UM_JOB_ERROR.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BackupTestHelpers.h"
#include "base/Trace.h"
#include "container/reader/YQAviHeader.h"
#include "jobs/BackupFileWriter.h"

namespace qrn {
namespace {

using test::CardRecording;
using test::JobOutcome;
using test::TempDir;

int64_t ModificationNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The file's first bytes: RIFF, and the main header's frame count.
uint32_t MainHeaderFrames(const std::string& file) {
    const std::vector<uint8_t> head = test::ReadRange(file, 0, 64);
    if (head.size() < 64 || std::string(head.begin(), head.begin() + 4) != "RIFF") return 0;
    return GetLE32(&head[48]);
}

// A full disk: the child process may write only so many bytes of any file. The job ends as
// done with the disk-capacity message, the output closed with its headers rewritten and left
// as ".partial" without reserved room past its end, and the card as it was; also when the disk
// fills up while the file's last chunks are written.
TEST(BackupFaults, AFullDiskStopsTheJobWithTheCapacityMessage) {
    TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img", test::Card(2, 640, 480, 2));
    ASSERT_FALSE(card.empty());
    const CardRecording first = test::ReadCardRecordings(card, 1).at(0);
    const int64_t cardTime = ModificationNs(card);
    const uint64_t cardHash = test::HashFileRange(card, 0, first.start + 0x8000000);

    // The whole backup's size, for a limit that is met only by its last chunk.
    const std::string whole = dir.File("whole");
    const JobOutcome complete = test::RunBackup(card, {test::Group(whole, 0, 2)}, CSourceBoxCtx::kSplitNone);
    ASSERT_TRUE(complete.Done());
    EXPECT_EQ(complete.written, std::vector<std::string>{whole + "-0.avi"});
    EXPECT_TRUE(complete.partial.empty());
    const auto wholeSize = static_cast<rlim_t>(std::filesystem::file_size(whole + "-0.avi"));
    const uint32_t allFrames = MainHeaderFrames(whole + "-0.avi");

    struct Case {
        const char* what;
        rlim_t limit;
    };
    for (const Case c : {Case{"while copying", wholeSize / 2}, Case{"at the header block", wholeSize - 10}}) {
        SCOPED_TRACE(c.what);
        const std::string base = dir.File(std::string("full-") + std::to_string(c.limit));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
            TraceCapture traces;
            const JobOutcome outcome =
                test::RunBackup(card, {test::Group(base, 0, 2)}, CSourceBoxCtx::kSplitNone);
            if (!outcome.ended) ::_exit(11);
            if (!outcome.Done()) ::_exit(12);
            if (outcome.messages != std::vector<int32_t>{CSourceBoxCtx::kDiskCapacityText}) ::_exit(13);
            if (!traces.Contains("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n"))
                ::_exit(14);
            if (!outcome.written.empty() ||
                outcome.partial != std::vector<std::string>{base + "-0.avi.partial"})
                ::_exit(15);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "10 setrlimit, 11 no end, 12 not done, 13 message, 14 trace, 15 names reported";

        const std::string file = base + "-0.avi.partial";
        EXPECT_FALSE(test::Exists(base + "-0.avi")) << "a cut-off file never gets the final name";
        ASSERT_TRUE(test::Exists(file));
        EXPECT_LE(std::filesystem::file_size(file), c.limit);
        EXPECT_LT(test::AllocatedBytes(file), static_cast<int64_t>(std::filesystem::file_size(file)) +
                                                  BackupFileWriter::kReserveBytes / 4)
            << "the room reserved past the end is given back";
        EXPECT_FALSE(test::Exists(base + "-1.avi"));
        EXPECT_FALSE(test::Exists(base + "-1.avi.partial"));
        // Closed: the headers carry the frames that reached the file, which ffprobe reads.
        const uint32_t frames = MainHeaderFrames(file);
        EXPECT_GT(frames, 0u);
        if (c.limit == wholeSize - 10) {
            EXPECT_EQ(frames, allFrames);
        }
        auto video = test::Probe(file, "v:0");
        EXPECT_EQ(video["exit"], "0");
        EXPECT_EQ(video["codec_name"], "mjpeg");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
        // No complete trailer after a write failure.
        EXPECT_TRUE(test::ReadBackupFile(file).header.empty());
    }
    EXPECT_EQ(ModificationNs(card), cardTime);
    EXPECT_EQ(test::HashFileRange(card, 0, first.start + 0x8000000), cardHash);
}

// The card image cut short while the job reads it: after the first second, or at the job's
// start in the middle of the first recording, whose index is then gone. The job fails
// without a crash, and the file written so far is closed.
TEST(BackupFaults, ACardCutShortEndsTheJobWithAnError) {
    TempDir dir;
    {
        SCOPED_TRACE("cut during the job");
        const std::string card = test::MakeCard(dir, "during.img", test::Card(2, 640, 480, 2));
        ASSERT_FALSE(card.empty());
        const CardRecording first = test::ReadCardRecordings(card, 1).at(0);
        const std::string base = dir.File("during");
        bool cut = false;
        TraceCapture traces;
        const JobOutcome outcome =
            test::RunBackup(card, {test::Group(base, 0, 2)}, CSourceBoxCtx::kSplitNone, [&](uint32_t number) {
                if (number == UM_JOB_PROGRESS && !cut) cut = ::truncate(card.c_str(), first.start) == 0;
            });
        ASSERT_TRUE(cut);
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.Failed());
        EXPECT_TRUE(traces.Contains("FATSaveByGroup - !CStoReader::ReadDevice 2\n") ||
                    traces.Contains("FATSaveByGroup - !CStoReader::SetDevicePointer64 2\n") ||
                    traces.Contains("FATSaveByGroup - !CStoReader::ReadDevice 5\n") ||
                    traces.Contains("FATSaveByGroup - !CStoReader::SetDevicePointer64 5\n"));
        const std::string file = base + "-0.avi.partial";
        EXPECT_FALSE(test::Exists(base + "-0.avi"));
        EXPECT_EQ(outcome.partial, std::vector<std::string>{file});
        EXPECT_TRUE(outcome.written.empty());
        EXPECT_GE(MainHeaderFrames(file), 5u);  // at least the first second
        EXPECT_EQ(test::Probe(file, "v:0")["exit"], "0");
    }
    {
        SCOPED_TRACE("cut at the start in the middle of the first recording");
        const std::string card = test::MakeCard(dir, "middle.img", test::Card(2, 640, 480, 2));
        ASSERT_FALSE(card.empty());
        const CardRecording first = test::ReadCardRecordings(card, 1).at(0);
        const int64_t cutAt = first.chunks.at(7).at + 1024;
        TraceCapture traces;
        const std::string base = dir.File("middle");
        bool cut = false;
        const JobOutcome outcome =
            test::RunBackup(card, {test::Group(base, 0, 2)}, CSourceBoxCtx::kSplitNone, [&](uint32_t number) {
                if (number == UM_MAP_RESHOW) cut = ::truncate(card.c_str(), cutAt) == 0;
            });
        ASSERT_TRUE(cut);
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.Failed());
        EXPECT_TRUE(traces.Contains("FATSaveByGroup - !CStoReader::SetDevicePointer64 3\n") ||
                    traces.Contains("FATSaveByGroup - !CStoReader::ReadDevice 3\n"));
        EXPECT_FALSE(test::Exists(base + "-0.avi"));
        EXPECT_EQ(test::Probe(base + "-0.avi.partial", "v:0")["exit"], "0");
    }
}

// Stop while the first second's sound is being reported: the job ends at its next poll, and
// the file is closed as a complete one with what was copied, but keeps its ".partial" name.
TEST(BackupFaults, StopEndsTheJobAtTheNextPoll) {
    TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img", test::Card(2, 640, 480, 3));
    ASSERT_FALSE(card.empty());
    const std::string base = dir.File("stopped");

    std::mutex lock;
    std::condition_variable changed;
    bool paused = false, released = false;
    test::TestJobNotifier notifier;
    notifier.onEvent = [&](uint32_t number) {
        if (number != UM_JOB_PROGRESS) return;
        std::unique_lock<std::mutex> hold(lock);
        if (paused) return;
        paused = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
    };
    TraceCapture traces;
    CSourceBoxCtx worker(&notifier);
    worker.SetCardDrive(test::DriveNumberOf(card));
    worker.SetGroupJob({test::Group(base, 0, 2)}, AVI_EVENT_RECORD_BY_GROUP);
    ASSERT_TRUE(worker.Start());
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return paused; });
    }
    std::thread stopper([&] { worker.Stop(-1); });
    while (worker.Running()) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
    }
    changed.notify_all();
    stopper.join();

    ASSERT_TRUE(notifier.WaitForEnd(std::chrono::seconds(0)));
    EXPECT_EQ(notifier.Count(UM_JOB_DONE), 1u);
    EXPECT_EQ(notifier.Count(UM_JOB_ERROR), 0u);
    EXPECT_EQ(notifier.Count(UM_JOB_PROGRESS), 1u);
    EXPECT_TRUE(traces.Contains("FATSaveByGroup - !m_running 3\n"));
    EXPECT_TRUE(traces.Contains("FATSaveByGroup - !m_running 4\n"));
    EXPECT_TRUE(traces.Contains("FATSaveByGroup - !m_running 5\n"));
    EXPECT_TRUE(worker.WrittenFiles().empty());
    EXPECT_EQ(worker.PartialFiles(), std::vector<std::string>{base + "-0.avi.partial"});
    EXPECT_FALSE(test::Exists(base + "-0.avi"));
    const test::BackupFileContents backup = test::ReadBackupFile(base + "-0.avi.partial");
    ASSERT_TRUE(backup.opened);
    EXPECT_EQ(backup.frames.size(), 5u);
    ASSERT_EQ(backup.header.size(), YQAviHeader::kSize);
    EXPECT_EQ(GetLE32(&backup.header[YQAviHeader::kTotalFramesOffset]), 5u);
    EXPECT_FALSE(backup.gps.empty());
}

// Failures that end the job with UM_JOB_ERROR -9 and their traces.
TEST(BackupFaults, FailuresEndTheJobWithAnError) {
    TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img", test::Card(1, 1280, 480, 1));
    ASSERT_FALSE(card.empty());
    const CardRecording recording = test::ReadCardRecordings(card, 1).at(0);

    {
        SCOPED_TRACE("the output cannot be created");
        TraceCapture traces;
        const std::string base = dir.File("missing/folder/out");
        const JobOutcome outcome =
            test::RunBackup(card, {test::Group(base, 0, 1)}, CSourceBoxCtx::kSplitNone);
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.Failed());
        EXPECT_EQ(outcome.Count(UM_MAP_RESHOW), 1u);
        EXPECT_TRUE(traces.Contains("CSourceBoxCtx: AVIFileOpen " + base + "-0.avi Failed \n"));
    }
    {
        SCOPED_TRACE("a frame that cannot be decoded for the split");
        // The second frame loses its end-of-image marker.
        const test::CardChunk& frame = recording.chunks.at(1);
        ASSERT_EQ(frame.tag, "00dc");
        const std::vector<uint8_t> tail = test::ReadRange(card, frame.at + 8 + frame.size - 2, 2);
        ASSERT_EQ(tail, (std::vector<uint8_t>{0xFF, 0xD9}));
        ASSERT_TRUE(test::PatchImage(card, frame.at + 8 + frame.size - 2, {0, 0}));
        TraceCapture traces;
        const std::string base = dir.File("split");
        const JobOutcome outcome =
            test::RunBackup(card, {test::Group(base, 0, 1)}, CSourceBoxCtx::kSplitRight);
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.Failed());
        EXPECT_TRUE(traces.Contains("FATSaveByGroup - ffcodec.DecodeVideo failed \n"));
        // Closed with the frame before, without index or side data.
        const std::string file = base + "-0.avi.partial";
        EXPECT_FALSE(test::Exists(base + "-0.avi"));
        EXPECT_EQ(MainHeaderFrames(file), 1u);
        EXPECT_TRUE(test::ReadBackupFile(file).header.empty());
    }
}

}  // namespace
}  // namespace qrn
