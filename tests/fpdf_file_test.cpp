// The FPDF file: its creation with the $$HEAD record, its failure, and the record
// formats as whole runs write them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "plugin/fpdf/fpdf_file.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

// Cancels the main dialog. A script needs this step once its last route is done, because the main
// dialog then comes up again.
const Json END = Json::parse(R"({"dialog": "zema.dlg", "do": ["cancel"]})");

// Component R-k sits at x = 10k, y = -2.5, z = 0.125 with no rotation, so a record shows which one
// was picked: R-3 gives 30.00000. The unrotated Z axis appears as the direction 0, 0, 1.
Json fasteners(int n, Json patch = Json::object()) {
  Json components = Json::array();
  for (int k = 1; k <= n; ++k)
    components.push_back({{"instance", "R-" + std::to_string(k)},
                          {"part", "D:\\f\\R.prt"},
                          {"transform", {{1, 0, 0, 10.0 * k}, {0, 1, 0, -2.5}, {0, 0, 1, 0.125}, {0, 0, 0, 1}}}});
  Json session = test::session_json({{"components", components}});
  // The patch is merged last, so it can override anything set before it. A merge patch joins
  // objects key by key but replaces arrays whole, so patching the components would drop the
  // generated ones.
  session.merge_patch(patch);
  return session;
}

// The first route of a run up to its selection; `items` are set in the main dialog.
Json route(const Json& items) {
  Json actions = Json::array();
  for (const auto& [item, value] : items.items()) actions.push_back({{"set", item}, {"to", value}});
  actions.push_back("ok");
  // The steps stop just before the selection. A caller adds its own picks or a cancel with `then`,
  // or adds nothing when the run should end by itself.
  return Json::array({
      {{"dialog", "zema.dlg"}, {"do", actions}},
      {{"message_dialog", "Результат анализа"}, {"press", "Идем дальше"}},
      {{"message_dialog", "Входные данные"}, {"press", "OK"}},
  });
}

// `steps` is taken by value, so the route passed in stays unchanged and can be used again.
Json then(Json steps, std::initializer_list<Json> more) {
  for (const Json& step : more) steps.push_back(step);
  return steps;
}

// One point and no zones, so the zones show as 01 in the records. The length 9.5 is written as
// 095, while other tests here show 8 as 080 and 37 as 037.
const Json SIMPLE_ROUTE = {{"MARSHRUT", "KL27M01"}, {"NUM_POINTS", 1}, {"DLINA", 9.5}};

}  // namespace

TEST(fpdf_file, the_header_carries_part_number_work_zone_and_the_utc_date) {
  struct Case {
    const char* start;
    const char* tz;
    const char* date;
  };
  // The zone strings follow the POSIX sign: MSK-3 is three hours ahead of UTC and EST5 five hours
  // behind. The rows near midnight would give another day, month or year if local time were used.
  // Day and month are not padded.
  const Case cases[] = {
      {"2005-03-07T10:15:00Z", "UTC0", "7-3-2005"},
      {"2005-03-06T21:30:00Z", "MSK-3", "6-3-2005"},    // local time is already 00:30 on 7 March
      {"2005-12-31T22:30:00Z", "MSK-3", "31-12-2005"},  // and here already 2006
      {"2005-03-08T02:00:00Z", "EST5", "8-3-2005"},     // local time is still 21:00 on 7 March
      {"2006-01-01T00:00:00Z", "UTC0", "1-1-2006"},
      {"2010-10-25T23:59:59Z", "UTC0", "25-10-2010"},
  };
  for (const Case& c : cases) {
    Json session = fasteners(1, {{"clock", {{"start", c.start}, {"tz", c.tz}}}});
    Json items = SIMPLE_ROUTE;
    items["WORK_ZONE"] = "02";
    // Cancelling the selection leaves the route without a $$PATH record, so the whole file is the
    // header and can be compared for equality.
    test::ModuleRun run = test::run_module(session, then(route(items), {{{"select", "cancel"}}, END}));
    EXPECT_EQ(run.exit_status, 0) << c.start;
    EXPECT_EQ(run.fpdf, std::string("$$HEAD, KL27.010, 02, ZEMA,  ") + c.date + "\r\n") << c.start << " " << c.tz;
    EXPECT_EQ(run.events_of("run_end")[0]["status_line"], "FPDF файл  находится по маршруту - D:\\zema.fpdf");
  }
}

