#pragma once
// A fixed number of record slots used first in, first out: the bookkeeping the video and audio
// rings share. Not locked: each ring holds its own lock around every call.
#include <cstdint>
#include <memory>
#include <new>

namespace qrn {

template <typename Entry>
class SlotQueue {
public:
    // The slots are allocated once; without them nothing fits. (The count is not called "slots":
    // the desktop application includes this after Qt, which defines that word away.)
    explicit SlotQueue(uint32_t slotCount)
        : m_entries(new (std::nothrow) Entry[slotCount]), m_slots(m_entries ? slotCount : 0) {}

    bool IsAllocated() const { return m_entries != nullptr; }
    uint32_t Count() const { return m_count; }

    // False when every slot is taken.
    bool PushBack(const Entry& entry) {
        if (m_count >= m_slots) return false;
        m_entries[m_writeIndex] = entry;
        m_writeIndex = (m_writeIndex + 1) % m_slots;
        ++m_count;
        return true;
    }

    // False (and *out untouched) when empty.
    bool PopFront(Entry* out) {
        if (m_count == 0) return false;
        *out = m_entries[m_readIndex];
        m_readIndex = (m_readIndex + 1) % m_slots;
        --m_count;
        return true;
    }

    void Clear() {
        m_count = 0;
        m_readIndex = 0;
        m_writeIndex = 0;
    }

private:
    std::unique_ptr<Entry[]> m_entries;
    uint32_t m_slots;
    uint32_t m_count = 0;
    uint32_t m_readIndex = 0;
    uint32_t m_writeIndex = 0;
};

}  // namespace qrn
