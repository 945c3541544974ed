// zema-fpdf: checks an FPDF file, shows it as a table, converts it to CSV, draws its
// routes as an SVG picture and shows them in 3D in an HTML page.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "check_part.h"
#include "commands.h"
#include "diff.h"
#include "drawing.h"
#include "view_part.h"

namespace {

// The note on standard error of a file read with findings, and the exit status it gives.
int findings_told(const std::string& path, std::size_t findings) {
  // The status is returned as well as told, so a caller that has its own meaning for the exit
  // status, as run_diff does, can drop it.
  if (findings == 0) return zema_fpdf::CLEAN;
  std::cerr << path << ": " << findings << (findings == 1 ? " finding" : " findings")
            << " (zema-fpdf check lists them); lines that can't be read are left out\n";
  return zema_fpdf::FINDINGS;
}

// Standard output flushed: a status, or 2 when what was written could not all be (a
// full device, a closed pipe).
int written_out(int status) {
  // Buffered output may fail only when it is flushed, so the stream's state is tested after this
  // and not before.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "standard output: cannot write\n";
    return zema_fpdf::UNREADABLE;
  }
  return status;
}

// Tells the reason on standard error itself; callers only have to return UNREADABLE.
bool opened(const std::string& path, fpdf::InputFile& file) {
  std::string error;
  if (file.open(path, error)) return true;
  std::cerr << path << ": cannot read: " << error << "\n";
  return false;
}

// The routes there are, when --route names none of them.
void no_such_route(const std::string& route, const std::vector<std::string>& names) {
  // The names come from DrawingBuilder::other_routes, at most 21 of them: 20 are printed and a
  // 21st only shows that there are more. With no names the line ends after the first sentence.
  std::cerr << "--route " << route << ": the file has no block of that route";
  for (std::size_t i = 0; i < names.size() && i < 20; ++i) std::cerr << (i ? ", " : "; its routes: ") << names[i];
  if (names.size() > 20) std::cerr << ", …";
  std::cerr << "\n";
}

// The most fasteners a view page holds: a browser draws and picks a million in a few
// seconds, while ten million would take it gigabytes.
constexpr std::size_t VIEW_LIMIT = 2'000'000;
// What a fastener takes: in zema-fpdf while the page is made, and in the page.
constexpr std::size_t DRAWN_POINT_BYTES = sizeof(zema_fpdf::DrawnPoint);
// Goes only into the estimate that view_too_large prints; nothing is allocated by it.
constexpr std::size_t PAGE_POINT_BYTES = 40;

// How far into the file the first `limit` fasteners came, and how many the whole file
// then holds, about.
struct Reach {
  // share is a fraction from 0 to 1 and estimate a count of fasteners.
  double share, estimate;
};
// Assumes that fasteners are spread evenly over the file. If the 2,000,000 allowed end at byte 500
// of 1000, share is 0.5 and the estimate 4,000,000. An empty file counts as read whole, and a
// share of 0 gives the limit itself, so neither division is by zero.
Reach reach_of(const fpdf::InputFile& file, const zema_fpdf::DrawingBuilder& builder, std::size_t limit) {
  double share = file.size > 0 ? static_cast<double>(builder.stopped_at) / static_cast<double>(file.size) : 1;
  return {share, share > 0 ? static_cast<double>(limit) / share : static_cast<double>(limit)};
}

// Says what a page of the whole file would take, from how far the reading came.
void view_too_large(const std::string& path, const fpdf::InputFile& file, const zema_fpdf::DrawingBuilder& builder,
                    std::size_t limit) {
  auto [share, estimate] = reach_of(file, builder, limit);
  // For an estimate of 4,000,000 fasteners at 64 + 40 bytes each this is 416,000,000 / 1,048,576,
  // printed as 397 MiB after rounding up.
  double mib = estimate * static_cast<double>(DRAWN_POINT_BYTES + PAGE_POINT_BYTES) / (1 << 20);
  std::cerr << path << ": more than " << limit << " fasteners, the most a page holds (the first " << limit << " fill "
            << static_cast<int>(share * 100) << "% of the file); all of them, about "
            << static_cast<long long>(estimate) << ", would take about " << static_cast<long long>(std::ceil(mib))
            << " MiB here and in the browser. Draw one route (view --route or plot --route) or a part of the file.\n";
}

// The most fasteners diff compares in a file: it holds some 300 bytes for each of both
// files' (the point, its label, its place and the matching), so that two files of this
// many take some 2.4 GB.
constexpr std::size_t DIFF_LIMIT = 4'000'000;
// An approximate figure for the message of diff_too_large; the comparison itself does not use it.
constexpr std::size_t DIFF_POINT_BYTES = 300;

