# Writes OUTPUT: a C++ source that holds the page's files as bytes, by the path they are
# served at, so that zema-host serves its page from wherever it runs.
# FILES: "PATH=FILE|PATH=FILE|...".
string(REPLACE "|" ";" FILES "${FILES}")
set(content "// Generated from the page's files by sim/browser/embed_page.cmake.\n#include <map>\n#include <string>\nnamespace sim::browser {\nextern const std::map<std::string, std::string> embedded_page_files;\nconst std::map<std::string, std::string> embedded_page_files = {\n")
foreach(pair IN LISTS FILES)
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} path)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${pair}" ${from} -1 file)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(APPEND content "  {\"${path}\", std::string(\"${escaped}\", ${size})},\n")
endforeach()
string(APPEND content "};\n}  // namespace sim::browser\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
