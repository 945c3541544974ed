#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "tools/zema-fpdf/commands.h"

// show: the header and every block as an aligned table, texts converted to UTF-8 with
// their control characters written as escapes, so that a name holding an escape
// sequence can't drive the terminal.
namespace zema_fpdf {
namespace {

// Characters on the terminal: every code point of the converted texts is one column
// wide (Latin, Cyrillic and the code page's punctuation).
std::size_t columns(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

constexpr int COLUMNS = 11;
constexpr const char* HEADINGS[COLUMNS] = {"Route",      "Point",  "Codes",  "Grip",   "Position X", "Position Y",
                                           "Position Z", "Axis X", "Axis Y", "Axis Z", "Axis length"};
constexpr bool RIGHT[COLUMNS] = {false, true, false, false, true, true, true, true, true, true, true};

struct Cell {
  std::string_view text;
  std::size_t columns = 0;
};
using Row = Cell[COLUMNS];

Cell cell(std::string_view text) { return {text, columns(text)}; }

// A text of the file as the terminal gets it, kept while the same bytes come again (a
// block's route, and mostly its codes and grip code, are the same from row to row).
class ShownText {
 public:
  const Cell& of(const std::string& bytes) {
    if (!known_ || bytes != bytes_) {
      bytes_ = bytes;
      shown_ = terminal_text(bytes);
      cell_ = cell(shown_);
      known_ = true;
    }
    return cell_;
  }

 private:
  bool known_ = false;
  std::string bytes_, shown_;
  Cell cell_;
};

// A line of the table, appended to `out`: the cells aligned in their columns, the
// line's trailing blanks dropped.
void write_row(const Row& row, const std::size_t (&width)[COLUMNS], std::string& out) {
  std::size_t length = 0;
  for (int i = 0; i < COLUMNS; ++i)
    length += 2 + row[i].text.size() + (width[i] > row[i].columns ? width[i] - row[i].columns : 0);
  std::size_t start = out.size();
  out.append(length, ' ');
  char* at = out.data() + start;
  for (int i = 0; i < COLUMNS; ++i) {
    std::size_t fill = width[i] > row[i].columns ? width[i] - row[i].columns : 0;
    at += 2 + (RIGHT[i] ? fill : 0);
    at = std::copy(row[i].text.begin(), row[i].text.end(), at);
    at += RIGHT[i] ? 0 : fill;
  }
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += '\n';
}

// The table of a recording, written block after block: the widths are measured over
// every point first (one set for the whole file, so that every block lines up), then the
// header, each block's heading and its rows, through a buffer of its own.
class TableWriter {
 public:
  explicit TableWriter(std::ostream& out) : out_(out) {
    for (int i = 0; i < COLUMNS; ++i) width_[i] = columns(HEADINGS[i]);
  }
  ~TableWriter() { flush(); }

  void measure(const fpdf::Block& b, const fpdf::Point& p) {
    Row row;
    row_of(b, p, row, false);
    for (int i = 0; i < COLUMNS; ++i) width_[i] = std::max(width_[i], row[i].columns);
  }

  void header(const fpdf::Header& h, const fpdf::Totals& totals) {
    flush();
    std::size_t points = totals.points;
    if (h.line == 0) {
      out_ << "Header        none: the file has no $$HEAD record\n";
    } else {
      out_ << "Part number   " << terminal_text(h.part_number) << "\n";
      out_ << "Work zone     " << terminal_text(h.work_zone) << "\n";
      out_ << "System word   " << terminal_text(h.system_word) << "\n";
      out_ << "Date (UTC)    ";
      if (h.day != 0) out_ << h.day << "-" << h.month << "-" << h.year;
      out_ << "\n";
    }
    out_ << "Blocks        " << totals.blocks << ", " << points << (points == 1 ? " point" : " points") << "\n";
    if (totals.findings != 0) out_ << "Findings      " << totals.findings << ": see zema-fpdf check\n";
  }

  void block(std::size_t index, const fpdf::Block& b, std::size_t points_read) {
    flush();
    out_ << "\nBlock " << (index + 1) << " (line " << b.line << "): route " << terminal_text(b.route) << ", " << b.count
         << (b.count == 1 ? " point" : " points");
    if (points_read != static_cast<std::size_t>(b.count)) out_ << ", " << points_read << " read";
    out_ << "\n";
    // The widths are final once the rows are written: the headings and their rules are
    // the same over every block.
    if (headings_.empty()) {
      Row headings, rules;
      std::string rule_texts[COLUMNS];
      for (int i = 0; i < COLUMNS; ++i) {
        headings[i] = cell(HEADINGS[i]);
        for (std::size_t k = 0; k < width_[i]; ++k) rule_texts[i] += "─";
        rules[i] = cell(rule_texts[i]);
      }
      write_row(headings, width_, headings_);
      write_row(rules, width_, headings_);
    }
    buffer_ += headings_;
  }

  void row(const fpdf::Block& b, const fpdf::Point& p) {
    Row row;
    row_of(b, p, row);
    write_row(row, width_, buffer_);
    if (buffer_.size() >= (1 << 16)) flush();
  }

  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  std::ostream& out_;
  std::size_t width_[COLUMNS];
  std::string headings_, buffer_;
  ShownText route_, codes_, grip_;
  char number_[16], length_[FIXED5_MOST];
  double longest_ = -1;  // the longest finite axis measured

  // A point's row, its texts held by the writer until the next. Measuring, the axis's
  // length is written only when it is longer than every one before (or not finite): its
  // text grows with it, and only the widest counts.
  void row_of(const fpdf::Block& block, const fpdf::Point& p, Row& row, bool printing = true) {
    row[0] = route_.of(block.route);
    // "%02d" as printf writes it.
    char* end = std::to_chars(number_ + (p.number >= 0 && p.number < 10), std::end(number_), p.number).ptr;
    if (p.number >= 0 && p.number < 10) number_[0] = '0';
    row[1] = cell(std::string_view(number_, static_cast<std::size_t>(end - number_)));
    row[2] = codes_.of(p.codes);
    row[3] = grip_.of(p.grip_code);
    // The numbers' texts are digits, a minus and a point: one column a byte.
    for (int i = 0; i < 3; ++i) {
      row[4 + i] = {p.position_text[i], p.position_text[i].size()};
      row[7 + i] = {p.axis_text[i], p.axis_text[i].size()};
    }
    double length = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
    if (!printing) {
      if (std::isfinite(length) && length <= longest_) return;
      if (std::isfinite(length)) longest_ = length;
    }
    std::size_t n = fixed5(length, length_);
    row[10] = cell(std::string_view(length_, n));
  }
};

}  // namespace

std::size_t fixed5(double value, char (&text)[FIXED5_MOST]) {
  // A value below a million times 1e5 is below 2^37, so that the product's rounding
  // moves it by less than 2^-17: unless it lies that near half-way between two
  // integers, it rounds to the integer the exact value does.
  if (!std::signbit(value) && value < 1e6) {
    double scaled = value * 1e5, whole = std::floor(scaled), fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) > 1e-4) {
      std::uint64_t n = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
      char* end = std::to_chars(text, text + FIXED5_MOST, n / 100000).ptr;
      *end++ = '.';
      for (int k = 4; k >= 0; --k, n /= 10) end[k] = static_cast<char>('0' + n % 10);
      return static_cast<std::size_t>(end + 5 - text);
    }
  }
  // to_chars rounds as exactly as printf, without printf's cost.
  auto [end, error] = std::to_chars(text, text + FIXED5_MOST, value, std::chars_format::fixed, 5);
  if (error == std::errc()) return static_cast<std::size_t>(end - text);
  int n = std::snprintf(text, FIXED5_MOST, "%.5f", value);
  return std::min(static_cast<std::size_t>(n > 0 ? n : 0), FIXED5_MOST - 1);
}

