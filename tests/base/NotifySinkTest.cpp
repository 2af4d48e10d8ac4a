/*
 * Tests QueueNotifySink, a queue of Notification values that one side posts or sends and another
 * takes. Take removes the oldest entry, TakeNumber the oldest entry of one number, and Drain
 * throws away every entry of one number. The timeout argument bounds how long a take waits. Send
 * keeps its caller waiting until the notification is taken or drained. Make builds a notification
 * from just a number and a value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "base/QueueNotifySink.h"

namespace qrn {
namespace {

using namespace std::chrono_literals;

Notification Make(uint32_t number, int64_t value = 0) {
    Notification n;
    n.number = number;
    n.value = value;
    return n;
}

TEST(QueueNotifySink, PostedNotificationsAreTakenInOrderOrByNumber) {
    QueueNotifySink sink;
    // With a zero timeout, Take returns at once, and empty, when nothing is queued.
    EXPECT_FALSE(sink.Take(0ms)) << "nothing queued";
    sink.Post(Make(UM_POSITION, 1));
    sink.Post(Make(UM_PLAY_NEXT, 2));
    sink.Post(Make(UM_POSITION, 3));
    Notification withRecord = Make(UM_GSENSOR_HEADER);
    withRecord.payload = std::vector<uint8_t>{7, 0, 0, 0, 10, 12, 14};
    sink.Post(std::move(withRecord));

    // TakeNumber pulls UM_PLAY_NEXT out of the middle, leaving the two UM_POSITION entries and the
    // header in their order.
    const auto next = sink.TakeNumber(UM_PLAY_NEXT, 0ms);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value, 2);
    EXPECT_FALSE(sink.TakeNumber(UM_JOB_DONE, 0ms));
    EXPECT_EQ(sink.Take(0ms)->value, 1) << "the others keep their order";
    EXPECT_EQ(sink.Take(0ms)->value, 3);
    const auto header = sink.Take(0ms);
    ASSERT_TRUE(header);
    // The payload is a std::any. any_cast on its address gives null on a type mismatch instead of
    // throwing.
    const auto* bytes = std::any_cast<std::vector<uint8_t>>(&header->payload);
    ASSERT_NE(bytes, nullptr) << "the record travels with the notification";
    EXPECT_EQ(bytes->size(), 7u);
    EXPECT_EQ(sink.Pending(), 0u);
}

TEST(QueueNotifySink, DrainThrowsAwayOneNumberOnly) {
    QueueNotifySink sink;
    for (int i = 0; i < 3; ++i) sink.Post(Make(UM_PLAY_NEXT, i));
    sink.Post(Make(UM_SOURCE_CLOSED));
    // Only the three UM_PLAY_NEXT entries are dropped; UM_SOURCE_CLOSED stays queued.
    sink.Drain(UM_PLAY_NEXT);
    EXPECT_EQ(sink.Pending(), 1u);
    EXPECT_EQ(sink.Take(0ms)->number, UM_SOURCE_CLOSED);
}

TEST(QueueNotifySink, SendWaitsUntilTheNotificationIsHandled) {
    struct Case {
        bool drain;  // thrown away instead of taken: the sender is released all the same
    };
    for (const Case c : {Case{false}, Case{true}}) {
        QueueNotifySink sink;
        std::atomic<bool> returned{false};
        std::thread sender([&] {
            sink.Send(Make(UM_JOB_PROGRESS));
            returned = true;
        });
        // The notification arrives; its sender is still waiting.
        ASSERT_TRUE(test::WaitUntil([&] { return sink.Pending() != 0; }));
        ASSERT_EQ(sink.Pending(), 1u);
        EXPECT_FALSE(returned);
        if (c.drain) {
            sink.Drain(UM_JOB_PROGRESS);
        } else {
            // Taking the notification must release the sender. The 10 s timeout only bounds the
            // wait if that fails.
            EXPECT_TRUE(sink.TakeNumber(UM_JOB_PROGRESS, 10s));
        }
        sender.join();
        EXPECT_TRUE(returned);
    }
}

TEST(QueueNotifySink, ManyThreadsPostAndNothingIsLost) {
    QueueNotifySink sink;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&sink, t] {
            for (int i = 0; i < kEach; ++i) sink.Post(Make(UM_POSITION, t * kEach + i));
        });
    std::vector<int> lastSeen(kThreads, -1);
    int taken = 0;
    while (taken < kThreads * kEach) {
        const auto n = sink.Take(10s);
        ASSERT_TRUE(n);
        // Values are t * kEach + i, so dividing by kEach gives the posting thread: 1,234 came from
        // thread 2.
        const int thread = static_cast<int>(n->value / kEach);
        // Posts from different threads may interleave, but each thread's own values must keep
        // rising.
        EXPECT_GT(n->value, lastSeen[thread]) << "one thread's posts keep their order";
        lastSeen[thread] = static_cast<int>(n->value);
        ++taken;
    }
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(sink.Pending(), 0u);
}

}  // namespace
}  // namespace qrn
