// The pull reader: JSON's grammar, checked byte by byte, and the place of every problem
// from the reader's own position.
#include "formats/json_reader.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "formats/suggest.h"
#include "plugin/text/cp1251.h"

namespace formats {

namespace {

// Takes JSON apart one item per call, straight from the bytes between begin_ and end_, with at_ as
// the one position the calls share and move. A caller asks kind() what comes next or calls the
// reading method it expects; string() and scan_number() do the work beneath the typed readers, and
// next_member() steps from one member or element to the next. path_ holds the chain of values
// being read, from which a failure builds its JSON pointer, while line and column are counted only
// when a message is made. Where the bytes run out, at_end() is called before the end is judged,
// because the window may be only a part of the file. Problems are thrown as InputError, so a call
// that returns has read valid input.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes a text holds as they are: ASCII but the control characters, '"' and '\\'.
constexpr struct PlainBytes {
  bool is[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) is[c] = c != '"' && c != '\\';
  }
  constexpr bool operator[](unsigned char c) const { return is[c]; }
} plain;

// 10^k for k up to 22: exact in a double.
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::string code_point(char32_t c) {
  // Room for the longest case, "U+10FFFF" and its NUL; shorter values are padded to four digits,
  // so 0x1F gives "U+001F".
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

// A key or text for a message: in quotes, its control characters escaped, so that a
// message never carries them to a terminal.
std::string JsonReader::quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Unsigned, so that the bytes of a UTF-8 character, 0x80 and up, don't compare as negative and
    // get escaped as control characters.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The text is not copied: begin_ and end_ point into the caller's bytes, which must outlive the
// reader and the views it returns. `origin` is the place of the first byte in the whole file, so
// that a window from the middle still reports the file's lines. Level 0 of path_ is the root,
// which adds no step to a pointer.
JsonReader::JsonReader(std::string_view name, const char* begin, const char* end, TextOrigin origin, bool complete)
    : name_(name), begin_(begin), at_(begin), end_(end), origin_(origin), complete_(complete) {
  path_.resize(16);
  path_[0] = {begin, {}, 0, false};
}

// For a window that starts at an element of an array rather than at the file's root: the element's
// index becomes the first step of the path, so that for index 7 the pointers begin with "/7".
void JsonReader::root_is_element(std::size_t index) {
  skip_space();
  path_size_ = 1;
  push({at_, {}, index, false});
}

void JsonReader::skip_byte_order_mark() {
  // One or two bytes that match the mark so far, or none at all, can't be decided while more may
  // come. In a complete text they are left for the grammar to refuse.
  if (end_ - at_ < 3 && !complete_ && std::memcmp(at_, "\xEF\xBB\xBF", static_cast<std::size_t>(end_ - at_)) == 0)
    throw Starved{};
  if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
  // The root's start was set before the mark was skipped; it moves along so that a failure at the
  // root points at the value.
  if (path_size_ == 1) path_[0].start = at_;
}

// ---- Places ---------------------------------------------------------------------------

// "/key" or "/index" for one level of the path.
static void append_step(std::string& out, const JsonReader::Mark& level) {
  out += '/';
  if (!level.member) {
    out += std::to_string(level.index);
    return;
  }
  // Escaped as a JSON pointer requires, one character at a time so that the "~" of an escape is
  // not escaped again: the key "a/b~c" becomes "/a~1b~0c".
  for (char c : level.key) {
    auto u = static_cast<unsigned char>(c);
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      out += escape;
    } else {
      out += c;
    }
  }
}

std::string JsonReader::pointer() const {
  std::string out;
  for (std::size_t i = 1; i < path_size_; ++i) append_step(out, path_[i]);  // the root has no step
  return out;
}

std::string JsonReader::line_and_column(const char* at) const {
  // Counted from the window's start; columns count characters.
  std::size_t line = origin_.line, column = origin_.column;
  for (const char* p = begin_; p < at && p < end_; ++p) {
    if (*p == '\n') {
      ++line;
      // Continuation bytes (10xxxxxx) don't advance the column, so a two-byte Cyrillic letter
      // counts once.
      column = 1;
    } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds "name: line L, column C: pointer: problem". The root's pointer is empty, so "the file"
// stands in its place.
void JsonReader::fail_with(const char* at, const std::string& where, std::string_view problem) const {
  std::string message(name_);
  message += ": " + line_and_column(at) + ": ";
  message += where.empty() ? "the file" : where;
  message += ": ";
  message += problem;
  throw InputError(message);
}

// For a problem at a byte inside a value: the place is that byte, the pointer still that of the
// innermost open value.
void JsonReader::fail_here(const char* at, std::string_view problem) const { fail_with(at, pointer(), problem); }

// For a problem with a value as a whole: the place is where the innermost value on the path
// starts, however far at_ has moved since.
void JsonReader::fail(std::string_view problem) const { fail_here(path_[path_size_ - 1].start, problem); }

// The mark is taken as a child of the innermost value on the path, so this must be called while
// its parent is still innermost. The pointer is built at once, so the place stays right after the
// path has changed.
JsonReader::Place JsonReader::place_of(const Mark& mark) const {
  Place place{mark.start, pointer()};
  append_step(place.pointer, mark);
  return place;
}

void JsonReader::fail_at(const Mark& mark, std::string_view problem) const { fail_at(place_of(mark), problem); }

void JsonReader::fail_at(const Place& place, std::string_view problem) const {
  fail_with(place.start, place.pointer, problem);
}

void JsonReader::unknown_key(std::string_view key, const std::vector<std::string_view>& known) const {
  fail("unknown key " + quote(key) + did_you_mean(key, known));
}

// Names one byte, not one character: of a multi-byte character only the first byte is told, in
// hexadecimal, since a lone byte of it would make the message invalid UTF-8.
std::string JsonReader::describe_next(const char* at) const {
  if (at >= end_) return "the end of the file";
  auto c = static_cast<unsigned char>(*at);
  if (c == 0) return "a NUL byte";
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char text[24];
  std::snprintf(text, sizeof text, "the byte 0x%02X", c);
  return text;
}

const char* JsonReader::kind_name(Kind kind) {
  switch (kind) {
    case Kind::object:
      return "an object";
    case Kind::array:
      return "an array";
    case Kind::text:
      return "a text";
    case Kind::whole:
      return "a whole number";
    case Kind::real:
      return "a number";
    case Kind::boolean:
      return "true or false";
    case Kind::null:
      return "null";
  }
  return "a value";
}

// at_ must still be at the start of the value, because kind() reads it there. If no value begins
// there, kind() throws its own syntax error first, so broken JSON is not reported as a wrong type.
void JsonReader::type_error(const char* expected) {
  fail(std::string("expected ") + expected + ", found " + kind_name(kind()));
}

// For a value already taken: at_ goes back to its start so that type_error() can name its kind.
// For 1.5 read by int32() this gives "expected a whole number, found a number".
void JsonReader::type_error_at(const char* value, const char* expected) {
  at_ = value;
  type_error(expected);
}

// A character without a byte in the code page is an error, not replaced, and the message names the
// first one from_utf8 hands back.
std::string JsonReader::to_code_page(std::string_view utf8) const {
  char32_t bad = 0;
  auto converted = cp1251::from_utf8(utf8, &bad);
  if (!converted) fail("the character " + code_point(bad) + " has no Windows-1251 byte");
  return std::move(*converted);
}

// ---- Structure ------------------------------------------------------------------------

void JsonReader::enter() {
  // skip() calls itself for nested values, so this bound on the depth also bounds its use of the
  // stack.
  if (++depth_ > max_depth) syntax_error("nested deeper than " + std::to_string(max_depth) + " levels");
}

// Skips white space and looks at the next byte without taking it. The end gives '\0', and so does
// a NUL byte in the text, so a caller that must tell them apart also compares at_ with end_.
char JsonReader::peek() {
  skip_space();
  if (at_ >= end_) {
    at_end();
    return '\0';
  }
  return *at_;
}

bool JsonReader::take(char c) {
  if (peek() != c || at_ >= end_) return false;
  ++at_;
  return true;
}

void JsonReader::end() {
  // The second test catches a NUL byte after the value, which peek() alone would make look like
  // the end.
  if (peek() != '\0' || at_ < end_)
    syntax_error("expected the end of the file after the value, found " + describe_next(at_));
}

void JsonReader::expect_value_start(const char* what) {
  if (peek() == '\0' && at_ >= end_) {
    // Only a window that starts at the file's first byte, with nothing skipped, means an empty
    // file. A file of white space alone gets the other message, as does a later window that ends
    // early.
    if (at_ == begin_ && origin_.line == 1 && origin_.column == 1) syntax_error("the file is empty");
    syntax_error(std::string("the file ends where ") + what + " should follow");
  }
}

// Decides by the first byte and takes only white space, so it can be asked repeatedly. "tru"
// counts as a boolean here; literal() refuses it when it is read.
JsonReader::Kind JsonReader::kind() {
  skip_space();
  if (at_ >= end_) expect_value_start("a value");
  switch (*at_) {
    case '{':
      return Kind::object;
    case '[':
      return Kind::array;
    case '"':
      return Kind::text;
    case 't':
    case 'f':
      return Kind::boolean;
    case 'n':
      return Kind::null;
    default: {
      if (*at_ != '-' && !is_digit(*at_)) syntax_error("expected a value, found " + describe_next(at_));
      // Whole or not, by its shape; read_number checks it whole.
      const char* p = at_ + 1;
      while (p < end_ && is_digit(*p)) ++p;
      // The digits reach the end of the window, and a '.' or an exponent could still follow and
      // change the kind.
      if (p >= end_) at_end();
      // The shape decides, not the value: 1e3 and 2.0 are real, 1000 is whole.
      return p < end_ && (*p == '.' || *p == 'e' || *p == 'E') ? Kind::real : Kind::whole;
    }
  }
}

void JsonReader::begin_object() {
  skip_space();
  if (at_ >= end_ || *at_ != '{') type_error("an object");
  // Counted before the brace is taken, so that at_ is still on it if the depth is refused.
  enter();
  ++at_;
}

// The returned view stays valid while further keys and texts are read. A key without escapes
// points into the text itself; one with escapes lies in decoded_, which the next escaped text
// overwrites, and is therefore copied.
std::string_view JsonReader::key() {
  if (peek() != '"') {
    if (at_ >= end_) syntax_error("the file ends inside an object; expected a key in quotes");
    syntax_error("expected a key in quotes, found " + describe_next(at_));
  }
  std::string_view k = string();
  if (k.data() != decoded_.data()) return k;  // straight from the text: it stays
  // Held by pointer so that the strings stay where they are when the vector grows; moving a short
  // string would move its characters and leave earlier views dangling.
  escaped_keys_.push_back(std::make_unique<std::string>(decoded_));
  return *escaped_keys_.back();
}

void JsonReader::colon() {
  if (take(':')) return;
  if (at_ >= end_) syntax_error("the file ends after a key; expected ':'");
  syntax_error("expected ':' after the key, found " + describe_next(at_));
}

// Called after a member or element: takes a comma and returns true if another follows, or takes
// the closing bracket and returns false. Anything else is an error.
bool JsonReader::next_member(char close) {
  char c = peek();
  if (c == ',') {
    ++at_;
    // JSON allows no trailing comma, so "[1,]" and a "}" right after a comma are refused here,
    // with a message of their own.
    if (peek() == close && at_ < end_)
      syntax_error(std::string("expected ") + (close == '}' ? "a key" : "a value") + " after ',', found '" + close +
                   "'");
    // A key is checked for already here; what follows a comma in an array is left to the reading
    // of the value.
    if (close == '}') {
      if (peek() != '"') {
        if (at_ >= end_) syntax_error("the file ends inside an object; expected a key in quotes");
        syntax_error("expected a key in quotes, found " + describe_next(at_));
      }
    }
    return true;
  }
  if (c == close && at_ < end_) {
    ++at_;
    return false;
  }
  const char* inside = close == '}' ? "an object" : "an array";
  if (at_ >= end_) syntax_error(std::string("the file ends inside ") + inside + "; expected ',' or '" + close + "'");
  syntax_error(std::string("expected ',' or '") + close + "' in " + inside + ", found " + describe_next(at_));
}

// Returns the start recorded for the key: `start` itself if the key is new, the earlier one if it
// is a duplicate, so that the caller can compare the two. Few keys are searched one by one without
// allocating; once few_ is full they all move to a hash map, which then serves alone. The keys are
// views, so their characters must outlive this set.
const char* JsonReader::Keys::insert(std::string_view key, const char* start) {
  if (many_) return many_->try_emplace(key, start).first->second;
  for (std::size_t i = 0; i < count_; ++i)
    if (few_[i].first == key) return few_[i].second;
  if (count_ < few_.size()) {
    few_[count_++] = {key, start};
    return start;
  }
  many_ = std::make_unique<std::unordered_map<std::string_view, const char*>>(few_.begin(), few_.end());
  return many_->try_emplace(key, start).first->second;
}

// ---- Texts ----------------------------------------------------------------------------

void JsonReader::utf8_sequence() {
  // Past the end this gives 0, which lies in none of the ranges below, so a sequence that is cut
  // off fails like a wrong one.
  auto byte = [&](std::ptrdiff_t k) -> unsigned {
    if (at_ + k >= end_) {
      at_end();
      return 0u;
    }
    return static_cast<unsigned char>(at_[k]);
  };
  // Checked left to right and stopped at the first bad byte, so at_end() is reached only if the
  // sequence is valid as far as it goes.
  auto tail = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
  unsigned b0 = byte(0);
  int length = 0;
  // C0 and C1 are left out, as they could only begin an overlong form of an ASCII character.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = tail(byte(1), 0x80, 0xBF) ? 2 : 0;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate (U+D800 to U+DFFF).
    unsigned low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    length = tail(byte(1), low, high) && tail(byte(2), 0x80, 0xBF) ? 3 : 0;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would lie beyond
    // U+10FFFF. Leads from F5 up fit no branch and leave the length 0.
    unsigned low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    length = tail(byte(1), low, high) && tail(byte(2), 0x80, 0xBF) && tail(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  if (length == 0)
    syntax_error("a text holds a byte that is not UTF-8 (0x" + [&] {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b0);
      return std::string(hex);
    }() + ")");
  at_ += length;
}

// Reads four digits from at_, the highest first, and leaves at_ after them: "0416" grows through
// 0, 4 and 0x41 to 0x416. The result is at most 0xFFFF, so a character beyond that takes two
// escapes.
unsigned JsonReader::hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_ >= end_) {
      at_end();
      syntax_error("the file ends inside a \\u escape");
    }
    char c = *at_;
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      syntax_error("a \\u escape takes four hexadecimal digits, found " + describe_next(at_));
    ++at_;
  }
  return value;
}

