#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "commands.h"

// show: the header and every block as an aligned table, texts converted to UTF-8 with
// their control characters written as escapes, so that a name holding an escape
// sequence can't drive the terminal.
namespace zema_fpdf {
namespace {

// Characters on the terminal: every code point of the converted texts is one column
// wide (Latin, Cyrillic and the code page's punctuation).
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// "%.5f" and "%02d" as printf writes them, without printf's cost (to_chars rounds as
// exactly).
std::string fixed5(double value) {
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 5);
  if (error != std::errc()) {
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
  }
  return std::string(text, end);
}

std::string two_digits(int n) {
  if (n >= 0 && n < 10) return std::string{'0', static_cast<char>('0' + n)};
  return std::to_string(n);
}

constexpr int COLUMNS = 11;
constexpr const char* HEADINGS[COLUMNS] = {"Route",      "Point",  "Codes",  "Grip",   "Position X", "Position Y",
                                           "Position Z", "Axis X", "Axis Y", "Axis Z", "Axis length"};
constexpr bool RIGHT[COLUMNS] = {false, true, false, false, true, true, true, true, true, true, true};

using Row = std::vector<std::string>;

// A point's row, into `row` (its strings kept from row to row).
void row_of(const fpdf::Block& block, const fpdf::Point& p, Row& row) {
  double length = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
  row[0] = terminal_text(block.route);
  row[1] = two_digits(p.number);
  row[2] = terminal_text(p.codes);
  row[3] = terminal_text(p.grip_code);
  for (int i = 0; i < 3; ++i) row[4 + i] = p.position_text[i], row[7 + i] = p.axis_text[i];
  row[10] = fixed5(length);
}

void write_row(const Row& row, const std::size_t (&width)[COLUMNS], std::ostream& out) {
  thread_local std::string line;
  line.assign("  ");
  for (int i = 0; i < COLUMNS; ++i) {
    if (i > 0) line += "  ";
    std::size_t fill = width[i] > columns(row[i]) ? width[i] - columns(row[i]) : 0;
    if (RIGHT[i]) line.append(fill, ' ');
    line += row[i];
    if (!RIGHT[i]) line.append(fill, ' ');
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// The table of a recording, written block after block: the widths are measured over
// every point first (one set for the whole file, so that every block lines up), then the
// header, each block's heading and its rows.
class TableWriter {
 public:
  explicit TableWriter(std::ostream& out) : out_(out) {
    for (int i = 0; i < COLUMNS; ++i) width_[i] = columns(HEADINGS[i]);
  }

  void measure(const fpdf::Block& b, const fpdf::Point& p) {
    row_of(b, p, row_);
    for (int i = 0; i < COLUMNS; ++i) width_[i] = std::max(width_[i], columns(row_[i]));
  }

  void header(const fpdf::Header& h, const fpdf::Totals& totals) {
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
    out_ << "\nBlock " << (index + 1) << " (line " << b.line << "): route " << terminal_text(b.route) << ", " << b.count
         << (b.count == 1 ? " point" : " points");
    if (points_read != static_cast<std::size_t>(b.count)) out_ << ", " << points_read << " read";
    out_ << "\n";
    Row headings(HEADINGS, HEADINGS + COLUMNS), rules;
    for (int i = 0; i < COLUMNS; ++i) {
      std::string rule;
      for (std::size_t k = 0; k < width_[i]; ++k) rule += "─";
      rules.push_back(rule);
    }
    write_row(headings, width_, out_);
    write_row(rules, width_, out_);
  }

  void row(const fpdf::Block& b, const fpdf::Point& p) {
    row_of(b, p, row_);
    write_row(row_, width_, out_);
  }

 private:
  std::ostream& out_;
  std::size_t width_[COLUMNS];
  Row row_ = Row(COLUMNS);
};

}  // namespace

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
