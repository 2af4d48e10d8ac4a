/*
 * Tests the monotonic clock, the trace capture and the debug log file. EnvGuard sets environment
 * variables for one case and puts them back when destroyed. Slurp reads a whole file so its
 * contents can be compared. The debug-log tests call CloseDebugLog before anything else, because
 * the log is opened and closed through free functions rather than an object each test owns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "base/NowNs.h"
#include "base/Trace.h"

namespace qrn {
namespace {

// Sets (or unsets, with nullopt) environment variables for one test and restores them.
class EnvGuard {
public:
    // The old value is saved before the change, with nullopt standing for unset, so the destructor
    // can restore either state.
    void Set(const char* name, std::optional<std::string> value) {
        if (const char* old = std::getenv(name)) {
            m_saved.push_back({name, std::string(old)});
        } else {
            m_saved.push_back({name, std::nullopt});
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        // Restoring in reverse order undoes repeated Set calls on one name correctly: the oldest
        // saved value is applied last.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The file is read in binary mode so that line endings come back exactly as written. A file
    // that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NowNs, IsMonotonicNanosecondsAndNowMsIsTheSameClock) {
    const int64_t before = NowNs();
    const int64_t ms = NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t after = NowNs();
    // NowNs counts nanoseconds, so a 20 ms sleep must move it forward by at least 20,000,000.
    EXPECT_GE(after - before, 20'000'000) << "a 20 ms sleep is at least 20 ms of this clock";
    // NowMs is read between the two NowNs reads. Divided down to milliseconds, those reads must
    // bracket it, which holds only if both functions read one clock.
    EXPECT_GE(ms, before / 1'000'000);
    EXPECT_LE(ms, after / 1'000'000);
    int64_t last = NowNs();
    // A thousand back-to-back reads must never go backwards, though equal values are allowed.
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = NowNs();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Trace, CapturesGetTheFormattedTextWithoutPrefixWhileTheyLive) {
    TraceCapture outer;
    {
        TraceCapture inner;
        // The category and source location given to QRN_TRACE_AT do not appear in captured text:
        // only the formatted message does.
        QRN_TRACE_AT("storage", "QDiskSystem::Init() - Open drive %s , Physical ID %d , Partition ID %d \n",
                     "/tmp/card.img", 3, 0);
        BASE_TRACE("mutex lock error \n");
        EXPECT_EQ(inner.Texts(),
                  (std::vector<std::string>{
                      "QDiskSystem::Init() - Open drive /tmp/card.img , Physical ID 3 , Partition ID 0 \n",
                      "mutex lock error \n"}));
        inner.Clear();
        EXPECT_TRUE(inner.Texts().empty());
    }
    BASE_TRACE("after\n");
    // Nested captures both receive traces. outer saw the inner two plus "after", which makes
    // three.
    EXPECT_EQ(outer.Texts().size(), 3u);
    EXPECT_EQ(outer.Count("after\n"), 1u);
}

TEST(Trace, TextsAreCutToTheTraceBuffer) {
    TraceCapture traces;
    const std::string longText(2000, 'x');
    BASE_TRACE("%s", longText.c_str());
    ASSERT_EQ(traces.Texts().size(), 1u);
    // A 2000-character trace is cut to kTraceBufferSize - 1 characters, one less than the buffer
    // holds.
    EXPECT_EQ(traces.Texts()[0], longText.substr(0, kTraceBufferSize - 1));
}

TEST(Trace, TracesFromManyThreadsAllArrive) {
    TraceCapture traces;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) BASE_TRACE("thread %d\n", t);
        });
    for (auto& thread : threads) thread.join();
    // 4 threads each send 200 traces, and each thread's count is checked, so a trace lost under
    // contention shows up.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(traces.Count("thread " + std::to_string(t) + "\n"), 200u);
}

TEST(DebugLog, PathFollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> log, stateHome, home;
        std::string expected;
    };
    // Order of precedence: a non-empty QRN_DEBUG_LOG, then an absolute XDG_STATE_HOME, then HOME's
    // .local/state. When none applies the path is empty. Empty or relative values are passed over.
    const Case cases[] = {
        {"/x/log.txt", "/state", "/home/u", "/x/log.txt"},
        {"", "/state", "/home/u", "/state/QRNPlayer/debug.txt"},
        {std::nullopt, "/state", "/home/u", "/state/QRNPlayer/debug.txt"},
        {std::nullopt, "relative", "/home/u", "/home/u/.local/state/QRNPlayer/debug.txt"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/state/QRNPlayer/debug.txt"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {std::nullopt, "", "", ""},
    };
    for (const Case& c : cases) {
        EnvGuard env;
        env.Set("QRN_DEBUG_LOG", c.log);
        env.Set("XDG_STATE_HOME", c.stateHome);
        env.Set("HOME", c.home);
        EXPECT_EQ(DebugLogPath(), c.expected)
            << c.log.value_or("(unset)") << " " << c.stateHome.value_or("(unset)") << " "
            << c.home.value_or("(unset)");
    }
}

TEST(DebugLog, OpenTruncatesOnceAndTheLogGetsEveryTraceWithItsOrigin) {
    test::TempDir dir;
    // The state folder does not exist yet: opening the log makes it.
    EnvGuard env;
    env.Set("QRN_DEBUG_LOG", std::nullopt);
    env.Set("XDG_STATE_HOME", dir.File("state"));
    const std::string log = dir.File("state/QRNPlayer/debug.txt");

    CloseDebugLog();
    ASSERT_TRUE(OpenDebugLog());
    CloseDebugLog();
    // "old run" is written between the first close and the second open, so the second open must
    // truncate the file for the final comparison to hold.
    std::ofstream(log) << "old run\n";

    ASSERT_TRUE(OpenDebugLog());
    // The expected log line carries the line number of the trace below, so this line must stay
    // directly above that trace.
    const int line = __LINE__ + 1;
    QRN_TRACE_AT("storage", "value %d\n", 42);
    ASSERT_TRUE(OpenDebugLog()) << "opening an open log changes nothing";
    BASE_TRACE("second\n");
    CloseDebugLog();
    // This trace comes after the close, so it must not reach the file.
    BASE_TRACE("after close\n");

    // Each logged line has a "[category] file(line): " prefix that captured texts lack.
    // BASE_TRACE's category is "base", and its line here has no location.
    EXPECT_EQ(Slurp(log),
              "[storage] ClockAndTraceTest.cpp(" + std::to_string(line) + "): value 42\n[base] second\n");
}

TEST(DebugLog, OpenFailsWhereNoFileCanBeMade) {
    test::TempDir dir;
    std::ofstream(dir.File("plain")) << "a file, not a folder";
    EnvGuard env;
    env.Set("QRN_DEBUG_LOG", dir.File("plain/debug.txt"));
    CloseDebugLog();
    // A regular file stands where the log's folder would have to be, so no log can be created.
    EXPECT_FALSE(OpenDebugLog());
    BASE_TRACE("goes nowhere but must not crash\n");
}

}  // namespace
}  // namespace qrn
