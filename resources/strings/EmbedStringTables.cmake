# Writes OUTPUT, a C++ source holding the bytes of every <language>.tsv of FOLDER as the list
# kEmbeddedStringTables (base/EmbeddedStringTable.h). Run with cmake -P at build time; the
# output is replaced only when it changes.
file(GLOB tables "${FOLDER}/*.tsv")
list(SORT tables)
set(arrays "")
set(entries "")
set(count 0)
foreach(table IN LISTS tables)
  get_filename_component(language "${table}" NAME_WE)
  if(NOT language MATCHES "^[0-9]+$" OR language GREATER 65535)
    message(FATAL_ERROR "${table}: a string table is named after its language identifier")
  endif()
  file(READ "${table}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  string(APPEND arrays "const char kTable${language}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "    {${language}, kTable${language}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${FOLDER} holds no string table")
endif()
file(WRITE "${OUTPUT}.new"
  "// Generated from resources/strings by EmbedStringTables.cmake; do not edit.\n"
  "#include \"base/EmbeddedStringTable.h\"\n\n"
  "namespace qrn {\nnamespace {\n${arrays}}  // namespace\n\n"
  "const EmbeddedStringTable kEmbeddedStringTables[] = {\n${entries}};\n"
  "const std::size_t kEmbeddedStringTableCount = ${count};\n\n}  // namespace qrn\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
