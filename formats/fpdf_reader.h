// Reading an FPDF file back: the header, the path blocks and their point lines, and every
// place where the file departs from what the plug-in writes (fpdf_records.h), with its
// line and column.
//
// The reader takes the file's bytes as they are (Windows-1251, CR LF), from memory or
// as a stream from a file, and never stops at a fault: a line that can't be read is reported and left out of the data,
// and the rest of the file is read on. Texts in the data are the file's own bytes; the messages of the findings are
// UTF-8, with the file's texts in them converted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fpdf {

struct Finding {
  int line;             // from 1
  int column;           // from 1, in bytes (one byte is one character of the code page)
  std::string message;  // UTF-8
};

struct Header {
  int line = 0;             // 0: the file has no $$HEAD record
  std::string part_number;  // file bytes
  std::string work_zone;    // file bytes
  std::string system_word;  // file bytes
  int day = 0, month = 0, year = 0;
};

struct Point {
  int line = 0;
  std::uint64_t offset = 0;  // of its line in the file
  std::string codes;         // process and additional code, blank, fastener code (file bytes)
  std::string grip_code;     // file bytes
  std::string label;         // file bytes: route name, "_", number
  int number = 0;            // the label's point number
  double position[3] = {0, 0, 0};
  double axis[3] = {0, 0, 0};
  std::string position_text[3];  // the numbers as written, without their padding
  std::string axis_text[3];
};

struct Block {
  int line = 0;
  std::string route;            // path zone and route name (file bytes)
  int count = 0;                // the number of points the $$PATH record announces
  std::vector<Point> points;    // the point lines that could be read, in file order
  std::size_t points_read = 0;  // how many: points.size(), or what went to a PointSink
};

struct Recording {
  Header header;
  std::vector<Block> blocks;
  std::vector<Finding> findings;  // by line, then column
};

// What a reading hands on as it goes, in the file's order: the (first) header once its
// record is read, a block once its $$PATH record is read and again once its last point
// line is past (`points_read` then final), each point that could be read, and each
// finding, line after line and by column within a line. A block given here holds no
// points; nothing given is kept by the reader.
class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void header(const Header&) {}
  virtual void block(std::size_t /*index*/, const Block&) {}
  virtual void point(std::size_t /*block*/, const Block&, const Point&) {}
  virtual void block_end(std::size_t /*index*/, const Block&) {}
  virtual void finding(const Finding&) {}
  // True once the visitor has all it takes: the reading then ends after the line.
  virtual bool done() const { return false; }
  // False when the findings are of no use to it: the reading may then leave out the
  // checks that only find (the layout compared byte for byte), and tell fewer.
  virtual bool wants_findings() const { return true; }
};

// What a whole reading came to.
struct Totals {
  std::size_t blocks = 0;
  std::size_t points = 0;  // read
  std::size_t findings = 0;
};

// A line longer than this is told and not read: the plug-in's longest line is a few
// hundred bytes, and so a reading holds at most a few MiB whatever the file holds.
inline constexpr std::size_t LONGEST_LINE = 1 << 20;

// Reads FPDF bytes held in memory, handing everything to `visitor`.
Totals read_stream(std::string_view bytes, Visitor& visitor);

// The same, each point line taken through every check of its fields, without the
// shortcut for a line just as the plug-in writes it: for the tests that compare the two.
Totals read_stream_every_check(std::string_view bytes, Visitor& visitor);

// A regular file open for reading as a stream (refused as read_file refuses).
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  bool open(const std::string& path, std::string& error);

  int fd = -1;
  std::uint64_t size = 0;  // when opened: a file that grows is read as far as it had come
};

// Reads an open file as a stream, in pieces of a MiB: memory of a few MiB whatever its
// size. It can be read again.
Totals read_stream(const InputFile& file, Visitor& visitor);
// The same, the file opened first; false with `error` set when it can't be.
bool read_stream(const std::string& path, Visitor& visitor, Totals& totals, std::string& error);

// Reads a whole FPDF file from its bytes, keeping everything.
Recording read_recording(std::string_view bytes);

// The same, each point given to `sink` as it is read (with its block's index) and not
// kept: the recording then holds the header, the blocks without points and the findings.
using PointSink = std::function<void(std::size_t block, const Block&, const Point&)>;
Recording read_recording(std::string_view bytes, const PointSink& sink);

// The whole content of a regular file; false with `error` set when it can't be read or
// is no regular file (a folder, a FIFO, a device: what it is is said), which is refused
// without blocking and without reading from it.
bool read_file(const std::string& path, std::string& bytes, std::string& error);

// Whether two paths name one file (through links too); false when either is missing.
bool same_file(const std::string& a, const std::string& b);

}  // namespace fpdf
