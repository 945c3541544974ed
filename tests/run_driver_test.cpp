// Whole runs of the module: the run frame from the log's opening to the end of the run.
#include <gtest/gtest.h>

#include "plugin/text/cp1251.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

const Json cancel_first_dialog = Json::parse(R"([{"dialog": "zema.dlg", "do": ["cancel"]}])");

// One route of three points, recorded; then `rest`.
Json one_route_then(const Json& rest) {
  Json script = Json::parse(R"([
    {"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M01"}, {"set": "NUM_POINTS", "to": 1},
                                  {"set": "DLINA", "to": 9.5}, "ok"]},
    {"message_dialog": "Результат анализа", "press": "Идем дальше"},
    {"message_dialog": "Входные данные", "press": "OK"},
    {"select": ["R-1"]},
    {"menu": "cancel"}])");
  for (const Json& step : rest) script.push_back(step);
  return script;
}

Json with_one_component(Json patch = Json::object()) {
  patch["components"] = Json::parse(R"([{"instance": "R-1", "part": "D:\\f\\R.prt", "refset": "MODEL"}])");
  return test::session_json(patch);
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

TEST(run_driver, log_and_status_go_to_c_temp_when_d_is_missing) {
  test::ModuleRun run = test::run_module(test::session_json({{"drives", {{"D", "missing"}}}}), cancel_first_dialog);
  EXPECT_FALSE(test::exists(run.out / "D"));
  std::string log = run.file("C/Temp/prterr.txt");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(test::without_line_numbers(log.substr(0, log.find("\r\n") + 2)), "PROCESS_ZEMA\t\tstarted\t\tline=#\r\n");
  auto status = run.events_of("status");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back()["text"], "файл ошибок находится по маршруту - C:\\Temp\\prterr.txt");
}

TEST(run_driver, no_writable_log_location_shows_one_message_box_and_nothing_else) {
  test::ModuleRun run =
      test::run_module(test::session_json({{"drives", {{"C", "readonly"}, {"D", "missing"}}}}), Json::array());
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.events.size(), 3u);  // run_start, the message box, run_end
  EXPECT_EQ(run.events[1]["event"], "message_box");
  EXPECT_EQ(run.events[1]["text"], "для файла ошибок недоступны маршруты - D:\\, C:\\Temp\\, C:\\temp\\");
  EXPECT_EQ(run.events[2]["status_line"], "");
  int calls = 0;
  for (int op = 0; op < sim::first_platform_call; ++op) calls += run.calls[op];
  EXPECT_EQ(calls, 0) << "no host access, no status text";
}

TEST(run_driver, failed_initialize_is_reported_then_the_whole_end_of_the_run) {
  Json session = test::session_json(Json::parse(R"({
    "faults": [{"operation": "UF_initialize", "call": 1, "status": 7001}],
    "fail_messages": {"7001": "Licence not available"}})"));
  test::ModuleRun run = test::run_module(session, Json::array());
  EXPECT_EQ(run.exit_status, 0);
  // The timer never began, so the times are those of a freshly loaded module.
  std::string expected = crlf(
      "PROCESS_ZEMA\t\tstarted\t\tline=#\n"
      "The current date and time are:\tMon Mar  7 10:15:00 2005\n"
      "\n"
      "Licence not available \terrorCode=7001 \tline=#\n"
      "Host access is not open \terrorCode=949001 \tline=#\n"
      "\n\n"
      "\nCPU_time   =\t" +
      cp("минуты 0    секунды = 0\nReal_time  = \tминуты 0    секунды = 0\n") +
      "Host access is not open \terrorCode=949001 \tline=#\n"
      "shtamp\t\tended\t\tline=#\n" +
      cp("\nGLOBAL -  перед закрытием  fpdf   -    Deside=0\n"));
  EXPECT_EQ(test::without_line_numbers(run.log), expected);
  EXPECT_TRUE(run.events_of("dialog").empty());
  EXPECT_FALSE(test::exists(run.out / "D/zema.fpdf"));
}

TEST(run_driver, second_run_empties_the_first_runs_log) {
  Json script = cancel_first_dialog;
  script.push_back(cancel_first_dialog[0]);
  test::ModuleRun run = test::run_module(test::session_json(), script, 2);
  EXPECT_EQ(run.exit_status, 0);
  std::string started = "PROCESS_ZEMA\t\tstarted";
  EXPECT_EQ(run.log.find(started), 0u);
  EXPECT_EQ(run.log.find(started, 1), std::string::npos) << "the log holds one run only";
}

TEST(run_driver, times_lines_cut_seconds_toward_zero_into_minutes_and_seconds) {
  struct Case {
    double seconds;
    const char* shown;
  };
  const Case cases[] = {
      {59.9, "минуты 0    секунды = 59"},
      {3600, "минуты 60    секунды = 0"},
      {125.7, "минуты 2    секунды = 5"},
      {0.4, "минуты 0    секунды = 0"},
      // Past what an int holds: the most it holds, 2^31 - 1 seconds.
      {2147483647.0, "минуты 35791394    секунды = 7"},
      {2147483648.0, "минуты 35791394    секунды = 7"},
      {1e15, "минуты 35791394    секунды = 7"},
  };
  for (const Case& c : cases) {
    Json session = test::session_json({{"clock", {{"cpu_seconds", c.seconds}, {"real_seconds", c.seconds}}}});
    test::ModuleRun run = test::run_module(session, cancel_first_dialog);
    EXPECT_TRUE(contains(run.log, crlf("\nCPU_time   =\t" + cp(c.shown) + "\nReal_time  = \t" + cp(c.shown) + "\n")))
        << c.seconds;
  }
}

