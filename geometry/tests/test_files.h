// What the geometry's tests read from the disk: a file's bytes whole, and the bundled
// example's STEP files (examples/parts).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace geometry_tests {

// The file's bytes; empty where it can't be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of examples/parts/NAME (ZEMA_SOURCE_DIR: the source tree, as the tests' build
// defines it).
inline std::string example_part(const char* name) {
  return read_text(std::filesystem::path(ZEMA_SOURCE_DIR) / "examples/parts" / name);
}

}  // namespace geometry_tests
