// The FPDF reader: walks the file line by line, reads each record with the plug-in's own
// formats and writes it again to compare the layout byte for byte (fpdf_reader.h).
#include "formats/fpdf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/fpdf/fpdf_records.h"
#include "plugin/fpdf/grip_codes.h"
#include "plugin/text/cp1251.h"

namespace fpdf {
namespace {

// A record's tag is the text of its format before the first comma. (Found when the
// program starts: a sanitizing build can't evaluate the search while compiling.)
std::string_view tag_of(std::string_view format) { return format.substr(0, format.find(',')); }
const std::string_view HEAD_TAG = tag_of(HEAD_FORMAT);
const std::string_view PATH_TAG = tag_of(PATH_FORMAT);
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The fields of a point line, in order; the codes, grip code and label come first.
constexpr int POINT_FIELDS = 13;
constexpr int NUMBER_FIELDS = 10;  // 0, position x y z, axis x y z, 1, 0, 0
constexpr const char* REAL_NAMES[6] = {"position x", "position y", "position z", "axis x", "axis y", "axis z"};
constexpr const char* NUMBER_FIELD_NAMES[NUMBER_FIELDS] = {"the field after the label (always 0)",
                                                           "position x",
                                                           "position y",
                                                           "position z",
                                                           "axis x",
                                                           "axis y",
                                                           "axis z",
                                                           "the third field from the end (always 1)",
                                                           "the second field from the end (always 0)",
                                                           "the last field (always 0)"};

// A file's bytes for a message: UTF-8, in quotes, control characters spelled out.
std::string in_quotes(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == '\r') {
      shown += "\\r";
    } else if (b == '\t') {
      shown += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return "\"" + cp1251::to_utf8(shown) + "\"";
}

// One of the record formats filled in, as the plug-in would write it.
std::string formatted(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

std::string without_line_end(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

struct Piece {
  std::string_view text;
  std::size_t offset;  // in the line
};

// The line cut at every comma, into `pieces`.
void split_commas(std::string_view line, std::vector<Piece>& pieces) {
  // A byte loop: the fields are short, shorter than a search pays for.
  pieces.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == ',') {
      pieces.push_back({line.substr(start, i - start), start});
      start = i + 1;
    }
  pieces.push_back({line.substr(start), start});
}

std::vector<Piece> split_commas(std::string_view line) {
  std::vector<Piece> pieces;
  split_commas(line, pieces);
  return pieces;
}

// A text field stands after ", ": the one blank of the separator is not part of it.
Piece text_field(std::string_view line, std::size_t begin, std::size_t end) {
  if (begin < end && line[begin] == ' ') ++begin;
  return {line.substr(begin, end - begin), begin};
}

// A number field is padded with blanks on the left.
Piece number_field(Piece piece) {
  std::size_t skip = piece.text.find_first_not_of(' ');
  if (skip == std::string_view::npos) skip = piece.text.size();
  return {piece.text.substr(skip), piece.offset + skip};
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parse_int(std::string_view text, int& value) {
  bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (!all_digits(digits) || digits.size() > 9) return false;
  value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (negative) value = -value;
  return true;
}

// A real as "%f" writes it: an optional minus, digits, and a decimal point with digits.
bool parse_real(std::string_view text, double& value) {
  bool negative = !text.empty() && text[0] == '-';
  std::string_view rest = negative ? text.substr(1) : text;
  std::size_t point = rest.find('.');
  if (!all_digits(rest.substr(0, point))) return false;
  if (point != std::string_view::npos && !all_digits(rest.substr(point + 1))) return false;
  // What the plug-in writes, at most 15 digits with a few decimals, is an integer that a
  // double holds exactly divided by a power of ten that it holds exactly: the one
  // rounding of that division is the correct rounding, as strtod's.
  std::size_t decimals = point == std::string_view::npos ? 0 : rest.size() - point - 1;
  std::size_t digit_count = rest.size() - (point == std::string_view::npos ? 0 : 1);
  if (digit_count <= 15) {
    static constexpr double POWERS[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::int64_t digits = 0;
    for (char c : rest)
      if (c != '.') digits = digits * 10 + (c - '0');
    value = static_cast<double>(digits) / POWERS[decimals];
    if (negative) value = -value;
    return true;
  }
  // Correctly rounded, as strtod; a number past the doubles is out of range.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool is_calendar_date(int day, int month, int year) {
  if (month < 1 || month > 12 || day < 1 || year < 1) return false;
  static constexpr int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && !leap) return day <= 28;
  return day <= days[month - 1];
}

struct NamedSpan {
  std::string name;
  std::size_t begin, end;  // in the line, separator included
};

// The bytes being read: held in memory, or a regular file read in pieces.
struct Source {
  std::string_view memory;  // when in memory
  int fd = -1;              // when a file
  std::uint64_t size = 0;

  // Up to n bytes from `offset`; fewer only at the end.
  std::size_t fill(std::uint64_t offset, char* to, std::size_t n) const {
    std::size_t got = 0;
    while (got < n && offset + got < size) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - got, size - offset - got));
      ssize_t r = ::pread(fd, to + got, want, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;  // a file cut while it is read ends there
      got += static_cast<std::size_t>(r);
    }
    return got;
  }
};

struct Line {
  std::string_view raw;  // without its LF (empty when overlong)
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // bytes without the LF
  bool has_lf = false;
  bool overlong = false;  // longer than LONGEST_LINE: not held
};

// The lines of a source from an offset on. From memory they are views of it; from a
// file, of a buffer of a MiB that holds the lines to come.
class LineScanner {
 public:
  static constexpr std::size_t PIECE = 1 << 20;

  // `first_piece`: how much is read at first; the buffer grows as a line takes more.
  LineScanner(const Source& source, std::uint64_t start, std::size_t first_piece = PIECE + LONGEST_LINE + 1)
      : source_(source), offset_(start), first_piece_(first_piece) {}

  bool next(Line& line) {
    if (source_.fd < 0) return next_in_memory(line);
    for (;;) {
      const char* lf =
          end_ > begin_ ? static_cast<const char*>(std::memchr(buffer_.data() + begin_, '\n', end_ - begin_)) : nullptr;
      if (lf) {
        std::size_t n = static_cast<std::size_t>(lf - (buffer_.data() + begin_));
        if (n > LONGEST_LINE) return skip_overlong(line);
        give(line, n, true);
        return true;
      }
      if (end_ - begin_ > LONGEST_LINE) return skip_overlong(line);
      if (!refill()) {
        if (begin_ == end_) return false;
        give(line, end_ - begin_, false);
        return true;
      }
    }
  }

