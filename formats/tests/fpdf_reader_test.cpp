/*
 * Hands bytes to fpdf::read_recording and holds the Recording it returns, with its header, blocks,
 * points and findings, against exact expectations. The bytes come from well-formed samples, from
 * corpus files with an .expected text beside them, and from lines written out in the tests. The
 * fault table joins the first kind to the findings: a clean reading tells a fault which line to
 * change, the changed lines are joined and read again, and the finding must stand on the line the
 * fault returned. A last check on read_file separates a failed read from an empty file.
 */
#include "formats/fpdf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "plugin/text/cp1251.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"

namespace {

namespace fs = std::filesystem;

// Each finding ends in a newline, so an expected text needs one after its last finding too, and a
// clean reading gives the empty string. One comparison then fixes the number, order, places and
// wording of the findings.
std::string findings_text(const fpdf::Recording& recording) {
  std::string text;
  for (const fpdf::Finding& f : recording.findings)
    text += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message + "\n";
  return text;
}

// The literals here are UTF-8 while the recordings hold Windows-1251 bytes. The result is
// unwrapped unchecked, so a literal may use only characters that code page has.
std::string cp(const char* utf8) { return cp1251::from_utf8(utf8).value(); }

TEST(fpdf_reader, every_well_formed_file_reads_without_findings) {
  // ASSERT ends the test here, so an absent example is told once, by its cause.
  ASSERT_FALSE(samples::example().bytes.empty()) << "zema-host gave no recording of the bundled example";
  for (const samples::Sample& sample : samples::well_formed()) {
    SCOPED_TRACE(sample.name);
    fpdf::Recording recording = fpdf::read_recording(sample.bytes);
    EXPECT_EQ(findings_text(recording), "");
    EXPECT_EQ(recording.header.line, 1);
    // The count is what the $$PATH record announces, the points are the lines really read. The
    // cast avoids comparing a signed with an unsigned number.
    for (const fpdf::Block& block : recording.blocks)
      EXPECT_EQ(block.points.size(), static_cast<std::size_t>(block.count)) << "block on line " << block.line;
  }
}

TEST(fpdf_reader, reads_the_bundled_examples_three_blocks) {
  fpdf::Recording recording = fpdf::read_recording(samples::example().bytes);
  EXPECT_EQ(recording.header.part_number, "KL27.010");
  EXPECT_EQ(recording.header.work_zone, "02");
  EXPECT_EQ(recording.header.system_word, "ZEMA");
  // Day, month and year are packed into one number: 7 * 1000000 + 3 * 10000 + 2005 = 7032005.
  EXPECT_EQ(recording.header.day * 1000000 + recording.header.month * 10000 + recording.header.year, 7032005);
  // The loop and the lines after it index the blocks, so a wrong number must stop the test here.
  ASSERT_EQ(recording.blocks.size(), 3u);
  const struct {
    int line;
    const char* route;
    int count;
  } expected[] = {{2, "03KL27M01", 6}, {9, "03KL27M01", 6}, {16, "04KL27B02", 5}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recording.blocks[i].line, expected[i].line);
    EXPECT_EQ(recording.blocks[i].route, expected[i].route);
    EXPECT_EQ(recording.blocks[i].count, expected[i].count);
  }
  // The repeated pick runs the same fasteners in the opposite order.
  const fpdf::Point& last = recording.blocks[1].points.back();
  const fpdf::Point& first = recording.blocks[0].points.front();
  EXPECT_EQ(last.number, 6);
  EXPECT_EQ(last.label, "03KL27M01_06");
  for (int c = 0; c < 3; ++c) EXPECT_EQ(last.position[c], first.position[c]);
}