TEST(fpdf_file, a_d_drive_missing_or_read_only_stops_the_run_before_any_selection) {
  for (const char* state : {"missing", "readonly"}) {
    // The script has neither a selection nor an END step, because the run must stop on its own
    // after the last message dialog.
    test::ModuleRun run = test::run_module(fasteners(1, {{"drives", {{"D", state}}}}), route(SIMPLE_ROUTE));
    EXPECT_EQ(run.exit_status, 0) << state << ": the run ends after the summary";
    EXPECT_FALSE(test::exists(run.out / "D" / "zema.fpdf")) << state;
    auto boxes = run.events_of("message_box");
    ASSERT_EQ(boxes.size(), 1u) << state;
    EXPECT_EQ(boxes[0]["text"], "Не могу создать FPDF файл. Работа прекращена.");
    EXPECT_TRUE(run.events_of("selection").empty());
    std::string log = run.file("C/Temp/prterr.txt");
    // The end of the run must follow the failure text directly. `create_fpdf` writes only the text
    // and the blank lines before it; the line ends after it come from the closing part of the run.
    std::string text = cp("\r\n\r\nНе могу создать FPDF файл. Работа прекращена.\r\n\r\n\r\nCPU_time");
    EXPECT_NE(log.find(text), std::string::npos) << state << ": the text, then the end of the run";
    // A failed creation leaves the status text alone, so the line still names the log, which moved
    // to C:\Temp for the same drive fault.
    EXPECT_EQ(run.events_of("run_end")[0]["status_line"], "файл ошибок находится по маршруту - C:\\Temp\\prterr.txt");
  }
}

TEST(fpdf_file, create_fpdf_that_fails_returns_minus_1_and_changes_nothing_else) {
  test::HostedRun run(test::session_json({{"drives", {{"D", "readonly"}}}}));
  ASSERT_TRUE(open_log());
  // Copied before the call, since `status_text` is a shared buffer that a successful creation
  // overwrites.
  std::string log_status = status_text;
  EXPECT_EQ(create_fpdf(), -1);
  EXPECT_EQ(fpdf_opened, 0);
  EXPECT_EQ(fpdf_file, nullptr);
  EXPECT_EQ(std::string(status_text), log_status);
  zema_fclose(log_file);
  log_file = nullptr;
  EXPECT_EQ(run.file("C/Temp/prterr.txt"), cp("\r\n\r\nНе могу создать FPDF файл. Работа прекращена."));
}

// A clock that gives no UTC date, or a header that can't be written, is a file that
// can't be created: no file is left starting without its $$HEAD record, none stays open,
// and the run ends as for a drive that can't take the file.
TEST(fpdf_file, a_header_without_a_date_or_whose_write_fails_is_a_file_that_cant_be_created) {
  struct Case {
    const char* fault;
  } cases[] = {{R"({"operation": "gmtime", "call": 1})"}, {R"({"operation": "gmtime", "from": 1})"}};
  for (const Case& c : cases) {
    test::ModuleRun run =
        test::run_module(fasteners(1, {{"faults", Json::array({Json::parse(c.fault)})}}), route(SIMPLE_ROUTE));
    EXPECT_EQ(run.exit_status, 0) << c.fault;
    EXPECT_TRUE(run.events_of("contract").empty()) << c.fault;
    // Without a date no file may exist at all, unlike the failed header write below, which leaves
    // an empty one.
    EXPECT_FALSE(test::exists(run.out / "D" / "zema.fpdf")) << c.fault;
    auto boxes = run.events_of("message_box");
    ASSERT_EQ(boxes.size(), 1u) << c.fault;
    EXPECT_EQ(boxes[0]["text"], "Не могу создать FPDF файл. Работа прекращена.");
    EXPECT_TRUE(run.events_of("selection").empty()) << c.fault;
  }

  // The header's write fails (no log open: it is the first fprintf): the file, emptied by
  // its opening, is closed again.
  test::HostedRun run(test::session_json({{"faults", Json::parse(R"([{"operation": "fprintf", "call": 1}])")}}));
  EXPECT_EQ(create_fpdf(), -1);
  EXPECT_EQ(fpdf_opened, 0);
  EXPECT_EQ(fpdf_file, nullptr);
  EXPECT_EQ(run.file("D/zema.fpdf"), "");
  EXPECT_EQ(run.exit_status(), 0) << "no file is left open";
  EXPECT_TRUE(run.events_of("contract").empty());
}

TEST(fpdf_file, create_fpdf_opens_the_file_writes_the_header_and_names_the_file) {
  test::HostedRun run(test::session_json());
  // Called directly, `create_fpdf` has no dialogs or part behind it, so the two globals that it
  // puts in the header are filled by hand.
  std::snprintf(part_number_work, sizeof part_number_work, "AB12.3456");
  copy_text(str_work_zone, "05");
  EXPECT_EQ(create_fpdf(), 0);
  EXPECT_EQ(fpdf_opened, 1);
  EXPECT_EQ(std::string(status_text), cp("FPDF файл  находится по маршруту - D:\\zema.fpdf"));
  ASSERT_NE(fpdf_file, nullptr);
  // On success the file stays open for the records that follow, so the test has to close it before
  // reading it.
  zema_fclose(fpdf_file);
  fpdf_file = nullptr;
  EXPECT_EQ(run.file("D/zema.fpdf"), "$$HEAD, AB12.3456, 05, ZEMA,  7-3-2005\r\n");
}