  // The bytes after the last line given, as far as they are held, and where they begin.
  std::string_view ahead() const {
    if (source_.fd < 0) return source_.memory.substr(static_cast<std::size_t>(offset_));
    return {buffer_.data() + begin_, end_ - begin_};
  }
  std::uint64_t ahead_offset() const { return offset_; }
  // Whether ahead() reaches the end of the source.
  bool ahead_is_all() const { return source_.fd < 0 || offset_ + (end_ - begin_) >= source_.size; }

 private:
  const Source& source_;
  std::uint64_t offset_;  // of the next line
  std::size_t first_piece_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the bytes held, from offset_ on

  bool next_in_memory(Line& line) {
    std::string_view all = source_.memory;
    if (offset_ >= all.size()) return false;
    std::size_t from = static_cast<std::size_t>(offset_);
    std::size_t lf = all.find('\n', from);
    bool has_lf = lf != std::string_view::npos;
    std::size_t n = (has_lf ? lf : all.size()) - from;
    line = {};
    line.offset = offset_;
    line.length = n;
    line.has_lf = has_lf;
    if (n > LONGEST_LINE)
      line.overlong = true;
    else
      line.raw = all.substr(from, n);
    offset_ += n + (has_lf ? 1 : 0);
    return true;
  }

  void give(Line& line, std::size_t n, bool has_lf) {
    line = {};
    line.raw = {buffer_.data() + begin_, n};
    line.offset = offset_;
    line.length = n;
    line.has_lf = has_lf;
    std::size_t used = n + (has_lf ? 1 : 0);
    begin_ += used;
    offset_ += used;
  }

  // Moves what is held to the front and reads on; false when nothing more came.
  bool refill() {
    if (buffer_.empty()) {
      // A short file takes a buffer of its own size, not a MiB cleared and paged in for
      // a few lines (a start-up cost of every check of a small file).
      std::uint64_t left = source_.size > offset_ ? source_.size - offset_ : 0;
      buffer_.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>({first_piece_, PIECE + LONGEST_LINE + 1, left + 1})));
    }
    std::uint64_t file_at = offset_ + (end_ - begin_);
    if (file_at >= source_.size) return false;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    // Full of one line: room for more, up to a piece and the longest line.
    if (end_ == buffer_.size()) buffer_.resize(std::min(2 * buffer_.size(), PIECE + LONGEST_LINE + 1));
    std::size_t got = source_.fill(file_at, buffer_.data() + end_, buffer_.size() - end_);
    end_ += got;
    return got > 0;
  }

  // A line too long to hold: passed over up to its LF, its length counted.
  bool skip_overlong(Line& line) {
    line = {};
    line.offset = offset_;
    line.overlong = true;
    for (;;) {
      const char* lf =
          end_ > begin_ ? static_cast<const char*>(std::memchr(buffer_.data() + begin_, '\n', end_ - begin_)) : nullptr;
      std::size_t n = lf ? static_cast<std::size_t>(lf - (buffer_.data() + begin_)) : end_ - begin_;
      line.length += n;
      offset_ += n;
      begin_ += n;
      if (lf) {
        line.has_lf = true;
        ++begin_;
        ++offset_;
        return true;
      }
      if (!refill()) return true;
    }
  }
};

// The line without its CR LF and without further CRs before it; `crs` counts those.
std::string_view content_of(std::string_view raw, bool& has_cr, std::size_t& crs) {
  std::string_view content = raw;
  has_cr = !content.empty() && content.back() == '\r';
  if (has_cr) content.remove_suffix(1);
  crs = 0;
  while (!content.empty() && content.back() == '\r') content.remove_suffix(1), ++crs;
  return content;
}

