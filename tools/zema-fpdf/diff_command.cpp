// diff: what changed from OLD to NEW, as text, CSV or JSON (the matching: diff.h).
#include <cmath>
#include <iostream>

#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/diff.h"
#include "tools/zema-fpdf/drawing.h"

namespace zema_fpdf {

namespace {

// The most fasteners diff compares in a file: it holds at most 100 bytes for each of both
// files' (the point's 64, its block's share, the matching), so that two files of this
// many take some 800 MB.
constexpr std::size_t DIFF_LIMIT = 4'000'000;
constexpr std::size_t DIFF_POINT_BYTES = 100;

// Called once the builder has met a fastener past the limit. The message gives the cost of
// comparing everything, so that the user can choose between a higher --most and smaller files.
void diff_too_large(const std::string& path, const fpdf::InputFile& file, const DrawingBuilder& builder,
                    std::size_t limit) {
  auto [share, estimate] = reach_of(file, builder, limit);
  // Both files are taken to be as large as this one: an estimate of 8,000,000 fasteners makes 2 *
  // 8,000,000 * 100 bytes, 1525.9 MiB, told as 1526.
  double mib = 2 * estimate * static_cast<double>(DIFF_POINT_BYTES) / (1 << 20);
  std::cerr << path << ": more than " << limit << " fasteners, the most diff compares (the first " << limit << " fill "
            << static_cast<int>(share * 100) << "% of the file); all of them, about "
            << static_cast<long long>(estimate) << ", would take about " << static_cast<long long>(std::ceil(mib))
            << " MiB for two such files. Compare a part of each.\n";
}

struct DiffCommand {
  std::string old_path, new_path, tolerance;
  bool fit = false, json = false, csv = false;
  std::size_t limit = DIFF_LIMIT;

  int run() const {
    DiffOptions options;
    options.fit = fit;
    // Read before either file is opened, so that a wrong tolerance costs no reading.
    if (!read_tolerances(tolerance, options)) return UNREADABLE;
    // The result keeps pointers to these drawings and views of their route names, so they must
    // outlive it and stay unchanged until the output is written.
    Drawing drawings[2];
    const std::string* paths[2] = {&old_path, &new_path};
    for (int i = 0; i < 2; ++i) {
      fpdf::InputFile file;
      if (!opened(*paths[i], file)) return UNREADABLE;
      // An empty route takes every block, and findings are counted but not kept. A limit of 0
      // would mean no limit here; the check on --most keeps that out.
      DrawingBuilder builder(drawings[i], false, "", limit);
      builder.expect(file.size);
      fpdf::read_stream(file, builder);
      // Set only by a fastener past the limit: a file with exactly `limit` of them is compared.
      if (builder.over_limit) {
        diff_too_large(*paths[i], file, builder, limit);
        return UNREADABLE;
      }
      findings_told(*paths[i], drawings[i].finding_count);
    }
    DiffResult result = diff(drawings[0], drawings[1], options);
    // Must come before the output: a stopped comparison has no changes, so it would otherwise end
    // as CLEAN.
    if (!result.stopped.empty()) {
      std::cerr << "diff: " << result.stopped << "\n";
      return UNREADABLE;
    }
    DiffInputs inputs{old_path, new_path, &drawings[0], &drawings[1], options};
    if (json)
      write_diff_json(inputs, result, std::cout);
    else if (csv)
      write_diff_csv(inputs, result, std::cout);
    else {
      // Only the text form is written under TerminalSafe, which lasts to the end of this branch.
      TerminalSafe safe(std::cout);
      write_diff_text(inputs, result, std::cout);
    }
    return written_out(result.changed() ? FINDINGS : CLEAN);
  }
};

}  // namespace

Run add_diff_command(CLI::App& app) {
  auto* diff = app.add_subcommand(
      "diff",
      "What changed from OLD to NEW: fasteners added, removed, moved, turned, re-coded, relabeled, moved to another "
      "route or place in it (holds both files' points and what it finds of them, at most 100 bytes a point in all; at "
      "most 4,000,000 fasteners a file). Exit status: "
      "0 "
      "nothing changed, 1 "
      "something did, 2 a file can't be read or the command line is wrong");
  // Shared because the options are bound to its fields and filled in after this function has
  // returned; the returned Run holds it until the command is run.
  auto command = std::make_shared<DiffCommand>();
  diff->add_option("OLD", command->old_path, "The earlier FPDF file")->required();
  diff->add_option("NEW", command->new_path, "The later FPDF file")->required();
  diff->add_option("--tolerance", command->tolerance,
                   "POSITION[,DEGREES]: closer is the same place, less the same axis (default 0.01,0.1; at most "
                   "1e6 and 180)");
  diff->add_flag("--fit", command->fit,
                 "First find the rigid transform that best lays NEW on OLD (a moved work coordinate system), report "
                 "it, and compare after it");
  diff->add_option("--most", command->limit, "The most fasteners compared in a file (default 4,000,000)")
      ->check(CLI::PositiveNumber);
  auto* json_flag = diff->add_flag("--json", command->json, "Write the changes as one JSON document");
  diff->add_flag("--csv", command->csv, "Write the changes as CSV rows")->excludes(json_flag);
  return [command] { return command->run(); };
}

}  // namespace zema_fpdf
