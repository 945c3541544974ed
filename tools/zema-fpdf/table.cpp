#include <cmath>
#include <cstdio>

#include "commands.h"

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

std::string padded(const std::string& text, std::size_t width, bool right) {
  std::string fill(width > columns(text) ? width - columns(text) : 0, ' ');
  return right ? fill + text : text + fill;
}

std::string fixed5(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", value);
  return text;
}

std::string two_digits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

constexpr int COLUMNS = 11;
constexpr const char* HEADINGS[COLUMNS] = {"Route",      "Point",  "Codes",  "Grip",   "Position X", "Position Y",
                                           "Position Z", "Axis X", "Axis Y", "Axis Z", "Axis length"};
constexpr bool RIGHT[COLUMNS] = {false, true, false, false, true, true, true, true, true, true, true};

using Row = std::vector<std::string>;

Row row_of(const fpdf::Block& block, const fpdf::Point& p) {
  double length = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
  return {utf8(block.route),  two_digits(p.number), utf8(p.codes),      utf8(p.grip_code),
          p.position_text[0], p.position_text[1],   p.position_text[2], p.axis_text[0],
          p.axis_text[1],     p.axis_text[2],       fixed5(length)};
}

void write_row(const Row& row, const std::size_t (&width)[COLUMNS], std::ostream& out) {
  std::string line = "  ";
  for (int i = 0; i < COLUMNS; ++i) {
    if (i > 0) line += "  ";
    line += padded(row[i], width[i], RIGHT[i]);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out << line << "\n";
}

}  // namespace

void write_table(const fpdf::Recording& recording, std::ostream& out) {
  const fpdf::Header& h = recording.header;
  std::size_t points = 0;
  for (const fpdf::Block& b : recording.blocks) points += b.points.size();
  if (h.line == 0) {
    out << "Header        none: the file has no $$HEAD record\n";
  } else {
    out << "Part number   " << utf8(h.part_number) << "\n";
    out << "Work zone     " << utf8(h.work_zone) << "\n";
    out << "System word   " << utf8(h.system_word) << "\n";
    out << "Date (UTC)    ";
    if (h.day != 0) out << h.day << "-" << h.month << "-" << h.year;
    out << "\n";
  }
  out << "Blocks        " << recording.blocks.size() << ", " << points << (points == 1 ? " point" : " points") << "\n";
  if (!recording.findings.empty()) out << "Findings      " << recording.findings.size() << ": see zema-fpdf check\n";

  // One set of column widths for the whole file, so that every block lines up.
  std::vector<std::vector<Row>> rows;
  std::size_t width[COLUMNS];
  for (int i = 0; i < COLUMNS; ++i) width[i] = columns(HEADINGS[i]);
  for (const fpdf::Block& b : recording.blocks) {
    rows.emplace_back();
    for (const fpdf::Point& p : b.points) {
      rows.back().push_back(row_of(b, p));
      for (int i = 0; i < COLUMNS; ++i) width[i] = std::max(width[i], columns(rows.back().back()[i]));
    }
  }
  Row headings(HEADINGS, HEADINGS + COLUMNS);
  Row rules;
  for (int i = 0; i < COLUMNS; ++i) {
    std::string rule;
    for (std::size_t k = 0; k < width[i]; ++k) rule += "─";
    rules.push_back(rule);
  }

  for (std::size_t i = 0; i < recording.blocks.size(); ++i) {
    const fpdf::Block& b = recording.blocks[i];
    out << "\nBlock " << (i + 1) << " (line " << b.line << "): route " << utf8(b.route) << ", " << b.count
        << (b.count == 1 ? " point" : " points");
    if (b.points.size() != static_cast<std::size_t>(b.count)) out << ", " << b.points.size() << " read";
    out << "\n";
    write_row(headings, width, out);
    write_row(rules, width, out);
    for (const Row& row : rows[i]) write_row(row, width, out);
  }
}

}  // namespace zema_fpdf