void diff_too_large(const std::string& path, const fpdf::InputFile& file, const zema_fpdf::DrawingBuilder& builder,
                    std::size_t limit) {
  auto [share, estimate] = reach_of(file, builder, limit);
  // Doubled because the other file is taken to be as large. A file estimated at 8,000,000
  // fasteners gives 2 * 8,000,000 * 300 bytes, about 4578 MiB.
  double mib = 2 * estimate * static_cast<double>(DIFF_POINT_BYTES) / (1 << 20);
  std::cerr << path << ": more than " << limit << " fasteners, the most diff compares (the first " << limit << " fill "
            << static_cast<int>(share * 100) << "% of the file); all of them, about "
            << static_cast<long long>(estimate) << ", would take about " << static_cast<long long>(std::ceil(mib))
            << " MiB for two such files. Compare a part of each.\n";
}

// "POSITION[,DEGREES]", both finite and not below 0.
bool tolerances(const std::string& text, zema_fpdf::DiffOptions& options) {
  // An option not given leaves the defaults of DiffOptions in place.
  if (text.empty()) return true;
  std::size_t comma = text.find(',');
  // strtod stops at the first character it can't use, so the end pointer must reach the end of the
  // part: "0.01x" is refused. It also accepts "inf" and "nan", which isfinite turns away.
  auto number = [](const std::string& part, double& value) {
    char* end = nullptr;
    value = std::strtod(part.c_str(), &end);
    return !part.empty() && end == part.c_str() + part.size() && std::isfinite(value) && value >= 0;
  };
  // Without a comma, substr(0, npos) is the whole text. "0.05,0.5" sets both values, "0.05" only
  // the first, and "0.05," fails on its empty second part. On failure options may already be
  // changed, so the caller must not go on with them.
  if (!number(text.substr(0, comma), options.tolerance)) return false;
  return comma == std::string::npos || number(text.substr(comma + 1), options.angle_tolerance);
}

// Reads both files into drawings, compares them and writes the result in one of three forms. The
// status tells whether something changed, not whether the files had findings. The caller passes it
// through written_out, since the output goes to standard output unflushed.
int run_diff(const std::string& old_path, const std::string& new_path, const std::string& tolerance, bool fit,
             bool json, bool csv, std::size_t limit) {
  zema_fpdf::DiffOptions options;
  options.fit = fit;
  if (!tolerances(tolerance, options)) {
    std::cerr << "--tolerance " << tolerance << ": takes POSITION[,DEGREES], numbers not below 0\n";
    return zema_fpdf::UNREADABLE;
  }
  zema_fpdf::Drawing drawings[2];
  const std::string* paths[2] = {&old_path, &new_path};
  // Index 0 is OLD and index 1 NEW, the order that diff and DiffInputs take. OLD is read first, so
  // if both are unreadable only OLD is reported.
  for (int i = 0; i < 2; ++i) {
    fpdf::InputFile file;
    if (!opened(*paths[i], file)) return zema_fpdf::UNREADABLE;
    // Findings are counted but not kept, and the empty route takes every block.
    zema_fpdf::DrawingBuilder builder(drawings[i], false, "", limit);
    fpdf::read_stream(file, builder);
    // Tested before the findings are told, because a reading that stopped early has counted only
    // those it came to.
    if (builder.over_limit) {
      diff_too_large(*paths[i], file, builder, limit);
      return zema_fpdf::UNREADABLE;
    }
    // Only the note is wanted here; the returned status is dropped so that a file with findings
    // but no changes still ends as CLEAN.
    findings_told(*paths[i], drawings[i].finding_count);
  }
  zema_fpdf::DiffResult result = zema_fpdf::diff(drawings[0], drawings[1], options);
  // Holds pointers to the drawings, which therefore have to outlive the writers below.
  zema_fpdf::DiffInputs inputs{old_path, new_path, &drawings[0], &drawings[1], options};
  if (json)
    zema_fpdf::write_diff_json(inputs, result, std::cout);
  else if (csv)
    zema_fpdf::write_diff_csv(inputs, result, std::cout);
  else
    zema_fpdf::write_diff_text(inputs, result, std::cout);
  return result.changed() ? zema_fpdf::FINDINGS : zema_fpdf::CLEAN;
}

