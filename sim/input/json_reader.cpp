/*
 * Reads JSON values one at a time straight from a text in memory, moving at_ towards end_. What it
 * doesn't take, be it malformed or merely beyond its limits, it answers by throwing Unusual, with
 * no message or place. string() is the base for text(), key() and the strings in skip(): it
 * returns a view of the input itself, or of decoded_ when there was an escape, and leaves in
 * ascii_ whether the result is pure ASCII. Such a view of decoded_ lasts only until the next
 * string with an escape, so callers must use or copy it before reading on.
 */
#include "sim/input/json_reader.h"

#include <charconv>
#include <cstring>

#include "text/cp1251.h"

namespace sim {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes a string holds as they are: ASCII but the control characters, '"' and '\\'.
constexpr struct PlainBytes {
  bool is[256] = {};
  constexpr PlainBytes() {
    // Bytes from 0x80 up stay false, so a run of plain bytes stops at them and string() has them
    // checked as UTF-8.
    for (int c = 0x20; c < 0x80; ++c) is[c] = c != '"' && c != '\\';
  }
  constexpr bool operator[](unsigned char c) const { return is[c]; }
} plain;

// 10^k for k up to 22: exact in a double.
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// Moves at_ past one well-formed multi-byte character, or throws with at_ unmoved. A byte beyond
// the end reads as 0, which no tail range accepts, so a character cut off by the end is refused
// without reading past it.
void JsonReader::utf8_sequence() {
  auto byte = [&](std::ptrdiff_t k) -> unsigned { return at_ + k < end_ ? static_cast<unsigned char>(at_[k]) : 0u; };
  auto tail = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
  unsigned b0 = byte(0);
  int length = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = tail(byte(1), 0x80, 0xBF) ? 2 : 0;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte has narrower bounds after two lead bytes: after 0xE0 they shut out overlong
    // forms (E0 80 80), after 0xED the surrogates U+D800 to U+DFFF.
    unsigned low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    length = tail(byte(1), low, high) && tail(byte(2), 0x80, 0xBF) ? 3 : 0;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // Likewise here: after 0xF0 the bounds shut out overlong forms, after 0xF4 anything above
    // U+10FFFF.
    unsigned low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    length = tail(byte(1), low, high) && tail(byte(2), 0x80, 0xBF) && tail(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  if (length == 0) throw Unusual{};
  at_ += length;
}

unsigned JsonReader::hex4() {
  // Checked once for all four digits, so the loop can read without testing the end.
  if (end_ - at_ < 4) throw Unusual{};
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = *at_++;
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      throw Unusual{};
  }
  return value;
}

std::string_view JsonReader::string() {
  expect('"');
  const char* start = at_;
  bool escaped = false;  // the text is then in decoded_
  ascii_ = true;
  for (;;) {
    // A run of plain ASCII bytes at once.
    const char* run = at_;
    while (at_ < end_ && plain[static_cast<unsigned char>(*at_)]) ++at_;
    // Without an escape so far nothing is copied: the result will be a view from `start`.
    if (escaped) decoded_.append(run, at_);
    if (at_ >= end_) throw Unusual{};
    unsigned char c = static_cast<unsigned char>(*at_);
    if (c == '"') break;
    if (c < 0x20) throw Unusual{};
    if (c >= 0x80) {
      const char* from = at_;
      utf8_sequence();
      ascii_ = false;
      if (escaped) decoded_.append(from, at_);
      continue;
    }
    // A backslash: an escape.
    if (!escaped) {
      // The first escape takes over all that was read before it. For ab\ncd, "ab" is copied here,
      // the line feed is added below, and "cd" follows as the next run.
      decoded_.assign(start, at_);
      escaped = true;
    }
    ++at_;
    if (at_ >= end_) throw Unusual{};
    switch (*at_++) {
      case '"':
        decoded_ += '"';
        break;
      case '\\':
        decoded_ += '\\';
        break;
      case '/':
        decoded_ += '/';
        break;
      case 'b':
        decoded_ += '\b';
        break;
      case 'f':
        decoded_ += '\f';
        break;
      case 'n':
        decoded_ += '\n';
        break;
      case 'r':
        decoded_ += '\r';
        break;
      case 't':
        decoded_ += '\t';
        break;
      case 'u': {
        unsigned cp = hex4();
        // A low surrogate can't come first; a high one must be followed at once by an escaped low
        // one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) throw Unusual{};
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') throw Unusual{};
          at_ += 2;
          unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) throw Unusual{};
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        // The source bytes of an escape are ASCII, but the character may not be, and text() must
        // then convert it.
        if (cp >= 0x80) ascii_ = false;
        cp1251::append_utf8(decoded_, cp);
        break;
      }
      default:
        throw Unusual{};
    }
  }
  const char* stop = at_++;
  return escaped ? std::string_view(decoded_) : std::string_view(start, static_cast<std::size_t>(stop - start));
}

