#pragma once
// Diagnostic traces. Every module has its own printf-style trace function built on
// TraceFormat; the text goes to standard error when QRN_TRACE=1 and to the debug log
// while it is open. Traces are for developers, never shown to the user.

#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qrn {

// Size of the formatting buffer of every trace function; longer texts are cut.
inline constexpr std::size_t kTraceBufferSize = 512;

// Formats and emits one trace text. `module` names the emitting module; `file` and `line`
// are given by the module forms that carry the source location (may be null / 0).
void TraceFormat(const char* module, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void TraceFormatV(const char* module, const char* file, int line, const char* fmt, va_list args);

// Opens the debug log for writing, truncating it: QRN_DEBUG_LOG, else
// $XDG_STATE_HOME/QRNPlayer/debug.txt (~/.local/state when unset). Does nothing when it is
// already open. Returns whether the log is open.
bool OpenDebugLog();
void CloseDebugLog();
std::string DebugLogPath();

// Collects the trace texts (without location prefix) emitted while it lives; used by tests
// to check that an operation wrote its documented trace.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> Texts() const;
    bool Contains(const std::string& text) const;
    std::size_t Count(const std::string& text) const;
    void Clear();

private:
    friend void DeliverToCaptures(const std::string& text);
    mutable std::mutex m_lock;  // guards m_texts: traces arrive from any thread
    std::vector<std::string> m_texts;
};

}  // namespace qrn

// Module trace functions. Storage and engine traces carry file and line.
#define QRN_TRACE_AT(module, ...) ::qrn::TraceFormat(module, __FILE__, __LINE__, __VA_ARGS__)
#define BASE_TRACE(...) ::qrn::TraceFormat("base", nullptr, 0, __VA_ARGS__)
