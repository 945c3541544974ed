// Reading an FPDF file back: the header, the path blocks and their point lines, and every
// place where the file departs from what the plug-in writes (fpdf_records.h), with its
// line and column.
//
// The reader takes the file's bytes as they are (Windows-1251, CR LF) and never stops
// at a fault: a line that can't be read is reported and left out of the data, and the
// rest of the file is read on. Texts in the data are the file's own bytes; the messages
// of the findings are UTF-8, with the file's texts in them converted.
#pragma once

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
  std::string codes;      // process and additional code, blank, fastener code (file bytes)
  std::string grip_code;  // file bytes
  std::string label;      // file bytes: route name, "_", number
  int number = 0;         // the label's point number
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

// Reads a whole FPDF file from its bytes.
Recording read_recording(std::string_view bytes);

// The same, each point given to `sink` as it is read (with its block's index) and not
// kept: the recording then holds the header, the blocks without points and the
// findings, so that a file of any size is read in memory of about its own size.
using PointSink = std::function<void(std::size_t block, const Block&, const Point&)>;
Recording read_recording(std::string_view bytes, const PointSink& sink);

// The whole content of a regular file; false with `error` set when it can't be read or
// is no regular file (a folder, a FIFO, a device: what it is is said), which is refused
// without blocking and without reading from it.
bool read_file(const std::string& path, std::string& bytes, std::string& error);

// Whether two paths name one file (through links too); false when either is missing.
bool same_file(const std::string& a, const std::string& b);

}  // namespace fpdf
