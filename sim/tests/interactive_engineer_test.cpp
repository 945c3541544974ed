// The engineer at the terminal: what each typed line picks, and what a miss is told,
// from lines piped in as a person would type them.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/host_api.h"
#include "plugin/text/cp1251.h"
#include "sim/engineer/engineer.h"
#include "sim/tests/terminal_fixture.h"
#include "tests/support/test_support.h"

using namespace engineer_test;
using test::cp;

// Runs the engineer on scripted lines and checks both the answer the host gets and the text the
// person sees. The table cases each build a fresh Terminal from their typed text, hand one request
// to its engineer and then search shown() for a fragment. A dialog's outcome is read from the
// calls recorded in FakeDialog; message, selection and menu requests return theirs. A miss leaves
// the request open, so a script must go on to a line that settles it or run out, which also ends
// the request.
TEST(interactive_engineer, a_dialog_line_picks_what_was_meant_or_is_asked_again_with_the_choices) {
  struct Case {
    // The whole script, one line per newline. Lines are taken in order, so a miss can be followed
    // by the line that ends the dialog.
    const char* typed;
    std::vector<std::string> done;  // what reached the dialog, ending with its cancel or ok
    // An empty string is found in any text, so "" asks nothing of the output; it doesn't mean that
    // nothing was told.
    const char* told;               // part of what the person is shown, or ""
  } cases[] = {
      {"set WORK_ZONE 02\nok\n", {"WORK_ZONE=1", "ok"}, ""},  // an entry's text before any index
      {"set work_zone #3\nOK\n", {"WORK_ZONE=2", "ok"}, ""},  // #N by position, ids and commands in any case
      {"set PATH_ZONE 5\ncancel\n", {"cancel"}, "no entry is \"5\""},
      {"set PATH_ZONE 0\ncancel\n", {"cancel"}, "#1 01, #2 02, #3 03, #4 04, #5 05, #6 06"},
      {"set WORK_ZONE #4\ncancel\n", {"cancel"}, "there is no entry #4: the list has 3 entries"},
      {"set DL_ZAKL 12\ncancel\n", {"cancel"}, "no entry is \"12\""},
      {"set DL_ZAKL 9,5\nset DL_ZAKL 9.5\nok\n", {"DL_ZAKL=0", "ok"}, "(did you mean 9.5?)"},
      {"set PROCESS_CODE d - СВЕРЛЕНИЕ\nok\n", {"PROCESS_CODE=1", "ok"}, ""},  // Cyrillic in another case
      {"set MARSRUT KL27M05\ncancel\n", {"cancel"}, "there is no item \"MARSRUT\" (did you mean MARSHRUT?)"},
      {"set marshrut KL27M05\nok\n", {"MARSHRUT=text KL27M05", "ok"}, ""},
      {"set MARSHRUT \"\"\nok\n", {"MARSHRUT=text ", "ok"}, ""},
      {"NUM_POINTS 3\nok\n", {"NUM_POINTS=3", "ok"}, ""},  // an item without "set"
      {"set NUM_POINTS three\ncancel\n", {"cancel"}, "takes a whole number, not \"three\""},
      // Numbers past what the value holds are no numbers.
      {"set NUM_POINTS 99999999999999999999\ncancel\n",
       {"cancel"},
       "takes a whole number, not \"99999999999999999999\""},
      {"set NUM_POINTS -99999999999999999999\ncancel\n", {"cancel"}, "takes a whole number"},
      {"set NUM_POINTS 9223372036854775807\nok\n", {"NUM_POINTS=9223372036854775807", "ok"}, ""},
      {"set DLINA 1e999\ncancel\n", {"cancel"}, "takes a number, not \"1e999\""},
      {"set DLINA 9,5\nok\n", {"DLINA=real 9.5", "ok"}, ""},
      {"set ADD_CODE B\ncancel\n", {"cancel"}, "ADD_CODE is off"},
      {"sett MARSHRUT X\ncancel\n", {"cancel"}, "\"sett\" is not a command (did you mean set?)"},
      {"set NUM_POINTS 2\n", {"NUM_POINTS=2", "cancel"}, ""},  // the input ends: a cancel
  };
  for (const Case& c : cases) {
    Terminal terminal(c.typed);
    FakeDialog dialog = route_dialog();
    terminal.engineer->run_dialog(dialog);
    // The whole list is compared, so a refused line must leave no trace: after "set PATH_ZONE 5"
    // only the cancel is recorded.
    EXPECT_EQ(dialog.done, c.done) << c.typed;
    std::string shown = terminal.shown();
    EXPECT_NE(shown.find(c.told), std::string::npos) << c.typed << "\n" << shown;
  }
}

