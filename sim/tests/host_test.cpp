// The simulated host's core (sim/model/host.h): host access, injected faults, fail
// messages, the timer and the clock, and the contract checks at the end of a run.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>

#include "host/host_api.h"
#include "platform/zema_platform.h"
#include "tests/support/test_support.h"

using test::Json;

// What a call gives back without access depends on its kind: one with a status returns
// no_host_access and leaves its output alone, one that returns a tag gives NULL_TAG.
// UF_get_fail_message and UF_UI_set_status work all the same, so a plug-in can still report why it
// failed.
TEST(host, a_call_without_host_access_does_nothing_and_returns_the_hosts_own_status) {
  test::HostedRun run(test::session_json());
  char name[UF_PART_NAME_BUFSIZE] = "untouched";
  EXPECT_EQ(UF_PART_ask_part_name(1, name), sim::status::no_host_access);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(UF_ASSEM_ask_work_part(), NULL_TAG);
  EXPECT_EQ(UF_terminate(), sim::status::no_host_access) << "a terminate without an initialize";
  char message[UF_FAIL_MESSAGE_BUFSIZE];
  EXPECT_EQ(UF_get_fail_message(sim::status::no_host_access, message), 0) << "answers without host access";
  EXPECT_STREQ(message, "Host access is not open");
  EXPECT_EQ(UF_UI_set_status("shown"), 0);
  EXPECT_EQ(run.exit_status(), 0) << "no breach";
}

// Access is counted, not switched: two initializes make a depth of 2, the first terminate leaves 1
// and calls still work, the second leaves 0 and they stop.
TEST(host, host_access_nests) {
  test::HostedRun run(test::session_json());
  ASSERT_EQ(UF_initialize(), 0);
  ASSERT_EQ(UF_initialize(), 0);
  EXPECT_EQ(UF_terminate(), 0);
  EXPECT_NE(UF_ASSEM_ask_work_part(), NULL_TAG) << "still open after the inner terminate";
  EXPECT_EQ(UF_terminate(), 0);
  EXPECT_EQ(UF_ASSEM_ask_work_part(), NULL_TAG);
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(host, an_initialize_left_open_when_ufusr_returns_breaks_the_contract) {
  test::HostedRun run(test::session_json());
  ASSERT_EQ(UF_initialize(), 0);
  // The check is made when the run ends, and asking for the exit status ends it. The contract
  // events are therefore read after this line; before it there would be none of this kind. Status
  // 1 stands for a broken contract.
  EXPECT_EQ(run.exit_status(), 1);
  ASSERT_EQ(run.events_of("contract").size(), 1u);
}

TEST(host, a_file_left_open_when_ufusr_returns_breaks_the_contract) {
  test::HostedRun run(test::session_json());
  zema_file* file = zema_open_for_writing("D:\\left-open.txt");
  ASSERT_NE(file, nullptr);
  zema_fprintf(file, "kept\n");
  EXPECT_EQ(run.exit_status(), 1);
  auto breaches = run.events_of("contract");
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_NE(breaches[0]["problem"].get<std::string>().find("D:\\left-open.txt"), std::string::npos);
  EXPECT_EQ(run.file("D/left-open.txt"), "kept\r\n") << "closed by the host afterwards";
}

// As a C runtime would be undefined with it, the host refuses a file that is not open
// (never opened, closed already, or none) and tells it as a breach of the contract.
TEST(host, a_call_on_a_file_the_plugin_has_not_open_is_refused_and_breaks_the_contract) {
  struct Case {
    const char* what;
    std::function<zema_file*()> file;
    const char* problem;
  };
  // The address of a real variable serves as a file the host never gave out. It is static so that
  // the lambda can use it without a capture.
  static long never_opened = 0;
  const Case cases[] = {
      {"never opened", [] { return reinterpret_cast<zema_file*>(&never_opened); },
       "of a file the plug-in has not open"},
      {"closed already",
       [] {
         zema_file* file = zema_open_for_writing("D:\\closed.txt");
         EXPECT_EQ(zema_fclose(file), 0);
         return file;
       },
       "of a file the plug-in has not open"},
      {"none", [] { return static_cast<zema_file*>(nullptr); }, "of no file (null)"},
  };
  // The file is made by a function called after the run has begun, because the case "closed
  // already" needs a current host to open and close it on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HostedRun run(test::session_json());
    zema_file* file = c.file();
    EXPECT_EQ(zema_fprintf(file, "%s", "lost\n"), -1);
    EXPECT_EQ(zema_fprintf(file, "%d\n", 5), -1);
    EXPECT_EQ(zema_fflush(file), EOF);
    EXPECT_EQ(zema_fclose(file), EOF);
    EXPECT_EQ(run.exit_status(), 1);
    std::vector<std::string> problems;
    for (const Json& e : run.events_of("contract")) problems.push_back(e["problem"]);
    const std::string of = c.problem;
    // Each of the four calls is told separately and in the order made, with the name of its C
    // function in front, such as "fclose of no file (null)". The two writes show that a repeated
    // mistake is told again.
    EXPECT_EQ(problems, (std::vector<std::string>{"fprintf " + of, "fprintf " + of, "fflush " + of, "fclose " + of}));
    EXPECT_EQ(run.file("D/closed.txt"), "") << "nothing reached a file";
  }
}