// Where the bytes from `from` on stop being ASCII without a zero byte (or their end):
// eight at a time, since nearly every line is all of it.
std::size_t plain_ascii(std::string_view bytes, std::size_t from) {
  constexpr std::uint64_t LOW = 0x0101010101010101, HIGH = 0x8080808080808080;
  std::size_t i = from;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & HIGH) != 0 || ((word - LOW) & ~word & HIGH) != 0) break;
  }
  while (i < bytes.size() && bytes[i] != 0 && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// Whether every byte is ASCII and none is zero, in one test for the whole line.
bool all_plain_ascii(std::string_view bytes) {
  constexpr std::uint64_t LOW = 0x0101010101010101, HIGH = 0x8080808080808080;
  std::uint64_t odd = 0;  // a high bit for each byte at 0x80 or above, or zero
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    odd |= word | ((word - LOW) & ~word);
  }
  for (; i < bytes.size(); ++i)
    if (bytes[i] == 0 || static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return (odd & HIGH) == 0;
}

enum class Kind { HEAD, PATH, UNKNOWN, EMPTY, POINT };

// What a line's content is, by its tag (the text before its first comma).
Kind kind_of(std::string_view content) {
  static_assert(HEAD_FORMAT[0] == '$' && PATH_FORMAT[0] == '$');
  if (!content.empty() && content[0] != '$') return Kind::POINT;  // no record's tag
  std::string_view tag = content.substr(0, content.find(','));
  if (tag == HEAD_TAG) return Kind::HEAD;
  if (tag == PATH_TAG) return Kind::PATH;
  if (tag.substr(0, 2) == "$$") return Kind::UNKNOWN;
  if (content.empty()) return Kind::EMPTY;
  return Kind::POINT;
}

// Whether `bytes`, and the source after them from `then` on, are UTF-8 throughout.
bool utf8_to_the_end(std::string_view bytes, const Source& source, std::uint64_t then, bool bytes_are_all) {
  std::string carried;
  std::vector<char> piece;
  std::uint64_t at = then;
  for (;;) {
    bool last = bytes_are_all || at >= source.size;
    std::size_t i = 0;
    while (i < bytes.size()) {
      // A sequence cut by the piece's end goes on in the next.
      if (!last && bytes.size() - i < 4) break;
      if (cp1251::next_utf8(bytes, i) == 0x110000) return false;
    }
    if (last) return true;
    carried.assign(bytes.substr(i));
    if (piece.empty()) piece.resize(LineScanner::PIECE);
    std::size_t got = source.fill(at, piece.data(), piece.size());
    at += got;
    if (got == 0) at = source.size;
    carried.append(piece.data(), got);
    bytes = carried;
  }
}

// A record format parsed once, to write records as the format does without the cost of
// the C library's reals: a real whose text already is what "%W.Pf" writes for it (the
// text read, with P decimals, no leading zero and at most 15 digits, which a double
// holds exactly) is copied, any other is formatted. The conversions of the records are
// %s, %d with a width (and 0), and %W.Pf.
class RecordLayout {
 public:
  struct Arg {
    std::string_view text;  // %s, and for %f the text as read
    long long integer = 0;  // %d
    double real = 0;        // %f
  };

  explicit RecordLayout(std::string_view format) {
    std::size_t i = 0;
    std::string literal;
    while (i < format.size()) {
      if (format[i] != '%') {
        literal += format[i++];
        continue;
      }
      Part part;
      part.literal = literal;
      literal.clear();
      ++i;
      if (format[i] == '0') part.zero = true, ++i;
      while (format[i] >= '0' && format[i] <= '9') part.width = part.width * 10 + (format[i++] - '0');
      if (format[i] == '.') {
        ++i;
        part.precision = 0;
        while (format[i] >= '0' && format[i] <= '9') part.precision = part.precision * 10 + (format[i++] - '0');
      }
      part.conversion = format[i++];
      parts_.push_back(part);
    }
    tail_ = literal;
  }

  void write(std::string& out, const Arg* args) const {
    out.clear();
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      const Part& part = parts_[k];
      out += part.literal;
      const Arg& arg = args[k];
      if (part.conversion == 's') {
        pad_with(out, part.width > arg.text.size() ? part.width - arg.text.size() : 0, ' ');
        out += arg.text;
      } else if (part.conversion == 'd') {
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, arg.integer);
        std::size_t n = static_cast<std::size_t>(end - digits);
        if (part.zero && arg.integer < 0) {
          out += '-';
          pad_with(out, part.width > n ? part.width - n : 0, '0');
          out.append(digits + 1, n - 1);
        } else {
          pad_with(out, part.width > n ? part.width - n : 0, part.zero ? '0' : ' ');
          out.append(digits, n);
        }
      } else if (holds_itself(arg.text, part.precision)) {
        pad_with(out, part.width > arg.text.size() ? part.width - arg.text.size() : 0, ' ');
        out += arg.text;
      } else {
        char number[512];
        int n = std::snprintf(number, sizeof number, "%*.*f", static_cast<int>(part.width), part.precision, arg.real);
        if (n >= static_cast<int>(sizeof number)) {
          std::string big(static_cast<std::size_t>(n) + 1, '\0');
          std::snprintf(big.data(), big.size(), "%*.*f", static_cast<int>(part.width), part.precision, arg.real);
          out.append(big.data(), static_cast<std::size_t>(n));
        } else {
          out.append(number, static_cast<std::size_t>(n));
        }
      }
    }
    out += tail_;
  }

 private:
  struct Part {
    std::string literal;  // before the conversion
    bool zero = false;
    std::size_t width = 0;
    int precision = 6;
    char conversion = 's';
  };
  std::vector<Part> parts_;
  std::string tail_;

  static void pad_with(std::string& out, std::size_t n, char c) { out.append(n, c); }

  // Whether "%.Pf" of the value read from `text` writes `text` itself.
  static bool holds_itself(std::string_view text, int precision) {
    std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    std::size_t point = digits.find('.');
    if (point == std::string_view::npos || point == 0) return false;
    if (digits.size() - point - 1 != static_cast<std::size_t>(precision)) return false;
    if (digits[0] == '0' && point != 1) return false;
    return digits.size() - 1 <= 15;
  }
};

const RecordLayout& point_layout() {
  static const RecordLayout layout(POINT_FORMAT);
  return layout;
}

const RecordLayout& path_layout() {
  static const RecordLayout layout(PATH_FORMAT);
  return layout;
}

// The shortcut for plain point lines (Reader::read_plain_point) reads this format.
static_assert(std::string_view(POINT_FORMAT) ==
                  "%s%s %s, %s, %s%s_%02d, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0\n",
              "the shortcut for plain point lines reads the point format: change it with the format");

class Reader {
 public:
  Reader(const Source& source, Visitor& visitor, bool shortcut = true)
      : source_(source), visitor_(visitor), shortcut_(shortcut) {}

  Totals read() {
    if (source_.size == 0) {
      add(1, 0, "the file is empty: its first line must be the $$HEAD record");
      flush_findings();
      return totals_;
    }
    LineScanner lines(source_, 0);
    Line line;
    while (!visitor_.done() && lines.next(line)) {
      ++line_;
      line_offset_ = line.offset;
      read_line(line, lines);
      flush_findings();
    }
    close_block();
    return totals_;
  }

 private:
  struct OpenBlock {
    bool open = false;
    bool route_known = false;
    bool count_known = false;
    std::size_t count_column = 0;
    int lines = 0;        // point lines seen, read or not
    int last_number = 0;  // of the last point read
    bool surplus_told = false;
  };
  enum class Utf8 { UNDECIDED, NOT, FOUND };

  const Source& source_;
  Visitor& visitor_;
  Totals totals_;
  Header header_;
  Block block_;  // the block being read, without its points
  int line_ = 0;
  std::uint64_t line_offset_ = 0;
  std::size_t base_ = 0;  // bytes before the record on its line (a byte-order mark)
  OpenBlock open_;
  bool odd_byte_told_ = false;
  Utf8 utf8_ = Utf8::UNDECIDED;  // whether the file is UTF-8 throughout, as far as seen
  std::vector<Finding> line_findings_;
  std::vector<Piece> pieces_;
  std::string expected_;
  bool shortcut_ = true;                               // whether a plain point line is read in one pass
  Point plain_;                                        // the last point read so, its texts' storage kept
  bool route_has_comma_ = false;                       // the open block's
  std::string last_grip_code_ = std::string(1, '\0');  // no code: the first is looked up
  bool last_grip_known_ = false;

