#pragma once
// The engine under test: a PlayCtrl whose hand-offs record what they were given, over file
// decoders that record their seeks, and recordings written by the recorder simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingWriter.h"
#include "TempDir.h"
#include "base/NowNs.h"
#include "container/reader/YQAVICodec.h"
#include "playback/engine/PlayCtrl.h"

namespace qrn::test {

inline constexpr auto kDeadline = std::chrono::seconds(20);
inline constexpr int kFps = 30;

// A file decoder that records where it was asked to seek, and can be made to fail its seeks
// the way a reader without an index does (back to the first frame, -1).
class SeekRecordingCodec : public YQAVICodec {
public:
    int64_t SeekVideo(uint32_t frame) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_seeks.push_back(frame);
        }
        if (failSeeks) {
            AVIDec::SeekVideo(0);
            return -1;
        }
        return AVIDec::SeekVideo(frame);
    }
    std::vector<uint32_t> Seeks() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_seeks;
    }
    bool failSeeks = false;  // set before the engine uses the decoder

private:
    std::mutex m_lock;
    std::vector<uint32_t> m_seeks;
};

struct PresentedFrame {
    uint32_t frame = 0;
    uint32_t file = 0;
    uint32_t slot = 0;
    int64_t wallNs = 0;
    bool jpeg = false;  // the payload is a whole JPEG picture (SOI ... EOI)
};

struct EngineEvent {
    int32_t event = 0;
    int32_t value = 0;
};

struct SubmittedChunk {
    uint32_t slot = 0;
    int64_t timestamp = 0;
};

class TestPlayCtrl : public PlayCtrl {
public:
    TestPlayCtrl() : PlayCtrl(&slotA, &slotB) {}
    ~TestPlayCtrl() override { StopEngine(); }

    // Sound output model: accepts every chunk (or none, without a device) and reports as latency
    // the sound queued before it plus `extraLatencyMs`; a flush empties the queue.
    void SetAudio(bool device, int32_t extraLatencyMs) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_device = device;
        m_extraLatencyMs = extraLatencyMs;
    }
    // Called on the presenting thread after a frame has been recorded.
    void OnPresent(std::function<void(TestPlayCtrl&, const PresentedFrame&)> hook) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hook = std::move(hook);
    }

    // Waits until `condition` holds, looking again whenever something was recorded (and at
    // least every 20 ms); false at the deadline.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds deadline = kDeadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait_for(hold, std::chrono::milliseconds(20));
        }
    }
    bool WaitForEvent(int32_t event, int32_t value, std::size_t from = 0) {
        return WaitFor([&] { return IndexOfEvent(event, value, from) >= 0; });
    }
    bool WaitForFrames(std::size_t count) {
        return WaitFor([&] { return Frames().size() >= count; });
    }

    std::vector<PresentedFrame> Frames() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frames;
    }
    std::vector<EngineEvent> Events() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    std::vector<SubmittedChunk> Chunks() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_chunks;
    }
    // Index of the first event (event, value) at or after `from`; value -1 matches any. -1 if none.
    int IndexOfEvent(int32_t event, int32_t value = -1, std::size_t from = 0) {
        const auto events = Events();
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].event == event && (value == -1 || events[i].value == value))
                return static_cast<int>(i);
        return -1;
    }

    SeekRecordingCodec slotA;
    SeekRecordingCodec slotB;

protected:
    int32_t PresentVideo(const VideoRing::Entry& f) override {
        PresentedFrame p;
        p.frame = f.frameNumber;
        p.file = f.fileIndex;
        p.slot = f.decoderSlot;
        p.wallNs = NowNs();
        p.jpeg = f.payload != nullptr && f.dataSize >= 4 && f.payload[0] == 0xFF && f.payload[1] == 0xD8 &&
                 f.payload[f.dataSize - 2] == 0xFF && f.payload[f.dataSize - 1] == 0xD9;
        std::function<void(TestPlayCtrl&, const PresentedFrame&)> hook;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_frames.push_back(p);
            hook = m_hook;
        }
        m_changed.notify_all();
        if (hook) hook(*this, p);
        return 0;
    }

    int32_t PlayAudio(const AudioRing::Entry& chunk, int32_t& latencyMs) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_device) return -1;
        const int64_t now = NowNs();
        if (m_queueEndNs < now) m_queueEndNs = now;
        latencyMs = static_cast<int32_t>((m_queueEndNs - now) / 1000000) + m_extraLatencyMs;
        m_queueEndNs += 1000000000;  // one second of sound per chunk
        m_chunks.push_back({chunk.decoderSlot, chunk.timestamp});
        m_changed.notify_all();
        return 0;
    }

    int32_t Notify(int32_t event, int32_t value, AVIDec*) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_events.push_back({event, value});
            // The audio output is flushed on these.
            if (event == kEventPaused || event == kEventStopped || event == kEventPlaylistEnd ||
                event == kEventSeekDone || (event == kEventSpeedChanged && value != kNormalSpeed))
                m_queueEndNs = 0;
        }
        m_changed.notify_all();
        return 0;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<PresentedFrame> m_frames;
    std::vector<EngineEvent> m_events;
    std::vector<SubmittedChunk> m_chunks;
    std::function<void(TestPlayCtrl&, const PresentedFrame&)> m_hook;
    bool m_device = true;
    int32_t m_extraLatencyMs = 0;
    int64_t m_queueEndNs = 0;
};

// Small recordings shared by the tests of one program: VGA, 30 frames per second, with sound.
class Recordings {
public:
    // Recording `number` lasting `seconds`, written once.
    std::string Get(int number, int seconds) {
        const std::string path =
            m_dir.File("rec" + std::to_string(number) + "-" + std::to_string(seconds) + ".avi");
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& made : m_made)
            if (made == path) return path;
        recsim::RecordingSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.fps = kFps;
        spec.seconds = seconds;
        recsim::RecordingWriter writer(spec, &m_drive);
        const std::string error = writer.WriteFile(path, number);
        EXPECT_EQ(error, "") << path;
        m_made.push_back(path);
        return path;
    }
    std::string Missing() const { return m_dir.File("missing.avi"); }
    // A copy of `path` whose header counts no frames.
    std::string ZeroFrames(const std::string& path);
    const TempDir& Dir() const { return m_dir; }

private:
    std::mutex m_lock;
    TempDir m_dir;
    recsim::SideDataMaker m_drive;
    std::vector<std::string> m_made;
};

Recordings& SharedRecordings();

inline Playlist MakePlaylist(const std::vector<std::string>& paths) {
    Playlist list;
    for (const auto& path : paths) list.push_back({path, 0, 0});
    return list;
}

}  // namespace qrn::test