TEST(fpdf_reader, reads_every_field_of_a_point_line) {
  fpdf::Recording recording = fpdf::read_recording(
      "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n"
      "$$PATH, 02KL27M05,  1\r\n"
      "SA FX100, 095, 02KL27M05_01, 0,   1250.50000,    -40.25000,    312.00000,      0.00000,     -0.00000,      "
      "1.00000, 1, 0, 0\r\n");
  ASSERT_EQ(findings_text(recording), "");
  ASSERT_EQ(recording.blocks.size(), 1u);
  ASSERT_EQ(recording.blocks[0].points.size(), 1u);
  const fpdf::Point& p = recording.blocks[0].points[0];
  EXPECT_EQ(p.line, 3);
  EXPECT_EQ(p.codes, "SA FX100");
  EXPECT_EQ(p.grip_code, "095");
  EXPECT_EQ(p.label, "02KL27M05_01");
  EXPECT_EQ(p.number, 1);
  // 1250.5, -40.25 and 312 have exact binary forms, so plain equality is right here without a
  // tolerance.
  EXPECT_EQ(p.position[0], 1250.5);
  EXPECT_EQ(p.position[1], -40.25);
  EXPECT_EQ(p.position[2], 312.0);
  EXPECT_EQ(p.axis[2], 1.0);
  // The text of a number is kept beside its value, without the padding blanks but with its sign
  // and trailing zeros. The sign of "-0.00000" can be checked only there, since -0.0 equals 0.0 as
  // a double.
  EXPECT_EQ(p.position_text[1], "-40.25000");
  EXPECT_EQ(p.axis_text[1], "-0.00000");
}

TEST(fpdf_reader, a_route_name_with_dots_underscores_and_cyrillic_is_read_whole) {
  fpdf::Recording recording =
      fpdf::read_recording(samples::read_bytes(fs::path(ZEMA_FPDF_CORPUS) / "clean_edge_cases.fpdf"));
  ASSERT_EQ(findings_text(recording), "");
  ASSERT_EQ(recording.blocks.size(), 3u);
  EXPECT_EQ(recording.header.part_number, cp("ДЕТАЛЬ-7"));
  const fpdf::Block& b = recording.blocks[0];
  EXPECT_EQ(b.route, cp("02Заклёпка_М.1"));
  ASSERT_EQ(b.points.size(), 2u);
  // The route holds an underscore itself, so the point number is what follows the last one:
  // cutting at the first would leave "02Заклёпка" as the route.
  EXPECT_EQ(b.points[1].label, cp("02Заклёпка_М.1_02"));
  EXPECT_EQ(b.points[1].grip_code, "000");
  EXPECT_EQ(b.points[1].position[0], 123456789012.25);
  EXPECT_EQ(recording.blocks[1].count, 10);  // no blank before a two-digit count
  // A block that announces no points is still handed on as a block.
  EXPECT_EQ(recording.blocks[2].count, 0);
}

// A route name with a comma is still read whole, and told once, at its $$PATH record: the
// shop's import splits a record at every comma.
TEST(fpdf_reader, a_route_name_with_a_comma_is_read_whole_and_told) {
  fpdf::Recording recording = fpdf::read_recording(samples::read_bytes(fs::path(ZEMA_FPDF_CORPUS) / "separator.fpdf"));
  ASSERT_EQ(recording.blocks.size(), 2u);
  EXPECT_EQ(recording.blocks[0].route, cp("02Заклёпка_М,1"));
  ASSERT_EQ(recording.blocks[0].points.size(), 2u);
  // The label repeats the route's comma, so a point line cut at each comma would give one field
  // too many and half a label.
  EXPECT_EQ(recording.blocks[0].points[1].label, cp("02Заклёпка_М,1_02"));
  EXPECT_EQ(recording.findings.size(), 3u) << findings_text(recording);  // the corpus test pins their texts
  EXPECT_EQ(recording.findings[0].line, 2);
}

// Every broken file of the corpus gives exactly the findings its .expected file lists.
TEST(fpdf_reader, corpus_files_give_exactly_their_expected_findings) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(ZEMA_FPDF_CORPUS))
    if (entry.path().extension() == ".fpdf") files.push_back(entry.path());
  // A directory is listed in no fixed order; sorting makes the failures come in the same order on
  // each run.
  std::sort(files.begin(), files.end());
  // Without a least number, an empty corpus folder would pass with nothing compared.
  ASSERT_GE(files.size(), 10u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    // replace_extension changes the path it is called on, hence the copy: the original is still
    // needed to read the recording.
    fs::path expected = fs::path(file).replace_extension(".expected");
    ASSERT_TRUE(fs::exists(expected));
    EXPECT_EQ(findings_text(fpdf::read_recording(samples::read_bytes(file))), samples::read_bytes(expected));
  }
}

// Faults made in a copy of every well-formed file, each reported at its line.
struct Fault {
  const char* name;
  const char* message;  // a part of the finding's message
  // Changes the lines (without their CR LF) and gives the line of the finding; 0 when
  // the file has nothing to break this way. `lf_only` gets a line to end with LF alone.
  std::function<int(std::vector<std::string>& lines, const fpdf::Recording& r, int& lf_only)> make;
};

