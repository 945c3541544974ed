#include <gtest/gtest.h>

#include <sstream>

#include "plugin/fpdf/fpdf_records.h"
#include "plugin/text/cp1251.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A reader of RFC 4180 text, strict about what the standard says: CR LF between
// records, quotes only around a whole field, a quote inside doubled.
Rows parse_csv(const std::string& text, std::string& problem) {
  Rows rows(1, std::vector<std::string>(1));
  std::size_t i = 0;
  bool fresh = true;  // at the start of a field
  while (i < text.size()) {
    char c = text[i];
    if (fresh && c == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) {
          problem = "a quoted field is not closed";
          return rows;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            rows.back().back() += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          rows.back().back() += text[i];
        }
      }
      fresh = false;
      if (i < text.size() && text[i] != ',' && text[i] != '\r') {
        problem = "text after a closing quote";
        return rows;
      }
      continue;
    }
    if (c == ',') {
      rows.back().emplace_back();
      fresh = true;
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') {
        problem = "CR without LF";
        return rows;
      }
      ++i;
      if (i + 1 < text.size()) rows.emplace_back(1);
      fresh = true;
    } else if (c == '\n' || c == '"') {
      problem = c == '\n' ? "LF without CR" : "a quote inside an unquoted field";
      return rows;
    } else {
      rows.back().back() += c;
      fresh = false;
    }
    ++i;
  }
  return rows;
}

const std::vector<std::string> HEADER = {"route", "point",  "codes",  "grip_code", "x",    "y",
                                         "z",     "axis_x", "axis_y", "axis_z",    "block"};

// The CSV of every well-formed file holds its numbers so exactly that its rows give
// back the file's point lines byte for byte, through the plug-in's own format.
TEST(csv, rows_give_back_every_point_line_of_every_well_formed_file) {
  for (const samples::Sample& sample : samples::well_formed()) {
    SCOPED_TRACE(sample.name);
    fpdf::Recording recording = fpdf::read_recording(sample.bytes);
    std::ostringstream csv;
    zema_fpdf::write_csv(recording, csv);
    std::string problem;
    Rows rows = parse_csv(csv.str(), problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(rows[0], HEADER);

    std::vector<std::string> lines;  // the file's point lines, in order
    std::istringstream in(sample.bytes);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("$$", 0) != 0) lines.push_back(line.substr(0, line.size() - 1) + "\n");
    ASSERT_EQ(rows.size(), lines.size() + 1);

    for (std::size_t r = 1; r < rows.size(); ++r) {
      const std::vector<std::string>& row = rows[r];
      ASSERT_EQ(row.size(), HEADER.size());
      std::string route = cp1251::from_utf8(row[0]).value();
      std::string codes = cp1251::from_utf8(row[2]).value();
      std::size_t blank = codes.find(' ');
      double v[6];
      for (int i = 0; i < 6; ++i) {
        std::size_t used = 0;
        v[i] = std::stod(row[4 + i], &used);
        EXPECT_EQ(used, row[4 + i].size());
      }
      char line[1024];
      std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, codes.substr(0, blank).c_str(), "",
                    codes.substr(blank + 1).c_str(), row[3].c_str(), route.c_str(), "", std::stoi(row[1]), v[0], v[1],
                    v[2], v[3], v[4], v[5]);
      EXPECT_EQ(line, lines[r - 1]) << "row " << r;
    }
  }
}

TEST(csv, quotes_commas_and_quotes_and_writes_utf8) {
  std::string route = cp1251::from_utf8("03Рейка,\"А\"").value();
  fpdf::Recording recording = fpdf::read_recording(
      "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n"
      "$$PATH, " +
      route +
      ",  1\r\n"
      "SA FX100, 095, " +
      route +
      "_01, 0,   1250.50000,    -40.25000,    312.00000,      0.00000,      0.00000,      "
      "1.00000, 1, 0, 0\r\n");
  ASSERT_EQ(recording.findings.size(), 1u) << "the comma in the route name is told";
  std::ostringstream csv;
  zema_fpdf::write_csv(recording, csv);
  EXPECT_EQ(csv.str(),
            "route,point,codes,grip_code,x,y,z,axis_x,axis_y,axis_z,block\r\n"
            "\"03Рейка,\"\"А\"\"\",1,SA FX100,095,1250.50000,-40.25000,312.00000,0.00000,0.00000,1.00000,1\r\n");
}

// A line break inside a field is quoted, as a comma is: a CR the file held inside its
// line, and an LF that only a recording made otherwise can hold.
TEST(csv, a_field_with_a_carriage_return_or_a_line_feed_is_quoted) {
  fpdf::Recording recording = fpdf::read_recording(
      "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n"
      "$$PATH, 03A\rB,  1\r\n"
      "SA FX100, 095, 03A\rB_01, 0,   1250.50000,    -40.25000,    312.00000,      0.00000,      0.00000,      "
      "1.00000, 1, 0, 0\r\n");
  ASSERT_EQ(recording.blocks.size(), 1u);
  ASSERT_EQ(recording.blocks[0].route, "03A\rB");
  const std::string rest = ",1,SA FX100,095,1250.50000,-40.25000,312.00000,0.00000,0.00000,1.00000,1\r\n";
  for (const char* route : {"03A\rB", "03A\nB", "03A\r\nB"}) {
    recording.blocks[0].route = route;
    std::ostringstream csv;
    zema_fpdf::write_csv(recording, csv);
    EXPECT_EQ(csv.str(),
              "route,point,codes,grip_code,x,y,z,axis_x,axis_y,axis_z,block\r\n\"" + std::string(route) + "\"" + rest);
  }
}

TEST(csv, repeated_blocks_of_one_route_keep_their_block_numbers) {
  fpdf::Recording recording = fpdf::read_recording(samples::example().bytes);
  std::ostringstream csv;
  zema_fpdf::write_csv(recording, csv);
  std::string problem;
  Rows rows = parse_csv(csv.str(), problem);
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[6][0], rows[7][0]);  // the same route …
  EXPECT_EQ(rows[6][1], "6");
  EXPECT_EQ(rows[7][1], "1");  // … numbered from 1 again …
  EXPECT_EQ(rows[6][10], "1");
  EXPECT_EQ(rows[7][10], "2");  // … in a block of its own
}

}  // namespace
