// The analysis result dialog: its lines, buttons and decisions, and what the run driver
// does with each decision.
#include <gtest/gtest.h>

#include <array>

#include "plugin/dialogs/analysis_dialog.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

// The texts keep their line ends because the dialog event is compared with them as they stand. The
// log tests pass the same texts through cp and crlf first.
const char* const HEADING = "Входные данные не согласованы:\n";
const char* const POINTS = "Неверно количество точек в маршруте.\n";
const char* const NO_ADDED = "Неверно имя маршрута - нет добавочных символов.\n";
const char* const FIRST_FOUR = "Неверно имя маршрута - первые 4 символа менять нельзя.\n";
const char* const CONSISTENT = "Входные данные согласованы.\n";

// What one press led to. The starting values of decision and exit_status, -99 and -1, differ from
// every value the table expects, so a field left unset fails its check.
struct Outcome {
  int decision = -99;
  Json shown;  // the message_dialog event
  int refreshes = 0;
  std::string log;
  int exit_status = -1;
};

// Deside_after_analiz on the simulated host, with the check's flags as given and the
// button pressed as the script says.
Outcome decide(int inconsistent, std::array<int, 3> flags, const Json& press, Json patch = Json::object()) {
  test::HostedRun run(test::session_json(std::move(patch)),
                      Json::array({{{"message_dialog", "Результат анализа"}, {"press", press}}}));
  // The dialog passes the host's gate, which refuses it without access, so access is opened before
  // the decision is asked for.
  run.open_access();
  EXPECT_TRUE(open_log());
  // The check's result lives in globals. Setting the flag and all three errors on each call keeps
  // one table row from inheriting the values of the row before.
  input_inconsistent = inconsistent;
  for (int i = 0; i < 3; ++i) input_errors[i] = flags[static_cast<std::size_t>(i)];
  Outcome outcome;
  outcome.decision = Deside_after_analiz();
  outcome.refreshes = run.host().refresh_count();
  run.close_access();
  outcome.log = test::close_log(run);
  auto shown = run.events_of("message_dialog");
  // Without an event shown stays null. Looking up a key in a null Json gives null, so the
  // comparisons fail as ordinary expectations instead of reading an empty list.
  if (!shown.empty()) outcome.shown = shown[0];
  // Read last, since access left open or a file still held counts as a breach of the host contract
  // and would change the exit status.
  outcome.exit_status = run.exit_status();
  return outcome;
}

// The six lines of the dialog as the event holds them, with unused slots as empty strings:
// {HEADING, nullptr, NO_ADDED} becomes the heading, "", the message and three more "".
Json lines(std::array<const char*, 6> texts) {
  Json out = Json::array();
  // The null test matters: slots left out of the initializer are null pointers, and a Json string
  // can't be built from one.
  for (const char* t : texts) out.push_back(t ? t : "");
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// R-1 is the instance that the selection step of the decision 0 case picks.
Json session_with_one_component() {
  return test::session_json(
      {{"components", Json::parse(R"([{"instance": "R-1", "part": "D:\\f\\R.prt", "refset": "MODEL"}])")}});
}

Json route_dialog(const Json& actions) { return {{"dialog", "zema.dlg"}, {"do", actions}}; }
// press is either the button's label or a bare response number, such as 7, which belongs to no
// button.
Json analysis(const Json& press) { return {{"message_dialog", "Результат анализа"}, {"press", press}}; }

// The name keeps the part's KL27 and adds M01, so neither name message applies, and the one point
// matches the single component of session_with_one_component.
const Json one_point_route =
    Json::parse(R"([{"set": "MARSHRUT", "to": "KL27M01"}, {"set": "NUM_POINTS", "to": 1}, "ok"])");

}  // namespace

