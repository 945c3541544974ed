// The commands of zema-fpdf over what fpdf::read_stream hands on (or a recording read by
// fpdf::read_recording). Each writes UTF-8 (the recording's texts converted from
// Windows-1251) to the stream it is given.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/fpdf_reader.h"

namespace zema_fpdf {

struct Drawing;
struct DiffResult;

// Exit statuses, shared by every command; with several files the highest wins.
enum Status { CLEAN = 0, FINDINGS = 1, UNREADABLE = 2 };

// check: check_part.h (check_command), the form's findings and, with a part, the geometry's.

// show: the header and every block as an aligned table.
void write_table(const fpdf::Recording& recording, std::ostream& out);

// show of a file read twice as a stream (widths, then rows), no point kept: a few MiB
// whatever it holds (and 8 bytes for each block that holds other than it announces).
fpdf::Totals show_file(const fpdf::InputFile& file, std::ostream& out);
// The same from bytes held in memory.
fpdf::Totals show_bytes(std::string_view bytes, std::ostream& out);

// A text for XML or HTML: the markup characters escaped, and the control characters that
// XML does not admit replaced, so that no text of the file can change the page's or the
// picture's structure.
std::string markup_text(const std::string& text);

// "%.5f" of a value as printf writes it, into `text`; its length. (Faster than printf,
// for show's axis lengths.)
inline constexpr std::size_t FIXED5_MOST = 400;  // "%.5f" of the largest double, and more
std::size_t fixed5(double value, char (&text)[FIXED5_MOST]);

// A text of the file for a terminal: UTF-8, control characters as \xNN (\u00NN for
// the second set).
std::string terminal_text(const std::string& bytes);

// csv: one row per point after a header row, quoted as RFC 4180 says, lines ended by CR LF.
// A field of a row, RFC 4180's way: in quotes when it holds a comma, a quote or a line
// break, its quotes doubled. Every table zema-fpdf writes quotes with it.
void append_csv_field(std::string& row, std::string_view text);
void write_csv(const fpdf::Recording& recording, std::ostream& out);
// The same of a file read as a stream, row after row as its points are read.
fpdf::Totals csv_file(const fpdf::InputFile& file, std::ostream& out);

// plot: a self-contained SVG picture of the routes, a plan view (X–Y) above a side view
// (X–Z) on one scale. `title` heads the picture (the file's name, say).
void write_svg(const fpdf::Recording& recording, const std::string& title, std::ostream& out);
void write_svg(const Drawing& drawing, const std::string& title, std::ostream& out);
// The same of a file read as a stream three times (the extent and the legend, the marks
// that labels keep off, the drawing), holding one block's points at a time (a block of
// more than 16,384 points a piece of it) and 8 bytes for each block: some 30 MiB whatever
// the file holds. `open` is called after the first reading with what it found (findings,
// blocks of the route asked for, a few of the routes left out) and gives the stream to
// write to, or null to write nothing; false then.
using PlotOpen = std::function<std::ostream*(std::size_t findings, std::size_t blocks,
                                             const std::vector<std::string>& other_routes)>;
bool plot_file(const fpdf::InputFile& file, const std::string& route, const std::string& title, const PlotOpen& open);

// view: one self-contained HTML page with the recording in 3D beside its table, linked
// both ways, the findings marked. `title` heads the page.
void write_view(const fpdf::Recording& recording, const std::string& title, std::ostream& out);
// `beside`, when given, writes more script elements of data before the page's script (the
// part's), straight into the page.
using PageBeside = std::function<void(std::ostream&)>;
void write_view(const Drawing& drawing, const std::string& title, std::ostream& out, const PageBeside& beside = {});
// view NEW --diff OLD: NEW's page with the changes from OLD marked, and OLD's removed,
// moved and turned fasteners as ghosts where they were. NEW's drawing becomes the page's
// (move it in); `result` is read for its changes only.
// `beside` as write_view takes it.
void write_view_diff(const Drawing& old_drawing, Drawing new_drawing, const DiffResult& result,
                     const std::string& old_name, const std::string& title, std::ostream& out,
                     const PageBeside& beside = {});

// The recording's bytes as UTF-8 text.
std::string utf8(const std::string& bytes);

// A text meant to be UTF-8 (a path, an argument, a STEP file's unit name) as valid UTF-8
// for a JSON document: its UTF-8 characters kept, each byte that is part of none read as
// the recording's code page reads it (0xFF is "я"), so that no writer refuses it.
std::string json_text(const std::string& bytes);

// The length of the UTF-8 character at the start of `bytes` (1 to 4), or 0 when it does
// not begin with a whole and valid one.
std::size_t utf8_character(std::string_view bytes);

// While it lasts, what is written to `stream` (a terminal's, or what a person reads) is
// made safe on its way: UTF-8 characters and line ends pass, every other control byte
// is shown as \xNN (the second set of controls as \u00NN) and every byte that is part
// of no UTF-8 character as \xNN, so that no text of a file or a path (an escape
// sequence in a file name, a STEP file's unit name) drives the terminal.
class TerminalSafe {
 public:
  explicit TerminalSafe(std::ostream& stream);
  TerminalSafe(const TerminalSafe&) = delete;
  TerminalSafe& operator=(const TerminalSafe&) = delete;
  ~TerminalSafe();

 private:
  std::ostream& stream_;
  std::streambuf* original_;
  std::unique_ptr<std::streambuf> filter_;
};

}  // namespace zema_fpdf