TEST(run_driver, cancelled_first_dialog_ends_the_run_with_Deside_0_and_no_fpdf) {
  test::ModuleRun run = test::run_module(test::session_json(), cancel_first_dialog);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.log, cp("\r\nGLOBAL -  choise_DIALOG=0 - ПРЕКРАЩАЕМ РАБОТУ\r\n")));
  EXPECT_TRUE(contains(run.log, cp("\r\nGLOBAL -  перед закрытием  fpdf   -    Deside=0\r\n")));
  EXPECT_FALSE(test::exists(run.out / "D/zema.fpdf"));
  EXPECT_EQ(run.events_of("run_end")[0]["status_line"], "файл ошибок находится по маршруту - D:\\prterr.txt");
}

// The end of the run closes the FPDF file whenever it is open: here the last decision is
// 1 (correct the input) and the dialog after it is cancelled, so Deside is 0 at the end.
TEST(run_driver, fpdf_file_is_closed_with_all_its_lines_when_the_run_ends_with_Deside_0) {
  Json rest = Json::parse(R"([
    {"dialog": "zema.dlg", "do": [{"set": "NUM_POINTS", "to": 0}, "ok"]},
    {"message_dialog": "Результат анализа", "press": "Исправить"},
    {"dialog": "zema.dlg", "do": ["cancel"]}])");
  test::ModuleRun run = test::run_module(with_one_component(), one_route_then(rest));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.events_of("contract").empty());
  EXPECT_TRUE(contains(run.log, cp("\r\nGLOBAL -  перед закрытием  fpdf   -    Deside=0\r\n")));
  EXPECT_TRUE(contains(run.fpdf, "$$PATH, 01KL27M01,  1\r\nSA 3404579D35, 095, 01KL27M01_01, 0,"));
  EXPECT_EQ(run.events_of("run_end")[0]["status_line"], "FPDF файл  находится по маршруту - D:\\zema.fpdf");
}

// On a full drive the flushes and closes fail: each failure is reported, and both files
// are still closed, the log last.
TEST(run_driver, failed_flush_and_close_are_reported_and_every_file_is_still_closed) {
  Json session = with_one_component({{"drives", {{"D", "full"}}}});
  test::ModuleRun run = test::run_module(session, one_route_then(cancel_first_dialog));
  EXPECT_EQ(run.exit_status, 0) << run.transcript;
  EXPECT_TRUE(run.events_of("contract").empty());
  auto status = run.events_of("status");
  ASSERT_GE(status.size(), 5u);
  // The status text of the run, then the reports of the FPDF flush and close and of the log's.
  EXPECT_EQ(status[status.size() - 5]["text"], "FPDF файл  находится по маршруту - D:\\zema.fpdf");
}

TEST(run_driver, decision_3_on_the_first_route_ends_the_run_without_an_fpdf_file) {
  Json script = Json::parse(R"([
    {"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M01"}, "ok"]},
    {"message_dialog": "Результат анализа", "press": "Выход"}])");
  test::ModuleRun run = test::run_module(test::session_json(), script);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.log, cp("\r\nGLOBAL - решение НЕ ИСПРАВЛЯТЬ входные данные - ПРЕКРАЩАЕМ РАБОТУ\r\n")));
  EXPECT_TRUE(contains(run.log, cp("Deside=3\r\n")));
  EXPECT_FALSE(test::exists(run.out / "D/zema.fpdf"));
}

TEST(run_driver, two_routes_then_a_cancel_write_one_file_with_both_routes) {
  Json script = one_route_then(Json::parse(R"([
    {"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M02"}, {"set": "NUM_POINTS", "to": 1},
                                  {"set": "DLINA", "to": 37}, "ok"]},
    {"message_dialog": "Результат анализа", "press": "Идем дальше"},
    {"message_dialog": "Входные данные", "press": "OK"},
    {"select": ["R-1"]},
    {"menu": "cancel"},
    {"dialog": "zema.dlg", "do": ["cancel"]}])"));
  test::ModuleRun run = test::run_module(with_one_component(), script);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.fpdf.find("$$HEAD"), 0u);
  EXPECT_EQ(run.fpdf.find("$$HEAD", 1), std::string::npos);
  EXPECT_TRUE(contains(run.fpdf, "$$PATH, 01KL27M01,  1\r\n"));
  EXPECT_TRUE(contains(run.fpdf, "$$PATH, 01KL27M02,  1\r\n"));
  EXPECT_TRUE(contains(run.log, cp("\r\n\r\nЦикл завершен   p=1   temp=1")));
}

// The log's second line holds the run's local date and time as the C runtime writes it,
// or nothing where the clock, the local date or its text can't be had: never a wrong date.
TEST(run_driver, the_logs_date_line_holds_the_runs_date_or_nothing) {
  struct Case {
    const char* failing;  // the C runtime's call that fails, or ""
    const char* date;
  };
  const Case cases[] = {{"", "Mon Mar  7 10:15:00 2005\n"}, {"time", ""}, {"localtime", ""}, {"asctime", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Json session = test::session_json();
    if (*c.failing) session["faults"] = {{{"operation", c.failing}, {"call", 1}}};
    for (int runs : {1, 2}) {
      // A second run in the same module, the fault in that run: the first run's date is
      // not shown for it.
      if (*c.failing) session["faults"][0]["run"] = runs;
      Json script = cancel_first_dialog;
      if (runs == 2) script.push_back(cancel_first_dialog[0]);
      test::ModuleRun run = test::run_module(session, script, runs);
      EXPECT_EQ(run.exit_status, 0);
      std::string expected =
          crlf("PROCESS_ZEMA\t\tstarted\t\tline=#\nThe current date and time are:\t" + std::string(c.date) + "\n\n");
      EXPECT_EQ(test::without_line_numbers(run.log).substr(0, expected.size()), expected) << runs << " run(s)";
    }
  }
}