void JsonReader::text(std::string& out) {
  std::string_view utf8 = string();
  // ASCII bytes are the same in UTF-8 and Windows-1251, so no conversion is needed.
  if (ascii_) {
    out.assign(utf8);
    return;
  }
  auto converted = cp1251::from_utf8(utf8);
  if (!converted) throw Unusual{};
  out = std::move(*converted);
}

std::string_view JsonReader::key() {
  std::string_view key = string();
  if (key.data() != decoded_.data()) return key;  // straight from the text
  // A key in decoded_ would be overwritten by the next string with an escape, so it is copied to
  // the slot of its depth; keys of nested objects go to other slots.
  if (keys_.size() <= static_cast<std::size_t>(depth_)) keys_.resize(static_cast<std::size_t>(depth_) + 1);
  return keys_[static_cast<std::size_t>(depth_)] = decoded_;
}

double JsonReader::Number::as_double() const {
  switch (kind) {
    case Kind::integer:
      return static_cast<double>(integer);
    case Kind::unsigned_integer:
      return static_cast<double>(unsigned_integer);
    case Kind::real:
      return real;
  }
  return real;
}

JsonReader::Number JsonReader::number() {
  skip_space();
  // The number is scanned with `p`, and at_ moves only once the whole form has proved valid.
  const char* p = at_;
  const char* start = p;
  bool negative = p < end_ && *p == '-';
  if (negative) ++p;
  if (p >= end_ || !is_digit(*p)) throw Unusual{};
  // The digits as one whole number (exact up to 19 of them) and the power of ten they are
  // scaled by.
  std::uint64_t digits = 0;
  int count = 0, scale = 0;
  bool whole = true;
  // A leading zero stands alone: of "012" only the 0 is read, and "12" is left for whoever reads
  // on.
  if (*p == '0') {
    ++p;
    ++count;
  } else {
    for (; p < end_ && is_digit(*p); ++p, ++count) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p < end_ && *p == '.') {
    whole = false;
    ++p;
    if (p >= end_ || !is_digit(*p)) throw Unusual{};
    // Each decimal lowers the scale: 12.5 gives digits 125 and scale -1. With more than 19 digits
    // `digits` may wrap around, but `count` then keeps it from being used.
    for (; p < end_ && is_digit(*p); ++p, ++count, --scale) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    whole = false;
    ++p;
    bool minus = p < end_ && *p == '-';
    if (p < end_ && (*p == '-' || *p == '+')) ++p;
    if (p >= end_ || !is_digit(*p)) throw Unusual{};
    int exponent = 0;
    for (; p < end_ && is_digit(*p); ++p)
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    scale += minus ? -exponent : exponent;
  }
  at_ = p;

  Number n;
  if (whole) {
    // Up to 18 digits always fit; longer ones are left to the thorough reader.
    if (count > 18) throw Unusual{};
    if (negative) {
      n.kind = Number::Kind::integer;
      n.integer = -static_cast<std::int64_t>(digits);
    } else {
      n.kind = Number::Kind::unsigned_integer;
      n.unsigned_integer = digits;
    }
    return n;
  }
  n.kind = Number::Kind::real;
  if (count <= 19 && digits <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    // The digits and the power of ten are both exact in a double: one division or
    // multiplication gives the correctly rounded value, as strtod does.
    double d = static_cast<double>(digits);
    // 12.5 becomes 125 / 10. The sign is put on afterwards, so -0.0 keeps its sign.
    d = scale < 0 ? d / powers_of_ten[-scale] : d * powers_of_ten[scale];
    n.real = negative ? -d : d;
    return n;
  }
  // Parses the original text again, sign included. A value out of the range of a double, such as
  // 1e999, ends in Unusual.
  auto result = std::from_chars(start, p, n.real);
  if (result.ec != std::errc() || result.ptr != p) throw Unusual{};
  return n;
}

// Passes over one value of any kind, calling itself for nested ones. Strings and numbers go
// through the usual readers, so what is skipped is still checked.
void JsonReader::skip() {
  switch (peek()) {
    case '{':
      object([&](std::string_view) { skip(); });
      return;
    case '[':
      array([&](std::size_t) { skip(); });
      return;
    case '"':
      string();
      return;
    case 't':
    case 'f':
    case 'n': {
      for (const char* word : {"true", "false", "null"}) {
        std::size_t n = std::strlen(word);
        // The length is compared first, so that memcmp never reads past the end.
        if (static_cast<std::size_t>(end_ - at_) >= n && std::memcmp(at_, word, n) == 0) {
          at_ += n;
          return;
        }
      }
      throw Unusual{};
    }
    default:
      number();
      return;
  }
}

}  // namespace sim