  void add(int line, std::size_t offset, std::string message) {
    line_findings_.push_back({line, static_cast<int>(offset) + 1, std::move(message)});
  }
  void here(std::size_t offset, std::string message) { add(line_, base_ + offset, std::move(message)); }

  // Every finding belongs to the line just read; they go on by column.
  void flush_findings() {
    if (line_findings_.empty()) return;
    std::stable_sort(line_findings_.begin(), line_findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.column < b.column; });
    for (const Finding& f : line_findings_) visitor_.finding(f);
    totals_.findings += line_findings_.size();
    line_findings_.clear();
  }

  void read_line(const Line& line, const LineScanner& lines) {
    if (line.overlong) {
      add(line_, 0,
          "the line is " + std::to_string(line.length) + " bytes long, more than the " + std::to_string(LONGEST_LINE) +
              " a line is read to: it is left out");
      utf8_ = utf8_ == Utf8::UNDECIDED ? Utf8::NOT : utf8_;
      return;
    }
    bool has_cr;
    std::size_t crs;
    std::string_view content = content_of(line.raw, has_cr, crs);
    if (crs > 0) add(line_, content.size(), "the line ends with " + std::to_string(crs + 1) + " CRs before its LF");
    check_bytes(line, content, lines);
    if (line.has_lf && !has_cr) add(line_, line.raw.size(), "the line ends with LF without CR");
    if (!line.has_lf && has_cr) add(line_, content.size(), "the line ends with CR without LF");
    if (!line.has_lf && !has_cr)
      add(line_, line.raw.size(), "the last line has no line end (CR LF): the file is cut short");
    for (std::size_t i = content.find('\r'); i != std::string_view::npos; i = content.find('\r', i + 1))
      add(line_, i, "a carriage return inside the line");
    record(content, lines);
  }

  // Windows-1251 text that happens to be UTF-8 is rare: Cyrillic letters are all lead
  // bytes, never continuation bytes. A file that is UTF-8 throughout was converted; it is
  // told at its first multi-byte sequence, once the rest of the file is looked through.
  void check_utf8(const Line& line, std::string_view content, const LineScanner& lines) {
    std::string_view raw = line.raw;
    std::size_t i = line_ == 1 && raw.substr(0, UTF8_BOM.size()) == UTF8_BOM ? UTF8_BOM.size() : 0;
    i = plain_ascii(raw, i);
    while (i < raw.size()) {
      std::size_t at = i;
      char32_t cp = cp1251::next_utf8(raw, i);
      if (cp == 0x110000) {
        utf8_ = Utf8::NOT;
        return;
      }
      if (cp >= 0x80) {
        // The rest of this line, its LF, and the file after it.
        std::string_view rest = raw.substr(i);
        std::string_view ahead = lines.ahead();
        bool utf8 = utf8_to_the_end(rest, source_, 0, true) &&
                    utf8_to_the_end(ahead, source_, lines.ahead_offset() + ahead.size(), lines.ahead_is_all());
        utf8_ = utf8 ? Utf8::FOUND : Utf8::NOT;
        if (utf8 && at < content.size()) add(line_, at, "the file is UTF-8 text: the plug-in writes Windows-1251");
        return;
      }
    }
  }

  void check_bytes(const Line& line, std::string_view content, const LineScanner& lines) {
    // A line of plain ASCII, as nearly every one is, holds no UTF-8 and no odd byte.
    if (all_plain_ascii(line.raw)) return;
    if (utf8_ == Utf8::UNDECIDED) check_utf8(line, content, lines);
    if (odd_byte_told_) return;
    for (std::size_t i = plain_ascii(content, 0); i < content.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(content[i]);
      if (b == 0x00 || b == 0x98) {
        add(line_, i, b == 0 ? "a zero byte" : "byte 0x98, which stands for no character in Windows-1251");
        odd_byte_told_ = true;
        return;
      }
    }
  }

  void record(std::string_view content, const LineScanner& lines) {
    base_ = 0;
    if (line_ == 1 && content.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
      here(0, "the file begins with a UTF-8 byte-order mark: the plug-in writes Windows-1251 without one");
      content.remove_prefix(UTF8_BOM.size());
      base_ = UTF8_BOM.size();
    }
    Kind kind = kind_of(content);
    if (line_ == 1 && kind != Kind::HEAD) here(0, "the first line is not the $$HEAD record");
    switch (kind) {
      case Kind::HEAD:
        header(content);
        break;
      case Kind::PATH:
        path(content, lines);
        break;
      case Kind::UNKNOWN: {
        std::string_view tag = content.substr(0, content.find(','));
        here(0, "an unknown record " + in_quotes(tag.substr(0, tag.find(' '))));
        break;
      }
      case Kind::EMPTY:
        here(0, "an empty line");
        break;
      case Kind::POINT:
        point(content);
        break;
    }
  }

  // Compares a record with what the plug-in writes for the values read from it, and
  // names the field at the first difference.
  void compare_layout(std::string_view content, std::string_view expected, const std::vector<NamedSpan>& spans) {
    auto [a, b] = std::mismatch(content.begin(), content.end(), expected.begin(), expected.end());
    if (a == content.end() && b == expected.end()) return;
    // The field that holds the difference reaches from the comma before it to the next
    // comma; both texts are the same up to the difference, so that comma is the same.
    std::size_t at = static_cast<std::size_t>(a - content.begin());
    std::size_t comma = at == 0 ? std::string_view::npos : content.rfind(',', at - 1);
    std::size_t begin = comma == std::string_view::npos ? 0 : comma + 1;
    std::string name = spans.empty() ? "the record" : spans.back().name;
    for (const NamedSpan& span : spans)
      if (begin - (begin > 0 ? 1 : 0) >= span.begin && begin - (begin > 0 ? 1 : 0) < span.end) {
        name = span.name;
        break;
      }
    auto piece = [begin](std::string_view text) {
      std::size_t end = text.find(',', begin);
      return text.substr(begin, (end == std::string_view::npos ? text.size() : end) - begin);
    };
    here(at, name + ": " + in_quotes(piece(content)) + " where the plug-in writes " + in_quotes(piece(expected)));
  }

  void header(std::string_view content) {
    if (header_.line != 0) {
      here(0, "a second $$HEAD record (the first is on line " + std::to_string(header_.line) + ")");
      return;
    }
    read_header(content);
    visitor_.header(header_);
  }

  void read_header(std::string_view content) {
    if (line_ != 1) here(0, "the $$HEAD record stands on line " + std::to_string(line_) + ", not on the first line");
    header_.line = line_;
    std::vector<Piece> pieces = split_commas(content);
    std::size_t n = pieces.size();
    if (n < 5) {
      here(0, "the $$HEAD record has " + std::to_string(n) +
                  " fields where it takes 5: tag, part number, work zone, system word, date");
      return;
    }
    Piece part = text_field(content, pieces[1].offset, pieces[n - 4].offset + pieces[n - 4].text.size());
    Piece zone = text_field(content, pieces[n - 3].offset, pieces[n - 3].offset + pieces[n - 3].text.size());
    Piece word = text_field(content, pieces[n - 2].offset, pieces[n - 2].offset + pieces[n - 2].text.size());
    Piece date = number_field(pieces[n - 1]);
    Header& h = header_;
    h.part_number = part.text;
    h.work_zone = zone.text;
    h.system_word = word.text;
    if (word.text != SYSTEM_WORD)
      here(word.offset, "system word " + in_quotes(word.text) + " where the plug-in writes \"" + SYSTEM_WORD + "\"");

    std::vector<Piece> dmy = split_dashes(date);
    int d = 0, m = 0, y = 0;
    if (dmy.size() != 3 || !parse_int(dmy[0].text, d) || !parse_int(dmy[1].text, m) || !parse_int(dmy[2].text, y)) {
      here(date.offset, "date " + in_quotes(date.text) + " is not day-month-year");
      return;
    }
    if (!is_calendar_date(d, m, y)) {
      here(date.offset, "date " + in_quotes(date.text) + " is no day of the calendar");
      return;
    }
    h.day = d;
    h.month = m;
    h.year = y;
    std::string expected = formatted(HEAD_FORMAT, h.part_number.c_str(), h.work_zone.c_str(), h.system_word.c_str()) +
                           without_line_end(formatted(HEAD_DATE_FORMAT, d, m, y));
    compare_layout(content, expected,
                   {{"the tag", 0, pieces[1].offset - 1},
                    {"part number", pieces[1].offset - 1, pieces[n - 3].offset - 1},
                    {"work zone", pieces[n - 3].offset - 1, pieces[n - 2].offset - 1},
                    {"system word", pieces[n - 2].offset - 1, pieces[n - 1].offset - 1},
                    {"date", pieces[n - 1].offset - 1, content.size() + 1}});
  }

  static std::vector<Piece> split_dashes(Piece date) {
    std::vector<Piece> parts;
    std::size_t start = 0;
    for (;;) {
      std::size_t dash = date.text.find('-', start);
      std::size_t end = dash == std::string_view::npos ? date.text.size() : dash;
      parts.push_back({date.text.substr(start, end - start), date.offset + start});
      if (dash == std::string_view::npos) return parts;
      start = dash + 1;
    }
  }

  void close_block() {
    if (!open_.open) return;
    visitor_.block_end(totals_.blocks - 1, block_);
    open_ = OpenBlock{};
  }

  void path(std::string_view content, const LineScanner& lines) {
    close_block();
    open_.open = true;
    block_ = Block{};
    block_.line = line_;
    ++totals_.blocks;
    read_path(content);
    if (open_.count_known) {
      // A block short of its point lines is told at its $$PATH record: its lines are
      // counted ahead, up to its count at most.
      int held = point_lines_ahead(lines, block_.count);
      if (held < block_.count)
        add(block_.line, open_.count_column,
            "the block announces " + std::to_string(block_.count) + (block_.count == 1 ? " point" : " points") +
                " and holds " + std::to_string(held) + (held == 1 ? " point line" : " point lines"));
    }
    visitor_.block(totals_.blocks - 1, block_);
  }

  void read_path(std::string_view content) {
    Block& b = block_;
    std::vector<Piece>& pieces = pieces_;
    split_commas(content, pieces);
    std::size_t n = pieces.size();
    if (n < 3) {
      here(0, "the $$PATH record has " + std::to_string(n) +
                  " fields where it takes 3: tag, route name, number of points");
      return;
    }
    Piece route = text_field(content, pieces[1].offset, pieces[n - 2].offset + pieces[n - 2].text.size());
    Piece count = number_field(pieces[n - 1]);
    b.route = route.text;
    open_.route_known = true;
    route_has_comma_ = b.route.find(',') != std::string::npos;
    // The reader here finds a route name with commas by its labels, but the shop's import
    // splits a record at every comma: such a name does not come through whole.
    if (std::size_t comma = route.text.find(','); comma != std::string_view::npos)
      here(route.offset + comma, "route name " + in_quotes(route.text) +
                                     " holds the field separator \",\": an import splits the record there");
    open_.count_column = base_ + count.offset;
    if (!parse_int(count.text, b.count)) {
      here(count.offset, "number of points " + in_quotes(count.text) + " is not a whole number");
      return;
    }
    if (b.count < 0) {
      here(count.offset, "number of points " + std::string(count.text) + " is below 0");
      return;
    }
    open_.count_known = true;
    // The C library's "%s" ends at a zero byte; the layout writes the whole text.
    if (b.route.find('\0') != std::string::npos) {
      expected_ = without_line_end(formatted(PATH_FORMAT, b.route.c_str(), "", b.count));
    } else {
      RecordLayout::Arg args[3];
      args[0].text = b.route;
      args[2].integer = b.count;
      path_layout().write(expected_, args);
      expected_.pop_back();  // its LF
    }
    if (content == expected_) return;
    compare_layout(content, expected_,
                   {{"the tag", 0, pieces[1].offset - 1},
                    {"route name", pieces[1].offset - 1, pieces[n - 1].offset - 1},
                    {"number of points", pieces[n - 1].offset - 1, content.size() + 1}});
  }

  // The point lines that follow a $$PATH line up to the next one, counted up to `limit`:
  // first in what the scanner holds, then, for a block that reaches past it, by a
  // scanner of their own.
  int point_lines_ahead(const LineScanner& lines, int limit) {
    int n = 0;
    auto counts = [&](std::string_view raw) {  // false once the block has ended
      bool has_cr;
      std::size_t crs;
      Kind kind = kind_of(content_of(raw, has_cr, crs));
      if (kind == Kind::PATH) return false;
      if (kind == Kind::POINT) ++n;
      return n < limit;
    };
    if (n >= limit) return n;
    std::string_view held = lines.ahead();
    std::size_t from = 0;
    for (;;) {
      std::size_t lf = held.find('\n', from);
      if (lf == std::string_view::npos) break;
      if (lf - from <= LONGEST_LINE && !counts(held.substr(from, lf - from))) return n;
      from = lf + 1;
    }
    if (lines.ahead_is_all()) {
      if (from < held.size() && held.size() - from <= LONGEST_LINE) counts(held.substr(from));
      return n;
    }
    // It reads what a block's lines take, not a piece of a MiB.
    LineScanner further(source_, lines.ahead_offset() + from, 1 << 16);
    Line line;
    while (further.next(line))
      if (!line.overlong && !counts(line.raw)) return n;
    return n;
  }

  void point(std::string_view content) {
    if (!open_.open) {
      here(0, "a point line before any $$PATH record");
      return;
    }
    ++open_.lines;
    if (open_.count_known && open_.lines > block_.count && !open_.surplus_told) {
      open_.surplus_told = true;
      here(0, "point line " + std::to_string(open_.lines) + " of a block that announces " +
                  std::to_string(block_.count) + " (its $$PATH record is on line " + std::to_string(block_.line) + ")");
    }
    if (shortcut_ && read_plain_point(content, plain_)) {
      ++block_.points_read;
      ++totals_.points;
      visitor_.point(totals_.blocks - 1, block_, plain_);
      return;
    }
    split_commas(content, pieces_);
    std::size_t n = pieces_.size();
    if (n < POINT_FIELDS) {
      here(0, "the point line has " + std::to_string(n) + (n == 1 ? " field" : " fields") + " where it takes " +
                  std::to_string(POINT_FIELDS) + ": codes, grip code, label, 0, position x y z, axis x y z, 1, 0, 0");
      return;
    }
    Point p;
    p.line = line_;
    p.offset = line_offset_;
    bool numbers_read = read_numbers(p);
    TextFields texts;
    if (!find_texts(content, texts)) {
      here(0, "the point line has too few fields before its numbers: it takes codes, grip code and label");
      return;
    }
    p.codes = texts.codes.text;
    p.grip_code = texts.grip.text;
    p.label = texts.label.text;
    std::string_view label_route;
    bool number_read = check_label(texts.label, p, label_route);
    if (texts.grip.text != NO_GRIP_CODE && !known_grip_code(texts.grip.text))
      here(texts.grip.offset, "grip code " + in_quotes(texts.grip.text) + " is neither in the grip-code table nor \"" +
                                  NO_GRIP_CODE + "\"");
    std::size_t blank = p.codes.find(' ');
    if (blank == std::string::npos) here(0, "codes " + in_quotes(p.codes) + " have no blank before the fastener code");
    if (numbers_read && number_read && blank != std::string::npos && visitor_.wants_findings())
      compare_point_layout(content, p, texts, label_route, blank);
    if (!numbers_read) return;
    ++block_.points_read;
    ++totals_.points;
    visitor_.point(totals_.blocks - 1, block_, p);
  }

  // A point line just as the plug-in writes it for the block's route and its next number,
  // read in one pass into `p`: such a line gives no finding, and every value the checks
  // of each field would give (the tests compare the two). Any other line gives false,
  // with nothing changed but the grip codes' cache, and goes through every check.
  bool read_plain_point(std::string_view line, Point& p) {
    if (!open_.route_known) return false;
    const std::string& route = block_.route;
    // The codes (with their blank) and the grip code, each before ", ", no comma in them.
    std::size_t codes_end = line.find(',');
    if (codes_end == std::string_view::npos || !has(line, codes_end, ", ")) return false;
    std::string_view codes = line.substr(0, codes_end);
    if (codes.find(' ') == std::string_view::npos) return false;
    std::size_t grip_begin = codes_end + 2, grip_end = line.find(',', grip_begin);
    if (grip_end == std::string_view::npos || !has(line, grip_end, ", ")) return false;
    std::string_view grip = line.substr(grip_begin, grip_end - grip_begin);
    if (grip != NO_GRIP_CODE && !known_grip_code(grip)) return false;
    // The label: the route (a route with a comma takes every check), "_" and the next
    // number as "%02d" writes it.
    std::size_t label_begin = grip_end + 2;
    if (route_has_comma_ || !has(line, label_begin, route)) return false;
    int next = open_.last_number + 1;
    if (next > 999999999) return false;  // more digits than a number of a label holds
    char number[16] = {'_', '0'};
    char* end = std::to_chars(number + (next < 10 ? 2 : 1), number + sizeof number, next).ptr;
    std::size_t at = label_begin + route.size();
    std::string_view suffix(number, static_cast<std::size_t>(end - number));
    if (!has(line, at, suffix)) return false;
    at += suffix.size();
    std::string_view label = line.substr(label_begin, at - label_begin);
    if (!has(line, at, ", 0")) return false;
    at += 3;
    double values[6];
    std::string_view texts[6];
    for (int i = 0; i < 6; ++i)
      if (!read_plain_real(line, at, values[i], texts[i])) return false;
    if (line.size() - at != 9 || !has(line, at, ", 1, 0, 0")) return false;

    p.line = line_;
    p.offset = line_offset_;
    set(p.codes, codes);
    set(p.grip_code, grip);
    set_short(p.label, label);
    p.number = next;
    for (int i = 0; i < 3; ++i) {
      p.position[i] = values[i];
      set_short(p.position_text[i], texts[i]);
      p.axis[i] = values[3 + i];
      set_short(p.axis_text[i], texts[3 + i]);
    }
    open_.last_number = next;
    return true;
  }

  // Whether `text` stands in `line` at `at`.
  static bool has(std::string_view line, std::size_t at, std::string_view text) {
    return line.size() >= at && line.size() - at >= text.size() &&
           std::memcmp(line.data() + at, text.data(), text.size()) == 0;
  }
  // The codes and grip codes of a block's points are mostly the same from line to line.
  static void set(std::string& to, std::string_view text) {
    if (to != text) to.assign(text);
  }
  // A short text into a string that holds one already: copied over it where it fits,
  // without the general assignment's cost.
  static void set_short(std::string& to, std::string_view text) {
    if (text.size() > to.capacity()) {
      to.assign(text);
      return;
    }
    to.resize(text.size());
    std::memcpy(to.data(), text.data(), text.size());
  }

  // From `at`, ", " and a real as "%12.5f" writes it, with at most 15 digits: blanks to
  // twelve characters, an optional minus, digits without a leading zero, a point and
  // five decimals. Its value is the one parse_real gives, by the same division.
  static bool read_plain_real(std::string_view line, std::size_t& at, double& value, std::string_view& text) {
    constexpr std::size_t WIDTH = 12, DECIMALS = 5, MOST_DIGITS = 15;
    const char* c = line.data() + at;
    const char* const last = line.data() + line.size();
    if (last - c < static_cast<std::ptrdiff_t>(2 + WIDTH) || c[0] != ',' || c[1] != ' ') return false;
    c += 2;
    // Nearly always the text fills the width exactly: its point is then the seventh of
    // the twelve characters, and a comma or the line's end follows them.
    if (c[WIDTH - DECIMALS - 1] == '.' && (last == c + WIDTH || c[WIDTH] == ',')) {
      std::size_t i = 0, point = WIDTH - DECIMALS - 1;
      while (i < point && c[i] == ' ') ++i;
      std::size_t begin = i;
      bool negative = i < point && c[i] == '-';
      if (negative) ++i;
      std::int64_t whole = 0;
      bool plain = i < point && (c[i] != '0' || i + 1 == point);  // a digit, not a leading zero
      auto digits = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
          unsigned digit = static_cast<unsigned char>(c[k]) - static_cast<unsigned>('0');
          if (digit > 9) return false;
          whole = whole * 10 + digit;
        }
        return true;
      };
      if (plain && digits(i, point) && digits(point + 1, WIDTH)) {
        static_assert(DECIMALS == 5 && WIDTH - 1 <= MOST_DIGITS);
        value = static_cast<double>(whole) / 1e5;
        if (negative) value = -value;
        text = std::string_view(c + begin, WIDTH - begin);
        at += 2 + WIDTH;
        return true;
      }
    }
    const char* const blanks = c;
    while (c < last && *c == ' ') ++c;
    const char* const begin = c;
    bool negative = c < last && *c == '-';
    if (negative) ++c;
    const char* const int_begin = c;
    std::int64_t whole = 0;
    for (; c < last && *c >= '0' && *c <= '9'; ++c) {
      if (static_cast<std::size_t>(c - int_begin) + DECIMALS >= MOST_DIGITS) return false;
      whole = whole * 10 + (*c - '0');
    }
    std::size_t int_digits = static_cast<std::size_t>(c - int_begin);
    if (int_digits == 0 || (int_digits > 1 && *int_begin == '0')) return false;
    if (last - c < static_cast<std::ptrdiff_t>(DECIMALS + 1) || *c != '.') return false;
    ++c;
    for (std::size_t k = 0; k < DECIMALS; ++k, ++c) {
      if (*c < '0' || *c > '9') return false;
      whole = whole * 10 + (*c - '0');
    }
    if (c < last && *c != ',') return false;
    std::size_t length = static_cast<std::size_t>(c - begin);
    if (static_cast<std::size_t>(begin - blanks) != (length < WIDTH ? WIDTH - length : 0)) return false;
    static_assert(DECIMALS == 5);
    value = static_cast<double>(whole) / 1e5;
    if (negative) value = -value;
    text = std::string_view(begin, length);
    at = static_cast<std::size_t>(c - line.data());
    return true;
  }

  // Whether the grip-code table holds a code; the last answer is kept, since the points
  // of a block mostly share their grip code.
  bool known_grip_code(std::string_view code) {
    if (code != last_grip_code_) {
      last_grip_code_.assign(code);
      last_grip_known_ = grip_length_of(code) != nullptr;
    }
    return last_grip_known_;
  }

  // The six reals after the label's field: the position, then the axis.
  bool read_numbers(Point& p) {
    std::size_t k = pieces_.size() - NUMBER_FIELDS;
    bool read = true;
    for (int i = 0; i < 6; ++i) {
      Piece field = number_field(pieces_[k + 1 + i]);
      double& value = i < 3 ? p.position[i] : p.axis[i - 3];
      (i < 3 ? p.position_text[i] : p.axis_text[i - 3]) = field.text;
      if (!parse_real(field.text, value)) {
        here(field.offset, std::string(REAL_NAMES[i]) + ": " + in_quotes(field.text) + " is not a number");
        read = false;
      }
    }
    return read;
  }

  struct TextFields {
    Piece codes, grip, label;
    std::size_t grip_comma = 0, label_comma = 0;  // the commas before them
  };

  // The codes, grip code and label stand before the numbers. The label is the block's
  // route name with "_" and the point number; a route name may hold commas, so the label
  // is looked for by its route name first, and taken as the text after the second comma
  // otherwise.
  bool find_texts(std::string_view content, TextFields& texts) {
    std::size_t k = pieces_.size() - NUMBER_FIELDS;
    std::string_view left = content.substr(0, pieces_[k].offset - 1);
    const std::string& route = block_.route;
    std::size_t label_begin = std::string_view::npos;
    std::size_t underscore = left.rfind('_');
    if (open_.route_known && underscore != std::string_view::npos && all_digits(left.substr(underscore + 1)) &&
        underscore >= route.size() + 2 && left.substr(underscore - route.size(), route.size()) == route &&
        left.substr(underscore - route.size() - 2, 2) == ", ")
      label_begin = underscore - route.size();
    std::size_t grip_comma, label_comma;
    if (label_begin != std::string_view::npos) {
      label_comma = label_begin - 2;
      grip_comma = left.rfind(',', label_comma == 0 ? 0 : label_comma - 1);
      if (grip_comma == std::string_view::npos || label_comma == 0) grip_comma = std::string_view::npos;
    } else {
      grip_comma = left.find(',');
      label_comma = grip_comma == std::string_view::npos ? grip_comma : left.find(',', grip_comma + 1);
    }
    if (grip_comma == std::string_view::npos || label_comma == std::string_view::npos) return false;
    texts.codes = {left.substr(0, grip_comma), 0};
    texts.grip = text_field(left, grip_comma + 1, label_comma);
    texts.label = text_field(left, label_comma + 1, left.size());
    texts.grip_comma = grip_comma;
    texts.label_comma = label_comma;
    return true;
  }

  // The label: no field separator in it, the block's route name, "_" and the next
  // number. Sets p.number and the label's route; false when it has no number.
  bool check_label(Piece label, Point& p, std::string_view& label_route) {
    // A comma the block's route name brings is told at its $$PATH record.
    if (std::size_t comma = label.text.find(',');
        comma != std::string_view::npos && (!open_.route_known || block_.route.find(',') == std::string::npos))
      here(label.offset + comma,
           "label " + in_quotes(label.text) + " holds the field separator \",\": an import splits the record there");
    bool number_read = false;
    std::size_t mark = label.text.rfind('_');
    label_route = label.text;
    if (mark != std::string_view::npos && parse_int(label.text.substr(mark + 1), p.number) &&
        all_digits(label.text.substr(mark + 1))) {
      number_read = true;
      label_route = label.text.substr(0, mark);
    } else {
      here(label.offset, "label " + in_quotes(label.text) + " has no point number after \"_\"");
    }
    if (open_.route_known && label_route != block_.route)
      here(label.offset,
           "label " + in_quotes(label.text) + " does not carry the block's route name " + in_quotes(block_.route));
    if (number_read) {
      int next = open_.last_number + 1;
      if (p.number != next)
        here(label.offset + mark + 1, "point numbered " + two_digits(p.number) + " where " + two_digits(next) +
                                          " comes next: a block numbers its points from 01 in order");
      open_.last_number = p.number;
    }
    return number_read;
  }

  // The point line as the plug-in writes it for the values read, compared byte for byte.
  void compare_point_layout(std::string_view content, const Point& p, const TextFields& texts,
                            std::string_view label_route, std::size_t blank) {
    std::string_view codes = p.codes;
    RecordLayout::Arg args[13];
    args[0].text = codes.substr(0, blank);
    args[1].text = "";
    args[2].text = codes.substr(blank + 1);
    args[3].text = p.grip_code;
    args[4].text = label_route;
    args[5].text = "";
    args[6].integer = p.number;
    for (int i = 0; i < 3; ++i) {
      args[7 + i].real = p.position[i];
      args[7 + i].text = p.position_text[i];
      args[10 + i].real = p.axis[i];
      args[10 + i].text = p.axis_text[i];
    }
    point_layout().write(expected_, args);
    if (!expected_.empty() && expected_.back() == '\n') expected_.pop_back();
    if (content == expected_) return;
    std::size_t k = pieces_.size() - NUMBER_FIELDS;
    std::vector<NamedSpan> spans = {{"codes", 0, texts.grip_comma},
                                    {"grip code", texts.grip_comma, texts.label_comma},
                                    {"label", texts.label_comma, pieces_[k].offset - 1}};
    for (std::size_t i = 0; i < static_cast<std::size_t>(NUMBER_FIELDS); ++i) {
      std::size_t begin = pieces_[k + i].offset - 1;
      std::size_t end = k + i + 1 < pieces_.size() ? pieces_[k + i + 1].offset - 1 : content.size() + 1;
      spans.push_back({NUMBER_FIELD_NAMES[i], begin, end});
    }
    compare_layout(content, expected_, spans);
  }

  static std::string two_digits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
  }
};