TEST(fpdf_file, the_path_record_pads_its_count_to_two_and_a_comma_in_the_route_name_stays) {
  struct Case {
    int points;
    const char* path;
  };
  // The count is right-aligned in two places after the comma and space, so 1 shows two spaces and
  // 12 shows one. The path zone stands directly before the route name, and the name's comma is
  // neither quoted nor escaped.
  const Case cases[] = {{1, "$$PATH, 02KL27,M1,  1"}, {9, "$$PATH, 02KL27,M1,  9"}, {12, "$$PATH, 02KL27,M1, 12"}};
  for (const Case& c : cases) {
    Json picks = Json::array();
    for (int k = 1; k <= c.points; ++k) picks.push_back("R-" + std::to_string(k));
    Json items = {{"MARSHRUT", "KL27,M1"}, {"PATH_ZONE", "02"}, {"NUM_POINTS", c.points}, {"DLINA", 37}};
    test::ModuleRun run =
        test::run_module(fasteners(c.points), then(route(items), {{{"select", picks}}, {{"menu", "cancel"}}, END}));
    EXPECT_EQ(run.exit_status, 0) << c.path;
    std::string expected = "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n" + std::string(c.path) + "\r\n";
    for (int k = 1; k <= c.points; ++k) {
      char line[200];
      // Points are numbered from 01 in the order picked, and only the number and x change from
      // line to line: point 12 ends in _12 and has x = 120.00000.
      std::snprintf(line, sizeof line,
                    "SA 3404579D35, 037, 02KL27,M1_%02d, 0, %12.5f,     -2.50000,      0.12500,      0.00000,      "
                    "0.00000,      1.00000, 1, 0, 0\r\n",
                    k, 10.0 * k);
      expected += line;
    }
    EXPECT_EQ(run.fpdf, expected) << c.path;
  }
}

TEST(fpdf_file, a_long_route_name_is_written_whole) {
  // The name is 604 characters long and is written twice, in the $$PATH record and in the point's
  // name, so a cut in either place fails the comparison.
  std::string name = "KL27" + std::string(600, 'X');
  Json items = {{"MARSHRUT", name}, {"NUM_POINTS", 1}, {"DLINA", 9.5}};
  test::ModuleRun run =
      test::run_module(fasteners(1), then(route(items), {{{"select", {"R-1"}}}, {{"menu", "cancel"}}, END}));
  EXPECT_EQ(run.fpdf,
            "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n"
            "$$PATH, 01" +
                name +
                ",  1\r\n"
                "SA 3404579D35, 095, 01" +
                name +
                "_01, 0,     10.00000,     -2.50000,      0.12500,      "
                "0.00000,      0.00000,      1.00000, 1, 0, 0\r\n");
}

TEST(fpdf_file, two_routes_share_one_header_and_every_line_ends_with_cr_lf) {
  Json second = route({{"MARSHRUT", "KL27M02"}, {"NUM_POINTS", 2}, {"DLINA", 8}});
  // The first route picks R-3 and the second R-1 and R-2, so the x values 30, then 10 and 20, show
  // which route each record belongs to. Cancelling the menu brings the main dialog back, where the
  // second route starts.
  Json script = then(route(SIMPLE_ROUTE), {{{"select", {"R-3"}}}, {{"menu", "cancel"}}});
  for (const Json& step : second) script.push_back(step);
  script = then(script, {{{"select", {"R-1", "R-2"}}}, {{"menu", "cancel"}}, END});
  test::ModuleRun run = test::run_module(fasteners(3), script);
  EXPECT_EQ(run.exit_status, 0);
  // Comparing the whole file also proves that the header is not repeated, that point numbers start
  // again at _01 for the second route, and that no line ends in a bare LF.
  EXPECT_EQ(run.fpdf, crlf("$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\n"
                           "$$PATH, 01KL27M01,  1\n"
                           "SA 3404579D35, 095, 01KL27M01_01, 0,     30.00000,     -2.50000,      0.12500,      "
                           "0.00000,      0.00000,      1.00000, 1, 0, 0\n"
                           "$$PATH, 01KL27M02,  2\n"
                           "SA 3404579D35, 080, 01KL27M02_01, 0,     10.00000,     -2.50000,      0.12500,      "
                           "0.00000,      0.00000,      1.00000, 1, 0, 0\n"
                           "SA 3404579D35, 080, 01KL27M02_02, 0,     20.00000,     -2.50000,      0.12500,      "
                           "0.00000,      0.00000,      1.00000, 1, 0, 0\n"));
}