// Returns the text between the quotes as UTF-8. Without escapes it is a view into the input and
// nothing is copied; from the first escape on it is built in decoded_, and that view lasts only
// until the next text with escapes is read. ascii_ tells text() whether a conversion is needed.
// NUL is refused both raw and escaped, so no text returned contains one.
std::string_view JsonReader::string() {
  skip_space();
  if (at_ >= end_ || *at_ != '"') type_error("a text");
  ++at_;
  const char* start = at_;
  bool escaped = false;  // the text is then in decoded_
  ascii_ = true;
  for (;;) {
    // A run of plain ASCII bytes at once.
    const char* run = at_;
    const char* p = at_;
    while (p < end_ && plain[static_cast<unsigned char>(*p)]) ++p;
    at_ = p;
    if (escaped) decoded_.append(run, at_);
    if (at_ >= end_) {
      at_end();
      // The closing quote never came; without this check the next line would read beyond the
      // window.
      syntax_error("the file ends inside a text; expected its closing '\"'");
    }
    auto c = static_cast<unsigned char>(*at_);
    if (c == '"') break;
    if (c < 0x20) {
      if (c == 0) syntax_error("a text holds a NUL byte");
      syntax_error("a text holds the control character " + code_point(c) + ", which must be written as an escape");
    }
    if (c >= 0x80) {
      const char* from = at_;
      utf8_sequence();
      ascii_ = false;
      if (escaped) decoded_.append(from, at_);
      continue;
    }
    // A backslash: an escape.
    if (!escaped) {
      // What came before the first escape has only been scanned so far and is copied now; later
      // runs are appended as they are passed.
      decoded_.assign(start, at_);
      escaped = true;
    }
    // Kept so that a bad escape is reported at its backslash, not at the byte reached after
    // reading its digits.
    const char* escape = at_;
    ++at_;
    if (at_ >= end_) {
      at_end();
      syntax_error("the file ends inside a text; expected its closing '\"'");
    }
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
        // A low surrogate is meaningful only as the second half of a pair, which the next branch
        // takes together with its high one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here(escape, "a \\u escape holds a low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - at_ < 2) at_end();
          if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u')
            fail_here(escape, "a \\u escape holds a high surrogate without a low one");
          at_ += 2;
          unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail_here(escape, "a \\u escape holds a high surrogate without a low one");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (cp == 0) fail_here(escape, "a text can't hold the character U+0000");
        // An escape can bring in a character beyond ASCII though the file's bytes are all ASCII;
        // without this, text() would skip its conversion.
        if (cp >= 0x80) ascii_ = false;
        cp1251::append_utf8(decoded_, cp);
        break;
      }
      default:
        fail_here(escape, "unknown escape \\" + std::string(1, at_[-1]) +
                              " in a text (\\\" \\\\ \\/ \\b \\f \\n \\r \\t or \\uXXXX)");
    }
  }
  // Steps over the closing quote, which is not part of the text.
  const char* stop = at_++;
  return escaped ? std::string_view(decoded_) : std::string_view(start, static_cast<std::size_t>(stop - start));
}

