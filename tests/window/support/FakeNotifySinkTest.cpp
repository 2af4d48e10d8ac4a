// The fake queue stands for the main window's: the window logic's tests rely on its order,
// draining and blocking sends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakeNotifySink.h"
#include "WaitUntil.h"

namespace qrn::window::test {
namespace {

Notification Numbered(uint32_t number, int64_t value = 0) {
    Notification notification;
    notification.number = number;
    notification.value = value;
    return notification;
}

TEST(FakeNotifySinkTest, PumpsInOrderAndDrainsByNumber) {
    FakeNotifySink sink;
    std::vector<int64_t> handled;
    sink.SetHandler([&](const Notification& n) {
        handled.push_back(n.value);
        // A handler that posts: handled in the same pump, after what was queued.
        if (n.value == 1) sink.Post(Numbered(UM_POSITION, 9));
    });
    sink.Post(Numbered(UM_PLAY_NEXT, 1));
    sink.Post(Numbered(UM_POSITION, 2));
    sink.Post(Numbered(UM_PLAY_NEXT, 3));
    sink.Drain(UM_PLAY_NEXT);
    EXPECT_EQ(sink.PendingNumbers(), std::vector<uint32_t>{UM_POSITION});
    sink.Post(Numbered(UM_PLAY_NEXT, 1));

    EXPECT_EQ(sink.Pump(), 3u);
    EXPECT_EQ(handled, (std::vector<int64_t>{2, 1, 9}));
    EXPECT_EQ(sink.Drained(), std::vector<uint32_t>{UM_PLAY_NEXT});
    EXPECT_EQ(sink.Pending(), 0u);
}

TEST(FakeNotifySinkTest, ASendFromAnotherThreadWaitsUntilHandledOrDrained) {
    FakeNotifySink sink;
    std::atomic<int> handled{0};
    sink.SetHandler([&](const Notification&) { ++handled; });

    std::atomic<bool> returned{false};
    std::thread sender([&] {
        sink.Send(Numbered(UM_JOB_PROGRESS));
        returned = true;
    });
    ASSERT_TRUE(qrn::test::WaitUntil([&] { return sink.Pending() == 1; }));
    EXPECT_FALSE(returned);
    EXPECT_EQ(sink.Pump(), 1u);
    sender.join();
    EXPECT_EQ(handled, 1);

    std::thread drained([&] { sink.Send(Numbered(UM_JOB_PROGRESS)); });
    ASSERT_TRUE(qrn::test::WaitUntil([&] { return sink.Pending() == 1; }));
    sink.Drain(UM_JOB_PROGRESS);
    drained.join();
    EXPECT_EQ(handled, 1);

    // On the window's own thread a send is handled at once.
    sink.Send(Numbered(UM_PANEL_TOGGLE));
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(sink.Sent().size(), 3u);
}

}  // namespace
}  // namespace qrn::window::test