TEST(analysis_dialog, lines_decision_and_redraw_follow_the_check_and_the_button) {
  struct Case {
    const char* what;
    int inconsistent;
    std::array<int, 3> flags;
    Json press;
    int decision;
    int refreshes;
    // Slot 0 holds the heading or the consistent text, and flag i has slot i + 1. A flag that
    // isn't set leaves its slot empty, so later messages do not move up.
    std::array<const char*, 6> lines;
  };
  // Correct gives 1 and exit gives 3 whatever the input. Go on gives 2 for consistent input but 1
  // for inconsistent input, which sends the user back to correct it. A response that is no button
  // gives 0. Only decisions 1 and 2 redraw, once.
  const Case cases[] = {
      {"consistent, go on", 0, {0, 0, 0}, "Идем дальше", 2, 1, {CONSISTENT}},
      {"consistent, correct", 0, {0, 0, 0}, "Исправить", 1, 1, {CONSISTENT}},
      {"consistent, exit", 0, {0, 0, 0}, "Выход", 3, 0, {CONSISTENT}},
      {"inconsistent, go on", 1, {1, 0, 0}, "Идем дальше", 1, 1, {HEADING, POINTS}},
      {"inconsistent, correct", 1, {1, 0, 0}, "Исправить", 1, 1, {HEADING, POINTS}},
      {"inconsistent, exit", 1, {0, 1, 0}, "Выход", 3, 0, {HEADING, nullptr, NO_ADDED}},
      {"only flag 2", 1, {0, 0, 1}, "Исправить", 1, 1, {HEADING, nullptr, FIRST_FOUR}},
      {"flags 0 and 1", 1, {1, 1, 0}, "Исправить", 1, 1, {HEADING, POINTS, NO_ADDED}},
      {"no examined flag", 1, {0, 0, 0}, "Идем дальше", 1, 1, {HEADING}},
      {"flags count only when exactly 1", 1, {2, -1, 3}, "Исправить", 1, 1, {HEADING}},
      {"any non-zero inconsistency", 7, {0, 0, 1}, "Исправить", 1, 1, {HEADING, nullptr, FIRST_FOUR}},
      {"flags without inconsistency are not shown", 0, {1, 1, 1}, "Идем дальше", 2, 1, {CONSISTENT}},
      {"response 7, consistent", 0, {0, 0, 0}, 7, 0, 0, {CONSISTENT}},
      {"response 0, inconsistent", 1, {1, 0, 0}, 0, 0, 0, {HEADING, POINTS}},
      {"response -1", 0, {0, 0, 0}, -1, 0, 0, {CONSISTENT}},
      // A button pressed by its number is the button: go on means go on only when the
      // input is consistent, and exit draws nothing again.
      {"button 1 by its number", 0, {0, 0, 0}, 1, 1, 1, {CONSISTENT}},
      {"button 2 by its number, consistent", 0, {0, 0, 0}, 2, 2, 1, {CONSISTENT}},
      {"button 2 by its number, inconsistent", 1, {1, 0, 0}, 2, 1, 1, {HEADING, POINTS}},
      {"button 3 by its number, inconsistent", 1, {1, 0, 0}, 3, 3, 0, {HEADING, POINTS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = decide(c.inconsistent, c.flags, c.press);
    EXPECT_EQ(o.decision, c.decision);
    EXPECT_EQ(o.refreshes, c.refreshes);
    EXPECT_EQ(o.shown["lines"], lines(c.lines));
    EXPECT_EQ(o.shown["title"], "Результат анализа");
    EXPECT_EQ(o.shown["type"], 2);
    // The order of the labels is their numbering: pressing 2 by number must lead to the same
    // decision as pressing the second label.
    EXPECT_EQ(o.shown["buttons"], Json::parse(R"(["Исправить", "Идем дальше", "Выход"])"));
    // Stays 0 for responses 7, 0 and -1 too, so an odd response is not a breach of the host
    // contract.
    EXPECT_EQ(o.exit_status, 0);
  }
}

TEST(analysis_dialog, log_of_consistent_input) {
  Outcome o = decide(0, {0, 0, 0}, "Идем дальше");
  // The log's text has no full stop while the dialog's CONSISTENT has one, so it is spelled out
  // here.
  EXPECT_EQ(o.log, crlf(cp("\n\nПечать из Deside_after_analiz():\n"
                           "\nВходные данные согласованы\n\n")));
}

TEST(analysis_dialog, log_of_inconsistent_input_holds_heading_messages_and_closing_text_in_order) {
  // Flag 2 is clear, so the log goes from the second message straight to the closing text, with no
  // blank line for the empty slot.
  Outcome o = decide(1, {1, 1, 0}, "Исправить");
  EXPECT_EQ(o.log, crlf(cp(std::string("\n\nПечать из Deside_after_analiz():\n") + HEADING + POINTS + NO_ADDED +
                           "\nВходные данные не согласованы\n\n")));
  // With no examined flag set, the heading is followed directly by the closing text.
  Outcome only_heading = decide(1, {0, 0, 0}, "Исправить");
  EXPECT_EQ(only_heading.log, crlf(cp(std::string("\n\nПечать из Deside_after_analiz():\n") + HEADING +
                                      "\nВходные данные не согласованы\n\n")));
}

TEST(analysis_dialog, a_failing_dialog_gives_minus_1_and_a_report_without_redraw) {
  // The fault makes the first call of the dialog return 8080. The entry in fail_messages is the
  // text the report then shows in the status line and in the log.
  Json patch = Json::parse(R"({"faults": [{"operation": "UF_UI_message_dialog", "call": 1, "status": 8080}],
                               "fail_messages": {"8080": "Dialog failed"}})");
  // The script is empty because the gate refuses the call before a dialog could take a step from
  // it.
  test::HostedRun run(test::session_json(patch), Json::array());
  run.open_access();
  ASSERT_TRUE(open_log());
  EXPECT_EQ(Deside_after_analiz(), -1);
  EXPECT_EQ(errorCode, 8080);
  EXPECT_EQ(run.host().refresh_count(), 0);
  EXPECT_EQ(run.host().status_line(), "Dialog failed");
  run.close_access();
  // The closing text comes before the report, so the check's result is logged before the dialog is
  // asked for. The source line in the report is replaced by #, which lets the plug-in's code move
  // without breaking this case.
  EXPECT_EQ(test::without_line_numbers(test::close_log(run)), crlf(cp("\n\nПечать из Deside_after_analiz():\n"
                                                                      "\nВходные данные согласованы\n\n"
                                                                      "Dialog failed \terrorCode=8080 \tline=#\n")));
  EXPECT_TRUE(run.events_of("message_dialog").empty());
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(analysis_dialog, decision_1_names_the_part_again_and_the_next_dialog_starts_from_the_bare_prefix) {
  // The first route has a foreign prefix and no points, which sets flags 0 and 2. The second sets
  // only the point count, so its name stays the bare preset KL27 and only flag 1 is set.
  Json script = Json::array({
      route_dialog(Json::parse(R"([{"set": "MARSHRUT", "to": "XY27M01"}, {"set": "NUM_POINTS", "to": 0}, "ok"])")),
      analysis("Исправить"),
      route_dialog(Json::parse(R"([{"set": "NUM_POINTS", "to": 3}, "ok"])")),  // the route name left as preset
      analysis("Выход"),
  });
  test::ModuleRun run = test::run_module(test::session_json(), script);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.calls[static_cast<int>(sim::Op::UF_PART_ask_part_name)], 2) << "the work part is named again";

  auto dialogs = run.events_of("dialog");
  ASSERT_EQ(dialogs.size(), 2u);
  // The preset is cut from the part number KL27.010, not kept from the XY27M01 typed into the
  // first dialog.
  EXPECT_EQ(dialogs[1]["items"]["MARSHRUT"], "KL27");

  auto shown = run.events_of("message_dialog");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["lines"], lines({HEADING, POINTS, FIRST_FOUR}));
  EXPECT_EQ(shown[1]["lines"], lines({HEADING, nullptr, NO_ADDED})) << "the flags of the first route are cleared";

  std::string log = run.log;
  std::size_t correct = log.find(crlf(cp("\nGLOBAL - решение ИСПРАВЛЯТЬ входные данные  Deside=1\n")));
  ASSERT_NE(correct, std::string::npos);
  // Only the log after the decision is searched below, because the first pass could write the same
  // lines and would satisfy the checks by itself.
  std::string after = log.substr(correct);
  EXPECT_TRUE(
      contains(after, crlf(cp("\nПечать из Ask_name_file-> локальный UG - part_number_work      : KL27.010\n"))));
  EXPECT_TRUE(contains(after, crlf(cp("\nGLOBAL - выделена часть для Имени маршрута = KL27\n"))));
  EXPECT_TRUE(contains(after, crlf("\nGLOBAL - user_buildMARSHRUTname=KL27")));
  EXPECT_TRUE(contains(log, crlf(cp("\nGLOBAL -  перед закрытием  fpdf   -    Deside=3\n"))));
  EXPECT_EQ(run.fpdf, "");
}

