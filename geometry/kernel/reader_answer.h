// What the reader program (zema-step-reader) writes on its standard output, and nothing
// else crosses back: a shape in the kernel's binary form with its unit and counts, or the
// reason the file can't be read.
//
//   "ZSR1", then 'S', the unit's length (u32) and text, the faces (u64), the solids (u64),
//               the binary form's length (u64) and bytes
//           or  'R', the reason's length (u32) and text
//
// little-endian. Its exit status is 0 after either, OUT_OF_MEMORY when its memory ran out.
#pragma once

#include <cstdint>
#include <string>

namespace geometry::reader_answer {

inline constexpr char MAGIC[] = "ZSR1";
inline constexpr int OUT_OF_MEMORY = 3;
inline constexpr std::size_t MOST_REASON = 400;  // bytes of a reason the parent takes
inline constexpr std::size_t MOST_UNIT = 40;

inline void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads `bytes` little-endian bytes at `at`; false past the end.
inline bool take(const std::string& in, std::size_t& at, int bytes, std::uint64_t& value) {
  if (in.size() < at || in.size() - at < static_cast<std::size_t>(bytes)) return false;
  value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  at += static_cast<std::size_t>(bytes);
  return true;
}

}  // namespace geometry::reader_answer
