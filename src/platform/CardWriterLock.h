#pragma once
// The exclusive advisory lock (flock) that every operation writing a card holds on the card's
// node or image for its whole run, so that two programs never write one card at once. The lock
// belongs to the process: writers inside one process share it (the facade runs one writer at a
// time), and a writer of another process is refused at once instead of waiting.
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/BlockDevice.h"

namespace qrn::platform {

class CardWriterLock {
public:
    // Takes the lock of the node open as `fd`, or shares the one this process already holds.
    // Null with *error set when another process holds it (kCardBusy) or the lock cannot be
    // taken (the platform's error).
    static std::shared_ptr<CardWriterLock> Acquire(int fd, int* error);

    ~CardWriterLock();
    CardWriterLock(const CardWriterLock&) = delete;
    CardWriterLock& operator=(const CardWriterLock&) = delete;

private:
    using Key = std::tuple<NodeIdentity::Kind, uint64_t, uint64_t>;
    CardWriterLock(int fd, Key key) : m_fd(fd), m_key(key) {}

    static std::mutex& RegistryLock();
    static std::map<Key, std::weak_ptr<CardWriterLock>>& Registry();

    int m_fd;  // a duplicate of the writer's descriptor: the lock lives as long as this does
    Key m_key;
};

}  // namespace qrn::platform