// Copies, because the view from string() may lie in decoded_ and be overwritten by a later text.
void JsonReader::utf8(std::string& out) { out.assign(string()); }

void JsonReader::text(std::string& out) {
  std::string_view utf8 = string();
  // ASCII bytes are the same in UTF-8 and Windows-1251, so such a text needs no conversion.
  if (ascii_) {
    out.assign(utf8);
    return;
  }
  out = to_code_page(utf8);
}

// ---- Numbers and words ----------------------------------------------------------------

// The number at at_, read without taking it: its shape scanned first, then its digits
// taken as one whole number while 64 bits hold them, with the power of ten they are
// scaled by, and then its value.
JsonReader::NumberShape JsonReader::number_shape() const {
  const char* p = at_;
  NumberShape s;
  // at_end() is called before the end of the window is taken for the end of the number, since more
  // digits may follow.
  auto ends_at = [&](const char* q) { return q >= end_ && at_end(); };
  s.negative = *p == '-';
  if (s.negative) ++p;
  if (ends_at(p) || !is_digit(*p)) fail_here(p, "a number needs a digit after '-'");
  s.whole_start = p;
  if (*p == '0') {
    ++p;
    // "0", "-0" and "0.5" pass; "012" is refused at the number's start.
    if (!ends_at(p) && is_digit(*p)) fail_here(at_, "a number can't begin with 0 followed by a digit");
  } else {
    while (p < end_ && is_digit(*p)) ++p;
    if (p >= end_) at_end();
  }
  // An empty fraction to begin with, so that the loops over fraction digits do nothing for a
  // number without one.
  s.whole_stop = s.fraction_start = s.fraction_stop = p;
  if (!ends_at(p) && *p == '.') {
    s.whole = false;
    ++p;
    if (ends_at(p) || !is_digit(*p)) fail_here(p, "a number needs a digit after '.'");
    s.fraction_start = p;
    while (p < end_ && is_digit(*p)) ++p;
    if (p >= end_) at_end();
    s.fraction_stop = p;
  }
  if (!ends_at(p) && (*p == 'e' || *p == 'E')) {
    s.whole = false;
    ++p;
    bool minus = !ends_at(p) && *p == '-';
    if (!ends_at(p) && (*p == '-' || *p == '+')) ++p;
    if (ends_at(p) || !is_digit(*p)) fail_here(p, "a number needs a digit in its exponent");
    // All digits are passed over, but the value stops growing once it has reached 100000. It stays
    // at or below 999999, so a very long exponent can't overflow the int and is still far outside
    // a double's range.
    for (; !ends_at(p) && is_digit(*p); ++p)
      if (s.exponent < 100000) s.exponent = s.exponent * 10 + (*p - '0');
    if (minus) s.exponent = -s.exponent;
  }
  s.stop = p;
  return s;
}