// Finds the first block with at least that many points, or null when there is none; 0 accepts an
// empty block as well. The pointer leads into the recording, which must outlive its use.
const fpdf::Block* block_with(const fpdf::Recording& r, std::size_t points) {
  for (const fpdf::Block& b : r.blocks)
    if (b.points.size() >= points) return &b;
  return nullptr;
}

const Fault FAULTS[] = {
    {"a point line lost", "announces",
     [](auto& lines, const auto& r, int&) {
       const fpdf::Block* b = block_with(r, 1);
       if (!b) return 0;
       // Line numbers count from 1 and the vector from 0, hence the - 1. Losing the last point
       // keeps the numbering of the others whole, so the disagreement is with the announced count,
       // told at the $$PATH line.
       lines.erase(lines.begin() + (b->points.back().line - 1));
       return b->line;
     }},
    {"a point line twice", "announces",
     [](auto& lines, const auto& r, int&) {
       const fpdf::Block* b = block_with(r, 1);
       if (!b) return 0;
       int at = b->points.back().line;
       lines.insert(lines.begin() + at, lines[at - 1]);
       return at + 1;
     }},
    {"two points swapped", "point numbered 02 where 01 comes next",
     [](auto& lines, const auto& r, int&) {
       const fpdf::Block* b = block_with(r, 2);
       if (!b) return 0;
       std::swap(lines[b->points[0].line - 1], lines[b->points[1].line - 1]);
       return b->points[0].line;
     }},
    {"a number of points one too many", "announces",
     [](auto& lines, const auto& r, int&) {
       const fpdf::Block* b = block_with(r, 0);
       if (!b) return 0;
       std::string& line = lines[b->line - 1];
       char count[16];
       std::snprintf(count, sizeof count, "%2d", b->count + 1);
       // Keeps the record up to its last comma and one blank, then writes the count two wide: 6
       // becomes " 7", 9 becomes "10". Searching from the end passes over a comma in the route
       // name.
       line = line.substr(0, line.rfind(',') + 2) + count;
       return b->line;
     }},
    {"a grip code not in the table", "grip code \"099\"",
     [](auto& lines, const auto& r, int&) {
       const fpdf::Block* b = block_with(r, 1);
       if (!b) return 0;
       std::string& line = lines[b->points[0].line - 1];
       // The separators are part of the search so that the same digits inside the codes don't
       // match; the + 2 below steps over the leading comma and blank.
       std::size_t at = line.find(", " + b->points[0].grip_code + ", ");
       line.replace(at + 2, b->points[0].grip_code.size(), "099");
       return b->points[0].line;
     }},
    {"a label of another route", "does not carry the block's route name",
     [](auto& lines, const auto& r, int&) {
       const fpdf::Block* b = block_with(r, 1);
       if (!b) return 0;
       const fpdf::Point& p = b->points.back();
       std::string& line = lines[p.line - 1];
       // Only the route's part of the label changes: "03KL27M01_06" becomes "03KL27M01X_06", its
       // number still the right one.
       line.replace(line.find(p.label), b->route.size(), b->route + "X");
       return p.line;
     }},
    {"a position that is no number", "position x",
     [](auto& lines, const auto& r, int&) {
       const fpdf::Block* b = block_with(r, 1);
       if (!b) return 0;
       const fpdf::Point& p = b->points[0];
       std::string& line = lines[p.line - 1];
       // Puts a letter O in place of the second character, so "219.26145" becomes "2O9.26145".
       line.replace(line.find(p.position_text[0]) + 1, 1, "O");
       return p.line;
     }},
    {"a line ended by LF alone", "LF without CR",
     [](auto&, const auto&, int& lf_only) {
       lf_only = 2;
       return 2;
     }},
    {"the header lost", "the first line is not the $$HEAD record",
     [](auto& lines, const auto&, int&) {
       lines.erase(lines.begin());
       return 1;
     }},
    {"a second header", "a second $$HEAD record",
     [](auto& lines, const auto&, int&) {
       lines.insert(lines.end() - 1, lines[0]);
       return static_cast<int>(lines.size()) - 1;
     }},
    {"the file cut short", "cut short",
     [](auto& lines, const auto&, int&) {
       lines.pop_back();  // the empty text after the last CR LF
       if (lines.back().size() < 20) return 0;
       // This line is now the last element, and the join puts no ending after the last, so the
       // file stops in the middle of the record.
       lines.back().resize(lines.back().size() - 20);
       return static_cast<int>(lines.size());
     }},
};

