// Windows-1251, the code page of every text the plug-in shows or writes.
//
// The sources are UTF-8 so that they stay readable; `"Текст"_cp` turns such a literal
// into its Windows-1251 bytes while compiling, and a character the code page can't
// hold stops the build. The same table serves the simulated host at run time, which
// turns the plug-in's bytes into UTF-8 for people and its input files into
// Windows-1251 for the plug-in.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cp1251 {

// Code points of the bytes 0x80..0xBF; 0 marks the one byte (0x98) with no character.
inline constexpr char32_t upper_block[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// The character of a byte; U+FFFD for the byte that has none.
constexpr char32_t to_code_point(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  char32_t cp = upper_block[byte - 0x80];
  return cp == 0 ? 0xFFFD : cp;
}

// The byte of a character, or -1 when the code page has none.
constexpr int from_code_point(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + (cp - 0x0410));
  for (int i = 0; i < 64; ++i)
    if (upper_block[i] != 0 && upper_block[i] == cp) return 0x80 + i;
  return -1;
}

// Reads one UTF-8 sequence at s[i]; advances i. Returns U+FFFF-plus-one (0x110000) on a
// malformed sequence, leaving i past the first byte.
constexpr char32_t next_utf8(std::string_view s, std::size_t& i) {
  constexpr char32_t bad = 0x110000;
  unsigned char b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    return bad;
  }
  std::size_t start = i;
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return bad;
    unsigned char b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  // Overlong forms and surrogates are not UTF-8.
  constexpr char32_t least[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i = start;
    return bad;
  }
  return cp;
}

// A UTF-8 literal as a template argument.
template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <Utf8Literal S>
consteval auto encode_literal() {
  constexpr std::size_t n = sizeof(S.text);
  std::array<char, n> out{};
  std::string_view in(S.text, n - 1);
  std::size_t i = 0, o = 0;
  while (i < in.size()) {
    char32_t cp = next_utf8(in, i);
    int byte = from_code_point(cp);
    if (byte < 0) throw "this character has no Windows-1251 byte";
    out[o++] = static_cast<char>(byte);
  }
  return out;
}

template <Utf8Literal S>
inline constexpr auto encoded = encode_literal<S>();

// One character's UTF-8 bytes, appended.
void append_utf8(std::string& out, char32_t code_point);

// Windows-1251 bytes to UTF-8; the byte without a character becomes U+FFFD.
std::string to_utf8(std::string_view bytes);

// UTF-8 to Windows-1251; nullopt when the text is not UTF-8 or holds a character the
// code page can't hold (`bad_char` then gets that character, or U+FFFD for bad UTF-8).
std::optional<std::string> from_utf8(std::string_view utf8, char32_t* bad_char = nullptr);

// Case folding of the host's file system: ASCII and Cyrillic letters.
constexpr unsigned char fold_case(unsigned char b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 'a' + 'A');
  if (b >= 0xE0) return static_cast<unsigned char>(b - 0x20);  // а..я → А..Я
  if (b == 0xB8) return 0xA8;                                  // ё → Ё
  return b;
}

// Texts equal but for the case of their letters, as the host's file system compares names.
constexpr bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold_case(static_cast<unsigned char>(a[i])) != fold_case(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A text with its letters case folded, for lookups and comparisons that ignore case.
inline std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
  return out;
}

// ASCII letters in lower case, every other byte as it was: for words that are ASCII in a
// text of any encoding (a command typed in UTF-8, a header of HTTP, a key of JSON).
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace cp1251

// "Текст"_cp: the literal's Windows-1251 bytes, zero-terminated, in static storage.
template <cp1251::Utf8Literal S>
constexpr const char* operator""_cp() {
  return cp1251::encoded<S>.data();
}
