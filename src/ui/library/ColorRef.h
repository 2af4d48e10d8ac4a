#pragma once
// The skin gives its colours as 0x00BBGGRR values; Qt wants red, green and blue.
#include <QColor>
#include <cstdint>

namespace qrn::ui {

inline QColor ColorFromColorRef(uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace qrn::ui
