/*
 * Draws a 40-cell bar on standard error only when it is a terminal, redrawn in place with a
 * carriage return whenever the clamped percentage changes. The destructor ends the line only if
 * something was drawn.
 */
#include "cli/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace qrn::cli {

ProgressBar::ProgressBar(const char* label) : m_label(label), m_enabled(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    if (m_enabled && m_last >= 0) std::fputc('\n', stderr);
}

void ProgressBar::Update(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (!m_enabled || percent == m_last) return;
    m_last = percent;
    constexpr int kWidth = 40;
    // Example: 55 % fills 55 * 40 / 100 = 22 cells.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", m_label,
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), percent);
    std::fflush(stderr);
}

}  // namespace qrn::cli
