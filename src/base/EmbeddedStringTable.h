#pragma once
// A string table compiled into the program: the bytes of resources/strings/<language>.tsv.
// The build generates the list from every table in that folder.
#include <cstddef>
#include <cstdint>

namespace qrn {

struct EmbeddedStringTable {
    uint16_t language = 0;  // the table's language identifier (1033 English)
    const char* text = nullptr;
    std::size_t size = 0;
};

extern const EmbeddedStringTable kEmbeddedStringTables[];
extern const std::size_t kEmbeddedStringTableCount;

}  // namespace qrn
