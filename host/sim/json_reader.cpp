/*
 * Reads JSON straight from memory, moving at_ towards end_ and building no tree of values. Strings
 * come back as views, into the input where they hold no escape and into the shared buffer decoded_
 * where they do, so a view may last only until the next escaped string. Input that is malformed or
 * beyond what the reader handles ends in a thrown Unusual, with at_ left wherever reading stopped.
 */
#include "host/sim/json_reader.h"

#include <charconv>
#include <cstring>

#include "text/cp1251.h"

namespace sim {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects a code point up to 0x10FFFF that is no surrogate; string() sees to both. For example
// 0x416 takes the two-byte branch and gives D0 96.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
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

}  // namespace

// Checks one multi-byte character at at_ and steps over it. Bytes past the end read as 0, which
// lies outside every tail range, so a sequence cut off by the end of the input fails like any
// other bad one.
void JsonReader::utf8_sequence() {
  auto byte = [&](std::ptrdiff_t k) -> unsigned { return at_ + k < end_ ? static_cast<unsigned char>(at_[k]) : 0u; };
  auto tail = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
  unsigned b0 = byte(0);
  int length = 0;
  // C0 and C1 could only begin overlong forms, and 80 to BF are tail bytes, so none of them may
  // start a character.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = tail(byte(1), 0x80, 0xBF) ? 2 : 0;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After E0 the higher lower bound shuts out overlong forms; after ED the smaller upper bound
    // shuts out the surrogates D800 to DFFF.
    unsigned low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    length = tail(byte(1), low, high) && tail(byte(2), 0x80, 0xBF) ? 3 : 0;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // F0 needs at least 90 to avoid an overlong form, and F4 at most 8F to stay within 10FFFF.
    unsigned low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    length = tail(byte(1), low, high) && tail(byte(2), 0x80, 0xBF) && tail(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  if (length == 0) throw Unusual{};
  at_ += length;
}

unsigned JsonReader::hex4() {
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

// The view excludes the quotes. Copy it if it must outlive the next string read, since an escape
// there overwrites decoded_.
std::string_view JsonReader::string() {
  expect('"');
  const char* start = at_;
  // Plain bytes are passed over in a run; an escape switches to decoding into decoded_.
  bool escaped = false;
  for (;;) {
    if (at_ >= end_) throw Unusual{};
    unsigned char c = static_cast<unsigned char>(*at_);
    if (c == '"') break;
    // JSON allows control characters in a string only as escapes.
    if (c < 0x20) throw Unusual{};
    if (c == '\\') {
      if (!escaped) {
        // The first escape copies the plain run before it and drops what an earlier string left in
        // the buffer; from here on each piece is appended.
        decoded_.assign(start, at_);
        escaped = true;
      }
      ++at_;
      if (at_ >= end_) throw Unusual{};
      char e = *at_++;
      switch (e) {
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
          // A low surrogate is valid only after a high one, which the next branch consumes
          // together with it.
          if (cp >= 0xDC00 && cp <= 0xDFFF) throw Unusual{};
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') throw Unusual{};
            at_ += 2;
            unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) throw Unusual{};
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(decoded_, cp);
          break;
        }
        default:
          throw Unusual{};
      }
      continue;
    }
    const char* from = at_;
    if (c < 0x80)
      ++at_;
    else
      utf8_sequence();
    if (escaped) decoded_.append(from, at_);
  }
  const char* stop = at_++;
  return escaped ? std::string_view(decoded_) : std::string_view(start, static_cast<std::size_t>(stop - start));
}

// ASCII bytes are the same in UTF-8 and Windows-1251, so such text is copied as it is. Other text
// is converted, and a failed conversion throws before out is changed.
void JsonReader::text(std::string& out) {
  std::string_view utf8 = string();
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.assign(utf8);
    return;
  }
  auto converted = cp1251::from_utf8(utf8);
  if (!converted) throw Unusual{};
  out = std::move(*converted);
}

// An escaped key is moved out of decoded_ into key_, because reading its value may overwrite
// decoded_. It then holds until the next escaped key, including one in a nested object.
std::string_view JsonReader::key() {
  std::string_view key = string();
  if (key.data() != decoded_.data()) return key;
  key_ = decoded_;
  return key_;
}

// Whole numbers beyond 2^53 may be rounded here.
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
  const char* start = at_;
  bool negative = at_ < end_ && *at_ == '-';
  if (negative) ++at_;
  if (at_ >= end_ || !is_digit(*at_)) throw Unusual{};
  // A leading zero stands alone: of 012 only the 0 is taken, and the rest is left for the caller
  // to meet.
  if (*at_ == '0')
    ++at_;
  else
    while (at_ < end_ && is_digit(*at_)) ++at_;
  const char* digits_end = at_;
  bool whole = true;
  if (at_ < end_ && *at_ == '.') {
    whole = false;
    ++at_;
    if (at_ >= end_ || !is_digit(*at_)) throw Unusual{};
    while (at_ < end_ && is_digit(*at_)) ++at_;
  }
  if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
    whole = false;
    ++at_;
    if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
    if (at_ >= end_ || !is_digit(*at_)) throw Unusual{};
    while (at_ < end_ && is_digit(*at_)) ++at_;
  }
  Number n;
  if (whole) {
    // Up to 18 digits always fit; longer ones are left to the thorough reader.
    const char* first = start + (negative ? 1 : 0);
    if (digits_end - first > 18) throw Unusual{};
    std::uint64_t value = 0;
    for (const char* p = first; p < digits_end; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
    if (negative) {
      n.kind = Number::Kind::integer;
      // With at most 18 digits the value is below 10^18, so neither the cast nor the negation can
      // overflow.
      n.integer = -static_cast<std::int64_t>(value);
    } else {
      n.kind = Number::Kind::unsigned_integer;
      n.unsigned_integer = value;
    }
    return n;
  }
  n.kind = Number::Kind::real;
  // from_chars ignores the locale, so the decimal sign is a point everywhere. It must use up
  // exactly the span scanned above; a value out of range, such as 1e999, throws.
  auto result = std::from_chars(start, at_, n.real);
  if (result.ec != std::errc() || result.ptr != at_) throw Unusual{};
  return n;
}

// Passes over one value of any kind, calling itself for members and elements, so stack use grows
// with the nesting. Skipped strings and numbers are still checked in full.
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
        // The length is compared first so that memcmp never reads past end_.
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
