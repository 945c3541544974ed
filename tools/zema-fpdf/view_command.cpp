// view: one self-contained HTML page of the routes in 3D beside the linked table; with
// --diff the changes from an earlier file marked, with --part (or --session) the part
// drawn under the fasteners and check's findings against it marked.
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <optional>

#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/diff.h"
#include "tools/zema-fpdf/drawing.h"
#include "tools/zema-fpdf/view_part.h"

namespace zema_fpdf {

namespace {

// The most fasteners a view page holds: a browser draws and picks a million in a few
// seconds, while ten million would take it gigabytes.
constexpr std::size_t VIEW_LIMIT = 2'000'000;
// What a fastener takes: in zema-fpdf while the page is made, and in the page.
constexpr std::size_t DRAWN_POINT_BYTES = sizeof(DrawnPoint);
constexpr std::size_t PAGE_POINT_BYTES = 40;

// Says what a page of the whole file would take, from how far the reading came.
void view_too_large(const std::string& path, const fpdf::InputFile& file, const DrawingBuilder& builder,
                    std::size_t limit) {
  auto [share, estimate] = reach_of(file, builder, limit);
  double mib = estimate * static_cast<double>(DRAWN_POINT_BYTES + PAGE_POINT_BYTES) / (1 << 20);
  std::cerr << path << ": more than " << limit << " fasteners, the most a page holds (the first " << limit << " fill "
            << static_cast<int>(share * 100) << "% of the file); all of them, about "
            << static_cast<long long>(estimate) << ", would take about " << static_cast<long long>(std::ceil(mib))
            << " MiB here and in the browser. Draw one route (view --route or plot --route) or a part of the file.\n";
}

struct ViewCommand {
  std::string path, out, title, route, diff_path, tolerance;
  std::size_t limit = VIEW_LIMIT;
  CheckOptions part;

  // The page's drawing of the file, which is left open in `file` for a second reading:
  // UNREADABLE, told, when it can't be read or holds more than the page takes.
  int read(const std::string& file_path, fpdf::InputFile& file, Drawing& drawing) const {
    if (!opened(file_path, file)) return UNREADABLE;
    DrawingBuilder builder(drawing, true, route, limit);
    builder.expect(file.size);
    fpdf::read_stream(file, builder);
    if (builder.over_limit) {
      view_too_large(file_path, file, builder, limit);
      return UNREADABLE;
    }
    int status = findings_told(file_path, drawing.finding_count);
    if (!route.empty() && drawing.blocks.empty()) {
      no_such_route(route, builder.other_routes);
      return UNREADABLE;
    }
    return status;
  }

  int run() const {
    // A page of some hundred kilobytes of HTML is no reading for a terminal.
    if (out.empty() && isatty(STDOUT_FILENO)) {
      std::cerr << "view: standard output is a terminal; give the page a file with -o FILE.html (or -o - to write it "
                   "here all the same)\n";
      return UNREADABLE;
    }
    Drawing drawing;
    fpdf::InputFile file;
    int status = read(path, file, drawing);
    if (status == UNREADABLE) return status;

    // view --diff: the earlier file read the same way, and what changed.
    Drawing old_drawing;
    DiffResult changes;
    if (!diff_path.empty()) {
      DiffOptions options;
      if (!read_tolerances(tolerance, options)) return UNREADABLE;
      fpdf::InputFile old_file;
      if (!opened(diff_path, old_file)) return UNREADABLE;
      DrawingBuilder builder(old_drawing, false, route, limit);
      builder.expect(old_file.size);
      fpdf::read_stream(old_file, builder);
      if (builder.over_limit) {
        view_too_large(diff_path, old_file, builder, limit);
        return UNREADABLE;
      }
      findings_told(diff_path, old_drawing.finding_count);
      changes = diff(old_drawing, drawing, options);
      if (!changes.stopped.empty()) {
        std::cerr << "view --diff: " << changes.stopped << "\n";
        return UNREADABLE;
      }
    }

    // view --part (or --session): the part and check's findings against it, beside the page's data.
    PartSetup setup;
    std::optional<PartElement> part_data;
    if (asks_for_part(part)) {
      if (int refused = read_part_setup(part, setup, std::cerr); refused != CLEAN) return refused;
      if (!setup.part)
        std::cerr << part.session_path
                  << ": its geometry maps no STEP file for its work part, so no part is drawn (give one with --part)\n";
      if (setup.part) {
        // The file read again as check reads it, some 150 bytes a point beside the drawing's
        // 64, rather than kept whole from the first reading (some 400).
        FastenerReading reading(setup.wcs, setup.rules, file.size);
        fpdf::read_stream(file, reading);
        part_data.emplace(part_element(setup, reading, drawing));
        if (std::size_t findings = part_data->findings) {
          std::cerr << path << ": " << findings << (findings == 1 ? " finding" : " findings")
                    << " against the part (zema-fpdf check --part lists them)\n";
          status = FINDINGS;
        }
      }
    }

    Output output;
    if (!output.open(out, path)) return UNREADABLE;
    std::string heading = title.empty() ? base_name(path) : title;
    PageBeside beside;
    if (part_data) beside = [&](std::ostream& page) { part_data->write(page); };
    if (diff_path.empty())
      write_view(drawing, heading, output.stream(), beside);
    else
      write_view_diff(old_drawing, std::move(drawing), changes, diff_path, heading, output.stream(), beside);
    return output.finished(status);
  }
};

}  // namespace

Run add_view_command(CLI::App& app) {
  auto* view = app.add_subcommand(
      "view",
      "One self-contained HTML page: the routes in 3D beside the linked table (holds the points it draws, 64 bytes "
      "each, at most 2,000,000)");
  auto command = std::make_shared<ViewCommand>();
  view->add_option("FILE", command->path, "FPDF file")->required();
  view->add_option("--route", command->route, "Show only the blocks of this route (path zone and route name)");
  view->add_option("--diff", command->diff_path,
                   "Mark what changed from this earlier FPDF file: its removed, moved and turned "
                   "fasteners as ghosts where they were, a filter by kind of change");
  view->add_option("--tolerance", command->tolerance, "With --diff: POSITION[,DEGREES], as diff takes it");
  view->add_option("--most", command->limit, "The most fasteners the page holds (default 2,000,000)")
      ->check(CLI::PositiveNumber);
  view->add_option("-o,--output", command->out,
                   "The HTML file to write (- for standard output; without -o the page goes to standard output, "
                   "which is refused when that is a terminal)");
  view->add_option("--title", command->title, "The page's title (default: the file's name)");
  add_part_options(*view, command->part,
                   "Draw this part (a STEP file) under the fasteners and mark check's findings against it (with --diff "
                   "too, of the later file)");
  return [command] { return command->run(); };
}

}  // namespace zema_fpdf
