// Golden runs: whole recordings through zema-host, whose log, FPDF file, transcript and
// exit status must equal the expected ones byte for byte (tests/support/golden_case.h).
// tests/golden/update writes the expected files anew from a build.
#include <gtest/gtest.h>

#include "tests/support/golden_case.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

fs::path golden_root() { return fs::path(ZEMA_SOURCE_DIR) / "tests" / "golden"; }

std::vector<std::string> golden_names() {
  std::vector<std::string> names;
  for (const golden::Case& c : golden::cases_in(golden_root())) names.push_back(c.name);
  return names;
}

golden::HostCommand this_build() {
  golden::HostCommand host;
  host.program = ZEMA_HOST_PATH;
  return host;
}

}  // namespace

class golden_run : public ::testing::TestWithParam<std::string> {};

TEST_P(golden_run, matches_its_expected_outputs_byte_for_byte) {
  golden::Case golden_case = golden::read_case(golden_root() / GetParam());
  test::TempDir temp;
  golden::Recording recording = golden::record(golden_case, this_build(), temp.path() / "run");
  for (const std::string& problem : golden::compare(golden_case, recording, this_build())) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(golden, golden_run, ::testing::ValuesIn(golden_names()),
                         [](const auto& info) { return info.param; });

// A run repeated gives identical files: nothing depends on the real clock or on order.
TEST(golden_determinism, same_session_and_script_twice_give_identical_outputs) {
  golden::Case example = golden::read_case(golden_root() / "example");
  test::TempDir temp;
  golden::Recording first = golden::record(example, this_build(), temp.path() / "first");
  golden::Recording second = golden::record(example, this_build(), temp.path() / "second");
  ASSERT_TRUE(first.process.exited(0)) << first.process.describe() << first.process.err;
  ASSERT_TRUE(first.log && first.fpdf);
  EXPECT_EQ(first.log, second.log);
  EXPECT_EQ(first.fpdf, second.fpdf);
  EXPECT_EQ(first.transcript, second.transcript);
}

// The comparison shows where two files part: line, column and both lines made readable.
TEST(golden_comparison, names_the_first_differing_line_and_column_with_line_ends_visible) {
  struct Row {
    std::string expected, actual;
    golden::Encoding encoding;
    std::vector<std::string> shown;
  } rows[] = {
      {"a\r\nbc\r\n", "a\r\nbc\r\n", golden::Encoding::utf8, {}},
      {"a\r\nbc\r\n",
       "a\r\nbx\r\n",
       golden::Encoding::utf8,
       {"line 2, column 2 (byte 4)", "expected: \"bc\\r\\n\"", "actual:   \"bx\\r\\n\""}},
      {"a\r\nb\r\n", "a\r\nb\n", golden::Encoding::utf8, {"line 2, column 2", "\"b\\r\\n\"", "\"b\\n\""}},
      {"a\r\n", "a\r\nmore\r\n", golden::Encoding::utf8, {"line 2", "(the file ends here)", "\"more\\r\\n\""}},
      {test::cp("Маршрут\r\n"),
       test::cp("Маршрут!\r\n"),
       golden::Encoding::cp1251,
       {"column 8", "\"Маршрут\\r\\n\"", "\"Маршрут!\\r\\n\""}},
      {"x\ty", "x y", golden::Encoding::utf8, {"\"x\\ty\"", "got 1 lines"}},
  };
  for (const Row& row : rows) {
    std::string difference = golden::first_difference(row.expected, row.actual, row.encoding);
    if (row.shown.empty()) {
      EXPECT_EQ(difference, "");
    }
    for (const std::string& part : row.shown)
      EXPECT_NE(difference.find(part), std::string::npos) << "missing " << part << " in:\n" << difference;
  }
}

// A case whose recording departs from its expected files is told apart from one that
// does not, by each output: the exit status, a file missing or extra, a changed byte.
TEST(golden_comparison, finds_each_output_that_departs_from_the_expected_files) {
  test::TempDir temp;
  golden::Case golden_case = golden::read_case(golden_root() / "example");
  golden::Recording recording = golden::record(golden_case, this_build(), temp.path() / "run");
  ASSERT_TRUE(golden::compare(golden_case, recording, this_build()).empty());

  auto problems_with = [&](auto change) {
    golden::Recording changed = recording;
    change(changed);
    std::string all;
    for (const std::string& p : golden::compare(golden_case, changed, this_build())) all += p + "\n";
    return all;
  };
  EXPECT_NE(problems_with([](auto& r) { r.process.exit_status = 3; }).find("exit 3, expected exit 0"),
            std::string::npos);
  EXPECT_NE(problems_with([](auto& r) { r.fpdf.reset(); }).find("zema.fpdf was not written"), std::string::npos);
  EXPECT_NE(problems_with([](auto& r) { r.log->back() = 'x'; }).find("prterr.txt differs"), std::string::npos);
  EXPECT_NE(problems_with([](auto& r) { r.transcript += "{}\n"; }).find("transcript.jsonl differs"), std::string::npos);

  // The same with a machine clock: a date in the right form within the run passes, one
  // outside it does not.
  golden::HostCommand machine = this_build();
  machine.machine_clock = true;
  recording.started = recording.ended = 1110190500;  // 2005-03-07 10:15 UTC, the session's clock
  EXPECT_TRUE(golden::compare(golden_case, recording, machine).empty());
  recording.started = recording.ended = 1110190500 + 86400 * 3;
  std::string all;
  for (const std::string& p : golden::compare(golden_case, recording, machine)) all += p + "\n";
  EXPECT_NE(all.find("is not the local time of the run"), std::string::npos) << all;
  EXPECT_NE(all.find("is not the UTC date of the run"), std::string::npos) << all;
}