// Keeps what a reading gives: the recording of read_recording.
class Keeper : public Visitor {
 public:
  Keeper(Recording& recording, const PointSink* sink) : rec_(recording), sink_(sink) {}
  void header(const Header& h) override { rec_.header = h; }
  void block(std::size_t, const Block& b) override { rec_.blocks.push_back(b); }
  void point(std::size_t index, const Block& b, const Point& p) override {
    rec_.blocks.back().points_read = b.points_read;
    if (sink_)
      (*sink_)(index, rec_.blocks.back(), p);
    else
      rec_.blocks.back().points.push_back(p);
  }
  void block_end(std::size_t, const Block& b) override { rec_.blocks.back().points_read = b.points_read; }
  void finding(const Finding& f) override { rec_.findings.push_back(f); }

 private:
  Recording& rec_;
  const PointSink* sink_;
};

Source memory_source(std::string_view bytes) {
  Source source;
  source.memory = bytes;
  source.size = bytes.size();
  return source;
}

}  // namespace

Totals read_stream(std::string_view bytes, Visitor& visitor) {
  Source source = memory_source(bytes);
  return Reader(source, visitor).read();
}

Totals read_stream_every_check(std::string_view bytes, Visitor& visitor) {
  Source source = memory_source(bytes);
  return Reader(source, visitor, false).read();
}

