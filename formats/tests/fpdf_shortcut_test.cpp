// The reader's shortcut for a point line just as the plug-in writes it against the
// checks of every field, and a file read in pieces against its bytes in memory: each
// pair must hand on exactly the same (every value to the bit, every finding).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "formats/fpdf_reader.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"

namespace {

namespace fs = std::filesystem;

// Everything a reading hands on, as text; the reals by their bits.
class Trace : public fpdf::Visitor {
 public:
  std::string text;

  void header(const fpdf::Header& h) override {
    text += "header " + std::to_string(h.line) + " " + h.part_number + "|" + h.work_zone + "|" + h.system_word + "|" +
            std::to_string(h.day) + "-" + std::to_string(h.month) + "-" + std::to_string(h.year) + "\n";
  }
  void block(std::size_t index, const fpdf::Block& b) override { text += "block " + of(index, b) + "\n"; }
  void block_end(std::size_t index, const fpdf::Block& b) override { text += "end " + of(index, b) + "\n"; }
  void point(std::size_t index, const fpdf::Block& b, const fpdf::Point& p) override {
    text += "point " + of(index, b) + " " + std::to_string(p.line) + "@" + std::to_string(p.offset) + " [" + p.codes +
            "|" + p.grip_code + "|" + p.label + "|" + std::to_string(p.number) + "]";
    for (int i = 0; i < 3; ++i) text += " " + bits(p.position[i]) + "=" + p.position_text[i];
    for (int i = 0; i < 3; ++i) text += " " + bits(p.axis[i]) + "=" + p.axis_text[i];
    text += "\n";
  }
  void finding(const fpdf::Finding& f) override {
    text += "finding " + std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.message + "\n";
  }

 private:
  static std::string of(std::size_t index, const fpdf::Block& b) {
    return std::to_string(index) + " " + std::to_string(b.line) + " " + b.route + " " + std::to_string(b.count) + " " +
           std::to_string(b.points_read);
  }
  static std::string bits(double value) {
    std::uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    return std::to_string(word);
  }
};

// The same bytes read with the shortcut and without it.
void expect_same_reading(const std::string& bytes) {
  Trace fast, exact;
  fpdf::read_stream(bytes, fast);
  fpdf::read_stream_every_check(bytes, exact);
  EXPECT_EQ(fast.text, exact.text) << "of the bytes:\n" << bytes;
}

const std::string HEAD = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n";
const std::string PATH = "$$PATH, 03KL27M01,  2\r\n";
const std::string POINT =
    "SA 3404579D35, 095, 03KL27M01_01, 0,    219.26145,    -13.49287,     59.86970,      0.10569,      0.32528,"
    "      0.93969, 1, 0, 0";
const std::string SECOND =
    "SA 3404579D35, 095, 03KL27M01_02, 0,    220.00000,    -13.00000,     59.00000,      0.00000,      0.00000,"
    "      1.00000, 1, 0, 0\r\n";

// The point line with its position x written as `x` (blanks and all, after ", ").
std::string with_x(const std::string& x) {
  std::string line = POINT;
  std::size_t at = line.find(", 0, ") + 5;
  return line.replace(at, line.find(',', at) - at, x);
}

TEST(fpdf_shortcut, agrees_with_every_check_on_tricky_numbers) {
  // Each the text after ", " of position x.
  const char* const numbers[] = {
      "     0.00000",      "    -0.00000",     "    00.00000",     "   -00.10000",      "           1.00000",
      "      1.00000",     "     1.00000",     "1.00000",          "    1.000000",      "     1.0000",
      "          1.",      "      .50000",     "           -",     "- 1.00000",         "   +1.00000",
      "     1e5",          "    1.00000 ",     "\t   1.00000",     "-12345.12345",      " -12345.12345",
      "-123456.12345",     " -123456.12345",   "9999999999.99999", "99999999999.99999", "999999999999.99999",
      "-9999999999.99999", "0000000001.00000", "    1.0000a",      "    1.00000\r",     "     1,00000",
      "   12.3456.7",      "     inf",         "     nan",         "0x1.00000",         "   1.5e-3",
      "    -1.00000",      "     -.00001",     "   123.45678",     "             ",     "",
  };
  for (const char* x : numbers) {
    SCOPED_TRACE(std::string("position x \"") + x + "\"");
    expect_same_reading(HEAD + PATH + with_x(x) + "\r\n" + SECOND);
  }
}

TEST(fpdf_shortcut, agrees_with_every_check_on_tricky_lines) {
  auto replaced = [](std::string line, const std::string& from, const std::string& to) {
    return line.replace(line.find(from), from.size(), to);
  };
  const std::string lines[] = {
      POINT,
      replaced(POINT, "_01", "_1"),
      replaced(POINT, "_01", "_001"),
      replaced(POINT, "_01", "_02"),
      replaced(POINT, "_01", "_"),
      replaced(POINT, "03KL27M01_", "03KL27M02_"),
      replaced(POINT, "03KL27M01_", "03KL27M0_"),
      replaced(POINT, "SA 3404579D35", "SA3404579D35"),
      replaced(POINT, "SA 3404579D35", "SA 34045,79D35"),
      replaced(POINT, "SA 3404579D35", " "),
      replaced(POINT, "095", "999"),
      replaced(POINT, "095", "000"),
      replaced(POINT, "095", ""),
      replaced(POINT, "095", " 095"),
      replaced(POINT, ", 095,", ",095,"),
      replaced(POINT, ", 0, ", ", 1, "),
      replaced(POINT, ", 0, ", ",0, "),
      replaced(POINT, ", 1, 0, 0", ", 1, 0, 1"),
      replaced(POINT, ", 1, 0, 0", ", 1, 0"),
      replaced(POINT, ", 1, 0, 0", ", 1, 0, 0, 0"),
      replaced(POINT, ", 1, 0, 0", ", 1, 0, 0 "),
      replaced(POINT, ",    -13.49287", ",-13.49287"),
      POINT + "\r",
      POINT.substr(0, POINT.size() - 1),
      std::string(),
  };
  const std::string paths[] = {PATH, "$$PATH, 03KL27M01, 2\r\n", "$$PATH, 03KL27M01,  1\r\n",
                               "$$PATH, 03KL27M01,  3\r\n"};
  for (const std::string& path : paths)
    for (const std::string& line : lines) {
      SCOPED_TRACE(path + line);
      expect_same_reading(HEAD + path + line + "\r\n" + SECOND);
      expect_same_reading(HEAD + path + SECOND + line + "\r\n");
    }
}

TEST(fpdf_shortcut, agrees_with_every_check_on_routes_and_long_blocks) {
  const std::string routes[] = {"03KL27M01",  "03KL_27_M01", "03", "", "03KL,27", std::string("03KL\0M", 6),
                                "03KL27M01 ", "03\xCA\xCB"};
  // Twelve points numbered on from the first: from 01 past 09, and past the numbers a
  // label holds.
  for (int first : {1, 999999990})
    for (const std::string& route : routes) {
      SCOPED_TRACE(route + " from " + std::to_string(first));
      std::string bytes = HEAD + "$$PATH, " + route + ", 12\r\n";
      for (int k = first; k < first + 12; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", k);
        bytes += "SA 3404579D35, 095, " + route + "_" + number +
                 ", 0,      1.00000,      2.00000,      3.00000,      0.00000,      0.00000,      1.00000, 1, 0, 0\r\n";
      }
      expect_same_reading(bytes);
    }
}

TEST(fpdf_shortcut, agrees_with_every_check_on_every_sample_and_corpus_file) {
  for (const samples::Sample& sample : samples::well_formed()) {
    SCOPED_TRACE(sample.name);
    expect_same_reading(sample.bytes);
  }
  for (const auto& entry : fs::directory_iterator(ZEMA_FPDF_CORPUS))
    if (entry.path().extension() == ".fpdf") {
      SCOPED_TRACE(entry.path().filename().string());
      expect_same_reading(samples::read_bytes(entry.path()));
    }
}

// Copies of the bundled example with bytes changed, cut or put in at random (the same
// every run), from the bytes the point lines are made of.
TEST(fpdf_shortcut, agrees_with_every_check_on_changed_copies_of_the_example) {
  const std::string& example = samples::example().bytes;
  ASSERT_FALSE(example.empty());
  const std::string alphabet = " ,.-_0123456789\r\n$SA\t\x98";
  std::mt19937 random(25);
  for (int copy = 0; copy < 3000; ++copy) {
    std::string bytes = example;
    int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      std::size_t at = random() % bytes.size();
      char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          bytes[at] = byte;
          break;
        case 1:
          bytes.erase(at, 1);
          break;
        default:
          bytes.insert(at, 1, byte);
      }
    }
    Trace fast, exact;
    fpdf::read_stream(bytes, fast);
    fpdf::read_stream_every_check(bytes, exact);
    ASSERT_EQ(fast.text, exact.text) << "copy " << copy << ":\n" << bytes;
  }
}