std::string terminal_text(const std::string& bytes) {
  // Printable ASCII is shown as it is; nearly every text of a file is.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return bytes;
  std::string text = utf8(bytes), shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char escape[16];
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the second set of control characters.
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(text[++i]));
      shown += escape;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

void write_table(const fpdf::Recording& recording, std::ostream& out) {
  TableWriter table(out);
  fpdf::Totals totals;
  totals.blocks = recording.blocks.size();
  totals.findings = recording.findings.size();
  for (const fpdf::Block& b : recording.blocks) {
    totals.points += b.points_read;
    for (const fpdf::Point& p : b.points) table.measure(b, p);
  }
  table.header(recording.header, totals);
  for (std::size_t i = 0; i < recording.blocks.size(); ++i) {
    table.block(i, recording.blocks[i], recording.blocks[i].points_read);
    for (const fpdf::Point& p : recording.blocks[i].points) table.row(recording.blocks[i], p);
  }
}

namespace {

// The first reading: the widths, the header, and the blocks that hold other than they
// announce (few, so that they are kept by index).
class Measuring : public fpdf::Visitor {
 public:
  explicit Measuring(TableWriter& table) : table_(table) {}
  void header(const fpdf::Header& h) override { header_ = h; }
  void point(std::size_t, const fpdf::Block& b, const fpdf::Point& p) override { table_.measure(b, p); }
  void block_end(std::size_t index, const fpdf::Block& b) override {
    if (b.points_read != static_cast<std::size_t>(b.count)) odd_.push_back({index, b.points_read});
  }

  fpdf::Header header_;
  std::vector<std::pair<std::size_t, std::size_t>> odd_;  // block, points read

 private:
  TableWriter& table_;
};

// The second: each block's heading at its $$PATH record, then its rows.
class Printing : public fpdf::Visitor {
 public:
  Printing(TableWriter& table, const Measuring& measured) : table_(table), odd_(measured.odd_) {}
  void block(std::size_t index, const fpdf::Block& b) override {
    while (next_odd_ < odd_.size() && odd_[next_odd_].first < index) ++next_odd_;
    bool odd = next_odd_ < odd_.size() && odd_[next_odd_].first == index;
    table_.block(index, b, odd ? odd_[next_odd_].second : static_cast<std::size_t>(b.count));
  }
  void point(std::size_t, const fpdf::Block& b, const fpdf::Point& p) override { table_.row(b, p); }
  // Told by the first reading.
  bool wants_findings() const override { return false; }

 private:
  TableWriter& table_;
  const std::vector<std::pair<std::size_t, std::size_t>>& odd_;
  std::size_t next_odd_ = 0;
};

template <class Read>
fpdf::Totals show(std::ostream& out, Read read) {
  TableWriter table(out);
  Measuring measuring(table);
  fpdf::Totals totals = read(measuring);
  table.header(measuring.header_, totals);
  Printing printing(table, measuring);
  read(printing);
  return totals;
}

}  // namespace

fpdf::Totals show_file(const fpdf::InputFile& file, std::ostream& out) {
  return show(out, [&](fpdf::Visitor& v) { return fpdf::read_stream(file, v); });
}

fpdf::Totals show_bytes(std::string_view bytes, std::ostream& out) {
  return show(out, [&](fpdf::Visitor& v) { return fpdf::read_stream(bytes, v); });
}

}  // namespace zema_fpdf
