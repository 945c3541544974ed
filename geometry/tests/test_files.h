// What the geometry's tests read from the disk: a file's bytes whole.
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

}  // namespace geometry_tests