Recording read_recording(std::string_view bytes) {
  Recording recording;
  Keeper keeper(recording, nullptr);
  read_stream(bytes, keeper);
  return recording;
}

Recording read_recording(std::string_view bytes, const PointSink& sink) {
  Recording recording;
  Keeper keeper(recording, &sink);
  read_stream(bytes, keeper);
  return recording;
}

namespace {

// What a path that is no regular file is, in words.
std::string file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "it is a character device";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

}  // namespace

namespace {

// Opens a regular file for reading: without blocking (a FIFO would wait for a writer),
// and looked at before a byte is read: only a regular file has an end, so /dev/zero and
// the like are refused. Its size is taken now: a file that grows while it is read is
// taken as far as it had come.
bool open_regular(const std::string& path, int& fd, std::uint64_t& size, std::string& error) {
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISREG(st.st_mode) || st.st_mode == 0 ? std::strerror(errno) : file_kind(st.st_mode);
    ::close(fd);
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

InputFile::~InputFile() {
  if (fd >= 0) ::close(fd);
}

bool InputFile::open(const std::string& path, std::string& error) { return open_regular(path, fd, size, error); }

Totals read_stream(const InputFile& file, Visitor& visitor) {
  Source source;
  source.fd = file.fd;
  source.size = file.size;
  return Reader(source, visitor).read();
}

bool read_stream(const std::string& path, Visitor& visitor, Totals& totals, std::string& error) {
  InputFile file;
  if (!file.open(path, error)) return false;
  totals = read_stream(file, visitor);
  return true;
}

bool read_file(const std::string& path, std::string& bytes, std::string& error) {
  int fd;
  std::uint64_t size;
  if (!open_regular(path, fd, size, error)) return false;
  // The whole file in one string of its size, the one copy of its bytes held.
  bytes.clear();
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace fpdf