// The digits of a number's shape as one whole number while 64 bits hold them, and the
// power of ten they are scaled by.
JsonReader::Significand JsonReader::significand(const NumberShape& s) {
  Significand out;
  // The number is digits times ten to the scale: 12.50 gives 1250 and -2, 12.5e3 gives 125 and 3 -
  // 1 = 2.
  out.scale = s.exponent;
  // Leading zeros don't count towards the 19 digits, nor do the zeros after the point when the
  // whole part is zero: 0.0025 has two significant digits and gives 25 and -4.
  const char* significant = s.whole_start;  // the first digit that is not a leading zero
  while (significant < s.whole_stop && *significant == '0') ++significant;
  if (significant == s.whole_stop) {
    significant = s.fraction_start;
    while (significant < s.fraction_stop && *significant == '0') ++significant;
  }
  std::ptrdiff_t significant_digits = significant < s.whole_stop
                                          ? (s.whole_stop - significant) + (s.fraction_stop - s.fraction_start)
                                          : s.fraction_stop - significant;
  // Nineteen nines are still below 2^64, so no overflow check is needed in these loops.
  if (significant_digits <= 19) {
    // The common case: they all fit.
    for (const char* q = s.whole_start; q < s.whole_stop; ++q)
      out.digits = out.digits * 10 + static_cast<unsigned>(*q - '0');
    for (const char* q = s.fraction_start; q < s.fraction_stop; ++q)
      out.digits = out.digits * 10 + static_cast<unsigned>(*q - '0');
    out.scale -= static_cast<int>(s.fraction_stop - s.fraction_start);
    return out;
  }
  // Digit by digit while they fit; a further whole digit scales by ten, a further
  // fraction digit is dropped, and either that is not a zero makes the digits inexact.
  int count = 0;  // digits in `digits`: below 19 of them, one more always fits
  auto add = [&](char c, bool fraction) {
    auto d = static_cast<unsigned>(c - '0');
    // A twentieth digit fits only up to 18446744073709551615; the division tests this without
    // overflowing.
    if (count < 19 || out.digits <= (UINT64_MAX - d) / 10) {
      out.digits = out.digits * 10 + d;
      if (out.digits != 0) ++count;
      if (fraction) --out.scale;
    } else {
      // A dropped whole digit makes the result inexact even if it is a zero, because `digits` is
      // then smaller than the number and the integer readers must not accept it: 1 followed by
      // twenty zeros keeps twenty digits and a scale of 1. A dropped zero of the fraction changes
      // nothing.
      if (d != 0 || !fraction) out.exact = false;
      if (!fraction) ++out.scale;
    }
  };
  for (const char* q = s.whole_start; q < s.whole_stop; ++q) add(*q, false);
  for (const char* q = s.fraction_start; q < s.fraction_stop; ++q) add(*q, true);
  return out;
}

