// A run as `zema-host run` sets it up (sim/runner/runner.h), run as the program: a reader
// of its standard output that goes away cuts no recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

// zema-host's standard output read by `head`, which goes away early: the runs still go to
// their end and close their files, and the lost transcript is told.
TEST(runner, a_reader_of_standard_output_that_goes_away_does_not_cut_the_recording) {
  test::TempDir dir;
  const std::string host = ZEMA_HOST_PATH;
  std::ofstream(dir.path() / "cut.sh") << "cd \"$1\" || exit 9\n"
                                       << "\"$2\" run --out whole --runs 60 --quiet 2>/dev/null\n"
                                       << "\"$2\" run --out cut --runs 60 2>err | head -c 1000 >/dev/null\n"
                                       << "echo \"${PIPESTATUS[0]}\" >status\n";
  ASSERT_EQ(std::system(("bash " + (dir.path() / "cut.sh").string() + " " + dir.path().string() + " " + host).c_str()),
            0);
  EXPECT_EQ(test::read_file(dir.path() / "status"), "3\n") << "the example's script fits one run; 2 is told too";
  EXPECT_NE(test::read_file(dir.path() / "err").find("zema-host: standard output could not be written"),
            std::string::npos)
      << test::read_file(dir.path() / "err").substr(0, 300);
  const std::string whole = test::read_file(dir.path() / "whole" / "D" / "zema.fpdf");
  ASSERT_NE(whole, "");
  EXPECT_EQ(test::read_file(dir.path() / "cut" / "D" / "zema.fpdf"), whole) << "the recording is whole";
}
