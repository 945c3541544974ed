// The simulated host's message dialogs and redraws.
#include <gtest/gtest.h>

#include "host/host_api.h"
#include "tests/support/test_support.h"

using test::cp;
using test::Json;

namespace {

// A dialog of four lines, two of them empty, with buttons 1 and 3 shown.
struct Asked {
  int status = 0;
  // A value that neither a button (10, 20, 30) nor an unanswered dialog (0) gives, so a response
  // that was never written can be told from a real one.
  int response = -99;
};

Asked ask(const std::string& title = cp("Вопрос")) {
  // The strings are named locals because the dialog takes an array of writable char pointers,
  // which must stay valid through the call. The line break at the end of the first line and the
  // tab before the third are there to show that lines are recorded unaltered.
  std::string l1 = cp("Первая строка\n"), l2, l3 = "\tthird", l4;
  char* lines[] = {l1.data(), l2.data(), l3.data(), l4.data()};
  std::string yes = cp("Да"), hidden = cp("Скрыта"), no = cp("Нет");
  // Value-initialised, so whatever is not set below is zero.
  UF_UI_message_buttons_t buttons{};
  buttons.button1 = 1;
  buttons.label1 = yes.c_str();
  buttons.response1 = 10;
  // The second button has a label and a response but is switched off. If the host looked at labels
  // alone it would be listed, or could be pressed.
  buttons.button2 = 0;
  buttons.label2 = hidden.c_str();
  buttons.response2 = 20;
  buttons.button3 = 1;
  buttons.label3 = no.c_str();
  buttons.response3 = 30;
  Asked asked;
  asked.status = UF_UI_message_dialog(title.c_str(), 2, lines, 4, 0, &buttons, &asked.response);
  return asked;
}

}  // namespace

TEST(sim_message_dialog, shows_title_type_every_line_and_the_shown_buttons) {
  test::HostedRun run(test::session_json(), Json::parse(R"([{"message_dialog": "Вопрос", "press": "Нет"}])"));
  run.open_access();
  Asked asked = ask();
  EXPECT_EQ(asked.status, 0);
  // The script presses "Нет", the label of button 3, whose response is 30.
  EXPECT_EQ(asked.response, 30);
  auto shown = run.events_of("message_dialog");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["title"], "Вопрос");
  EXPECT_EQ(shown[0]["type"], 2);
  EXPECT_EQ(shown[0]["lines"], Json::parse(R"(["Первая строка\n", "", "\tthird", ""])"));
  EXPECT_EQ(shown[0]["buttons"], Json::parse(R"(["Да", "Нет"])"));
  EXPECT_EQ(shown[0]["response"], 30);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(sim_message_dialog, is_answered_by_label_or_number_and_a_step_that_does_not_fit_gives_0) {
  struct Case {
    const char* step;  // the script's one step
    int response;
    bool fits;
  };
  // A label is looked up among the shown buttons only, so "Скрыта" does not give its 20. A number
  // is not looked up at all: 7 belongs to no button and still comes back.
  const Case cases[] = {
      {R"({"message_dialog": "Вопрос", "press": "Да"})", 10, true},
      {R"({"message_dialog": null, "press": "Нет"})", 30, true},  // no title: not checked
      {R"({"message_dialog": "Вопрос", "press": 30})", 30, true},
      {R"({"message_dialog": "Вопрос", "press": 7})", 7, true},          // a number is the response as it stands
      {R"({"message_dialog": "Вопрос", "press": "Скрыта"})", 0, false},  // not shown
      {R"({"message_dialog": "Другой", "press": "Да"})", 0, false},
      {R"({"menu": 1})", 0, false},
      {nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step ? c.step : "no step");
    // A null step stands for a script with nothing in it, so the dialog finds no step to answer
    // it.
    Json script = c.step ? Json::array({Json::parse(c.step)}) : Json::array();
    test::HostedRun run(test::session_json(), script);
    run.open_access();
    Asked asked = ask();
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.response, c.response);
    EXPECT_EQ(run.events_of("message_dialog").at(0)["response"], c.response);
    // A step that does not fit leaves a "script" event and makes the exit status 3, yet the dialog
    // call itself still returns status 0 to its caller.
    EXPECT_EQ(run.events_of("script").empty(), c.fits);
    run.close_access();
    EXPECT_EQ(run.exit_status(), c.fits ? 0 : 3);
  }
}

TEST(sim_message_dialog, a_fault_or_missing_host_access_shows_nothing_and_keeps_the_step) {
  test::HostedRun run(test::session_json(Json::parse(
                          R"({"faults": [{"operation": "UF_UI_message_dialog", "call": 2, "status": 555}]})")),
                      Json::parse(R"([{"message_dialog": "Вопрос", "press": "Да"}])"));
  // The call refused for want of host access is counted too. That is why the fault, set for call
  // 2, strikes the first call made after access is opened.
  EXPECT_EQ(ask().status, sim::status::no_host_access);  // call 1
  run.open_access();
  Asked failed = ask();  // call 2
  EXPECT_EQ(failed.status, 555);
  EXPECT_EQ(failed.response, -99) << "the response is not touched";
  EXPECT_TRUE(run.events_of("message_dialog").empty());
  EXPECT_EQ(run.events_of("fault").size(), 1u);
  Asked shown = ask();
  EXPECT_EQ(shown.status, 0);
  // Neither the refused call nor the faulted one used up the script's only step, so the third call
  // gets "Да" and its 10.
  EXPECT_EQ(shown.response, 10) << "the step answers the next dialog";
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(sim_message_dialog, redraws_are_counted_while_host_access_is_open) {
  test::HostedRun run(test::session_json());
  UF_DISP_refresh();
  // The redraw made before access was opened is left out of the count.
  EXPECT_EQ(run.host().refresh_count(), 0);
  run.open_access();
  UF_DISP_refresh();
  UF_DISP_refresh();
  EXPECT_EQ(run.host().refresh_count(), 2);
  run.close_access();
  run.host().end_run();
  run.host().begin_run(2);
  EXPECT_EQ(run.host().refresh_count(), 0) << "counted per run";
}