// Calls are counted per operation: the first succeeds, the second returns 321, the third succeeds
// again. The buffer is overwritten in between, since after the first call it already holds the
// part's name and a second write could not be seen.
TEST(host, a_fault_fires_at_its_call_only_and_does_nothing_else) {
  test::HostedRun run(test::session_json(
      Json::parse(R"({"faults": [{"operation": "UF_PART_ask_part_name", "call": 2, "status": 321}]})")));
  run.open_access();
  char name[UF_PART_NAME_BUFSIZE];
  EXPECT_EQ(UF_PART_ask_part_name(1, name), 0);
  std::strcpy(name, "untouched");
  EXPECT_EQ(UF_PART_ask_part_name(1, name), 321);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(UF_PART_ask_part_name(1, name), 0);
  EXPECT_STREQ(name, "D:\\parts\\KL27.010.prt");
  run.close_access();
  auto faults = run.events_of("fault");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], Json::parse(R"({"event": "fault", "operation": "UF_PART_ask_part_name", "call": 2,
                                      "status": 321})"));
}

TEST(host, a_fault_with_every_fires_at_every_call) {
  test::HostedRun run(test::session_json(
      Json::parse(R"({"faults": [{"operation": "UF_UI_set_status", "every": true, "status": 5}]})")));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(UF_UI_set_status("x"), 5);
  // The status line is still empty after three calls, so a failed UF_UI_set_status leaves out its
  // effect and doesn't merely change the status returned.
  EXPECT_EQ(run.host().status_line(), "");
  EXPECT_EQ(run.events_of("fault").size(), 3u);
}

TEST(host, a_terminate_failed_by_a_fault_still_answers_its_initialize) {
  test::HostedRun run(
      test::session_json(Json::parse(R"({"faults": [{"operation": "UF_terminate", "call": 1, "status": 5}]})")));
  ASSERT_EQ(UF_initialize(), 0);
  // The fault changes the status returned, yet the host access is closed all the same. Otherwise a
  // plug-in that paired its calls correctly would be blamed for an initialize left open.
  EXPECT_EQ(UF_terminate(), 5);
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(host, fail_messages_come_from_the_session_then_the_hosts_own) {
  test::HostedRun run(
      test::session_json(Json::parse(R"({"fail_messages": {"949001": "overridden", "17": "seventeen"}})")));
  char message[UF_FAIL_MESSAGE_BUFSIZE];
  UF_get_fail_message(17, message);
  EXPECT_STREQ(message, "seventeen");
  UF_get_fail_message(949001, message);
  EXPECT_STREQ(message, "overridden");
  UF_get_fail_message(sim::status::no_components, message);
  EXPECT_STREQ(message, "There is no assembly to select from");
  // A code known neither to the session nor to the host gives an empty text. The buffer still held
  // the previous message, so this also shows that it is overwritten and not left alone.
  UF_get_fail_message(18, message);
  EXPECT_STREQ(message, "");
}

TEST(host, the_timer_reports_the_sessions_seconds) {
  test::HostedRun run(test::session_json());
  run.open_access();
  UF_timer_t timer = 0;
  ASSERT_EQ(UF_begin_timer(&timer), 0);
  UF_timer_values_t values{};
  ASSERT_EQ(UF_end_timer(timer, &values), 0);
  // The values are fixed by the session and not measured, so exact comparison of the doubles holds
  // and a run gives the same report each time.
  EXPECT_EQ(values.cpu_time, 1.5);
  EXPECT_EQ(values.real_time, 59.9);
  // Ending the timer uses up its handle, so a second end with the same one is refused like a
  // handle that was never given.
  EXPECT_EQ(UF_end_timer(timer, &values), sim::status::unknown_timer) << "a timer ends once";
  run.close_access();
}

TEST(host, the_clock_is_the_sessions_in_its_time_zone) {
  // In a POSIX time zone the sign counts hours west of Greenwich, so MSK-3 lies three hours east.
  // 22:30 on the 7th becomes 01:30 on the 8th in local time, while zema_gmtime stays on the 7th.
  test::HostedRun run(test::session_json({{"clock", {{"start", "2005-03-07T22:30:00Z"}, {"tz", "MSK-3"}}}}));
  time_t now = zema_time(nullptr);
  EXPECT_EQ(now, 1110234600);
  EXPECT_STREQ(zema_asctime(zema_localtime(&now)), "Tue Mar  8 01:30:00 2005\n");
  EXPECT_EQ(zema_gmtime(&now)->tm_mday, 7);
}

// Each day's and month's name, to the last of each, as the C runtime writes them.
TEST(host, the_clocks_text_names_every_day_and_month) {
  struct Case {
    const char* start;
    const char* text;
  };
  // The rows reach both ends of the name tables, Sunday and Saturday, January and December. They
  // also fix the padding: a day below 10 is filled with a space, while hours, minutes and seconds
  // are filled with zeros, as in 08:05:09.
  const Case cases[] = {
      {"2005-12-31T23:59:59Z", "Sat Dec 31 23:59:59 2005\n"},
      {"2006-01-01T00:00:00Z", "Sun Jan  1 00:00:00 2006\n"},
      {"2005-11-30T12:00:00Z", "Wed Nov 30 12:00:00 2005\n"},
      {"2004-02-29T08:05:09Z", "Sun Feb 29 08:05:09 2004\n"},
  };
  for (const Case& c : cases) {
    test::HostedRun run(test::session_json({{"clock", {{"start", c.start}, {"tz", "UTC0"}}}}));
    time_t now = zema_time(nullptr);
    EXPECT_STREQ(zema_asctime(zema_localtime(&now)), c.text) << c.start;
  }
}
