#pragma once
// SIGINT and SIGTERM while a job runs: the handler only writes the signal's number into a
// pipe; a watcher thread reads it and hands it on (the job's notification queue), so that the
// command stops the job as STOP does and then exits 128 + the signal. The handlers before are
// restored when the object goes.
#include <atomic>
#include <functional>
#include <thread>

namespace qrn::cli {

class SignalStop {
public:
    // `onSignal` runs on the watcher thread with the signal's number.
    explicit SignalStop(std::function<void(int)> onSignal);
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

private:
    void Watch();

    std::function<void(int)> m_onSignal;
    std::atomic<int> m_caught{0};
    int m_pipe[2] = {-1, -1};
    std::thread m_watcher;
};

}  // namespace qrn::cli
