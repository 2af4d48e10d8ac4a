/*
 * Holds one exclusive, non-blocking flock per card node for the whole process and hands out shared
 * references to it. A static registry, guarded by a static mutex, maps each node's identity to a
 * weak reference. A second Acquire for the same node therefore returns the live lock instead of
 * locking again. The flock sits on a duplicated descriptor and is released when the last reference
 * is destroyed.
 */
#include "platform/CardWriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PlatformTrace.h"

namespace qrn::platform {

std::mutex& CardWriterLock::RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<CardWriterLock::Key, std::weak_ptr<CardWriterLock>>& CardWriterLock::Registry() {
    static std::map<Key, std::weak_ptr<CardWriterLock>> registry;
    return registry;
}

std::shared_ptr<CardWriterLock> CardWriterLock::Acquire(int fd, int* error) {
    const NodeIdentity node = IdentityOfDescriptor(fd);
    if (node.kind == NodeIdentity::Kind::Unknown) {
        if (error != nullptr) *error = kNotTheListedNode;
        return nullptr;
    }
    const Key key{node.kind, node.device, node.inode};
    // The mutex is held across lookup, locking and insertion, so two threads cannot lock the same
    // node twice.
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& registry = Registry();
    if (const auto it = registry.find(key); it != registry.end()) {
        if (auto held = it->second.lock()) return held;
        // A dead entry is dropped and the node is locked afresh.
        registry.erase(it);
    }
    // A duplicate shares the writer's open file description, which carries the lock.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        if (error != nullptr) *error = errno;
        return nullptr;
    }
    int result;
    do {
        result = ::flock(own, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int failure = errno == EWOULDBLOCK ? kCardBusy : errno;
        ::close(own);
        PLATFORM_TRACE("CardWriterLock - the card is locked by another writer: %d\n", failure);
        if (error != nullptr) *error = failure;
        return nullptr;
    }
    std::shared_ptr<CardWriterLock> lock(new CardWriterLock(own, key));
    registry[key] = lock;
    return lock;
}

CardWriterLock::~CardWriterLock() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& registry = Registry();
    // The entry is erased only when expired, so a live lock registered for the same node
    // afterwards is kept.
    if (const auto it = registry.find(m_key); it != registry.end() && it->second.expired())
        registry.erase(it);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

}  // namespace qrn::platform