// The value where the digits give it exactly: a whole number's digits, or digits and a
// power of ten that are both exact in a double, where one division or multiplication
// gives the correctly rounded value, as strtod does.
bool JsonReader::exact_value(const NumberShape& s, const Significand& d, double* value) {
  if (!d.exact) return false;
  double v;
  if (s.whole) {
    // With all digits held and no scale, the conversion is the single rounding.
    v = static_cast<double>(d.digits);
  } else if (d.digits <= (std::uint64_t{1} << 53) && d.scale >= -22 && d.scale <= 22) {
    v = static_cast<double>(d.digits);
    // Dividing by an exact power is rounded once, where multiplying by 0.01 would bring in that
    // factor's own error: 12.50 is 1250 / 100.
    v = d.scale < 0 ? v / powers_of_ten[-d.scale] : v * powers_of_ten[d.scale];
  } else {
    return false;
  }
  *value = s.negative ? -v : v;
  return true;
}

// The value of the text from `start` to `stop`, correctly rounded. Too small rounds to
// zero, as JSON readers do; too large has no double.
double JsonReader::rounded_value(const char* start, const char* stop, bool negative, const Significand& d) const {
  double value = 0;
  auto result = std::from_chars(start, stop, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small alike, so the size decides: the scale plus the
    // count of digits. 1e400 gives 401 and is refused; 1e-400 gives -399 and becomes zero, with
    // its sign kept.
    int magnitude = d.scale;
    for (std::uint64_t digits = d.digits; digits > 0; digits /= 10) ++magnitude;
    if (d.digits != 0 && magnitude > 0) fail_here(start, "the number " + std::string(start, stop) + " is out of range");
    value = negative ? -0.0 : 0.0;
  }
  return value;
}

