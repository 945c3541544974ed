// Golden runs: whole recordings through zema-host, whose log, FPDF file, transcript and
// exit status must equal the expected ones byte for byte. tests/golden/update writes
// the expected files anew from a build.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/test_support.h"
#include "text/cp1251.h"

namespace fs = std::filesystem;

namespace {

fs::path golden_root() { return fs::path(ZEMA_SOURCE_DIR) / "tests" / "golden"; }

std::vector<std::string> golden_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(golden_root()))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    line += c;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Line ends and tabs made visible, so that a CR LF lost or a blank changed shows.
std::string visible(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Empty when equal; otherwise the first differing lines, in UTF-8.
std::string difference(const std::string& expected, const std::string& actual, bool code_page) {
  if (expected == actual) return "";
  auto e = lines_of(code_page ? cp1251::to_utf8(expected) : expected);
  auto a = lines_of(code_page ? cp1251::to_utf8(actual) : actual);
  std::ostringstream out;
  std::size_t i = 0;
  while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
  out << "first difference at line " << i + 1 << ":\n";
  int shown = 0;
  for (std::size_t k = i; k < std::max(e.size(), a.size()) && shown < 5; ++k) {
    if (k < e.size() && k < a.size() && e[k] == a[k]) continue;
    out << "  line " << k + 1 << "\n";
    if (k < e.size()) out << "  - " << visible(e[k]) << "\n";
    if (k < a.size()) out << "  + " << visible(a[k]) << "\n";
    ++shown;
  }
  out << "(expected " << e.size() << " lines, got " << a.size() << ")";
  return out.str();
}

void expect_same(const char* what, const std::string& expected, const std::string& actual, bool code_page) {
  std::string diff = difference(expected, actual, code_page);
  if (!diff.empty()) ADD_FAILURE() << what << " differs from the expected file, " << diff;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

class golden : public ::testing::TestWithParam<std::string> {};

TEST_P(golden, run_matches_its_expected_outputs_byte_for_byte) {
  fs::path dir = golden_root() / GetParam();
  test::TempDir temp;
  fs::path out = temp.path() / "out";
  fs::path transcript = temp.path() / "transcript.jsonl";
  std::string runs = test::exists(dir / "runs") ? test::read_file(dir / "runs") : "1";
  runs.erase(runs.find_last_not_of(" \r\n") + 1);
  std::string command = shell_quote(ZEMA_HOST_PATH) + " run " + shell_quote((dir / "session.json").string()) +
                        " --script " + shell_quote((dir / "script.json").string()) + " --out " +
                        shell_quote(out.string()) + " --quiet --runs " + runs + " --transcript " +
                        shell_quote(transcript.string()) + " 2>" + shell_quote((temp.path() / "stderr").string());
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  std::string expected_status = test::read_file(dir / "expected/exit_status");
  EXPECT_EQ(std::to_string(WEXITSTATUS(status)) + "\n", expected_status) << test::read_file(temp.path() / "stderr");

  fs::path log = test::exists(out / "D/prterr.txt") ? out / "D/prterr.txt" : out / "C/Temp/prterr.txt";
  expect_same("prterr.txt", test::read_file(dir / "expected/prterr.txt"), test::read_file(log), true);
  EXPECT_EQ(test::exists(dir / "expected/zema.fpdf"), test::exists(out / "D/zema.fpdf")) << "zema.fpdf";
  expect_same("zema.fpdf", test::read_file(dir / "expected/zema.fpdf"), test::read_file(out / "D/zema.fpdf"), true);
  expect_same("transcript.jsonl", test::read_file(dir / "expected/transcript.jsonl"), test::read_file(transcript),
              false);
}

INSTANTIATE_TEST_SUITE_P(runs, golden, ::testing::ValuesIn(golden_names()),
                         [](const auto& info) { return info.param; });

// A run repeated gives identical files: nothing depends on the real clock or on order.
TEST(golden_determinism, same_session_and_script_twice_give_identical_outputs) {
  fs::path dir = golden_root() / "example";
  std::string outputs[2];
  for (std::string& result : outputs) {
    test::TempDir temp;
    std::string command = shell_quote(ZEMA_HOST_PATH) + " run " + shell_quote((dir / "session.json").string()) +
                          " --script " + shell_quote((dir / "script.json").string()) + " --out " +
                          shell_quote((temp.path() / "out").string()) + " --quiet --transcript " +
                          shell_quote((temp.path() / "t.jsonl").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    result = test::read_file(temp.path() / "out/D/prterr.txt") + test::read_file(temp.path() / "out/D/zema.fpdf") +
             test::read_file(temp.path() / "t.jsonl");
  }
  EXPECT_FALSE(outputs[0].empty());
  EXPECT_EQ(outputs[0], outputs[1]);
}
