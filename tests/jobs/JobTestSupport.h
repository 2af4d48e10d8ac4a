#pragma once
// What the card job tests share: a notifier that records what the worker told and wakes the
// test when the job ended, and a card image with its catalogue and group list built as the
// application builds them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/Notification.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/CatalogueJobAccess.h"
#include "jobs/JobNotifier.h"
#include "playback/RecordingCatalogue.h"
#include "playback/Timeline.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

namespace qrn::test {

class RecordingJobNotifier : public JobNotifier {
public:
    struct Event {
        uint32_t number;
        int64_t value;
        bool sent;
    };

    void PostJobEvent(uint32_t number, int64_t value) override { Record({number, value, false}); }
    void SendJobEvent(uint32_t number, int64_t value) override { Record({number, value, true}); }
    void ShowJobMessage(int32_t textId) override { Record({UM_JOB_MESSAGE, textId, false}); }

    // Waits until the job posted UM_JOB_DONE or UM_JOB_ERROR; false after 60 s.
    bool WaitForEnd() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_ended; });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    std::vector<uint32_t> Numbers() {
        std::vector<uint32_t> numbers;
        for (const Event& event : Events()) numbers.push_back(event.number);
        return numbers;
    }
    int Count(uint32_t number) {
        int count = 0;
        for (const Event& event : Events()) count += event.number == number ? 1 : 0;
        return count;
    }

private:
    void Record(Event event) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
        if (event.number == UM_JOB_DONE || event.number == UM_JOB_ERROR) {
            m_ended = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;  // guards everything below: the worker thread records, the test reads
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    bool m_ended = false;
};

// A card image made by the simulator, attached, with its catalogue and group list.
struct CatalogueCard {
    QDiskSystem volume;
    RecordingCatalogue catalogue;
    Timeline timeline;
    CatalogueJobAccess access{catalogue};
    int driveNumber = -1;

    bool Open(const std::string& image) {
        if (image.empty() || volume.Init(image) != 0) return false;
        driveNumber = volume.PhysicalDrive();
        catalogue.SetSourceKind(RecordingCatalogue::kSourceCard, &volume);
        catalogue.LoadFileList(std::string());
        return timeline.Build(catalogue);
    }
    ~CatalogueCard() {
        catalogue.SetSourceKind(RecordingCatalogue::kSourceFiles);
        volume.CloseAll();
    }
};

// Runs one job to its end on a new worker; the worker is returned for its lists.
inline void RunJob(CSourceBoxCtx& worker, RecordingJobNotifier& notifier, int driveNumber, JobCatalogue* catalogue,
                   std::vector<JobGroup> groups, int32_t event, int splitMode = CSourceBoxCtx::kSplitNone) {
    worker.SetCardDrive(driveNumber);
    worker.SetCatalogue(catalogue);
    worker.SetSplitMode(splitMode);
    worker.SetGroupJob(std::move(groups), event);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(notifier.WaitForEnd());
    worker.Stop(-1);
}

}  // namespace qrn::test
