#pragma once
// What the card job tests share: a notifier that records what the worker posts and sends and
// lets a test wait for the job's end, and a card image with its catalogue and group list built
// as the application builds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "base/Notification.h"
#include "catalogue/RecordingCatalogue.h"
#include "catalogue/Timeline.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/CatalogueJobAccess.h"
#include "jobs/JobNotifier.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

namespace qrn::test {

class TestJobNotifier : public JobNotifier {
public:
    using Event = std::pair<uint32_t, int64_t>;

    // Runs on the worker thread for every posted or sent notification, before it is recorded
    // (a test may stop, damage or hold the job there).
    std::function<void(uint32_t number)> onEvent;

    void PostJobEvent(uint32_t number, int64_t value) override { Record(number, value, false); }
    void SendJobEvent(uint32_t number, int64_t value) override { Record(number, value, true); }
    void ShowJobMessage(int32_t textId) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(textId);
    }

    // Waits until UM_JOB_DONE or UM_JOB_ERROR was posted; false when neither came within the
    // limit (a hung job, never a measure of speed).
    bool WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(300)) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [this] { return m_ended; });
    }

    // Everything posted and sent, in order; or only what was posted, or sent.
    std::vector<Event> Events() const {
        return Filtered([](const Told&) { return true; });
    }
    std::vector<Event> Posted() const {
        return Filtered([](const Told& told) { return !told.sent; });
    }
    std::vector<Event> Sent() const {
        return Filtered([](const Told& told) { return told.sent; });
    }
    std::vector<uint32_t> Numbers() const {
        std::vector<uint32_t> numbers;
        for (const Event& event : Events()) numbers.push_back(event.first);
        return numbers;
    }
    std::size_t Count(uint32_t number) const {
        const std::vector<uint32_t> numbers = Numbers();
        return static_cast<std::size_t>(std::count(numbers.begin(), numbers.end(), number));
    }
    std::vector<int32_t> Messages() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }

private:
    struct Told {
        Event event;
        bool sent;
    };

    void Record(uint32_t number, int64_t value, bool sent) {
        if (onEvent) onEvent(number);
        std::lock_guard<std::mutex> hold(m_lock);
        m_told.push_back({{number, value}, sent});
        if (!sent && (number == UM_JOB_DONE || number == UM_JOB_ERROR)) {
            m_ended = true;
            m_changed.notify_all();
        }
    }
    template <typename Wanted>
    std::vector<Event> Filtered(Wanted wanted) const {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<Event> events;
        for (const Told& told : m_told)
            if (wanted(told)) events.push_back(told.event);
        return events;
    }

    mutable std::mutex m_lock;  // guards everything below: the worker thread records, the test reads
    std::condition_variable m_changed;
    std::vector<Told> m_told;
    std::vector<int32_t> m_messages;
    bool m_ended = false;
};

// The drive-list number of a card image that MakeCard registered; -1 (and a test failure)
// when it is not listed.
inline int DriveNumberOf(const std::string& image) {
    const auto drive = platform::DriveList::Instance().FindByPath(image);
    if (!drive) {
        ADD_FAILURE() << image << " is not on the drive list";
        return -1;
    }
    return drive->number;
}

// Recordings back to back, without a gap, so that the group list shows them as one group.
inline recsim::CardImageSpec OneGroupCard(int recordings, int seconds) {
    recsim::CardImageSpec spec;
    spec.recordings = recordings;
    spec.recording.seconds = seconds;
    spec.recording.gapSeconds = 0;
    return spec;
}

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
inline void RunJob(CSourceBoxCtx& worker, TestJobNotifier& notifier, int driveNumber, JobCatalogue* catalogue,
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
