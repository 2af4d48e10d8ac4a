#pragma once
// Where a card's recorder settings sector lies, as the card reader finds the file table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/QDiskSystem.h"

namespace qrn::test {

inline int64_t SettingsAddress(const std::string& card) {
    QDiskSystem reader;
    EXPECT_EQ(reader.Init(card), 0);
    const int64_t address = reader.TableAddress() + 0x2400;
    reader.CloseAll();
    return address;
}

}  // namespace qrn::test
