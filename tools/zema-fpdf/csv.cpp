// csv: one row per point, quoted as RFC 4180 says, lines ended by CR LF.
#include "commands.h"

namespace zema_fpdf {
namespace {

// A field in quotes when it holds a comma, a quote or a line break; quotes doubled.
std::string field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void write_csv(const fpdf::Recording& recording, std::ostream& out) {
  out << "route,point,codes,grip_code,x,y,z,axis_x,axis_y,axis_z,block\r\n";
  int block_number = 0;
  for (const fpdf::Block& block : recording.blocks) {
    ++block_number;
    for (const fpdf::Point& p : block.points) {
      // The numbers as the file writes them, so that they read back to the same values.
      out << field(utf8(block.route)) << ',' << p.number << ',' << field(utf8(p.codes)) << ','
          << field(utf8(p.grip_code));
      for (const std::string& n : p.position_text) out << ',' << n;
      for (const std::string& n : p.axis_text) out << ',' << n;
      out << ',' << block_number << "\r\n";
    }
  }
}

}  // namespace zema_fpdf