// A file of some MiB read as a stream, in pieces: a first block of 5 MiB, short of one
// point and with two lines in it longer than the look-ahead's first piece (one past the
// longest a line is read to), then blocks cut by the pieces' ends, one short of its
// points and one with a point too many every so often.
TEST(fpdf_stream, a_file_read_in_pieces_hands_on_what_its_bytes_in_memory_do) {
  std::mt19937 random(7);
  auto point_line = [&](const std::string& route, int k) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "SA 3404579D35, 095, %s_%02d, 0, %12.5f, %12.5f, %12.5f,      0.00000,      0.00000,      1.00000, "
                  "1, 0, 0\r\n",
                  route.c_str(), k, 0.5 * k, -0.25 * k, 1e6 * static_cast<double>(random() % 1000));
    return std::string(line);
  };
  std::string bytes = HEAD + "$$PATH, 03R, 40000\r\n";
  for (int k = 1; k < 40000; ++k) {
    bytes += point_line("03R", k);
    if (k == 25000) bytes += "$$" + std::string(100000, 'x') + "\r\n";
    if (k == 30000) bytes += std::string(fpdf::LONGEST_LINE + 10, 'y') + "\r\n";
  }
  for (int block = 0; block < 20000; ++block) {
    int count = 1 + static_cast<int>(random() % 40), written = count;
    if (block % 97 == 5) written = count - 1;
    if (block % 89 == 7) written = count + 1;
    std::string route = "03R" + std::to_string(block);
    bytes += "$$PATH, " + route + ", " + (count < 10 ? " " : "") + std::to_string(count) + "\r\n";
    for (int k = 1; k <= written; ++k) bytes += point_line(route, k);
  }
  fs::path path = samples::scratch("stream") / "pieces.fpdf";
  samples::write_bytes(path, bytes);
  fpdf::InputFile file;
  std::string error;
  ASSERT_TRUE(file.open(path.string(), error)) << error;
  Trace streamed, held;
  fpdf::read_stream(file, streamed);
  fpdf::read_stream(bytes, held);
  EXPECT_EQ(streamed.text, held.text);
  EXPECT_NE(held.text.find("finding 2:14 the block announces 40000 points and holds 39999 point lines"),
            std::string::npos);
}

}  // namespace
