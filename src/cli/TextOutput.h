#pragma once
// qrn's messages come from the string table; qrn speaks English, as scripts read it.
#include <cstdio>
#include <string>

#include "base/StringTable.h"

namespace qrn::cli {

// The English text of `id` filled with `args` (numbers, characters, C strings).
template <typename... Args>
std::string Text(int32_t id, Args... args) {
    return StringTable::Format(id, StringTable::kEnglish, args...);
}

// One line on `stream`: the text of `id` filled with `args`.
template <typename... Args>
void PrintText(std::FILE* stream, int32_t id, Args... args) {
    std::fprintf(stream, "%s\n", Text(id, args...).c_str());
}

}  // namespace qrn::cli
