#pragma once
// One critical section that a class embeds as a base and enters or leaves directly.
// Like the platform's critical sections it may be entered again by the thread that holds it.
#include <mutex>

namespace qrn {

class CCritSecs {
public:
    CCritSecs() = default;
    virtual ~CCritSecs() = default;
    CCritSecs(const CCritSecs&) = delete;
    CCritSecs& operator=(const CCritSecs&) = delete;

    void Enter() { m_section.lock(); }
    void Leave() { m_section.unlock(); }
    bool TryEnter() { return m_section.try_lock(); }

private:
    std::recursive_mutex m_section;
};

}  // namespace qrn
