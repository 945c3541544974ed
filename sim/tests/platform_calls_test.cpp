// The plug-in's files and clock on the simulated host (platform/zema_platform.h), each of
// the C runtime's calls failed by a fault as that call fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "platform/zema_platform.h"
#include "tests/support/test_support.h"

namespace {

int calls_of(test::HostedRun& run, sim::Op op) { return run.host().calls()[static_cast<int>(op)]; }

}  // namespace

// Each of the plug-in's C runtime calls fails, at its first call, as that call fails; the
// fault is told without a status and the call is counted.
TEST(platform_calls, each_runtime_call_fails_as_that_call_fails) {
  struct Case {
    const char* call;
    std::function<bool(zema_file* open)> fails;  // true: it failed as it should
  };
  const Case cases[] = {
      {"fopen", [](zema_file*) { return zema_open_for_writing("D:\\other.txt") == nullptr; }},
      {"fprintf", [](zema_file* f) { return zema_fprintf(f, "lost %d\n", 1) < 0; }},
      {"fflush", [](zema_file* f) { return zema_fflush(f) == EOF; }},
      {"fclose", [](zema_file* f) { return zema_fclose(f) == EOF; }},
      {"time",
       [](zema_file*) {
         time_t stored = 0;
         return zema_time(&stored) == static_cast<time_t>(-1) && stored == static_cast<time_t>(-1);
       }},
      {"localtime",
       [](zema_file*) {
         time_t t = 0;
         return zema_localtime(&t) == nullptr;
       }},
      {"gmtime",
       [](zema_file*) {
         time_t t = 0;
         return zema_gmtime(&t) == nullptr;
       }},
      {"asctime",
       [](zema_file*) {
         struct tm when {};
         return zema_asctime(&when) == nullptr;
       }},
  };
  for (const Case& c : cases) {
    // fopen's first call opens the file the others work on: its second call is the one to fail.
    int call = std::string(c.call) == "fopen" ? 2 : 1;
    test::HostedRun run(test::session_json({{"faults", {{{"operation", c.call}, {"call", call}}}}}));
    zema_file* file = zema_open_for_writing("D:\\kept.txt");
    ASSERT_NE(file, nullptr) << c.call;
    EXPECT_TRUE(c.fails(file)) << c.call;
    auto faults = run.events_of("fault");
    ASSERT_EQ(faults.size(), 1u) << c.call;
    EXPECT_EQ(faults[0], (test::Json{{"event", "fault"}, {"operation", c.call}, {"call", call}})) << c.call;
    EXPECT_EQ(calls_of(run, sim::op_by_name(c.call)), call) << c.call;
    if (std::string(c.call) != "fclose") {
      EXPECT_EQ(zema_fclose(file), 0) << c.call;
    }
    EXPECT_EQ(run.exit_status(), 0) << c.call << ": a failing fclose still releases the file";
    EXPECT_FALSE(test::exists(run.host().drives().out_dir() / "D" / "other.txt")) << c.call;
  }
}

TEST(platform_calls, a_failing_fprintf_writes_nothing_and_a_failing_fclose_keeps_what_was_written) {
  test::HostedRun run(test::session_json(test::Json::parse(R"({"faults": [
      {"operation": "fprintf", "call": 2}, {"operation": "fclose", "call": 1}]})")));
  zema_file* file = zema_open_for_writing("D:\\log.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zema_fprintf(file, "one\n"), 4);
  EXPECT_LT(zema_fprintf(file, "two\n"), 0);
  EXPECT_EQ(zema_fprintf(file, "%s", "three\n"), 6);
  EXPECT_EQ(zema_fclose(file), EOF);
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(run.file("D/log.txt"), "one\r\nthree\r\n");
}

// Faults from a call on, and in one run of several, for the runtime calls and the host
// operations alike.
TEST(platform_calls, faults_from_a_call_on_and_in_one_run_only) {
  struct Case {
    const char* fault;
    std::vector<bool> fails_in_run1, fails_in_run2;  // calls 1..4 of time and of UF_UI_set_status
  };
  const Case cases[] = {
      {R"({"call": 2})", {false, true, false, false}, {false, true, false, false}},
      {R"({"from": 3})", {false, false, true, true}, {false, false, true, true}},
      {R"({"every": true, "run": 2})", {false, false, false, false}, {true, true, true, true}},
      {R"({"from": 2, "run": 1})", {false, true, true, true}, {false, false, false, false}},
      {R"({"call": 4, "run": 2})", {false, false, false, false}, {false, false, false, true}},
  };
  for (const Case& c : cases) {
    test::Json time_fault = test::Json::parse(c.fault), status_fault = time_fault;
    time_fault["operation"] = "time";
    status_fault["operation"] = "UF_UI_set_status";
    status_fault["status"] = 77;
    test::HostedRun run(test::session_json({{"faults", {time_fault, status_fault}}}));
    for (int r = 1; r <= 2; ++r) {
      if (r == 2) {
        run.host().end_run();
        run.host().begin_run(2);
      }
      const std::vector<bool>& expected = r == 1 ? c.fails_in_run1 : c.fails_in_run2;
      for (int call = 0; call < 4; ++call) {
        EXPECT_EQ(zema_time(nullptr) == static_cast<time_t>(-1), expected[call]) << c.fault << " run " << r;
        EXPECT_EQ(UF_UI_set_status("x") == 77, expected[call]) << c.fault << " run " << r;
      }
    }
  }
}
