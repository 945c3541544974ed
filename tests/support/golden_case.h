// Golden runs: a folder holds a session, a script (and the number of runs, when more
// than one), and under expected/ what zema-host made of them: the log, the FPDF file,
// the transcript and the exit status. A golden run records the case afresh and compares
// every output with the expected file byte for byte; the same recording writes the
// expected files anew. CTest's golden runs, tests/golden/update and the Windows golden
// runs under Wine all go through here.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process_runner.h"

namespace golden {

namespace fs = std::filesystem;

struct Case {
  std::string name;  // the folder's name
  fs::path folder;
  int runs = 1;
};

// The case in `folder`; throws std::runtime_error when it has no session.json.
Case read_case(const fs::path& folder);

// Every case below `root`, by name.
std::vector<Case> cases_in(const fs::path& root);

// How zema-host is run for a case.
struct HostCommand {
  std::string program;         // zema-host itself, or a wrapper that runs it
  bool windows_paths = false;  // hand it paths as Z:\... (Wine's Z: is the root folder)
  bool machine_clock = false;  // the plug-in's calendar time is the machine's, not the session's
  std::string hook;            // run as "HOOK prepare RUN_DIR C_STATE D_STATE" before and
                               // "HOOK finish RUN_DIR" after; exit 3 from prepare skips the
                               // case, with the reason on its standard output
  std::chrono::milliseconds time_limit{std::chrono::minutes(2)};
};

// What one recording of a case left.
struct Recording {
  test::ProcessResult process;
  fs::path run_dir;                    // holds out/ and transcript.jsonl
  std::optional<std::string> log;      // D:\prterr.txt, else C:\Temp\prterr.txt
  std::optional<std::string> fpdf;     // D:\zema.fpdf
  std::string transcript;              // "" when none was written
  std::time_t started = 0, ended = 0;  // the machine's clock around the run
  std::optional<std::string> skipped;  // why the hook skipped it
  std::vector<std::string> problems;   // of the hook, or of starting the host
};

// Records `golden_case` into `run_dir` (made anew; it should be empty or absent).
Recording record(const Case& golden_case, const HostCommand& host, const fs::path& run_dir);

// Every way the recording departs from the expected files; empty when it equals them.
// With a machine clock the log's date line and the FPDF header's date are checked for
// their form and for lying within the run; every other byte is compared as it is.
std::vector<std::string> compare(const Case& golden_case, const Recording& recording, const HostCommand& host);

// Writes the recording as the case's expected files.
void write_expected(const Case& golden_case, const Recording& recording);

enum class Encoding { utf8, cp1251 };

// Empty when `expected` equals `actual` byte for byte; otherwise where they first differ,
// by line, column and byte offset, with both lines shown in UTF-8 and their line ends,
// tabs and other control bytes made visible.
std::string first_difference(std::string_view expected, std::string_view actual, Encoding encoding);

}  // namespace golden