// Leaves at_ at the number's start, so the caller must move it to n.stop. The magnitude and
// whether it fits are set only for whole numbers; `real` is set for both kinds.
JsonReader::Number JsonReader::scan_number() {
  NumberShape shape = number_shape();
  Significand digits = significand(shape);
  Number n;
  n.start = at_;
  n.stop = shape.stop;
  n.negative = shape.negative;
  n.kind = shape.whole ? Kind::whole : Kind::real;
  if (shape.whole) {
    n.magnitude = digits.digits;
    n.fits = digits.exact;
  }
  if (!exact_value(shape, digits, &n.real)) n.real = rounded_value(n.start, n.stop, n.negative, digits);
  return n;
}

// Takes the number and returns its start with it, so that a caller who needs a whole one can go
// back and report the kind it found.
JsonReader::Number JsonReader::read_number(const char* expected) {
  skip_space();
  if (at_ >= end_ || (*at_ != '-' && !is_digit(*at_))) type_error(expected);
  Number n = scan_number();
  at_ = n.stop;
  return n;
}

std::int32_t JsonReader::int32() {
  Number n = read_number("a whole number");
  if (n.kind != Kind::whole) type_error_at(n.start, "a whole number");
  // The negative side reaches one further: 2147483648 is accepted only with a minus sign.
  if (!n.fits || n.magnitude > (n.negative ? std::uint64_t{1} << 31 : std::uint64_t{INT32_MAX}))
    fail(n.negative ? "the number is too small" : "the number is too large");
  // Negated in 64 bits, because 2147483648 itself has no int32.
  return n.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(n.magnitude))
                    : static_cast<std::int32_t>(n.magnitude);
}

