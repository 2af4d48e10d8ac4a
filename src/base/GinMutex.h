#pragma once
// The engine's lock: not recursive, so no code path may take it twice on one thread.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace qrn {

class GinMutex {
public:
    explicit GinMutex(const char* name = "");
    GinMutex(const GinMutex&) = delete;
    GinMutex& operator=(const GinMutex&) = delete;

    void Lock();
    void Unlock();
    // BasicLockable, for std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    const char* Name() const { return m_name; }
    int32_t Depth() const { return m_depth.load(std::memory_order_relaxed); }

private:
    std::mutex m_mutex;
    char m_name[64];                  // informational only
    std::atomic<int32_t> m_depth{0};  // lock count minus unlock count; informational only
};

}  // namespace qrn