TEST(analysis_dialog, decisions_3_and_minus_1_end_the_run_without_an_fpdf_file) {
  struct Case {
    const char* what;
    Json patch;
    Json steps;
    int decision;
    std::string decision_line;
  };
  const Case cases[] = {
      {"exit", Json::object(), Json::array({analysis("Выход")}), 3,
       cp("\nGLOBAL - решение НЕ ИСПРАВЛЯТЬ входные данные - ПРЕКРАЩАЕМ РАБОТУ\n")},
      {"failing dialog",
       Json::parse(R"({"faults": [{"operation": "UF_UI_message_dialog", "call": 1, "status": 8080}]})"), Json::array(),
       -1, "\nGLOBAL -   Deside=-1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json session = session_with_one_component();
    // A merge patch adds the fault beside the components, and an empty object changes nothing.
    session.merge_patch(c.patch);
    Json script = Json::array({route_dialog(one_point_route)});
    // The failing case adds no step, as its dialog is never shown.
    for (const Json& step : c.steps) script.push_back(step);
    test::ModuleRun run = test::run_module(session, script);
    EXPECT_EQ(run.exit_status, 0);
    // Joined into one text so that the decision line must follow the returned value directly.
    // decision_line stays outside cp because the exit row has converted it already.
    EXPECT_TRUE(
        contains(run.log, crlf(cp("\nGLOBAL - Deside_after_analiz() возвращает " + std::to_string(c.decision) + "\n") +
                               c.decision_line + "\n\n")))
        << run.log;
    EXPECT_TRUE(
        contains(run.log, crlf(cp("\nGLOBAL -  перед закрытием  fpdf   -    Deside=" + std::to_string(c.decision)))));
    EXPECT_FALSE(contains(run.log, cp("Печать из PrintVvodDanScreen")));
    EXPECT_TRUE(run.events_of("selection").empty());
    // The simulated drive D is the folder D below the run's output folder.
    EXPECT_FALSE(test::exists(run.out / "D" / "zema.fpdf"));
  }
}

TEST(analysis_dialog, decision_0_goes_on_like_2_without_a_decision_line) {
  // Response 7 is no button, so the decision is 0 and the run carries on: the input summary, the
  // selection of R-1, a cancelled menu, and a second route dialog that is cancelled to end it.
  Json script = Json::array({route_dialog(one_point_route), analysis(7),
                             Json::parse(R"({"message_dialog": "Входные данные", "press": "OK"})"),
                             Json::parse(R"({"select": ["R-1"]})"), Json::parse(R"({"menu": "cancel"})"),
                             route_dialog(Json::parse(R"(["cancel"])"))});
  test::ModuleRun run = test::run_module(session_with_one_component(), script);
  EXPECT_EQ(run.exit_status, 0);
  std::string log = run.log;
  EXPECT_TRUE(contains(log, crlf(cp("\nGLOBAL - Deside_after_analiz() возвращает 0\n"
                                    "\n\nПечать из PrintVvodDanScreen()"))))
      << "no decision line between the result and the summary";
  // This word is part of the lines logged for decisions 1 and 3, so its absence from the whole log
  // shows that neither branch ran.
  EXPECT_FALSE(contains(log, cp("решение")));
  EXPECT_EQ(run.events_of("selection").size(), 1u);
  EXPECT_NE(run.fpdf.find("$$PATH"), std::string::npos) << "the route is written";
}