std::int64_t JsonReader::int64() {
  Number n = read_number("a whole number");
  if (n.kind != Kind::whole) type_error_at(n.start, "a whole number");
  if (!n.fits || n.magnitude > (n.negative ? std::uint64_t{1} << 63 : std::uint64_t{INT64_MAX}))
    fail(n.negative ? "the number is too small" : "the number is too large");
  // Subtracted while still unsigned, where 2^63 wraps to itself and converts to the lowest int64;
  // negating it as a signed value would overflow.
  return n.negative ? static_cast<std::int64_t>(0 - n.magnitude) : static_cast<std::int64_t>(n.magnitude);
}

// Takes whole numbers too; one beyond 2^53 may be rounded to the nearest double.
double JsonReader::number() { return read_number("a number").real; }

// Compares the whole word at at_, since kind() has looked only at its first letter, and takes it
// only if it matches.
void JsonReader::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - at_) < word.size()) {
    at_end();
  }
  if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
    // Gathers the word found instead for the message, at most 20 characters so that a long run
    // doesn't flood it.
    const char* p = at_;
    while (p < end_ && p - at_ < 20 && std::isalnum(static_cast<unsigned char>(*p))) ++p;
    syntax_error("expected a value, found " + (p > at_ ? "'" + std::string(at_, p) + "'" : describe_next(at_)));
  }
  const char* after = at_ + word.size();
  if (after >= end_) at_end();
  // A letter or digit straight after the word makes it another word: "nullx" and "true1" are
  // refused.
  if (after < end_ && std::isalnum(static_cast<unsigned char>(*after)))
    syntax_error("expected a value, found '" + std::string(at_, after + 1) + "...'");
  at_ = after;
}

bool JsonReader::boolean() {
  if (kind() != Kind::boolean) type_error("true or false");
  bool value = *at_ == 't';
  literal(value ? "true" : "false");
  return value;
}

// Returns false with the value untouched if it is not null, so that the caller can go on to read
// it as something else.
bool JsonReader::take_null() {
  if (kind() != Kind::null) return false;
  literal("null");
  return true;
}

// Passes over a value by reading it in full, so what is ignored must still be valid JSON: a bad
// escape or a number out of range inside it fails as it would elsewhere.
void JsonReader::skip() {
  switch (kind()) {
    case Kind::object:
      object([&](std::string_view) { skip(); });
      return;
    case Kind::array:
      array([&](std::size_t) { skip(); });
      return;
    case Kind::text:
      string();
      return;
    case Kind::boolean:
      boolean();
      return;
    case Kind::null:
      take_null();
      return;
    case Kind::whole:
    case Kind::real:
      number();
      return;
  }
}

}  // namespace formats
