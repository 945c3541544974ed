// What several of zema-fpdf's subcommands share on the command line.
#include "tools/zema-fpdf/command_line.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "geometry/command_line.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/diff.h"

namespace zema_fpdf {

// CLI11 keeps references to the fields of `options` and fills them while parsing, so `options`
// must outlive the parse and holds nothing from the command line before it.
void add_part_options(CLI::App& command, CheckOptions& options, const std::string& part_help) {
  // One value for each --part: without allow_extra_args(false) the vector option would also take
  // the arguments after it, such as a file to check.
  command
      .add_option("--part", options.parts,
                  part_help +
                      "; given again, each further part with it. FILE@X,Y,Z places a part by a translation, "
                      "FILE@R11,R12,R13,TX,R21,R22,R23,TY,R31,R32,R33,TZ by a transform's three rows (its "
                      "own space to absolute coordinates, as a session's component writes it)")
      ->type_name("STEP[@PLACEMENT]")
      ->allow_extra_args(false);
  command.add_option("--session", options.session_path,
                     "The session file whose work coordinate system the file was recorded in (and whose geometry "
                     "gives the parts, without --part: the work part and each component's at its transform, the "
                     "fasteners' own left out)");
  // Fewer or more than nine numbers fail the parse. The z axis isn't asked for, as it follows from
  // x × y.
  command.add_option("--wcs", options.wcs, "The work coordinate system: origin, x axis, y axis")
      ->expected(9)
      ->type_name("OX OY OZ XX XY XZ YX YY YZ");
  command.add_option("--rules", options.rules_path, "Limits and fastener diameters (JSON)");
  geometry::add_read_options(command);
}

bool read_tolerances(const std::string& text, DiffOptions& options) {
  if (parse_tolerances(text, options)) return true;
  std::cerr << "--tolerance " << text << ": takes " << TOLERANCE_FORM << "\n";
  return false;
}

int findings_told(const std::string& path, std::size_t findings) {
  if (findings == 0) return CLEAN;
  std::cerr << path << ": " << findings << (findings == 1 ? " finding" : " findings")
            << " (zema-fpdf check lists them); lines that can't be read are left out\n";
  return FINDINGS;
}

// The flush comes first because a failed write of buffered text shows in the stream's state only
// then. Call it after the last output; a failure replaces `status`.
int written_out(int status) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "standard output: cannot write\n";
    return UNREADABLE;
  }
  return status;
}

bool opened(const std::string& path, fpdf::InputFile& file) {
  std::string error;
  if (file.open(path, error)) return true;
  std::cerr << path << ": cannot read: " << error << "\n";
  return false;
}

// Names at most 20 routes, with an ellipsis from the 21st on; with no names the list and its
// lead-in are left out.
void no_such_route(const std::string& route, const std::vector<std::string>& names) {
  std::cerr << "--route " << route << ": the file has no block of that route";
  for (std::size_t i = 0; i < names.size() && i < 20; ++i) std::cerr << (i ? ", " : "; its routes: ") << names[i];
  if (names.size() > 20) std::cerr << ", …";
  std::cerr << "\n";
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "-" and an empty path both leave path_ empty, which stands for standard output. The input is
// compared before file_ is opened, so a refused path is never opened for writing.
bool Output::open(const std::string& path, const std::string& input_path) {
  path_ = path == "-" ? std::string() : path;
  if (path_.empty()) return true;
  if (fpdf::same_file(input_path, path_)) {
    std::cerr << path_ << ": is the input file itself; it is not overwritten\n";
    return false;
  }
  std::string error;
  if (!file_.open(path_, error)) {
    std::cerr << path_ << ": cannot write: " << error << "\n";
    return false;
  }
  return true;
}

// Success is known only once the commit is through, so its failure overrides whatever `status` the
// command had reached.
int Output::finished(int status) {
  std::string error;
  if (!file_.commit(error)) {
    std::cerr << (path_.empty() ? "standard output" : path_) << ": " << error << "\n";
    return UNREADABLE;
  }
  return status;
}

// Scales the limit by the share of the file read: stopped at byte 2000 of 8000 with a limit of
// 500, the share is 0.25 and the estimate 500 / 0.25 = 2000. An empty file counts as read whole,
// and a share of 0 gives the limit itself instead of dividing by zero.
Reach reach_of(const fpdf::InputFile& file, const DrawingBuilder& builder, std::size_t limit) {
  double share = file.size > 0 ? static_cast<double>(builder.stopped_at) / static_cast<double>(file.size) : 1;
  return {share, share > 0 ? static_cast<double>(limit) / share : static_cast<double>(limit)};
}

}  // namespace zema_fpdf
