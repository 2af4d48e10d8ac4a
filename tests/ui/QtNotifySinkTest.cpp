/*
 * Tests the notification sink's delivery contract with the Qt event loop pumped explicitly by each
 * test. Posts from another thread are handled in order after a single wakeup, and pending position
 * notifications collapse to the newest. Send blocks until the pumping thread has handled the
 * notification, except when called on that thread, where it is handled at once. Drain drops queued
 * notifications of one number and releases their blocked senders. Close releases senders and stops
 * all handling.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "ui/services/QtNotifySink.h"

namespace qrn::ui {
namespace {

// Only the number and value are set; every other field keeps its default.
Notification Make(uint32_t number, int64_t value = 0) {
    Notification notification;
    notification.number = number;
    notification.value = value;
    return notification;
}

// A sink whose handler records what the GUI thread handled, in order.
struct RecordingSink {
    QtNotifySink sink;
    std::vector<std::pair<uint32_t, int64_t>> handled;

    // The handler captures this, so a RecordingSink must not be copied or moved once built.
    RecordingSink() {
        sink.SetHandler([this](const Notification& n) { handled.emplace_back(n.number, n.value); });
    }
    // Runs the GUI thread's event loop until `condition` holds.
    template <typename Condition>
    bool PumpUntil(Condition condition) {
        // Each check first runs the pending events, so handling happens on the test thread within
        // WaitUntil's ten second ceiling.
        return test::WaitUntil([&] {
            QCoreApplication::processEvents();
            return condition();
        });
    }
};

TEST(QtNotifySinkTest, PostsFromAnotherThreadAreHandledInOrderAfterOneWakeup) {
    RecordingSink gui;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) gui.sink.Post(Make(UM_PLAY_NEXT, i));
    });
    // All fifty posts are queued before any pumping, so a single wakeup for the whole batch is the
    // expected count.
    poster.join();
    EXPECT_EQ(gui.sink.Wakeups(), 1u);
    ASSERT_TRUE(gui.PumpUntil([&] { return gui.handled.size() == 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(gui.handled[i].first, static_cast<uint32_t>(UM_PLAY_NEXT));
        EXPECT_EQ(gui.handled[i].second, i);
    }
}

TEST(QtNotifySinkTest, PendingPositionsCollapseToTheLatest) {
    RecordingSink gui;
    gui.sink.Post(Make(UM_POSITION, 1));
    gui.sink.Post(Make(UM_JOB_PROGRESS));
    gui.sink.Post(Make(UM_POSITION, 2));
    gui.sink.Post(Make(UM_POSITION, 3));
    // Four posts end as two handled: positions 1 and 2 are replaced by 3. The collapsed position
    // comes after the progress notification, at the place of its latest post.
    ASSERT_TRUE(gui.PumpUntil([&] { return gui.sink.Pending() == 0 && gui.handled.size() == 2; }));
    // One more pass would expose any extra handling arriving after the queue looked empty.
    QCoreApplication::processEvents();
    const std::vector<std::pair<uint32_t, int64_t>> expected = {{UM_JOB_PROGRESS, 0}, {UM_POSITION, 3}};
    EXPECT_EQ(gui.handled, expected);
}

TEST(QtNotifySinkTest, SendWaitsUntilTheGuiThreadHandledIt) {
    RecordingSink gui;
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        gui.sink.Send(Make(UM_JOB_PROGRESS, 7));
        returned = true;
    });
    // Nothing is handled while the GUI thread does not run its loop: the sender stays blocked.
    ASSERT_TRUE(test::WaitUntil([&] { return gui.sink.Pending() == 1; }));
    // No events have been pumped yet, so the sender cannot have been released.
    EXPECT_FALSE(returned);
    ASSERT_TRUE(gui.PumpUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_EQ(gui.handled.size(), 1u);
}

TEST(QtNotifySinkTest, DrainReleasesABlockedSenderWithoutHandlingIt) {
    RecordingSink gui;
    gui.sink.Post(Make(UM_PLAY_NEXT, 4));
    std::thread sender([&] { gui.sink.Send(Make(UM_JOB_PROGRESS)); });
    ASSERT_TRUE(test::WaitUntil([&] { return gui.sink.Pending() == 2; }));
    // Only the blocked UM_JOB_PROGRESS is dropped; the earlier UM_PLAY_NEXT stays queued and is
    // handled by the pump below.
    gui.sink.Drain(UM_JOB_PROGRESS);
    sender.join();  // hangs here if the drain did not release the sender
    ASSERT_TRUE(gui.PumpUntil([&] { return gui.sink.Pending() == 0; }));
    QCoreApplication::processEvents();
    const std::vector<std::pair<uint32_t, int64_t>> expected = {{UM_PLAY_NEXT, 4}};
    EXPECT_EQ(gui.handled, expected);
}

TEST(QtNotifySinkTest, SendOnTheGuiThreadIsHandledAtOnce) {
    RecordingSink gui;
    // No events are pumped here, so the handler must already have run when Send returns.
    gui.sink.Send(Make(UM_MAP_CLOSED));
    ASSERT_EQ(gui.handled.size(), 1u);
    EXPECT_EQ(gui.handled[0].first, static_cast<uint32_t>(UM_MAP_CLOSED));
}

TEST(QtNotifySinkTest, AHandlerThatDrainsDropsWhatIsStillQueued) {
    QtNotifySink sink;
    std::vector<uint32_t> handled;
    sink.SetHandler([&](const Notification& n) {
        handled.push_back(n.number);
        // Draining from inside the handler removes the queued UM_PLAY_NEXT before it is reached,
        // while the later UM_PLAY_END is still handled.
        if (n.number == UM_SOURCE_CLOSED) sink.Drain(UM_PLAY_NEXT);
    });
    sink.Post(Make(UM_SOURCE_CLOSED));
    sink.Post(Make(UM_PLAY_NEXT, 1));
    sink.Post(Make(UM_PLAY_END));
    ASSERT_TRUE(test::WaitUntil([&] {
        QCoreApplication::processEvents();
        return sink.Pending() == 0;
    }));
    QCoreApplication::processEvents();
    const std::vector<uint32_t> expected = {UM_SOURCE_CLOSED, UM_PLAY_END};
    EXPECT_EQ(handled, expected);
}

TEST(QtNotifySinkTest, CloseReleasesWaitingSendersAndStopsHandling) {
    RecordingSink gui;
    std::thread sender([&] { gui.sink.Send(Make(UM_JOB_PROGRESS)); });
    ASSERT_TRUE(test::WaitUntil([&] { return gui.sink.Pending() == 1; }));
    // Close must let the blocked sender return unhandled, and the Post after it must be ignored
    // even when events are pumped.
    gui.sink.Close();
    sender.join();
    gui.sink.Post(Make(UM_PLAY_END));
    QCoreApplication::processEvents();
    EXPECT_TRUE(gui.handled.empty());
}

}  // namespace
}  // namespace qrn::ui
