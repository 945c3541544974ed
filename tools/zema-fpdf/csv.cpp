// csv: one row per point, quoted as RFC 4180 says, lines ended by CR LF.
#include <charconv>
#include <iterator>
#include <string_view>

#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

void append_csv_field(std::string& row, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    row += text;
    return;
  }
  row += '"';
  for (char c : text) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

namespace {

bool ascii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A text of the file as a field (UTF-8, quoted where it must be), kept while the same
// bytes come again: the codes and grip codes of a block's points mostly are.
class Field {
 public:
  const std::string& of(const std::string& bytes) {
    if (!known_ || bytes != bytes_) {
      bytes_ = bytes;
      field_.clear();
      append_csv_field(field_, ascii(bytes) ? bytes : utf8(bytes));  // a text of ASCII is its own UTF-8
      known_ = true;
    }
    return field_;
  }

 private:
  bool known_ = false;
  std::string bytes_, field_;
};

// The rows, written as the points come, a block's route and number once for all its rows.
class CsvWriter : public fpdf::Visitor {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {
    out_ << "route,point,codes,grip_code,x,y,z,axis_x,axis_y,axis_z,block\r\n";
  }
  ~CsvWriter() override { flush(); }

  void block(std::size_t index, const fpdf::Block& b) override {
    route_.clear();
    append_csv_field(route_, utf8(b.route));
    block_number_ = std::to_string(index + 1);
  }
  void point(std::size_t, const fpdf::Block&, const fpdf::Point& p) override {
    row_ += route_;
    row_ += ',';
    char number[16];
    row_.append(number, static_cast<std::size_t>(std::to_chars(number, std::end(number), p.number).ptr - number));
    row_ += ',';
    row_ += codes_.of(p.codes);
    row_ += ',';
    row_ += grip_.of(p.grip_code);
    // The numbers as the file writes them, so that they read back to the same values.
    for (const std::string& n : p.position_text) row_ += ',', row_ += n;
    for (const std::string& n : p.axis_text) row_ += ',', row_ += n;
    row_ += ',';
    row_ += block_number_;
    row_ += "\r\n";
    if (row_.size() >= (1 << 16)) flush();
  }

 private:
  std::ostream& out_;
  std::string route_, block_number_, row_;
  Field codes_, grip_;

  void flush() {
    out_.write(row_.data(), static_cast<std::streamsize>(row_.size()));
    row_.clear();
  }
};

}  // namespace

void write_csv(const fpdf::Recording& recording, std::ostream& out) {
  CsvWriter writer(out);
  for (std::size_t i = 0; i < recording.blocks.size(); ++i) {
    writer.block(i, recording.blocks[i]);
    for (const fpdf::Point& p : recording.blocks[i].points) writer.point(i, recording.blocks[i], p);
  }
}

fpdf::Totals csv_file(const fpdf::InputFile& file, std::ostream& out) {
  CsvWriter writer(out);
  return fpdf::read_stream(file, writer);
}

}  // namespace zema_fpdf
