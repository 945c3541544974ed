// zema-golden: the golden runs as a program.
//
//   zema-golden check [OPTIONS] CASE...    records each case and compares it with its
//                                          expected files; prints "N passed, N failed"
//   zema-golden update [--host P] CASE...  writes each case's expected files anew
//
// A CASE is a golden case's folder (tests/golden/NAME). tests/golden/update runs the
// update; windows/wine-test runs the check against zema-host.exe under Wine.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "tests/support/golden_case.h"

namespace fs = std::filesystem;

// Takes the cases in order: reads one, records it in a run folder, then writes its expected files
// or compares with them. The exit status is 0 when the check passes or the update is done, 1 when
// the check doesn't pass, and 2 when an exception ends the run.
int main(int argc, char** argv) {
  CLI::App app{"zema-golden: records the golden cases through zema-host and compares or updates them"};
  app.require_subcommand(1);
  golden::HostCommand host;
  host.program = ZEMA_HOST_PATH;
  std::vector<std::string> folders;
  std::string keep;
  double seconds = 120;

  CLI::App* check = app.add_subcommand("check", "compare each case's recording with its expected files");
  CLI::App* update = app.add_subcommand("update", "write each case's expected files from its recording");
  // Both commands fill the same variables, which works because exactly one command is accepted per
  // call.
  for (CLI::App* command : {check, update}) {
    command->add_option("--host", host.program, "the program run as zema-host (default: this build's)");
    command->add_option("cases", folders, "golden case folders")->required()->check(CLI::ExistingDirectory);
  }
  // The options from here on belong to check alone; an update runs with their defaults, such as
  // 120 seconds and no kept outputs.
  check->add_flag("--windows-paths", host.windows_paths, "hand zema-host its paths as Z:\\... (Wine)");
  check->add_flag("--machine-clock", host.machine_clock,
                  "the plug-in's dates are the machine's: compare them by form and time of the run");
  check->add_option("--hook", host.hook,
                    "run 'HOOK prepare RUN_DIR C_STATE D_STATE' before each case (exit 3: skip it) and "
                    "'HOOK finish RUN_DIR' after");
  check->add_option("--keep", keep, "keep each case's outputs in DIR/NAME");
  check->add_option("--time-limit", seconds, "seconds one run may take")->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);
  // Fractions of a second count down to the millisecond: 0.5 gives 500 ms.
  host.time_limit = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));

  int passed = 0, failed = 0, skipped = 0;
  try {
    for (const std::string& folder : folders) {
      golden::Case golden_case = golden::read_case(folder);
      // The process id keeps two programs running at once apart. Within one program the cases
      // share this name in turn, so the folder is removed after each; under --keep each case has
      // its own, which stays.
      fs::path run_dir = keep.empty() ? fs::temp_directory_path() / ("zema-golden-" + std::to_string(getpid()))
                                      : fs::path(keep) / golden_case.name;
      golden::Recording recording = golden::record(golden_case, host, run_dir);
      if (update->parsed()) {
        golden::write_expected(golden_case, recording);
        std::cout << golden_case.name << ": exit " << recording.process.exit_status << std::endl;
      } else if (recording.skipped) {
        std::cout << golden_case.name << ": skipped: " << *recording.skipped << std::endl;
        // A skipped case is neither passed nor failed.
        ++skipped;
      } else {
        std::vector<std::string> problems = golden::compare(golden_case, recording, host);
        if (problems.empty()) {
          std::cout << golden_case.name << ": same as expected" << std::endl;
          ++passed;
        } else {
          std::cout << golden_case.name << ": differs" << std::endl;
          for (const std::string& problem : problems) {
            std::string indented = "  " + problem;
            // Indents the further lines of a problem: "a\nb" is printed as "  a\n  b". The search
            // goes on 3 characters later, past the newline and two spaces just put in; otherwise
            // it would find the same newline without end.
            for (std::size_t at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 3))
              indented.replace(at, 1, "\n  ");
            std::cout << indented << std::endl;
          }
          ++failed;
        }
      }
      std::error_code ec;
      if (keep.empty()) fs::remove_all(run_dir, ec);
    }
  } catch (const std::exception& e) {
    // One exception ends the whole run: the cases after it aren't recorded and no totals are
    // printed.
    std::cerr << "zema-golden: " << e.what() << std::endl;
    return 2;
  }
  // An update counts nothing, so the test of the counts below would turn its success into 1.
  if (update->parsed()) return 0;
  std::cout << passed << " passed, " << failed << " failed";
  if (skipped > 0) std::cout << ", " << skipped << " skipped";
  std::cout << std::endl;
  // At least one case must pass: 3 passed and 0 failed give 0, but a run in which every case was
  // skipped gives 1.
  return failed == 0 && passed > 0 ? 0 : 1;
}
