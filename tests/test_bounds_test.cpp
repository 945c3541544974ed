// The suite's bounds: a test program, and every program it starts, writes no file past
// the size bound (a loop that writes without end is stopped, in this process or in a
// child), its temporary files lie under the build folder, and the folder of a program
// that was killed is cleared when the next one starts.
#include "tests/support/test_bounds.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(test_bounds, this_program_writes_no_file_past_the_bound_and_keeps_its_temporary_files_in_the_build) {
  rlimit file_size{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &file_size), 0);
  EXPECT_LE(file_size.rlim_cur, test::default_file_size_limit);
  EXPECT_NE(file_size.rlim_cur, RLIM_INFINITY);

  EXPECT_EQ(test::temp_root(), fs::path(ZEMA_BUILD_DIR) / "test-tmp");
  EXPECT_EQ(test::temp_folder(), test::temp_root() / std::to_string(getpid()));
  EXPECT_EQ(fs::temp_directory_path(), test::temp_folder());  // TMPDIR, for what it starts too
  test::TempDir dir;
  EXPECT_EQ(dir.path().parent_path(), test::temp_folder());
  EXPECT_EQ(test::run_process({"sh", "-c", "printf %s \"$TMPDIR\""}).out, test::temp_folder().string());
}

// As a plug-in that loops in its log would, run in this process by a test.
TEST(test_bounds, a_loop_that_writes_without_end_in_this_process_is_stopped_at_the_bound) {
  test::TempDir dir;
  fs::path endless = dir.path() / "endless";
  EXPECT_EXIT(
      {
        std::FILE* file = std::fopen(endless.c_str(), "wb");
        static char block[1 << 16];
        while (file && std::fwrite(block, 1, sizeof block, file) == sizeof block) {
        }
        std::exit(0);  // a write refused without the signal: not bounded as it should be
      },
      ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_LE(fs::file_size(endless), test::default_file_size_limit);
}

TEST(test_bounds, a_child_that_writes_without_end_is_stopped_and_its_folder_cleared_when_the_next_run_starts) {
  test::TempDir dir;
  fs::path root = dir.path() / "root";
  fs::create_directories(root);
  test::Process writer;
  writer.arguments = {"sh", "-c", "mkdir \"$0/$$\" && echo $$ && exec yes >\"$0/$$/endless\"", root.string()};
  writer.file_size_limit = 1 << 20;
  writer.time_limit = std::chrono::seconds(60);
  test::ProcessResult r = test::run_process(writer);
  EXPECT_EQ(r.signal, SIGXFSZ) << r.describe();
  EXPECT_FALSE(r.timed_out);
  fs::path left = root / r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(fs::file_size(left / "endless"), 1u << 20);

  // Beside it: the folder of a program that still runs, which stays, and something no
  // program's folder is.
  fs::path running = root / std::to_string(getpid());
  fs::create_directories(running);
  std::FILE* stray = std::fopen((root / "stray").c_str(), "wb");
  ASSERT_NE(stray, nullptr);
  std::fclose(stray);
  EXPECT_EQ(test::clear_stale_temp_folders(root), 2);
  EXPECT_FALSE(test::exists(left));
  EXPECT_FALSE(test::exists(root / "stray"));
  EXPECT_TRUE(test::exists(running));
}

TEST(test_bounds, a_program_run_by_a_test_gets_the_runners_bound_unless_it_asks_for_less) {
  test::Process shown;
  shown.arguments = {"sh", "-c", "ulimit -f"};  // in blocks of 512 bytes
  EXPECT_EQ(test::run_process(shown).out, std::to_string(test::default_file_size_limit / 512) + "\n");
  shown.file_size_limit = 4096;
  EXPECT_EQ(test::run_process(shown).out, "8\n");
  shown.file_size_limit = test::default_file_size_limit * 4;  // never above its own
  EXPECT_EQ(test::run_process(shown).out, std::to_string(test::default_file_size_limit / 512) + "\n");
}
