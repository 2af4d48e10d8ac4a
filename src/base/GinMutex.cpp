/*
 * Wraps std::mutex with a copied name and a counter that Lock raises before blocking, so Depth
 * includes waiting threads.
 */
#include "base/GinMutex.h"

#include <cstdio>

namespace qrn {

GinMutex::GinMutex(const char* name) {
    std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
}

void GinMutex::Lock() {
    m_depth.fetch_add(1, std::memory_order_relaxed);
    m_mutex.lock();
}

void GinMutex::Unlock() {
    m_depth.fetch_sub(1, std::memory_order_relaxed);
    m_mutex.unlock();
}

}  // namespace qrn
