#include "cli/SignalStop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qrn::cli {
namespace {

// The write end of the pipe of the one SignalStop alive; the handler's only state.
volatile std::sig_atomic_t g_signalPipe = -1;
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

// A zero byte ends the watcher; any other byte is a signal's number.
constexpr unsigned char kEndWatch = 0;

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (g_signalPipe >= 0) {
        const ssize_t written = ::write(g_signalPipe, &number, 1);
        static_cast<void>(written);  // nothing can be done about a full pipe here
    }
    errno = savedErrno;
}

}  // namespace

SignalStop::SignalStop(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) return;
    g_signalPipe = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
    m_watcher = std::thread([this] { Watch(); });
}

SignalStop::~SignalStop() {
    if (m_pipe[0] < 0) return;
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    const unsigned char end = kEndWatch;
    while (::write(m_pipe[1], &end, 1) < 0 && errno == EINTR) {
    }
    m_watcher.join();
    g_signalPipe = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void SignalStop::Watch() {
    for (;;) {
        unsigned char number = kEndWatch;
        const ssize_t got = ::read(m_pipe[0], &number, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || number == kEndWatch) return;
        int expected = 0;
        // A second signal while the job stops changes nothing: the first one is answered.
        if (m_caught.compare_exchange_strong(expected, number) && m_onSignal) m_onSignal(number);
    }
}

}  // namespace qrn::cli
