// zema-fpdf's command line: each subcommand declares its options in its own file
// (check_command.cpp, show_command.cpp, csv_command.cpp, plot_command.cpp,
// view_command.cpp, diff_command.cpp, export_command.cpp) and hands back what runs it once parsed; main.cpp
// only dispatches. What several subcommands take is declared here, once.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/fpdf_reader.h"
#include "tools/zema-fpdf/check_part.h"
#include "tools/zema-fpdf/drawing.h"
#include "tools/zema-fpdf/output_file.h"

namespace zema_fpdf {

struct DiffOptions;

// What runs a subcommand once the command line is parsed: its exit status.
using Run = std::function<int()>;

// The subcommands, each adding itself to the program's command line.
Run add_check_command(CLI::App& app);
Run add_show_command(CLI::App& app);
Run add_csv_command(CLI::App& app);
Run add_plot_command(CLI::App& app);
Run add_view_command(CLI::App& app);
Run add_diff_command(CLI::App& app);
Run add_export_command(CLI::App& app);

// --part, --session, --wcs and --rules, as check and view take them.
void add_part_options(CLI::App& command, CheckOptions& options, const std::string& part_help);
// Whether they ask for a part (directly or through a session's geometry).
inline bool asks_for_part(const CheckOptions& options) {
  return !options.part_path.empty() || !options.parts.empty() || !options.session_path.empty();
}

// --tolerance POSITION[,DEGREES] of diff and view --diff, within the bounds diff.h
// gives; false, with the reason told, when it is not that.
bool read_tolerances(const std::string& text, DiffOptions& options);

// The note on standard error of a file read with findings, and the exit status it gives.
int findings_told(const std::string& path, std::size_t findings);

// Standard output flushed: `status`, or UNREADABLE when what was written could not all be
// (a full device, a closed pipe).
int written_out(int status);

// A file opened for reading as a stream; false, with the reason told, when it can't be.
bool opened(const std::string& path, fpdf::InputFile& file);

// Says that --route names none of the file's routes, and which routes there are.
void no_such_route(const std::string& route, const std::vector<std::string>& names);

// The last part of a path, for a default title.
std::string base_name(const std::string& path);

// Where a command writes (-o FILE, or - or nothing for standard output), never over its
// input, and written whole (output_file.h): false, with the reason told, when the file
// can't be written.
class Output {
 public:
  bool open(const std::string& path, const std::string& input_path);
  std::ostream& stream() { return file_.stream(); }
  // The output committed: `status`, or UNREADABLE, told, when it could not all be
  // written (the file then as it was).
  int finished(int status);

 private:
  std::string path_;
  OutputFile file_;
};

// How far into the file the first `limit` fasteners came, and how many the whole file
// then holds, about.
struct Reach {
  double share, estimate;
};
Reach reach_of(const fpdf::InputFile& file, const DrawingBuilder& builder, std::size_t limit);

}  // namespace zema_fpdf
