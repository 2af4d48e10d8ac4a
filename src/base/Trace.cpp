/*
 * Formats each trace line once and hands it to every live TraceCapture. It then writes the line,
 * with a module and file(line) prefix, to stderr when QRN_TRACE is "1" and to the debug log when
 * one is open. One global mutex orders all output and guards both the log handle and the capture
 * list; each capture's own mutex guards its texts. Captures add themselves to the list in their
 * constructor and remove themselves in their destructor.
 */
#include "base/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qrn {
namespace {

std::mutex g_outputLock;  // guards g_debugLog and the capture list
std::FILE* g_debugLog = nullptr;
std::vector<TraceCapture*> g_captures;

bool TraceToStderr() {
    // Read once, so changing QRN_TRACE after the first trace has no effect.
    static const bool enabled = [] {
        const char* v = std::getenv("QRN_TRACE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

}  // namespace

// TraceFormatV calls this with g_outputLock held, which keeps the capture list unchanged while it
// is walked.
void DeliverToCaptures(const std::string& text) {
    for (TraceCapture* capture : g_captures) {
        std::lock_guard<std::mutex> guard(capture->m_lock);
        capture->m_texts.push_back(text);
    }
}

void TraceFormatV(const char* module, const char* file, int line, const char* fmt, va_list args) {
    char text[kTraceBufferSize];
    // Longer text is truncated to kTraceBufferSize - 1 characters, and vsnprintf terminates it.
    std::vsnprintf(text, sizeof text, fmt, args);

    std::lock_guard<std::mutex> guard(g_outputLock);
    DeliverToCaptures(text);
    // Captures receive the text even when no output is enabled, so tests can watch traces without
    // turning tracing on.
    if (!TraceToStderr() && g_debugLog == nullptr) return;

    char prefix[160];
    if (file != nullptr) {
        // Only the part after the last '/' is printed; a path without a '/' is printed whole.
        const char* base = std::strrchr(file, '/');
        std::snprintf(prefix, sizeof prefix, "[%s] %s(%d): ", module, base ? base + 1 : file, line);
    } else {
        std::snprintf(prefix, sizeof prefix, "[%s] ", module);
    }
    if (TraceToStderr()) {
        std::fputs(prefix, stderr);
        std::fputs(text, stderr);
    }
    if (g_debugLog != nullptr) {
        std::fputs(prefix, g_debugLog);
        std::fputs(text, g_debugLog);
        // Flushed after each trace so that the file holds everything traced so far.
        std::fflush(g_debugLog);
    }
}

void TraceFormat(const char* module, const char* file, int line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    TraceFormatV(module, file, line, fmt, args);
    va_end(args);
}

std::string DebugLogPath() {
    // An empty QRN_DEBUG_LOG counts as unset.
    if (const char* path = std::getenv("QRN_DEBUG_LOG"); path != nullptr && *path != '\0') return path;
    std::filesystem::path state;
    // XDG_STATE_HOME counts only when it is an absolute path. Otherwise HOME/.local/state is used,
    // and with neither variable set the path is empty.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return (state / "QRNPlayer" / "debug.txt").string();
}

bool OpenDebugLog() {
    std::lock_guard<std::mutex> guard(g_outputLock);
    if (g_debugLog != nullptr) return true;
    const std::string path = DebugLogPath();
    if (path.empty()) return false;
    std::error_code ignored;
    // A failure to create the directory is ignored here; fopen then fails, and the return value
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Mode "w" truncates any log left by an earlier run.
    g_debugLog = std::fopen(path.c_str(), "w");
    return g_debugLog != nullptr;
}

void CloseDebugLog() {
    std::lock_guard<std::mutex> guard(g_outputLock);
    if (g_debugLog != nullptr) std::fclose(g_debugLog);
    g_debugLog = nullptr;
}

TraceCapture::TraceCapture() {
    std::lock_guard<std::mutex> guard(g_outputLock);
    g_captures.push_back(this);
}

TraceCapture::~TraceCapture() {
    std::lock_guard<std::mutex> guard(g_outputLock);
    // Because the capture is removed under the global lock, no trace can deliver to it once its
    // destructor has passed this point.
    g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
}

std::vector<std::string> TraceCapture::Texts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_texts;
}

bool TraceCapture::Contains(const std::string& text) const {
    return Count(text) > 0;
}

std::size_t TraceCapture::Count(const std::string& text) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<std::size_t>(std::count(m_texts.begin(), m_texts.end(), text));
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_texts.clear();
}

}  // namespace qrn
