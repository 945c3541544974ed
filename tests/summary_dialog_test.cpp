// The input summary: its ten lines, its log, and a failing dialog.
#include <gtest/gtest.h>

#include "plugin/dialogs/summary_dialog.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

// The route data of a confirmed dialog.
void fill_route() {
  // The values go straight into the run state in the form OK leaves them, for instance the grip
  // length with two decimals, so these tests need no main dialog.
  copy_text(part_number_work, "KL27.010");
  copy_text(str_work_zone, "02");
  user_buildMARSHRUTname = "KL27M01";
  copy_text(str_path_zone, "03");
  numpoints = 6;
  copy_text(str_process_code, "S");
  copy_text(str_additional_code, "A");
  copy_text(str_fastener_code, "3404579D35");
  copy_text(str_grip_length, "9.50");
}

// What one summary left behind, copied out so that the tests can check it after the host is gone.
// The starting -99 differs from both results the function gives here, 0 and -1.
struct Outcome {
  int result = -99;
  Json shown;  // the message_dialog event
  std::string log;
  int exit_status = -1;
};

// PrintVvodDanScreen on the simulated host, after `prepare` has set the run state; the
// engineer presses `press` (null: the script has no step for it).
template <typename Prepare>
Outcome summarize(Prepare prepare, const Json& press = "OK", Json patch = Json::object()) {
  // With a null `press` the script stays empty, which serves two cases: a dialog that fails before
  // it is shown, and an engineer for whom no answer was written.
  Json script = Json::array();
  if (!press.is_null()) script.push_back({{"message_dialog", "Входные данные"}, {"press", press}});
  test::HostedRun run(test::session_json(std::move(patch)), script);
  run.open_access();
  EXPECT_TRUE(open_log());
  // Runs once the host and the log are open and right before the call, so its values are what the
  // summary reads.
  prepare();
  Outcome outcome;
  outcome.result = PrintVvodDanScreen();
  // Access is closed before the log is collected, and the exit status is read last so that it
  // covers the closing.
  run.close_access();
  outcome.log = test::close_log(run);
  // The first message shown, or a null `shown` when the dialog failed.
  auto shown = run.events_of("message_dialog");
  if (!shown.empty()) outcome.shown = shown[0];
  outcome.exit_status = run.exit_status();
  return outcome;
}

// There is no line end after the second heading because each summary line brings its own leading
// one.
const char* const LOG_HEADINGS =
    "\n\nПечать из PrintVvodDanScreen()"
    "\nПринятые программой установки пользователя(перед выбором компонент).";

}  // namespace

// The tenth line is blank padding for the dialog and is not logged. The expected log is built from
// the first nine lines shown, so the dialog and the log are held to the same text.
TEST(summary_dialog, shows_ten_lines_with_one_ok_button_and_logs_nine) {
  Outcome o = summarize(fill_route);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.shown["title"], "Входные данные");
  EXPECT_EQ(o.shown["type"], 2);
  EXPECT_EQ(o.shown["buttons"], Json::array({"OK"}));
  const Json expected = Json::array({
      "\nName sborka:       KL27.010",
      "\nWork Zone:\t\t\t02",
      "\nName Path:         KL27M01",
      "\nPath Zone:\t\t\t03",
      "\nPoints in Path:\t6",
      "\nProcess Code:      S",
      "\nAdditional Code:   A",
      "\nFastener Code:     3404579D35",
      "\nGrip_Length:       9.50",
      "\n                    ",
  });
  EXPECT_EQ(o.shown["lines"], expected);
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += expected[static_cast<std::size_t>(i)].get<std::string>();
  EXPECT_EQ(o.log, crlf(cp(LOG_HEADINGS + nine)));
  EXPECT_EQ(o.exit_status, 0);
}

// The summary does not check or replace values: an empty text leaves its label standing alone and
// a negative number keeps its sign. The lines looked at are the four whose values were changed.
TEST(summary_dialog, values_are_shown_as_they_stand_empty_or_negative) {
  Outcome o = summarize([] {
    fill_route();
    str_work_zone[0] = '\0';
    user_buildMARSHRUTname.clear();
    str_grip_length[0] = '\0';
    numpoints = -12;
  });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.shown["lines"][1], "\nWork Zone:\t\t\t");
  EXPECT_EQ(o.shown["lines"][2], "\nName Path:         ");
  EXPECT_EQ(o.shown["lines"][4], "\nPoints in Path:\t-12");
  EXPECT_EQ(o.shown["lines"][8], "\nGrip_Length:       ");
}

