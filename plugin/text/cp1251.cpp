/*
 * Converts whole texts between Windows-1251 and UTF-8 at run time, one character at a time through
 * the header's code point functions.
 */
#include "plugin/text/cp1251.h"

namespace cp1251 {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+0416 becomes 0xC0 | 0x10 = 0xD0, followed by 0x80 | 0x16 = 0x96.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_utf8(std::string_view bytes) {
  std::string out;
  // An estimate: some characters, such as U+20AC, take three bytes.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) append_utf8(out, to_code_point(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> from_utf8(std::string_view utf8, char32_t* bad_char) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = next_utf8(utf8, i);
    // 0x110000 lies above the last code point, so it can't be mistaken for a character that was
    // read.
    int byte = cp == 0x110000 ? -1 : from_code_point(cp);
    if (byte < 0) {
      if (bad_char) *bad_char = cp == 0x110000 ? 0xFFFD : cp;
      return std::nullopt;
    }
    out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace cp1251
