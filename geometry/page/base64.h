// Standard base64 (RFC 4648), for the numbers that travel to the pages as bytes. Only the
// standard library: the FPDF tool's pages use it without the part's geometry.
#pragma once

#include <cstddef>
#include <string>

namespace geometry {

inline std::string base64(const void* data, std::size_t size) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    unsigned n = static_cast<unsigned>(bytes[i]) << 16;
    if (i + 1 < size) n |= static_cast<unsigned>(bytes[i + 1]) << 8;
    if (i + 2 < size) n |= bytes[i + 2];
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < size ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? digits[n & 63] : '=';
  }
  return out;
}

}  // namespace geometry