TEST(interactive_engineer, the_dialog_shows_labels_beside_ids_and_escapes_control_characters) {
  Terminal terminal("cancel\n");
  FakeDialog dialog = route_dialog();
  // ESC followed by [2J clears the screen on an ANSI terminal, so the value must come out as the
  // visible characters \e[2J.
  dialog.items_[0].text = "KL\x1b[2J";
  terminal.engineer->run_dialog(dialog);
  std::string shown = terminal.shown();
  EXPECT_NE(shown.find("│ MARSHRUT «Имя маршрута» = \"KL\\e[2J\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("│ ADD_CODE (off) = A"), std::string::npos) << shown;
  // Finding the escaped form doesn't rule out a raw ESC elsewhere, so the whole output is searched
  // for one.
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

// A summary's tabs go to the host's stops of eight characters, counted from the line's
// start; any other control character is still shown escaped.
TEST(interactive_engineer, a_message_dialog_lays_its_tabs_out_at_the_hosts_stops) {
  Terminal terminal("1\n");
  // "Work Zone:" takes 10 columns, so its three tabs go to 16, 24 and 32: 22 spaces. "Points in
  // Path:" takes 15 and its tab is one space. "Имя:" counts as 4 characters and gets 4 spaces;
  // counted as 7 UTF-8 bytes it would get one. The frame before the line is not part of the count.
  sim::MessageDialogRequest summary{
      cp("Входные данные"), 0, {"Work Zone:\t\t\t01", "Points in Path:\t2", cp("Имя:\tKL\x1b[2J")}, {{"OK", 1}}};
  EXPECT_EQ(terminal.engineer->answer_message_dialog(summary), 1);
  std::string shown = terminal.shown();
  for (const char* line : {"│ Work Zone:                      01\n", "│ Points in Path: 2\n", "│ Имя:    KL\\e[2J\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  EXPECT_EQ(shown.find('\t'), std::string::npos) << shown;
}

TEST(interactive_engineer, buttons_picks_and_menu_options_match_without_regard_to_case) {
  sim::MessageDialogRequest message{
      cp("Результат анализа"), 0, {cp("Маршрут KL27M05")}, {{cp("Идем дальше"), 1}, {cp("Исправить"), 2}}};
  struct ButtonCase {
    const char* typed;
    // The response paired with the chosen button, or 0 when the input ends without a choice; no
    // button here carries 0.
    int response;
    const char* told;
  } buttons[] = {
      {"идем ДАЛЬШЕ\n", 1, ""},
      {"2\n", 2, ""},
      {"Исправит\n1\n", 1, "there is no button \"Исправит\" (did you mean Исправить?)"},
      {"7\nOK\n", 0, "buttons: 1) Идем дальше, 2) Исправить"},  // then the input ends
  };
  for (const ButtonCase& c : buttons) {
    Terminal terminal(c.typed);
    EXPECT_EQ(terminal.engineer->answer_message_dialog(message), c.response) << c.typed;
    EXPECT_NE(terminal.shown().find(c.told), std::string::npos) << c.typed;
  }

  std::vector<std::string> names = {"R35-01", "R35-02", "R35-03", cp("Болт-1")};
  sim::SelectionRequest selection;
  selection.title = "Select";
  // Both callbacks hold names by reference, so it has to outlive every answer_selection call
  // below.
  selection.admitted = [&] { return names; };
  // Picks arrive in the host's code page and the refusal goes back in UTF-8; nullopt accepts them.
  // The return type is written out because strings and nullopt give a lambda no single type to
  // deduce.
  selection.check = [&](const std::vector<std::string>& picks) -> std::optional<std::string> {
    for (std::size_t i = 0; i < picks.size(); ++i) {
      if (std::find(names.begin(), names.end(), picks[i]) == names.end())
        return "there is no object named " + cp1251::to_utf8(picks[i]);
      // Only the picks before i are searched. For "1 1", i = 0 searches an empty range and passes;
      // i = 1 finds R35-01 at position 0 and refuses it.
      if (std::find(picks.begin(), picks.begin() + i, picks[i]) != picks.begin() + i)
        return cp1251::to_utf8(picks[i]) + " is picked twice";
    }
    return std::nullopt;
  };
  struct PickCase {
    const char* typed;
    sim::SelectionAnswer::Kind kind;
    // In the order typed, not the list's: "3 1" gives R35-03 first. Back and cancel carry no
    // names.
    std::vector<std::string> picks;
    const char* told;
  } picks[] = {
      {"r35-02, R35-01\n", sim::SelectionAnswer::Kind::picks, {"R35-02", "R35-01"}, ""},
      {"3 1\n", sim::SelectionAnswer::Kind::picks, {"R35-03", "R35-01"}, ""},
      {"#2,,#4\n", sim::SelectionAnswer::Kind::picks, {"R35-02", cp("Болт-1")}, ""},
      {"БОЛТ-1\n", sim::SelectionAnswer::Kind::picks, {cp("Болт-1")}, ""},
      {"R35-1\nR35-03\n", sim::SelectionAnswer::Kind::picks, {"R35-03"}, "(did you mean R35-01?)"},
      {"R35-4\nR35-03\n",
       sim::SelectionAnswer::Kind::picks,
       {"R35-03"},
       "there is no object named R35-4 (did you mean R35-01, R35-02 or R35-03?)"},
      {"1 1\nBACK\n", sim::SelectionAnswer::Kind::back, {}, "R35-01 is picked twice"},
      {"Cancel\n", sim::SelectionAnswer::Kind::cancel, {}, ""},
      {"", sim::SelectionAnswer::Kind::cancel, {}, ""},
  };
  // R35-1 is one edit from R35-01 and two from the others, so one name is offered. R35-4 is two
  // edits from all three R35 names, so all three are.
  for (const PickCase& c : picks) {
    Terminal terminal(c.typed);
    sim::SelectionAnswer answer = terminal.engineer->answer_selection(selection);
    EXPECT_EQ(answer.kind, c.kind) << c.typed;
    EXPECT_EQ(answer.names, c.picks) << c.typed;
    EXPECT_NE(terminal.shown().find(c.told), std::string::npos) << c.typed << terminal.shown();
  }

  sim::MenuRequest menu{cp("Повторная запись"), 0, {cp("Повторный выбор"), cp("Ещё раз")}};
  struct MenuCase {
    const char* typed;
    // An option's number counts from 1, so "#2" answers 2, unlike a dialog entry, where "#3" sets
    // index 2.
    sim::MenuAnswer answer;
  } options[] = {{"1\n", {sim::MenuAnswer::Kind::option, 1}},
                 {"#2\n", {sim::MenuAnswer::Kind::option, 2}},
                 {"ещё РАЗ\n", {sim::MenuAnswer::Kind::option, 2}},
                 {"back\n", {sim::MenuAnswer::Kind::back}},
                 {"9\nCANCEL\n", {sim::MenuAnswer::Kind::cancel}}};
  for (const MenuCase& c : options) {
    Terminal terminal(c.typed);
    EXPECT_EQ(terminal.engineer->answer_menu(menu), c.answer) << c.typed;
  }
}

TEST(interactive_engineer, the_end_of_input_answers_every_request_as_a_cancel_and_is_told) {
  // Both requests share this Terminal, since the second message depends on the end having been met
  // already: "ended" at the dialog, "had ended" at the menu.
  Terminal terminal("");
  FakeDialog dialog = route_dialog();
  terminal.engineer->run_dialog(dialog);
  EXPECT_EQ(dialog.done, std::vector<std::string>{"cancel"});
  sim::MenuRequest menu{"menu", 0, {"again"}};
  EXPECT_EQ(terminal.engineer->answer_menu(menu), sim::MenuAnswer{sim::MenuAnswer::Kind::cancel});
  // An ASSERT, because the lines below index problems and would read past its end if a message
  // were absent.
  ASSERT_EQ(terminal.problems.size(), 2u);
  EXPECT_EQ(terminal.problems[0], "the input ended at the dialog zema.dlg: answered as cancel");
  EXPECT_EQ(terminal.problems[1], "the input had ended at the menu «menu»: answered as cancel");
}
