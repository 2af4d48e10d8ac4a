# Turns the first-partition template description into C++ source: a list of patches that
# are applied to a zeroed image. Run as: cmake -DINPUT=... -DOUTPUT=... -P EmbedTemplate.cmake
file(STRINGS "${INPUT}" lines)
set(patches "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 offset)
  list(GET fields 1 bytes)
  if(bytes MATCHES "^\"(.*)\"$")
    string(HEX "${CMAKE_MATCH_1}" hex)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," cbytes "${hex}")
  else()
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f]) ?" "0x\\1," cbytes "${bytes}")
  endif()
  string(APPEND patches "    {${offset}, {${cbytes}}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from first_partition_template.tsv; do not edit.
#include \"maintenance/FirstPartitionTemplate.h\"

#include <initializer_list>

namespace qrn {
namespace {
struct Patch {
    unsigned offset;
    std::initializer_list<unsigned char> bytes;
};
}  // namespace

std::vector<uint8_t> FirstPartitionTemplate() {
    static const Patch patches[] = {
${patches}    };
    std::vector<uint8_t> image(kFirstPartitionTemplateBytes, 0);
    for (const Patch& patch : patches) {
        unsigned at = patch.offset;
        for (unsigned char byte : patch.bytes) image.at(at++) = byte;
    }
    return image;
}

}  // namespace qrn
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