TEST(fpdf_reader, a_corrupted_copy_of_every_well_formed_file_reports_the_fault_at_its_line) {
  int made = 0;
  for (const samples::Sample& sample : samples::well_formed()) {
    fpdf::Recording clean = fpdf::read_recording(sample.bytes);
    std::vector<std::string> lines;
    // Splits at CR LF and keeps what follows the last one, even when empty. Joining the pieces
    // with CR LF gives the same bytes back, and the faults that work at the file's end count on
    // that last piece.
    for (std::size_t pos = 0;;) {
      std::size_t end = sample.bytes.find("\r\n", pos);
      if (end == std::string::npos) {
        lines.push_back(sample.bytes.substr(pos));
        break;
      }
      lines.push_back(sample.bytes.substr(pos, end - pos));
      pos = end + 2;
    }
    for (const Fault& fault : FAULTS) {
      SCOPED_TRACE(sample.name + ": " + fault.name);
      // A fresh copy for each fault: the line numbers in `clean` hold only for the unchanged
      // lines.
      std::vector<std::string> broken = lines;
      int lf_only = 0;
      int line = fault.make(broken, clean, lf_only);
      if (line == 0) continue;
      ++made;
      std::string bytes;
      for (std::size_t i = 0; i < broken.size(); ++i) {
        bytes += broken[i];
        if (i + 1 < broken.size()) bytes += static_cast<int>(i + 1) == lf_only ? "\n" : "\r\n";
      }
      fpdf::Recording recording = fpdf::read_recording(bytes);
      // One fault may bring further findings with it, so the expected one has to be among them,
      // not alone.
      bool found = std::any_of(recording.findings.begin(), recording.findings.end(), [&](const fpdf::Finding& f) {
        return f.line == line && f.message.find(fault.message) != std::string::npos;
      });
      EXPECT_TRUE(found) << "expected on line " << line << ": " << fault.message << "\nfound:\n"
                         << findings_text(recording);
    }
  }
  // Faults that don't suit a file are skipped, so this keeps the test from passing with hardly
  // anything broken: 11 faults ask for at least 22 broken copies.
  EXPECT_GE(made, 2 * static_cast<int>(std::size(FAULTS)));
}

TEST(fpdf_reader, a_file_that_cant_be_read_is_told_apart_from_an_empty_one) {
  fs::path dir = samples::scratch("unreadable");
  std::string bytes, error;
  EXPECT_FALSE(fpdf::read_file((dir / "missing.fpdf").string(), bytes, error));
  EXPECT_FALSE(error.empty());
  // A directory exists but can't be read as a file, and must fail as the missing one does.
  EXPECT_FALSE(fpdf::read_file(dir.string(), bytes, error));
  samples::write_bytes(dir / "empty.fpdf", "");
  EXPECT_TRUE(fpdf::read_file((dir / "empty.fpdf").string(), bytes, error));
  EXPECT_EQ(bytes, "");
}

}  // namespace

