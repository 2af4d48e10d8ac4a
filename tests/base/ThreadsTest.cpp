#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "base/CCritSecs.h"
#include "base/CMyThread.h"
#include "base/GinMutex.h"
#include "base/GinThread.h"
#include "base/Trace.h"

namespace qrn {
namespace {

using namespace std::chrono_literals;

const std::string kPanic = "Panic: ~GinThread() alive \n";
const std::string kDeathWaiting = "<ASSERT>: someone thread death waiting...\n";

using test::WaitUntil;

// An owner with two thread bases, as the engine has: each base runs its own function.
// `intEnded` lives outside the owner so that a test can see whether a run function was
// still going after its owner had been destroyed.
class TwoThreads : public GinThread<int>, public GinThread<char> {
public:
    explicit TwoThreads(
        std::shared_ptr<std::atomic<bool>> intEnded = std::make_shared<std::atomic<bool>>(false))
        : intEnded(std::move(intEnded)) {}

    std::atomic<int> intRuns{0};
    std::atomic<int> charRuns{0};
    std::atomic<bool> finishInt{false};  // lets the int run function return by itself
    std::shared_ptr<std::atomic<bool>> intEnded;

protected:
    void Run(GinThreadTag<int>) override {
        ++intRuns;
        while (!GinThread<int>::StopRequested() && !finishInt) std::this_thread::sleep_for(1ms);
        *intEnded = true;
    }
    void Run(GinThreadTag<char>) override {
        ++charRuns;
        while (!GinThread<char>::StopRequested()) std::this_thread::sleep_for(1ms);
    }
};

TEST(GinThread, StartWaitsForTheRunAndIsANoOpWhileAlive) {
    TraceCapture traces;
    TwoThreads owner;
    owner.GinThread<int>::StopAndWait();  // never started: returns at once
    EXPECT_FALSE(owner.GinThread<int>::IsAlive());

    ASSERT_TRUE(owner.GinThread<int>::Start());
    EXPECT_TRUE(owner.GinThread<int>::IsAlive()) << "Start returns once the run function has begun";
    EXPECT_EQ(owner.GinThread<int>::ThreadState(), GinThread<int>::kRunning);
    EXPECT_TRUE(owner.GinThread<int>::Start());
    EXPECT_TRUE(owner.GinThread<int>::StartNoWait());

    owner.GinThread<int>::StopAndWait();
    EXPECT_FALSE(owner.GinThread<int>::IsAlive());
    EXPECT_EQ(owner.GinThread<int>::ThreadState(), GinThread<int>::kFinished);
    EXPECT_EQ(owner.intRuns, 1) << "a start while alive must not create a second thread";
    EXPECT_EQ(owner.charRuns, 0);

    // A finished base starts again, with its stop request cleared.
    ASSERT_TRUE(owner.GinThread<int>::Start());
    EXPECT_FALSE(owner.GinThread<int>::StopRequested());
    owner.GinThread<int>::StopAndWait();
    EXPECT_EQ(owner.intRuns, 2);
    EXPECT_FALSE(traces.Contains(kPanic));
}

TEST(GinThread, BasesOfOneOwnerRunAndStopIndependently) {
    TwoThreads owner;
    ASSERT_TRUE(owner.GinThread<int>::StartNoWait());
    ASSERT_TRUE(owner.GinThread<char>::Start());
    ASSERT_TRUE(WaitUntil([&] { return owner.intRuns == 1 && owner.charRuns == 1; }));

    owner.GinThread<int>::StopAndWait();
    EXPECT_TRUE(*owner.intEnded);
    EXPECT_FALSE(owner.GinThread<int>::IsAlive());
    EXPECT_TRUE(owner.GinThread<char>::IsAlive()) << "stopping one base must leave the other running";
    EXPECT_FALSE(owner.GinThread<char>::StopRequested());
    owner.GinThread<char>::StopAndWait();
    EXPECT_FALSE(owner.GinThread<char>::IsAlive());
}

TEST(GinThread, AStopRightAfterStartNoWaitIsNotLost) {
    // The stop comes before the new thread has reached its run function. StopAndWait must
    // still wait for that run to end: an owner that stops its thread and then goes away
    // would otherwise have its run function called after it was destroyed.
    for (int round = 0; round < 20; ++round) {
        TwoThreads owner;
        ASSERT_TRUE(owner.GinThread<int>::StartNoWait());
        owner.GinThread<int>::StopAndWait();
        EXPECT_FALSE(owner.GinThread<int>::IsAlive());
        EXPECT_EQ(owner.intRuns.load(), owner.intEnded->load() ? 1 : 0)
            << "a run is still to come or going on";
    }
}

TEST(GinThread, ARunThatReturnsByItselfEndsTheThread) {
    TraceCapture traces;
    {
        TwoThreads owner;
        ASSERT_TRUE(owner.GinThread<int>::Start());
        owner.finishInt = true;
        ASSERT_TRUE(WaitUntil([&] { return !owner.GinThread<int>::IsAlive(); }));
        EXPECT_EQ(owner.GinThread<int>::ThreadState(), GinThread<int>::kFinished);
    }
    EXPECT_FALSE(traces.Contains(kPanic)) << "a finished thread is no panic";
}

TEST(GinThread, DestroyingAnOwnerWithAliveThreadsStopsThemFirst) {
    struct Case {
        bool startInt, startChar;
        std::size_t panics;
    };
    const Case cases[] = {{true, true, 2}, {true, false, 1}, {false, true, 1}, {false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "int " << c.startInt << " char " << c.startChar);
        TraceCapture traces;
        auto intEnded = std::make_shared<std::atomic<bool>>(false);
        auto owner = std::make_unique<TwoThreads>(intEnded);
        if (c.startInt) {
            ASSERT_TRUE(owner->GinThread<int>::Start());
        }
        if (c.startChar) {
            ASSERT_TRUE(owner->GinThread<char>::Start());
        }
        // Start reports the thread running just before it enters the owner's run function;
        // the owner may only go away once that call has been made.
        ASSERT_TRUE(WaitUntil([&] {
            return owner->intRuns == (c.startInt ? 1 : 0) && owner->charRuns == (c.startChar ? 1 : 0);
        }));
        owner.reset();
        EXPECT_EQ(traces.Count(kPanic), c.panics) << "one panic trace per alive base";
        // The run function must have seen the stop request and returned before the owner's
        // memory went away.
        EXPECT_EQ(intEnded->load(), c.startInt);
    }
}

// A card-job style worker. With `ignoreFlag` it keeps going after Stop until `release`.
class Worker : public CMyThread {
public:
    ~Worker() override = default;
    std::atomic<int> runs{0};
    std::atomic<bool> ignoreFlag{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finishSelf{false};  // clears the running flag itself, as a job that is done
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

protected:
    void Run() override {
        ended->store(false);
        ++runs;
        for (;;) {
            if (finishSelf) {
                SetRunning(false);
                break;
            }
            if (ignoreFlag ? release.load() : !Running()) break;
            std::this_thread::sleep_for(1ms);
        }
        ended->store(true);
    }
};

TEST(CMyThread, StartRunsUntilStopAndCanStartAgain) {
    TraceCapture traces;
    Worker worker;
    EXPECT_FALSE(worker.HasThread());
    worker.Stop(-1);  // nothing to stop

    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(worker.Start());
        EXPECT_TRUE(worker.Running());
        EXPECT_TRUE(worker.HasThread());
        ASSERT_TRUE(WaitUntil([&] { return worker.runs == round; }));
        worker.Stop(round == 1 ? -1 : 10000);
        EXPECT_TRUE(*worker.ended) << "Stop returns after the worker ended";
        EXPECT_FALSE(worker.Running());
        EXPECT_FALSE(worker.HasThread());
    }
    EXPECT_FALSE(traces.Contains(kDeathWaiting));
}

TEST(CMyThread, StopGivesUpAfterItsTimeoutAndLetsTheThreadGo) {
    TraceCapture traces;
    Worker worker;
    worker.ignoreFlag = true;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.runs == 1; }));

    worker.Stop(200);
    EXPECT_EQ(traces.Count(kDeathWaiting), 1u);
    EXPECT_FALSE(worker.HasThread());
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(*worker.ended) << "the worker ignores the flag, so it cannot have ended";

    // The owner stays alive until the worker let go has finished.
    worker.release = true;
    EXPECT_TRUE(WaitUntil([&] { return worker.ended->load(); }));
}

