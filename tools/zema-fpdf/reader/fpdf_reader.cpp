// The FPDF reader: walks the file line by line, reads each record with the plug-in's own
// formats and writes it again to compare the layout byte for byte (fpdf_reader.h).
#include "fpdf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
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

// The line cut at every comma.
std::vector<Piece> split_commas(std::string_view line, std::size_t from = 0) {
  std::vector<Piece> pieces;
  std::size_t start = from;
  for (;;) {
    std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.push_back({line.substr(start), start});
      return pieces;
    }
    pieces.push_back({line.substr(start, comma - start), start});
    start = comma + 1;
  }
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
  value = std::atoi(std::string(digits).c_str());
  if (negative) value = -value;
  return true;
}

// A real as "%f" writes it: an optional minus, digits, and a decimal point with digits.
bool parse_real(std::string_view text, double& value) {
  std::string_view rest = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  std::size_t point = rest.find('.');
  if (!all_digits(rest.substr(0, point))) return false;
  if (point != std::string_view::npos && !all_digits(rest.substr(point + 1))) return false;
  value = std::strtod(std::string(text).c_str(), nullptr);
  return std::isfinite(value);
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

class Reader {
 public:
  Reader(Recording& recording, const PointSink* sink) : rec_(recording), sink_(sink) {}

  void read(std::string_view bytes) {
    if (bytes.empty()) {
      add(1, 0, "the file is empty: its first line must be the $$HEAD record");
      return;
    }
    find_utf8(bytes);
    std::size_t pos = 0;
    int number = 0;
    while (pos < bytes.size()) {
      ++number;
      std::size_t lf = bytes.find('\n', pos);
      bool has_lf = lf != std::string_view::npos;
      std::string_view raw = has_lf ? bytes.substr(pos, lf - pos) : bytes.substr(pos);
      std::string_view content = raw;
      bool has_cr = !content.empty() && content.back() == '\r';
      if (has_cr) content.remove_suffix(1);
      std::size_t crs = 0;
      while (!content.empty() && content.back() == '\r') content.remove_suffix(1), ++crs;
      line_ = number;
      if (crs > 0) add(line_, content.size(), "the line ends with " + std::to_string(crs + 1) + " CRs before its LF");
      check_bytes(content, pos);
      if (has_lf && !has_cr) add(line_, raw.size(), "the line ends with LF without CR");
      if (!has_lf && has_cr) add(line_, content.size(), "the line ends with CR without LF");
      if (!has_lf && !has_cr) add(line_, raw.size(), "the last line has no line end (CR LF): the file is cut short");
      for (std::size_t i = content.find('\r'); i != std::string_view::npos; i = content.find('\r', i + 1))
        add(line_, i, "a carriage return inside the line");
      record(content);
      pos = has_lf ? lf + 1 : bytes.size();
    }
    close_block();
    std::stable_sort(rec_.findings.begin(), rec_.findings.end(), [](const Finding& a, const Finding& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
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

  Recording& rec_;
  const PointSink* sink_;  // when set, points go there and are not kept
  int line_ = 0;
  std::size_t base_ = 0;  // bytes before the record on its line (a byte-order mark)
  OpenBlock block_;
  bool odd_byte_told_ = false;
  std::size_t utf8_at_ = std::string_view::npos;  // the file's first multi-byte sequence, if all is UTF-8

  void add(int line, std::size_t offset, std::string message) {
    rec_.findings.push_back({line, static_cast<int>(offset) + 1, std::move(message)});
  }
  void here(std::size_t offset, std::string message) { add(line_, base_ + offset, std::move(message)); }

  // Windows-1251 text that happens to be UTF-8 is rare: Cyrillic letters are all lead
  // bytes, never continuation bytes. A file that is UTF-8 throughout was converted.
  void find_utf8(std::string_view bytes) {
    std::size_t first = std::string_view::npos;
    for (std::size_t i = bytes.substr(0, UTF8_BOM.size()) == UTF8_BOM ? UTF8_BOM.size() : 0; i < bytes.size();) {
      std::size_t at = i;
      char32_t cp = cp1251::next_utf8(bytes, i);
      if (cp == 0x110000) return;
      if (cp >= 0x80 && first == std::string_view::npos) first = at;
    }
    utf8_at_ = first;
  }

  void check_bytes(std::string_view content, std::size_t line_start) {
    if (utf8_at_ >= line_start && utf8_at_ < line_start + content.size())
      add(line_, utf8_at_ - line_start, "the file is UTF-8 text: the plug-in writes Windows-1251");
    if (odd_byte_told_) return;
    for (std::size_t i = 0; i < content.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(content[i]);
      if (b == 0x00 || b == 0x98) {
        add(line_, i, b == 0 ? "a zero byte" : "byte 0x98, which stands for no character in Windows-1251");
        odd_byte_told_ = true;
        return;
      }
    }
  }

  void record(std::string_view content) {
    base_ = 0;
    if (line_ == 1 && content.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
      here(0, "the file begins with a UTF-8 byte-order mark: the plug-in writes Windows-1251 without one");
      content.remove_prefix(UTF8_BOM.size());
      base_ = UTF8_BOM.size();
    }
    std::string_view tag = content.substr(0, content.find(','));
    bool head = tag == HEAD_TAG;
    if (line_ == 1 && !head) here(0, "the first line is not the $$HEAD record");
    if (head) {
      header(content);
    } else if (tag == PATH_TAG) {
      path(content);
    } else if (tag.substr(0, 2) == "$$") {
      here(0, "an unknown record " + in_quotes(tag.substr(0, tag.find(' '))));
    } else if (content.empty()) {
      here(0, "an empty line");
    } else {
      point(content);
    }
  }

  // Compares a record with what the plug-in writes for the values read from it, and
  // names the field at the first difference.
  void compare_layout(std::string_view content, const std::string& expected, const std::vector<NamedSpan>& spans) {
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
    if (rec_.header.line != 0) {
      here(0, "a second $$HEAD record (the first is on line " + std::to_string(rec_.header.line) + ")");
      return;
    }
    if (line_ != 1) here(0, "the $$HEAD record stands on line " + std::to_string(line_) + ", not on the first line");
    rec_.header.line = line_;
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
    Header& h = rec_.header;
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
    if (!block_.open) return;
    const Block& b = rec_.blocks.back();
    if (block_.count_known && block_.lines < b.count)
      add(b.line, block_.count_column,
          "the block announces " + std::to_string(b.count) + (b.count == 1 ? " point" : " points") + " and holds " +
              std::to_string(block_.lines) + (block_.lines == 1 ? " point line" : " point lines"));
    block_ = OpenBlock{};
  }

  void path(std::string_view content) {
    close_block();
    block_.open = true;
    rec_.blocks.push_back(Block{});
    Block& b = rec_.blocks.back();
    b.line = line_;
    std::vector<Piece> pieces = split_commas(content);
    std::size_t n = pieces.size();
    if (n < 3) {
      here(0, "the $$PATH record has " + std::to_string(n) +
                  " fields where it takes 3: tag, route name, number of points");
      return;
    }
    Piece route = text_field(content, pieces[1].offset, pieces[n - 2].offset + pieces[n - 2].text.size());
    Piece count = number_field(pieces[n - 1]);
    b.route = route.text;
    block_.route_known = true;
    // The reader here finds a route name with commas by its labels, but the shop's import
    // splits a record at every comma: such a name does not come through whole.
    if (std::size_t comma = route.text.find(','); comma != std::string_view::npos)
      here(route.offset + comma, "route name " + in_quotes(route.text) +
                                     " holds the field separator \",\": an import splits the record there");
    block_.count_column = base_ + count.offset;
    if (!parse_int(count.text, b.count)) {
      here(count.offset, "number of points " + in_quotes(count.text) + " is not a whole number");
      return;
    }
    if (b.count < 0) {
      here(count.offset, "number of points " + std::string(count.text) + " is below 0");
      return;
    }
    block_.count_known = true;
    compare_layout(content, without_line_end(formatted(PATH_FORMAT, b.route.c_str(), "", b.count)),
                   {{"the tag", 0, pieces[1].offset - 1},
                    {"route name", pieces[1].offset - 1, pieces[n - 1].offset - 1},
                    {"number of points", pieces[n - 1].offset - 1, content.size() + 1}});
  }

  void point(std::string_view content) {
    if (!block_.open) {
      here(0, "a point line before any $$PATH record");
      return;
    }
    Block& b = rec_.blocks.back();
    ++block_.lines;
    if (block_.count_known && block_.lines > b.count && !block_.surplus_told) {
      block_.surplus_told = true;
      here(0, "point line " + std::to_string(block_.lines) + " of a block that announces " + std::to_string(b.count) +
                  " (its $$PATH record is on line " + std::to_string(b.line) + ")");
    }

    std::vector<Piece> pieces = split_commas(content);
    std::size_t n = pieces.size();
    if (n < POINT_FIELDS) {
      here(0, "the point line has " + std::to_string(n) + (n == 1 ? " field" : " fields") + " where it takes " +
                  std::to_string(POINT_FIELDS) + ": codes, grip code, label, 0, position x y z, axis x y z, 1, 0, 0");
      return;
    }
    std::size_t k = n - NUMBER_FIELDS;
    Point p;
    p.line = line_;
    bool numbers_read = true;
    for (int i = 0; i < 6; ++i) {
      Piece field = number_field(pieces[k + 1 + i]);
      double& value = i < 3 ? p.position[i] : p.axis[i - 3];
      (i < 3 ? p.position_text[i] : p.axis_text[i - 3]) = field.text;
      if (!parse_real(field.text, value)) {
        here(field.offset, std::string(REAL_NAMES[i]) + ": " + in_quotes(field.text) + " is not a number");
        numbers_read = false;
      }
    }

    // The codes, grip code and label stand before the numbers. The label is the block's
    // route name with "_" and the point number; a route name may hold commas, so the label
    // is looked for by its route name first, and taken as the text after the second comma
    // otherwise.
    std::string_view left = content.substr(0, pieces[k].offset - 1);
    std::size_t label_begin = std::string_view::npos;
    std::size_t underscore = left.rfind('_');
    if (block_.route_known && underscore != std::string_view::npos && all_digits(left.substr(underscore + 1)) &&
        underscore >= b.route.size() + 2 && left.substr(underscore - b.route.size(), b.route.size()) == b.route &&
        left.substr(underscore - b.route.size() - 2, 2) == ", ")
      label_begin = underscore - b.route.size();
    Piece codes, grip, label;
    std::size_t grip_comma, label_comma;
    if (label_begin != std::string_view::npos) {
      label_comma = label_begin - 2;
      grip_comma = left.rfind(',', label_comma == 0 ? 0 : label_comma - 1);
      if (grip_comma == std::string_view::npos || label_comma == 0) grip_comma = std::string_view::npos;
    } else {
      grip_comma = left.find(',');
      label_comma = grip_comma == std::string_view::npos ? grip_comma : left.find(',', grip_comma + 1);
    }
    if (grip_comma == std::string_view::npos || label_comma == std::string_view::npos) {
      here(0, "the point line has too few fields before its numbers: it takes codes, grip code and label");
      return;
    }
    codes = {left.substr(0, grip_comma), 0};
    grip = text_field(left, grip_comma + 1, label_comma);
    label = text_field(left, label_comma + 1, left.size());
    p.codes = codes.text;
    p.grip_code = grip.text;
    p.label = label.text;

    // A comma the block's route name brings is told at its $$PATH record.
    if (std::size_t comma = label.text.find(',');
        comma != std::string_view::npos && (!block_.route_known || b.route.find(',') == std::string::npos))
      here(label.offset + comma,
           "label " + in_quotes(label.text) + " holds the field separator \",\": an import splits the record there");
    bool number_read = false;
    std::size_t mark = label.text.rfind('_');
    std::string_view label_route = label.text;
    if (mark != std::string_view::npos && parse_int(label.text.substr(mark + 1), p.number) &&
        all_digits(label.text.substr(mark + 1))) {
      number_read = true;
      label_route = label.text.substr(0, mark);
    } else {
      here(label.offset, "label " + in_quotes(label.text) + " has no point number after \"_\"");
    }
    if (block_.route_known && label_route != b.route)
      here(label.offset,
           "label " + in_quotes(label.text) + " does not carry the block's route name " + in_quotes(b.route));
    if (number_read) {
      int next = block_.last_number + 1;
      if (p.number != next)
        here(label.offset + mark + 1, "point numbered " + two_digits(p.number) + " where " + two_digits(next) +
                                          " comes next: a block numbers its points from 01 in order");
      block_.last_number = p.number;
    }
    if (grip.text != NO_GRIP_CODE && !grip_length_of(grip.text))
      here(grip.offset,
           "grip code " + in_quotes(grip.text) + " is neither in the grip-code table nor \"" + NO_GRIP_CODE + "\"");

    std::size_t blank = p.codes.find(' ');
    if (blank == std::string::npos) here(0, "codes " + in_quotes(p.codes) + " have no blank before the fastener code");
    if (numbers_read && number_read && blank != std::string::npos) {
      std::string process = p.codes.substr(0, blank);
      std::string fastener = p.codes.substr(blank + 1);
      std::string route(label_route);
      std::string expected = without_line_end(formatted(POINT_FORMAT, process.c_str(), "", fastener.c_str(),
                                                        p.grip_code.c_str(), route.c_str(), "", p.number, p.position[0],
                                                        p.position[1], p.position[2], p.axis[0], p.axis[1], p.axis[2]));
      std::vector<NamedSpan> spans = {{"codes", 0, grip_comma},
                                      {"grip code", grip_comma, label_comma},
                                      {"label", label_comma, pieces[k].offset - 1}};
      for (int i = 0; i < NUMBER_FIELDS; ++i) {
        std::size_t begin = pieces[k + i].offset - 1;
        std::size_t end = k + i + 1 < n ? pieces[k + i + 1].offset - 1 : content.size() + 1;
        spans.push_back({NUMBER_FIELD_NAMES[i], begin, end});
      }
      compare_layout(content, expected, spans);
    }
    if (!numbers_read) return;
    ++b.points_read;
    if (sink_)
      (*sink_)(rec_.blocks.size() - 1, b, p);
    else
      b.points.push_back(std::move(p));
  }

  static std::string two_digits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
  }
};

}  // namespace

Recording read_recording(std::string_view bytes) {
  Recording recording;
  Reader(recording, nullptr).read(bytes);
  return recording;
}

Recording read_recording(std::string_view bytes, const PointSink& sink) {
  Recording recording;
  Reader(recording, &sink).read(bytes);
  return recording;
}

namespace {

// What a path that is no regular file is, in words.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "it is a character device";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

}  // namespace

bool read_file(const std::string& path, std::string& bytes, std::string& error) {
  // Opened without blocking (a FIFO would wait for a writer) and looked at before a byte
  // is read: only a regular file has an end, so /dev/zero and the like are refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISREG(st.st_mode) || st.st_mode == 0 ? std::strerror(errno) : kind_of(st.st_mode);
    ::close(fd);
    return false;
  }
  // The whole file in one string of its size, the one copy of its bytes held; a file
  // that grows while it is read is taken as far as it had come.
  bytes.clear();
  bytes.resize(static_cast<std::size_t>(st.st_size));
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
