// The corpus of malformed input under tests/malformed/: each folder a session, script or
// dialog file that is broken in one way (syntax, types, unknown keys, missing files,
// paths that would leave a drive, huge numbers, deep nesting, invalid UTF-8, texts that
// Windows-1251 can't hold). zema-host runs each from inside its folder; each must be
// refused as bad input (exit 2) with the message in the folder's `expect` (the file, the
// place, the JSON pointer and the reason; for a file that can't be read, up to the path
// resolved on this machine), before anything is written into the output folder.
//
// A case folder holds session.json (absent: the session that is missing), script.json
// (given with --script when present), the files they name, and `args` when the command
// line is other than "SESSION [--script script.json]".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

fs::path corpus() { return fs::path(ZEMA_SOURCE_DIR) / "tests" / "malformed"; }

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(corpus(), ec))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

bool empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec);
}

// Whether a line of zema-host's is the message, whole, or begins with it as far as a word
// goes: "line 2, column 3" is not "line 2, column 36".
bool names_place(const std::string& stderr_text, const std::string& message) {
  std::string start = "zema-host: " + message;
  for (std::size_t at = stderr_text.find(start); at != std::string::npos; at = stderr_text.find(start, at + 1)) {
    std::size_t end = at + start.size();
    if (end == stderr_text.size() || stderr_text[end] == '\n' || stderr_text[end] == ' ') return true;
  }
  return false;
}

struct Outcome {
  int exit_status = -1;
  std::string stderr_text;
};

Outcome run_case(const fs::path& dir, const fs::path& out, const fs::path&) {
  std::string args = test::exists(dir / "args") ? first_line(test::read_file(dir / "args")) : "session.json";
  if (!test::exists(dir / "args") && test::exists(dir / "script.json")) args += " --script script.json";
  // `args` holds words split at blanks (the corpus has no quoted ones).
  std::vector<std::string> command = {ZEMA_HOST_PATH, "run"};
  std::istringstream words(args);
  for (std::string word; words >> word;) command.push_back(word);
  for (const char* option : {"--out", out.c_str(), "--quiet"}) command.push_back(option);
  test::ProcessResult result = test::run_process(command, "", dir);
  Outcome outcome;
  outcome.exit_status = result.exit_status;
  outcome.stderr_text = result.err;
  return outcome;
}

}  // namespace

class malformed_input : public ::testing::TestWithParam<std::string> {};

TEST_P(malformed_input, is_refused_naming_file_and_place_and_writes_nothing) {
  fs::path dir = corpus() / GetParam();
  std::string expect = first_line(test::read_file(dir / "expect"));
  ASSERT_FALSE(expect.empty()) << dir << "/expect is missing";
  test::TempDir temp;

  // An output folder that does not exist yet is not made; one that exists stays empty.
  fs::path fresh = temp.path() / "fresh-out";
  Outcome first = run_case(dir, fresh, temp.path());
  EXPECT_EQ(first.exit_status, 2) << first.stderr_text;
  EXPECT_TRUE(names_place(first.stderr_text, expect))
      << "expected the message \"" << expect << "\", got: " << first.stderr_text;
  EXPECT_FALSE(test::exists(fresh)) << "the output folder was made";

  fs::path existing = temp.path() / "existing-out";
  fs::create_directories(existing);
  Outcome second = run_case(dir, existing, temp.path());
  EXPECT_EQ(second.exit_status, 2) << second.stderr_text;
  EXPECT_TRUE(empty_folder(existing)) << "something was written into the output folder";
}

INSTANTIATE_TEST_SUITE_P(corpus, malformed_input, ::testing::ValuesIn(case_names()),
                         [](const auto& info) { return info.param; });
