#pragma once
// One 32-byte entry of the card's recording table as held in memory: the directory entry
// with the lock flags in byte 11, the kept-entry index in byte 12 and lock map byte 2i in
// bytes 24-25.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/LittleEndian.h"
#include "storage/CardLayout.h"

namespace qrn {

struct DirFileEntry {
    static constexpr int kNameOffset = 0;
    static constexpr int kExtensionOffset = 8;
    static constexpr int kAttributeOffset = 11;  // lock flags after loading
    static constexpr int kKeptIndexOffset = 12;
    static constexpr int kClusterHighOffset = 20;
    static constexpr int kWriteDateOffset = 24;  // lock map byte 2i after loading
    static constexpr int kClusterLowOffset = 26;
    static constexpr int kSizeOffset = 28;

    std::array<uint8_t, kDirEntryBytes> bytes{};

    uint32_t FirstCluster() const {
        return (static_cast<uint32_t>(GetLE16(&bytes[kClusterHighOffset])) << 16) |
               GetLE16(&bytes[kClusterLowOffset]);
    }
    uint32_t FileSize() const { return GetLE32(&bytes[kSizeOffset]); }
    uint8_t LockFlags() const { return bytes[kAttributeOffset]; }
    bool Locked() const { return (LockFlags() & kLockFlagMask) != 0; }
    uint8_t KeptIndex() const { return bytes[kKeptIndexOffset]; }
    uint16_t LockByte0() const { return GetLE16(&bytes[kWriteDateOffset]); }

    // Byte address of the file's first byte on the card, given the table address.
    int64_t ExtentStart(int64_t tableAddress) const {
        return tableAddress + (static_cast<int64_t>(FirstCluster()) - 2) * kCardClusterBytes;
    }
    // The name as the catalogue converts it: the bytes from offset 0 up to the first zero
    // byte, at most 32. On a loaded entry it runs on into the lock byte and the kept index.
    std::string CatalogueName() const;
    // The name shown to people: "PICT0001.AVI" (base name and extension, blanks trimmed).
    std::string DisplayName() const;
};

// The recordings of a card's 8192-byte recording table with its 512-byte lock map: the
// archive entries in table order. Directories, entries with bit 0x80, volume labels,
// long-name parts and empty slots are passed over and take no lock pair; the scan goes on
// after them, so that one odd slot does not hide the recordings behind it. The i-th kept entry
// gets i in byte 12, lock map byte 2i + 1 in byte 11 and byte 2i in bytes 24-25.
std::vector<DirFileEntry> KeptTableEntries(const uint8_t* table, const uint8_t* lockMap);

// Tells whether an entry's catalogue name agrees with a wanted name in the first 8
// characters, a zero ending either (strncmp on 8 characters), without building the
// catalogue name: opening every entry by name scans the list once per open.
class CatalogueNameMatcher {
public:
    explicit CatalogueNameMatcher(const std::string& name);
    bool operator()(const DirFileEntry& entry) const;

private:
    std::string m_name;
    // The first 8 characters are printable and none is '?' (which also stands for any
    // unprintable byte): then an entry matches exactly when its first 8 bytes are these.
    bool m_plain = false;
};

}  // namespace qrn