// "parts/wing.fpdf" gives "wing.fpdf"; a path without a slash comes back whole.
std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Declares the options of every subcommand, parses, and then runs the one chosen. check, diff and
// show return early; csv, plot and view share the path below them: open the input, read it if it
// is to be drawn, open the output, write, flush. Inputs are read before the output file is opened,
// except for csv, which reads while it writes.
int main(int argc, char** argv) {
  CLI::App app{"Checks, shows, converts and draws an FPDF file (Windows-1251, CR LF)", "zema-fpdf"};
  app.set_version_flag("--version", "zema-fpdf 1.0.0");
  // Exactly one subcommand is asked for, which lets the code below treat "neither csv nor plot" as
  // view.
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 the file is well-formed, 1 it has findings (show, csv and plot still write what could be "
      "read), 2 a file can't be read or the command line is wrong.");

  std::vector<std::string> check_paths;
  bool quiet = false;
  auto* check = app.add_subcommand("check", "Report every place where a file departs from what the plug-in writes");
  check->add_option("FILE", check_paths, "FPDF files")->required();
  check->add_flag("-q,--quiet", quiet, "Say nothing of a well-formed file");
  zema_fpdf::CheckOptions check_options;
  check->add_option("--part", check_options.part_path, "Check every fastener against this part (a STEP file)");
  check->add_option("--session", check_options.session_path,
                    "The session file whose work coordinate system the file was recorded in (and whose geometry "
                    "gives the part, without --part)");
  // The nine values are taken together: three for the origin and three for each axis.
  check->add_option("--wcs", check_options.wcs, "The work coordinate system: origin, x axis, y axis")
      ->expected(9)
      ->type_name("OX OY OZ XX XY XZ YX YY YZ");
  check->add_option("--rules", check_options.rules_path, "Limits and fastener diameters (JSON)");
  check->add_flag("--json", check_options.json, "Write the findings as JSON");

  std::string show_path;
  auto* show = app.add_subcommand("show", "The header and every block as an aligned table (UTF-8), read as a stream");
  show->add_option("FILE", show_path, "FPDF file")->required();

  std::string csv_path, csv_out;
  auto* csv = app.add_subcommand("csv", "One row per point, with a header row (RFC 4180, UTF-8), read as a stream");
  csv->add_option("FILE", csv_path, "FPDF file")->required();
  csv->add_option("-o,--output", csv_out, "Write to this file instead of standard output");

  std::string plot_path, plot_out, plot_title;
  auto* plot = app.add_subcommand(
      "plot",
      "Draw the routes in two views on one scale, as SVG (holds the points it draws, 64 bytes each, not the file)");
  plot->add_option("FILE", plot_path, "FPDF file")->required();
  // Required here, while csv and view fall back to standard output when no file is named.
  plot->add_option("-o,--output", plot_out, "The SVG file to write (- for standard output)")->required();
  plot->add_option("--title", plot_title, "The picture's title (default: the file's name)");
  std::string plot_route;
  plot->add_option("--route", plot_route, "Draw only the blocks of this route (path zone and route name)");

  std::string view_path, view_out, view_title;
  auto* view = app.add_subcommand(
      "view",
      "One self-contained HTML page: the routes in 3D beside the linked table (holds the points it draws, 64 bytes "
      "each, at most 2,000,000)");
  view->add_option("FILE", view_path, "FPDF file")->required();
  std::string view_route, view_diff, view_tolerance;
  view->add_option("--route", view_route, "Show only the blocks of this route (path zone and route name)");
  view->add_option("--diff", view_diff,
                   "Mark what changed from this earlier FPDF file: its removed, moved and turned fasteners as ghosts "
                   "where they were, a filter by kind of change");
  view->add_option("--tolerance", view_tolerance, "With --diff: POSITION[,DEGREES], as diff takes it");
  // With --diff the same limit holds for the earlier file too, counted on its own.
  std::size_t view_limit = VIEW_LIMIT;
  // A limit of 0 would mean "no limit" to DrawingBuilder, so the check keeps it out.
  view->add_option("--most", view_limit, "The most fasteners the page holds (default 2,000,000)")
      ->check(CLI::PositiveNumber);
  view->add_option("-o,--output", view_out, "The HTML file to write (default, or -: standard output)");
  view->add_option("--title", view_title, "The page's title (default: the file's name)");
  zema_fpdf::CheckOptions view_part;
  // The option is kept in a variable so that its conflict with --diff can be declared below.
  auto* view_part_option =
      view->add_option("--part", view_part.part_path,
                       "Draw this part (a STEP file) under the fasteners and mark check's findings against it");
  view->add_option("--session", view_part.session_path,
                   "The session file whose work coordinate system the file was recorded in (and whose geometry "
                   "gives the part, without --part)");
  view->add_option("--wcs", view_part.wcs, "The work coordinate system: origin, x axis, y axis")
      ->expected(9)
      ->type_name("OX OY OZ XX XY XZ YX YY YZ");
  view->add_option("--rules", view_part.rules_path, "Limits and fastener diameters (JSON), as check takes them");
  view_part_option->excludes(view->get_option("--diff"));

  std::string diff_old, diff_new, diff_tolerance;
  bool diff_fit = false, diff_json = false, diff_csv = false;
  auto* diff = app.add_subcommand(
      "diff",
      "What changed from OLD to NEW: fasteners added, removed, moved, turned, re-coded, relabeled, moved to another "
      "route or place in it (holds both files' points, some 300 bytes each, at most 4,000,000 a file). Exit status: 0 "
      "nothing changed, 1 "
      "something did, 2 a file can't be read or the command line is wrong");
  diff->add_option("OLD", diff_old, "The earlier FPDF file")->required();
  diff->add_option("NEW", diff_new, "The later FPDF file")->required();
  diff->add_option("--tolerance", diff_tolerance,
                   "POSITION[,DEGREES]: closer is the same place, less the same axis (default 0.01,0.1)");
  diff->add_flag("--fit", diff_fit,
                 "First find the rigid transform that best lays NEW on OLD (a moved work coordinate system), report "
                 "it, and compare after it");
  std::size_t diff_limit = DIFF_LIMIT;
  // PositiveNumber keeps out 0, which would switch the limit off in DrawingBuilder.
  diff->add_option("--most", diff_limit, "The most fasteners compared in a file (default 4,000,000)")
      ->check(CLI::PositiveNumber);
  auto* json_flag = diff->add_flag("--json", diff_json, "Write the changes as one JSON document");
  // Only one format can be written, so giving both flags is a parse error; run_diff can then test
  // json first without hiding a csv request.
  diff->add_flag("--csv", diff_csv, "Write the changes as CSV rows")->excludes(json_flag);

  try {
    // CLI11 throws for --help and --version as well. app.exit prints the text and returns 0 for
    // those; its own codes for real errors are replaced by the single status that the footer
    // promises.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : zema_fpdf::UNREADABLE;
  }

  // check opens its files itself, as it may be given several, so it leaves before the single input
  // file is opened below.
  if (*check) {
    check_options.quiet = quiet;
    int status = zema_fpdf::check_command(check_paths, check_options, std::cout, std::cerr);
    return written_out(status);
  }

  if (*diff)
    return written_out(run_diff(diff_old, diff_new, diff_tolerance, diff_fit, diff_json, diff_csv, diff_limit));

  if (*show) {
    // Read twice as a stream, no point kept.
    fpdf::InputFile file;
    if (!opened(show_path, file)) return zema_fpdf::UNREADABLE;
    // The findings are known only once the table is written, so the note about them follows the
    // output.
    fpdf::Totals totals = zema_fpdf::show_file(file, std::cout);
    return written_out(findings_told(show_path, totals.findings));
  }

  // For csv and plot the path is their own; what remains is view.
  const std::string& path = *csv ? csv_path : *plot ? plot_path : view_path;
  fpdf::InputFile file;
  if (!opened(path, file)) return zema_fpdf::UNREADABLE;
  int status = zema_fpdf::CLEAN;
  // plot and view hold what they draw, compactly, and read it before their output is made.
  zema_fpdf::Drawing drawing;
  // csv is left out because csv_file reads the stream itself when the output is ready; reading it
  // here would hold points that csv does not need.
  if (!*csv) {
    const std::string& route = *plot ? plot_route : view_route;
    bool page = view->parsed();
    // Only the page gets the findings themselves and a limit; for plot they are just counted, and
    // the 0 means that all points are taken.
    zema_fpdf::DrawingBuilder builder(drawing, page, route, page ? view_limit : 0);
    fpdf::read_stream(file, builder);
    if (builder.over_limit) {
      view_too_large(path, file, builder, view_limit);
      return zema_fpdf::UNREADABLE;
    }
    status = findings_told(path, drawing.finding_count);
    // Asked only when a route was named: a file without blocks is still drawn when the whole file
    // is wanted. other_routes then holds the names the file does have.
    if (!route.empty() && drawing.blocks.empty()) {
      no_such_route(route, builder.other_routes);
      return zema_fpdf::UNREADABLE;
    }
  }

  // view --diff: the earlier file read the same way, and what changed.
  zema_fpdf::Drawing old_drawing;
  // Stays empty without --diff and is then not used.
  zema_fpdf::DiffResult changes;
  if (view->parsed() && !view_diff.empty()) {
    zema_fpdf::DiffOptions options;
    if (!tolerances(view_tolerance, options)) {
      std::cerr << "--tolerance " << view_tolerance << ": takes POSITION[,DEGREES], numbers not below 0\n";
      return zema_fpdf::UNREADABLE;
    }
    fpdf::InputFile old_file;
    if (!opened(view_diff, old_file)) return zema_fpdf::UNREADABLE;
    // The same route filter as for the new file, so that only like is compared with like. An
    // earlier file without that route is not refused: the new file's fasteners then simply find no
    // pair.
    zema_fpdf::DrawingBuilder builder(old_drawing, false, view_route, view_limit);
    fpdf::read_stream(old_file, builder);
    if (builder.over_limit) {
      view_too_large(view_diff, old_file, builder, view_limit);
      return zema_fpdf::UNREADABLE;
    }
    // The status is dropped, so the exit status speaks of the file shown and not of the earlier
    // one.
    findings_told(view_diff, old_drawing.finding_count);
    // The changes refer to points by index into these two drawings, so neither may be altered
    // before the page is written.
    changes = zema_fpdf::diff(old_drawing, drawing, options);
  }

  // view --part (or --session): the part and check's findings against it, beside the page's data.
  std::string part_element;
  if (view->parsed() && (!view_part.part_path.empty() || !view_part.session_path.empty())) {
    zema_fpdf::PartSetup setup;
    // read_part_setup is given the error stream, and any status other than CLEAN becomes the exit
    // status as it is, before an output file has been opened.
    if (int refused = zema_fpdf::read_part_setup(view_part, setup, std::cerr); refused != zema_fpdf::CLEAN)
      return refused;
    if (!setup.part)
      std::cerr << view_part.session_path
                << ": its geometry maps no STEP file for its work part, so no part is drawn (give one with --part)\n";
    if (setup.part) {
      std::string bytes, error;
      // The file is read a second time, now whole: part_element takes a full Recording beside the
      // drawing, and the streamed reading above kept only the compact form.
      if (!fpdf::read_file(path, bytes, error)) {
        std::cerr << path << ": cannot read: " << error << "\n";
        return zema_fpdf::UNREADABLE;
      }
      zema_fpdf::PartElement made = zema_fpdf::part_element(setup, fpdf::read_recording(bytes), drawing);
      part_element = std::move(made.element);
      // Findings against the part raise the status even if the file was well-formed; without any,
      // the status from the reading stands.
      if (made.findings) {
        std::cerr << path << ": " << made.findings << (made.findings == 1 ? " finding" : " findings")
                  << " against the part (zema-fpdf check --part lists them)\n";
        status = zema_fpdf::FINDINGS;
      }
    }
  }

  std::string out_path = *csv ? csv_out : *plot ? plot_out : view_out;
  // From here on an empty path stands for standard output, so "-" and a missing option take the
  // same way.
  if (out_path == "-") out_path.clear();
  // Has to come before the output is opened, since opening an ofstream empties an existing file,
  // and csv has not yet read its input at this point.
  if (!out_path.empty() && fpdf::same_file(path, out_path)) {
    std::cerr << out_path << ": is the input file itself; it is not overwritten\n";
    return zema_fpdf::UNREADABLE;
  }
  // Declared outside the condition because out refers to it until the end. Binary mode keeps line
  // ends as the writers make them, such as the CR LF of CSV rows.
  std::ofstream output;
  if (!out_path.empty()) {
    output.open(out_path, std::ios::binary);
    if (!output) {
      std::cerr << out_path << ": cannot write\n";
      return zema_fpdf::UNREADABLE;
    }
  }
  std::ostream& out = out_path.empty() ? std::cout : output;
  // csv_file reads and writes in one pass, and its count of findings becomes the status only
  // afterwards. plot and view have theirs from the reading above.
  if (*csv)
    status = findings_told(path, zema_fpdf::csv_file(file, out).findings);
  else if (*plot)
    zema_fpdf::write_svg(drawing, plot_title.empty() ? base_name(plot_path) : plot_title, out);
  else if (view_diff.empty())
    zema_fpdf::write_view(drawing, view_title.empty() ? base_name(view_path) : view_title, out, part_element);
  else
    zema_fpdf::write_view_diff(old_drawing, drawing, changes, view_diff,
                               view_title.empty() ? base_name(view_path) : view_title, out);
  // As in written_out, a full device may show only at the flush. A failed write takes precedence
  // over the status gathered so far, so a cut-off output never ends as CLEAN.
  out.flush();
  if (!out) {
    std::cerr << (out_path.empty() ? "standard output" : out_path) << ": cannot write\n";
    return zema_fpdf::UNREADABLE;
  }
  return status;
}
