#pragma once
// The recorder's first partition as the formatter writes it (resources/card).
#include <cstdint>
#include <vector>

namespace qrn {

inline constexpr std::size_t kFirstPartitionTemplateBytes = 96 * 512;
// Offset of the total-sectors field that the formatter sets to the card's size.
inline constexpr std::size_t kTemplateTotalSectorsOffset = 0x20;

std::vector<uint8_t> FirstPartitionTemplate();

}  // namespace qrn