namespace {

// These three lines form a complete file with nothing to report, so a case that changes one of
// them answers for its findings. They carry no line endings; crlf_lines adds them.
const char* const EDGE_HEAD = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005";
const char* const EDGE_PATH = "$$PATH, 03KL27M01,  1";
const char* const EDGE_POINT =
    "SA 3404579D35, 095, 03KL27M01_01, 0,    219.26145,    -13.49287,     59.86970,      0.10569,      0.32528,"
    "      0.93969, 1, 0, 0";

// The last line gets its CR LF too, so no case is taken for a file cut short.
std::string crlf_lines(std::initializer_list<std::string> lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace

// Lines at the edges of their forms, each with exactly its finding (or none).
TEST(fpdf_reader, a_line_at_the_edge_of_its_form_gets_exactly_its_finding) {
  const std::string p = EDGE_POINT;
  // The caller's date brings its own padding blank. The text before it is 28 characters long, so
  // the blank is column 29 and the date starts at column 30, where the findings place it.
  auto head_dated = [](const char* date) { return std::string("$$HEAD, KL27.010, 02, ZEMA, ") + date; };
  // Replaces the nine characters from column 41 on, leaving the four blanks before them. Six more
  // blanks in "      inf" put the finding at column 47, four in "    1e999" at 45.
  auto with_x = [&](const char* x) { return std::string(p).replace(p.find("219.26145"), 9, x); };
  // 401 digits before the point, far past the largest double of about 1.8e308; the finding must
  // still quote the whole text.
  const std::string huge = "1" + std::string(400, '0') + ".00000";
  struct Case {
    const char* what;
    std::string bytes;
    std::string findings;
  };
  // The dates walk through the leap year rule: 2004 divides by 4, 1900 by 100 and so has no 29
  // February, 2000 by 400 and has one. The counts mark the limit at nine digits: 123456789 is read
  // and then disagrees with the one point line, while 1234567890 is refused as a number although
  // it would fit a 32-bit int. The carriage return case gives two findings, in the order of their
  // lines.
  const Case cases[] = {
      {"a leap day", crlf_lines({head_dated(" 29-2-2004"), EDGE_PATH, p}), ""},
      {"a leap day of a year divisible by 400", crlf_lines({head_dated(" 29-2-2000"), EDGE_PATH, p}), ""},
      {"29 February of a year divisible by 100", crlf_lines({head_dated(" 29-2-1900"), EDGE_PATH, p}),
       "1:30: date \"29-2-1900\" is no day of the calendar\n"},
      {"29 February of a common year", crlf_lines({head_dated(" 29-2-2005"), EDGE_PATH, p}),
       "1:30: date \"29-2-2005\" is no day of the calendar\n"},
      {"day 0", crlf_lines({head_dated(" 0-3-2005"), EDGE_PATH, p}),
       "1:30: date \"0-3-2005\" is no day of the calendar\n"},
      {"the last day of a year", crlf_lines({head_dated(" 31-12-2005"), EDGE_PATH, p}), ""},
      {"a header of 4 fields", crlf_lines({"$$HEAD, KL27.010, 02, ZEMA", EDGE_PATH, p}),
       "1:1: the $$HEAD record has 4 fields where it takes 5: tag, part number, work zone, system word, date\n"},
      {"a count of -1", crlf_lines({EDGE_HEAD, "$$PATH, 03KL27M01, -1", p}), "2:20: number of points -1 is below 0\n"},
      {"a count of 0", crlf_lines({EDGE_HEAD, "$$PATH, 03KL27M01,  0"}), ""},
      {"a 9-digit count", crlf_lines({EDGE_HEAD, "$$PATH, 03KL27M01, 123456789", p}),
       "2:20: the block announces 123456789 points and holds 1 point line\n"},
      {"a 10-digit count", crlf_lines({EDGE_HEAD, "$$PATH, 03KL27M01, 1234567890", p}),
       "2:20: number of points \"1234567890\" is not a whole number\n"},
      {"a count past an int", crlf_lines({EDGE_HEAD, "$$PATH, 03KL27M01, 9999999999", p}),
       "2:20: number of points \"9999999999\" is not a whole number\n"},
      {"a point line of 12 fields", crlf_lines({EDGE_HEAD, EDGE_PATH, p.substr(0, p.rfind(','))}),
       "3:1: the point line has 12 fields where it takes 13: codes, grip code, label, 0, position x y z, axis x y "
       "z, 1, 0, 0\n"},
      {"an infinite position", crlf_lines({EDGE_HEAD, EDGE_PATH, with_x("      inf")}),
       "3:47: position x: \"inf\" is not a number\n"},
      {"a position past a double", crlf_lines({EDGE_HEAD, EDGE_PATH, with_x("    1e999")}),
       "3:45: position x: \"1e999\" is not a number\n"},
      {"a position of 400 digits, past a double", crlf_lines({EDGE_HEAD, EDGE_PATH, with_x(huge.c_str())}),
       "3:41: position x: \"" + huge + "\" is not a number\n"},
      {"a field with a CR, quoted escaped", crlf_lines({EDGE_HEAD, "$$PATH, 03KL27\rM01,  1", p}),
       "2:15: a carriage return inside the line\n"
       "3:21: label \"03KL27M01_01\" does not carry the block's route name \"03KL27\\rM01\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(findings_text(fpdf::read_recording(c.bytes)), c.findings);
  }
}
