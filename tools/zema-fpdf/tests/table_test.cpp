#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"

namespace {

std::size_t code_points(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Control characters of the file's bytes reach the terminal as escapes, \xNN, DEL too;
// what follows them stays. No byte of Windows-1251 is one of U+0080 to U+009F, the
// second set, so none reaches the terminal as one.
TEST(table, terminal_text_escapes_every_control_character_and_nothing_else) {
  struct Case {
    std::string bytes, shown;
  };
  const Case cases[] = {
      {"a\x01z", "a\\x01z"},    {"a\x1Fz", "a\\x1Fz"}, {"a\x7Fz", "a\\x7Fz"},
      {"a z~", "a z~"},         {"\xDF", "\xD0\xAF"},  // Я
      {"\x98", "\xEF\xBF\xBD"},                        // the byte without a character
  };
  for (const Case& c : cases) EXPECT_EQ(zema_fpdf::terminal_text(c.bytes), c.shown) << c.bytes;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string shown = zema_fpdf::terminal_text(std::string(1, static_cast<char>(b)));
    EXPECT_FALSE(shown[0] == '\xC2' && static_cast<unsigned char>(shown[1]) <= 0x9F) << b;
    EXPECT_EQ(shown.find('\\'), std::string::npos) << b;
  }
}

// Every table line of every block has the same width on the terminal, and each column
// starts where its heading starts, Cyrillic texts and very long numbers included.
TEST(table, every_row_lines_up_under_its_headings) {
  for (const samples::Sample& sample : samples::well_formed()) {
    SCOPED_TRACE(sample.name);
    std::ostringstream out;
    zema_fpdf::write_table(fpdf::read_recording(sample.bytes), out);
    std::vector<std::string> lines = lines_of(out.str());
    std::size_t rows = 0, width = 0;
    for (const std::string& line : lines) {
      if (line.rfind("  ", 0) != 0) continue;  // table lines are indented
      if (width == 0) width = code_points(line);
      EXPECT_EQ(code_points(line), width) << line;
      ++rows;
    }
    std::size_t points = 0, blocks = 0;
    for (const fpdf::Block& b : fpdf::read_recording(sample.bytes).blocks) points += b.points.size(), ++blocks;
    EXPECT_EQ(rows, points + 2 * blocks);  // headings and rule over every block
  }
}

TEST(table, shows_the_header_and_each_block_with_its_values) {
  std::ostringstream out;
  zema_fpdf::write_table(fpdf::read_recording(samples::example().bytes), out);
  std::string text = out.str();
  EXPECT_NE(text.find("Part number   KL27.010\n"), std::string::npos);
  EXPECT_NE(text.find("Date (UTC)    7-3-2005\n"), std::string::npos);
  EXPECT_NE(text.find("Blocks        3, 17 points\n"), std::string::npos);
  EXPECT_NE(text.find("\nBlock 3 (line 16): route 04KL27B02, 5 points\n"), std::string::npos);
  EXPECT_NE(text.find("  04KL27B02     05  DB 3004787D50  037    399.81581    -7.93519    37.63840  0.10569  0.32528  "
                      "0.93969      1.00000\n"),
            std::string::npos)
      << text;
}

TEST(table, tells_a_block_that_holds_fewer_points_than_it_announces) {
  fpdf::Recording recording = fpdf::read_recording(
      "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n"
      "$$PATH, 02KL27M05,  2\r\n"
      "SA FX100, 095, 02KL27M05_01, 0,      3.00000,      0.00000,      4.00000,      0.00000,      3.00000,      "
      "4.00000, 1, 0, 0\r\n");
  std::ostringstream out;
  zema_fpdf::write_table(recording, out);
  EXPECT_NE(out.str().find("Block 1 (line 2): route 02KL27M05, 2 points, 1 read\n"), std::string::npos);
  EXPECT_NE(out.str().find("Findings      1: see zema-fpdf check\n"), std::string::npos);
  EXPECT_NE(out.str().find("  5.00000\n"), std::string::npos);  // the axis (0, 3, 4) is 5 long
}

}  // namespace

namespace {

// The axis-length column is as wide as its longest text whatever the order of the
// lengths: growing, shrinking, and one past the doubles (written "inf") among them.
TEST(table, the_axis_length_column_fits_its_widest_text_in_any_order) {
  const std::string huge = "1" + std::string(200, '0') + ".00000", past = "1" + std::string(308, '0') + ".00000";
  const std::string axes[][3] = {{"1.00000", "0.00000", "0.00000"},
                                 {"9.999996", "0.00000", "0.00000"},
                                 {huge, huge, "0.00000"},
                                 {past, past, "0.00000"},
                                 {"123456.12345", "0.00000", "0.00000"}};
  const int orders[][5] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3, 0, 2, 4, 1}};
  for (const auto& order : orders) {
    std::string bytes = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n$$PATH, 03R,  5\r\n";
    for (int k = 0; k < 5; ++k) {
      bytes += "SA 34 D35, 095, 03R_0" + std::to_string(k + 1) + ", 0,      1.00000,      2.00000,      3.00000";
      for (const std::string& a : axes[order[k]])
        bytes += ", " + std::string(a.size() < 12 ? 12 - a.size() : 0, ' ') + a;
      bytes += ", 1, 0, 0\r\n";
    }
    std::ostringstream out;
    zema_fpdf::show_bytes(bytes, out);
    std::size_t rows = 0, width = 0;
    for (const std::string& line : lines_of(out.str())) {
      if (line.rfind("  ", 0) != 0) continue;
      if (width == 0) width = code_points(line);
      EXPECT_EQ(code_points(line), width) << line;
      ++rows;
    }
    EXPECT_EQ(rows, 7u);
    EXPECT_NE(out.str().find(" inf\n"), std::string::npos);
  }
}

}  // namespace

namespace {

// show's "%.5f" writes what printf does: near half-way between two last digits, at the
// ends of its short way, past them, and at random over many sizes.
TEST(table, fixed5_writes_what_printf_does) {
  std::vector<double> values = {0.0,          -0.0,      0.000005,     0.0000049999, 0.0000050001, 0.000015,
                                0.000025,     1.000005,  2.500005,     0.123455,     0.123445,     999999.999995,
                                999999.99999, 1e6,       1e6 - 1e-10,  1e6 + 1e-4,   1e300,        5e-324,
                                1.5e-5,       2.5e-5,    0.5,          1.0 / 3.0,    2.0 / 3.0,    std::sqrt(2.0),
                                HUGE_VAL,     -HUGE_VAL, std::nan(""), -1.000005,    123456.789015};
  std::mt19937_64 random(5);
  for (int i = 0; i < 200000; ++i) {
    double scale = std::pow(10.0, static_cast<int>(random() % 12) - 4);
    values.push_back(scale * std::ldexp(static_cast<double>(random() >> 11), -53));
    // Just beside half-way between two last digits.
    double tie = (static_cast<double>(random() % 100000000) + 0.5) / 1e5;
    values.push_back(std::nextafter(tie, 0.0));
    values.push_back(tie);
    values.push_back(std::nextafter(tie, 1e9));
  }
  for (double value : values) {
    char ours[zema_fpdf::FIXED5_MOST], theirs[zema_fpdf::FIXED5_MOST];
    std::size_t n = zema_fpdf::fixed5(value, ours);
    std::snprintf(theirs, sizeof theirs, "%.5f", value);
    ASSERT_EQ(std::string(ours, n), std::string(theirs)) << value;
  }
}

}  // namespace
