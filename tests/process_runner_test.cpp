// The process runner: arguments passed as they are, input fed and both outputs drained
// whatever their size, exit statuses and signals told apart, a program that does not end
// killed at its time limit, and one that can't be started said so.
#include "tests/support/process_runner.h"

#include <gtest/gtest.h>

#include <csignal>

using test::run_process;

TEST(process_runner, passes_arguments_and_input_as_they_are_and_captures_both_outputs) {
  auto r = run_process({"sh", "-c", "printf '%s|' \"$@\"; cat; echo warn >&2; exit 4", "sh", "a b", "'", "$HOME", ""},
                       "line\n");
  EXPECT_TRUE(r.exited(4)) << r.describe();
  EXPECT_EQ(r.out, "a b|'|$HOME||line\n");
  EXPECT_EQ(r.err, "warn\n");
}

TEST(process_runner, drains_large_outputs_while_it_feeds_a_large_input) {
  std::string input(1 << 22, 'x');
  auto r = run_process({"sh", "-c", "cat; head -c 3000000 /dev/zero >&2"}, input);
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_EQ(r.err.size(), 3000000u);
}

TEST(process_runner, a_program_that_stops_reading_its_input_does_not_stop_the_runner) {
  auto r = run_process({"sh", "-c", "head -c 1 >/dev/null; exit 0"}, std::string(1 << 22, 'x'));
  EXPECT_TRUE(r.exited(0)) << r.describe();
}

TEST(process_runner, tells_signals_time_limits_and_start_failures_apart) {
  auto killed = run_process({"sh", "-c", "kill -SEGV $$"});
  EXPECT_EQ(killed.signal, SIGSEGV);
  EXPECT_EQ(killed.exit_status, -1);
  EXPECT_NE(killed.describe().find("signal 11"), std::string::npos);

  // The program and what it started in its group, though they hold the outputs open.
  auto start = std::chrono::steady_clock::now();
  test::Process sleeper;
  sleeper.arguments = {"sh", "-c", "sleep 30 & sleep 30"};
  sleeper.time_limit = std::chrono::milliseconds(300);
  auto slow = run_process(sleeper);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  auto missing = run_process({"/nonexistent/program"});
  EXPECT_FALSE(missing.error.empty());
  EXPECT_FALSE(missing.exited(127));
  auto nowhere = run_process({"true"}, "", "/nonexistent/folder");
  EXPECT_NE(nowhere.error.find("/nonexistent/folder"), std::string::npos) << nowhere.error;
}

// What the program started may hold its outputs open after it ended: its own output is
// read to the end, and the runner does not wait for the rest.
TEST(process_runner, ends_when_the_program_ends_though_what_it_started_holds_the_outputs) {
  auto start = std::chrono::steady_clock::now();
  auto r = run_process({"sh", "-c", "sleep 5 & echo done; echo also >&2"});
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "also\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(process_runner, runs_in_the_folder_and_environment_given) {
  test::Process shown;
  shown.arguments = {"sh", "-c", "pwd; echo \"$ZEMA_RUNNER_TEST\""};
  shown.working_directory = "/";
  shown.environment = {"ZEMA_RUNNER_TEST=set here"};
  auto r = run_process(shown);
  EXPECT_EQ(r.out, "/\nset here\n");
}