TEST(CMyThread, WaitWhileRunningEndsWhenTheFlagDropsOrTheLimitPasses) {
    Worker worker;
    // The flag dropped by the worker itself: the wait ends long before its limit.
    worker.finishSelf = true;
    ASSERT_TRUE(worker.Start());
    auto flagWait = std::async(std::launch::async, [&] { worker.WaitWhileRunning(10 * 60 * 1000); });
    EXPECT_EQ(flagWait.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(worker.Running());
    flagWait.get();
    worker.Stop(-1);

    // The flag still up: the wait ends at its limit and the worker goes on.
    worker.finishSelf = false;
    ASSERT_TRUE(worker.Start());
    auto limitWait = std::async(std::launch::async, [&] { worker.WaitWhileRunning(50); });
    EXPECT_EQ(limitWait.wait_for(10s), std::future_status::ready);
    limitWait.get();
    EXPECT_TRUE(worker.Running());
    worker.Stop(-1);
}

TEST(CMyThread, DestroyingTheOwnerStopsTheWorkerFirst) {
    auto worker = std::make_unique<Worker>();
    const auto ended = worker->ended;
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(WaitUntil([&] { return worker->runs == 1; }));
    worker.reset();
    EXPECT_TRUE(*ended);
}

TEST(GinMutex, ExcludesOtherThreads) {
    GinMutex lock("counter");
    long counter = 0;  // deliberately not atomic: only the lock protects it
    std::vector<std::thread> threads;
    constexpr int kThreads = 4, kRounds = 20000;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<GinMutex> guard(lock);
                ++counter;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    EXPECT_EQ(lock.Depth(), 0);
}

TEST(GinMutex, DepthCountsAndTheNameIsCopiedWithinItsBound) {
    const std::string longName(100, 'n');
    GinMutex named(longName.c_str());
    EXPECT_EQ(std::string(named.Name()), longName.substr(0, 63));
    GinMutex unnamed(nullptr);
    EXPECT_STREQ(unnamed.Name(), "");

    named.Lock();
    EXPECT_EQ(named.Depth(), 1);
    named.Unlock();
    EXPECT_EQ(named.Depth(), 0);
}

TEST(CCritSecs, ReentrantForItsHolderExclusiveForOthers) {
    CCritSecs section;
    auto otherThreadEnters = [&] {
        return std::async(std::launch::async,
                          [&] {
                              const bool entered = section.TryEnter();
                              if (entered) section.Leave();
                              return entered;
                          })
            .get();
    };
    section.Enter();
    ASSERT_TRUE(section.TryEnter()) << "the holder may enter again";
    EXPECT_FALSE(otherThreadEnters());
    section.Leave();
    EXPECT_FALSE(otherThreadEnters()) << "still held once";
    section.Leave();
    EXPECT_TRUE(otherThreadEnters());
}

}  // namespace
}  // namespace qrn