TEST(summary_dialog, a_route_name_too_long_for_its_line_is_cut_to_199_characters) {
  std::string long_name = "KL27" + std::string(400, 'W');
  Outcome o = summarize([&] {
    fill_route();
    user_buildMARSHRUTname = long_name;
  });
  EXPECT_EQ(o.result, 0);
  // The label with its line break takes 20 characters, so 179 of the name's 404 remain in the
  // line.
  std::string line = "\nName Path:         " + long_name;
  line.resize(199);
  EXPECT_EQ(o.shown["lines"][2], line);
  EXPECT_EQ(o.shown["lines"][3], "\nPath Zone:\t\t\t03") << "the next line is whole";
  // The log carries the cut line too, followed directly by the next label, so nothing of the name
  // spills over.
  EXPECT_NE(o.log.find(crlf(line) + crlf("\nPath Zone:")), std::string::npos);
  EXPECT_EQ(user_buildMARSHRUTname, long_name) << "the route name itself is kept";
}

// The summary only tells: however it was closed (its OK, another response, or an
// engineer who answers as one who cancels), the route goes on to the selection of its
// fasteners and is recorded.
TEST(summary_dialog, whichever_button_closed_it_the_route_goes_on_to_its_selection) {
  Json session = test::session_json({{"components", Json::parse(R"([{"instance": "R-1", "part": "D:\\f\\R.prt"}])")}});
  // The texts and numbers are ways to close the dialog; the final null stands for a script with no
  // answer. Each is tried on the function alone and then in a whole module run.
  for (const Json& press : {Json("OK"), Json(1), Json(5), Json(0), Json()}) {
    SCOPED_TRACE(press.dump());
    Outcome direct = summarize(fill_route, press.is_null() ? Json() : press);
    EXPECT_EQ(direct.result, 0);
    // One point is asked for and R-1 alone is selected, so the route is complete after a single
    // selection.
    Json script = Json::parse(R"([
      {"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M01"}, {"set": "NUM_POINTS", "to": 1}, "ok"]},
      {"message_dialog": "Результат анализа", "press": "Идем дальше"}])");
    // No step: the host answers 0, as for an engineer who cancels, and tells the script.
    if (!press.is_null()) script.push_back({{"message_dialog", "Входные данные"}, {"press", press}});
    script.push_back({{"select", {"R-1"}}});
    script.push_back({{"menu", "cancel"}});
    // The second main dialog is cancelled to end the run once the route has been recorded.
    script.push_back({{"dialog", "zema.dlg"}, {"do", {"cancel"}}});
    test::ModuleRun run = test::run_module(session, script);
    EXPECT_EQ(run.events_of("selection").size(), 1u);
    // The record shows the route name and its one point, and the SA line right after it shows that
    // the selected fastener was written as well.
    EXPECT_NE(run.fpdf.find("$$PATH, 01KL27M01,  1\r\nSA "), std::string::npos) << run.fpdf;
    // The unanswered message is a script problem and gives 3, though the route itself went through
    // like the others.
    EXPECT_EQ(run.exit_status, press.is_null() ? 3 : 0);
  }
}

// The lines are logged before the dialog is called, so they are complete even when it fails. The
// report then follows "9.50" on the same line, because the summary lines start with a line break
// and don't end with one.
TEST(summary_dialog, a_failing_dialog_leaves_the_nine_lines_then_the_report_and_gives_minus_1) {
  Json patch = Json::parse(R"({"faults": [{"operation": "UF_UI_message_dialog", "call": 1, "status": 8081}],
                               "fail_messages": {"8081": "Summary failed"}})");
  Outcome o = summarize(fill_route, nullptr, patch);
  EXPECT_EQ(o.result, -1);
  EXPECT_TRUE(o.shown.is_null()) << "nothing is shown";
  EXPECT_EQ(errorCode, 0) << "the status is the call's own; the run state is not written";
  // The source line number in the report is replaced by "#", so that editing the plug-in does not
  // break this test.
  EXPECT_EQ(test::without_line_numbers(o.log),
            crlf(cp(std::string(LOG_HEADINGS) + "\nName sborka:       KL27.010"
                                                "\nWork Zone:\t\t\t02"
                                                "\nName Path:         KL27M01"
                                                "\nPath Zone:\t\t\t03"
                                                "\nPoints in Path:\t6"
                                                "\nProcess Code:      S"
                                                "\nAdditional Code:   A"
                                                "\nFastener Code:     3404579D35"
                                                "\nGrip_Length:       9.50"
                                                "Summary failed \terrorCode=8081 \tline=#\n")));
  EXPECT_EQ(o.exit_status, 0);
}
