// The engineer at the terminal: what each typed line picks, and what a miss is told,
// from lines piped in as a person would type them.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/host_api.h"
#include "plugin/text/cp1251.h"
#include "sim/engineer/engineer.h"
#include "sim/engineer/matching.h"
#include "sim/engineer/recorder.h"
#include "tests/support/test_support.h"

namespace {

// The conversion's result is dereferenced unchecked, so each literal given here must consist of
// characters Windows-1251 has. Requests hold text in that encoding, while typed lines and the
// screen are compared as UTF-8.
std::string cp(const std::string& utf8) { return *cp1251::from_utf8(utf8); }

sim::DialogItem list_item(const std::string& id, std::vector<std::string> entries, bool sensitive = true) {
  sim::DialogItem item;
  item.id = id;
  item.kind = sim::ItemKind::list;
  // Entries are stored in Windows-1251, the same encoding the matching works on, so Cyrillic
  // entries can be compared letter by letter.
  for (const std::string& entry : entries) item.entries.push_back(cp(entry));
  item.sensitive = sensitive;
  return item;
}

sim::DialogItem plain_item(const std::string& id, sim::ItemKind kind, const std::string& label = "") {
  sim::DialogItem item;
  item.id = id;
  item.kind = kind;
  item.label = cp(label);
  return item;
}

// A dialog that takes every value its item's kind allows and records what it was given.
class FakeDialog : public sim::DialogControl {
 public:
  // Open to the tests, which fill it and change single items by position before the dialog runs.
  std::vector<sim::DialogItem> items_;
  // One log for values and endings alike, so comparing it whole also checks the order and that
  // nothing refused slipped in.
  std::vector<std::string> done;  // "ITEM=value", "ok", "cancel"
  bool ended_ = false;
  std::string file_ = "D:\\application\\zema.dlg", title_ = "Route";

  const std::string& file() const override { return file_; }
  std::string base_name() const override { return "zema.dlg"; }
  const std::string& title() const override { return title_; }
  const std::vector<sim::DialogItem>& items() const override { return items_; }
  // Finds the first item with exactly this id; case is not ignored here, so the engineer has to
  // pass the item's own spelling. No value means the dialog took it, a string is the reason it did
  // not.
  std::optional<std::string> set(const std::string& id, const sim::ScriptValue& value) override {
    for (sim::DialogItem& item : items_) {
      if (item.id != id) continue;
      std::string shown;
      switch (value.kind) {
        case sim::ScriptValue::Kind::integer:
          shown = std::to_string(value.integer);
          // The log's text is made from the full value before this narrowing to int, so the case
          // with 9223372036854775807 still compares every digit.
          item.integer = static_cast<int>(value.integer);
          break;
        case sim::ScriptValue::Kind::real: {
          char buf[32];
          // %g drops trailing zeros and keeps six significant digits, enough for the values typed
          // here: 9.5 is logged as "real 9.5".
          std::snprintf(buf, sizeof buf, "%g", value.real);
          // The "real" and "text" prefixes put the value's kind in the log. An integer has none,
          // so "NUM_POINTS=3" also proves that 3 came as an integer and not as a real or as text.
          shown = std::string("real ") + buf;
          break;
        }
        case sim::ScriptValue::Kind::text:
          shown = "text " + cp1251::to_utf8(value.text);
          break;
      }
      done.push_back(id + "=" + shown);
      return std::nullopt;
    }
    // Reached only when the loop has matched no id; nothing is logged then.
    return "no item " + id;
  }
  void ok() override {
    // Logged beside the values, so a case can tell an ok from a cancel, which ended() alone
    // cannot.
    done.push_back("ok");
    ended_ = true;
  }
  void cancel() override {
    done.push_back("cancel");
    ended_ = true;
  }
  bool ended() const override { return ended_; }
};

// A person typing `input`: what the engineer shows, and the problems it tells.
struct Terminal {
  // All input is written before the engineer exists, so whatever follows the last typed line is
  // the end of the file, which the engineer meets as the end of input.
  explicit Terminal(const std::string& input) : in(std::tmpfile()), out(std::tmpfile()) {
    std::fwrite(input.data(), 1, input.size(), in);
    // Goes back to the first typed line. C also requires a reposition between writing a stream and
    // reading it.
    std::rewind(in);
    // The callback holds this object's address, so a Terminal has to stay where it was built for
    // as long as its engineer lives.
    engineer = sim::make_interactive_engineer(in, out, [this](const std::string& p) { problems.push_back(p); });
  }
  ~Terminal() {
    // The engineer was given both streams, so it is destroyed first and cannot use one that is
    // already closed.
    engineer.reset();
    std::fclose(in);
    std::fclose(out);
  }
  // Reads everything written so far, from the start, on each call. It can be called again with the
  // same result, as the selection cases do when they also print the text on a failure.
  std::string shown() {
    // Pushes out what is still buffered before the stream turns from writing to reading.
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
    return text;
  }
  std::FILE* in;
  std::FILE* out;
  std::vector<std::string> problems;
  std::unique_ptr<sim::Engineer> engineer;
};

// Gives each test its own copy. The order of the items is relied on: tests reach MARSHRUT as
// items_[0] and WORK_ZONE as items_[1].
FakeDialog route_dialog() {
  FakeDialog dialog;
  // PATH_ZONE has six entries written with two digits, so a plain 5 is a valid position but no
  // entry's text, and has to be refused. DL_ZAKL and DLINA set a list of numbers against a real
  // typed freely. ADD_CODE is the one item that is not sensitive.
  dialog.items_ = {plain_item("MARSHRUT", sim::ItemKind::text, "Имя маршрута"),
                   list_item("WORK_ZONE", {"01", "02", "03"}),
                   list_item("PATH_ZONE", {"01", "02", "03", "04", "05", "06"}),
                   plain_item("NUM_POINTS", sim::ItemKind::integer),
                   list_item("PROCESS_CODE", {"S - клепка", "D - сверление"}),
                   plain_item("DLINA", sim::ItemKind::real),
                   list_item("DL_ZAKL", {"9.5", "11.0"}),
                   list_item("ADD_CODE", {"A", "B"}, false)};
  return dialog;
}

// A list's value reaches the dialog as an index from zero while the person counts from one: typing
// 02 or #2 for WORK_ZONE would both log WORK_ZONE=1. A refused line leaves no trace in the log, so
// "set PATH_ZONE 5" then "cancel" logs only "cancel". A comma is a decimal point for the real
// DLINA, but for the list DL_ZAKL 9,5 is just text that matches no entry and brings a suggestion.
TEST(interactive_engineer, a_dialog_line_picks_what_was_meant_or_is_asked_again_with_the_choices) {
  struct Case {
    const char* typed;
    std::vector<std::string> done;  // what reached the dialog, ending with its cancel or ok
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
    // A new terminal and dialog for each case, so no input, output or logged value carries over to
    // the next.
    Terminal terminal(c.typed);
    FakeDialog dialog = route_dialog();
    terminal.engineer->run_dialog(dialog);
    EXPECT_EQ(dialog.done, c.done) << c.typed;
    std::string shown = terminal.shown();
    // An empty told is found at position 0 of any text, so those cases put no demand on the
    // output.
    EXPECT_NE(shown.find(c.told), std::string::npos) << c.typed << "\n" << shown;
  }
}

TEST(interactive_engineer, the_dialog_shows_labels_beside_ids_and_escapes_control_characters) {
  Terminal terminal("cancel\n");
  FakeDialog dialog = route_dialog();
  // The text holds a raw escape byte followed by [2J, which a terminal would obey by clearing the
  // screen. It has to come out as the visible characters \e[2J.
  dialog.items_[0].text = "KL\x1b[2J";
  terminal.engineer->run_dialog(dialog);
  std::string shown = terminal.shown();
  EXPECT_NE(shown.find("│ MARSHRUT «Имя маршрута» = \"KL\\e[2J\""), std::string::npos) << shown;
  // ADD_CODE has no label, so its id stands without the «» part, and no entry was picked for it,
  // so the first one is shown.
  EXPECT_NE(shown.find("│ ADD_CODE (off) = A"), std::string::npos) << shown;
  // Looks through the whole output, since the raw byte could leak at another place than the item's
  // own line.
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

// A summary's tabs go to the host's stops of eight characters, counted from the line's
// start; any other control character is still shown escaped.
TEST(interactive_engineer, a_message_dialog_lays_its_tabs_out_at_the_hosts_stops) {
  // Picks the first button by its position; its response happens to be 1 as well.
  Terminal terminal("1\n");
  sim::MessageDialogRequest summary{
      cp("Входные данные"), 0, {"Work Zone:\t\t\t01", "Points in Path:\t2", cp("Имя:\tKL\x1b[2J")}, {{"OK", 1}}};
  EXPECT_EQ(terminal.engineer->answer_message_dialog(summary), 1);
  std::string shown = terminal.shown();
  // Stops are counted after the "│ " in front. "Work Zone:" is 10 characters, so its three tabs
  // lead to 16, 24 and 32: 22 spaces. "Points in Path:" is 15 and needs one space to reach 16.
  // "Имя:" is 4 characters and gets 4 spaces up to 8; counted in UTF-8 bytes it would be 7 and get
  // only one.
  for (const char* line : {"│ Work Zone:                      01\n", "│ Points in Path: 2\n", "│ Имя:    KL\\e[2J\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  // The tabs must be gone altogether, as a terminal's own stops would count the leading frame too.
  EXPECT_EQ(shown.find('\t'), std::string::npos) << shown;
}

// Runs three kinds of request through the same rules: a text in any case, a position from one, and
// a refused line followed by another try. What differs is the answer: a button's response, the
// names picked, or an option's number.
TEST(interactive_engineer, buttons_picks_and_menu_options_match_without_regard_to_case) {
  // The number beside each label is the response the caller gets back, so the tests expect that
  // number and not the label.
  sim::MessageDialogRequest message{
      cp("Результат анализа"), 0, {cp("Маршрут KL27M05")}, {{cp("Идем дальше"), 1}, {cp("Исправить"), 2}}};
  // A case may type several lines: "Исправит" lacks the last letter, so it is refused with a
  // suggestion and the following 1 answers. In the last case neither 7 nor OK is a button and the
  // input runs out, which gives the response 0.
  struct ButtonCase {
    const char* typed;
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

  // Both callbacks below capture this list by reference, so it has to outlive the requests made
  // with them.
  std::vector<std::string> names = {"R35-01", "R35-02", "R35-03", cp("Болт-1")};
  sim::SelectionRequest selection;
  selection.title = "Select";
  selection.admitted = [&] { return names; };
  // Gets the names the typed words stood for, not the words: for "1 1" it sees R35-01 twice and
  // its message names R35-01. A returned message refuses the line and the person is asked again.
  selection.check = [&](const std::vector<std::string>& picks) -> std::optional<std::string> {
    for (std::size_t i = 0; i < picks.size(); ++i) {
      if (std::find(names.begin(), names.end(), picks[i]) == names.end())
        return "there is no object named " + cp1251::to_utf8(picks[i]);
      // Searches only the picks before this one. At i = 0 that range is empty and nothing can be a
      // repeat; for two equal picks the second finds the first at position 0.
      if (std::find(picks.begin(), picks.begin() + i, picks[i]) != picks.begin() + i)
        return cp1251::to_utf8(picks[i]) + " is picked twice";
    }
    return std::nullopt;
  };
  // The picks are expected in the order typed, so "3 1" gives R35-03 before R35-01. Empty places
  // between commas count for nothing: "#2,,#4" is two picks. For back and cancel no names are
  // expected.
  struct PickCase {
    const char* typed;
    sim::SelectionAnswer::Kind kind;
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
  for (const PickCase& c : picks) {
    Terminal terminal(c.typed);
    // One call covers all lines of a case: a refused line such as R35-1 is followed by the next
    // line inside the call.
    sim::SelectionAnswer answer = terminal.engineer->answer_selection(selection);
    EXPECT_EQ(answer.kind, c.kind) << c.typed;
    EXPECT_EQ(answer.names, c.picks) << c.typed;
    EXPECT_NE(terminal.shown().find(c.told), std::string::npos) << c.typed << terminal.shown();
  }

  // Options are answered by a number from one, unlike the zero-based index of a dialog's list:
  // "Ещё раз" is option 2.
  sim::MenuRequest menu{cp("Повторная запись"), 0, {cp("Повторный выбор"), cp("Ещё раз")}};
  struct MenuCase {
    const char* typed;
    sim::MenuAnswer answer;
  } options[] = {{"1\n", {sim::MenuAnswer::Kind::option, 1}},
                 {"#2\n", {sim::MenuAnswer::Kind::option, 2}},
                 {"ещё РАЗ\n", {sim::MenuAnswer::Kind::option, 2}},
                 {"back\n", {sim::MenuAnswer::Kind::back}},
                 {"9\nCANCEL\n", {sim::MenuAnswer::Kind::cancel}}};
  for (const MenuCase& c : options) {
    Terminal terminal(c.typed);
    // Compares the whole answer. What the person is told is not checked here, so for the case that
    // starts with 9 only the final cancel counts.
    EXPECT_EQ(terminal.engineer->answer_menu(menu), c.answer) << c.typed;
  }
}

TEST(interactive_engineer, the_end_of_input_answers_every_request_as_a_cancel_and_is_told) {
  // The same terminal serves both requests, since the second has to meet an input that is already
  // known to have ended.
  Terminal terminal("");
  FakeDialog dialog = route_dialog();
  terminal.engineer->run_dialog(dialog);
  EXPECT_EQ(dialog.done, std::vector<std::string>{"cancel"});
  sim::MenuRequest menu{"menu", 0, {"again"}};
  EXPECT_EQ(terminal.engineer->answer_menu(menu), sim::MenuAnswer{sim::MenuAnswer::Kind::cancel});
  // Stops the test if the count is wrong, because the lines below index the list.
  ASSERT_EQ(terminal.problems.size(), 2u);
  // The first request is the one that meets the end, the second comes after it, hence "ended" here
  // and "had ended" below.
  EXPECT_EQ(terminal.problems[0], "the input ended at the dialog zema.dlg: answered as cancel");
  EXPECT_EQ(terminal.problems[1], "the input had ended at the menu «menu»: answered as cancel");
}

TEST(interactive_matching, names_entries_and_suggestions) {
  using sim::matching::closest;
  // One missing letter. The answer is given in the choice's own spelling, as the lower-case dlina
  // coming back as DLINA shows.
  EXPECT_EQ(closest("MARSRUT", {"MARSHRUT", "DLINA"}), std::optional<std::string>("MARSHRUT"));
  EXPECT_EQ(closest("dlina", {"MARSHRUT", "DLINA"}), std::optional<std::string>("DLINA"));
  // Three letters are missing, more than the two edits a key of five letters may have, so being a
  // prefix has to count by itself.
  EXPECT_EQ(closest("MARSH", {"MARSHRUT", "DLINA"}), std::optional<std::string>("MARSHRUT")) << "a prefix";
  EXPECT_EQ(closest("XYZ", {"MARSHRUT", "DLINA"}), std::nullopt) << "nothing close";
  EXPECT_EQ(closest("R35-0", {"R35-01", "R35-02"}), std::nullopt) << "two as close: no guess";
  // Offered, not guessed: the one closest, or the two or three as close as each other.
  using sim::matching::did_you_mean;
  EXPECT_EQ(did_you_mean("MARSRUT", {"MARSHRUT", "DLINA"}), " (did you mean MARSHRUT?)");
  // Choices that differ only in case are one suggestion, shown in the spelling that comes first;
  // otherwise three names would be listed here.
  EXPECT_EQ(did_you_mean("R35-0", {"R35-01", "r35-01", "R35-02"}), " (did you mean R35-01 or R35-02?)");
  EXPECT_EQ(did_you_mean("R35-0", {"R35-01", "R35-02", "R35-03", "R35-04"}), "") << "four as close: none";
  EXPECT_EQ(did_you_mean("XYZ", {"MARSHRUT", "DLINA"}), "");
  // Spaces, tabs and commas all separate, and a run of them makes no empty words, nor do those at
  // the ends.
  EXPECT_EQ(sim::matching::words(" a, b,,c\td "), (std::vector<std::string>{"a", "b", "c", "d"}));
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // the letter b is one.
  EXPECT_EQ(sim::matching::shown("a\x01"
                                 "b\n\x7f"),
            "a\\x01b\\n\\x7F");
  // In Windows-1251 Ё and ё lie outside the main run of letters and are 16 apart instead of 32, so
  // the shift that fits the other letters does not fit them.
  EXPECT_TRUE(cp1251::same_ignoring_case(cp("Ёлка"), cp("ёЛКА")));
  // Without regard to case both names match, so the exact spelling has to be tried before the
  // looser comparison.
  sim::matching::Match twice = sim::matching::name({"r-1", "R-1"}, "r-1", "component");
  EXPECT_EQ(twice.index, std::optional<std::size_t>(0)) << "the exact name wins";
  // The trailing space makes this equal to neither name, and it is not trimmed to force a match,
  // so there is no index.
  sim::matching::Match neither = sim::matching::name({"r-1", "R-1"}, "R-1 ", "component");
  EXPECT_FALSE(neither.index);
}

// What was typed is taken for the one choice a few edits away: one edit in a key of up to
// three letters, two up to six, three beyond; a Cyrillic letter is one letter. Each pair
// stands on both sides of a boundary.
TEST(interactive_matching, a_choice_is_suggested_within_the_edits_its_length_allows) {
  struct Case {
    std::string typed, choice;
    bool suggested;
  } cases[] = {
      {"abx", "abc", true},         {"axy", "abc", false},          // three letters: one edit
      {"abxy", "abcd", true},       {"axyz", "abcd", false},        // four: two
      {"abcdxy", "abcdef", true},   {"abcxyz", "abcdef", false},    // six: two
      {"abcdxyz", "abcdefg", true}, {"abcwxyz", "abcdefg", false},  // seven: three
      {cp("Абв"), cp("Абг"), true}, {cp("Агд"), cp("Абв"), false},
  };
  // In each closest call the digits stand as a second, far choice. In the nearest call the choice
  // with "!" added is one edit further off and must not be listed. Traced: abxy to abcd takes two
  // edits, allowed for four letters; axyz to abcd takes three and is refused.
  for (const Case& c : cases) {
    EXPECT_EQ(sim::matching::closest(c.typed, {c.choice, "0123456789"}),
              c.suggested ? std::optional<std::string>(c.choice) : std::nullopt)
        << cp1251::to_utf8(c.typed) << " " << cp1251::to_utf8(c.choice);
    // The names as close as each other, offered when no one is closest, keep to the same edits.
    EXPECT_EQ(sim::matching::nearest(c.typed, {c.choice, c.choice + "!"}),
              c.suggested ? std::vector<std::string>{c.choice} : std::vector<std::string>{})
        << cp1251::to_utf8(c.typed) << " " << cp1251::to_utf8(c.choice);
  }
}

// The lines are consumed in the order of the calls below: five for the dialog, one for the first
// message, one for each of the twins, one for the selection and one for the menu. Moving a call
// without its line would shift all later answers.
TEST(recorder, writes_each_answer_as_the_step_that_gives_it) {
  test::TempDir dir;
  std::string path = (dir.path() / "record.json").string();
  Terminal terminal(
      "set WORK_ZONE 02\nset PATH_ZONE #2\nset DLINA 9.25\nset MARSHRUT KL27M05\nok\nИдем дальше\n2\n3\n"
      "3, 1\n1\n");
  // Passes each request to the terminal's engineer and writes down the answer. The terminal is
  // declared first, so it is still alive when the recorder goes.
  sim::RecordingEngineer recorder(*terminal.engineer, path);
  FakeDialog dialog = route_dialog();
  // The text 02 would fit two entries, so the recording must hold the index 0. PATH_ZONE, whose
  // texts are all different, is picked by position with #2 yet recorded by its text "02".
  dialog.items_[1].entries = {"02", "02", "03"};  // two entries with one text: by index
  recorder.run_dialog(dialog);
  sim::MessageDialogRequest message{cp("Результат"), 0, {}, {{cp("Идем дальше"), 1}, {"OK", 2}}};
  EXPECT_EQ(recorder.answer_message_dialog(message), 1);
  // Two buttons with one label: the recording names the one pressed by its response.
  sim::MessageDialogRequest twins{"Twins", 0, {}, {{"OK", 1}, {"OK", 2}, {"", 3}}};
  // The labels cannot tell these buttons apart and the third has none, so they are typed as 2 and
  // 3 and recorded as numbers, where the message before is recorded by its label.
  EXPECT_EQ(recorder.answer_message_dialog(twins), 2);
  EXPECT_EQ(recorder.answer_message_dialog(twins), 3);
  std::vector<std::string> names = {"R-1", "R-2", "R-3"};
  sim::SelectionRequest selection;
  selection.admitted = [&] { return names; };
  // Accepts any picks, so the first line typed is the answer.
  selection.check = [](const std::vector<std::string>&) { return std::optional<std::string>(); };
  recorder.answer_selection(selection);
  recorder.answer_menu({"menu", 0, {"again"}});
  // Comes before the file is read, as the comparison below expects the complete array with its
  // closing bracket.
  recorder.finish();
  // The order within "do" is the order typed, not that of the items in the dialog, and the picks
  // likewise stay R-3, R-1. Cyrillic that the requests held in Windows-1251 is expected as UTF-8.
  EXPECT_EQ(test::read_file(path),
            "[\n"
            "  {\"dialog\":\"zema.dlg\",\"do\":[{\"set\":\"WORK_ZONE\",\"to\":0},{\"set\":\"PATH_ZONE\",\"to\":\"02\"},"
            "{\"set\":\"DLINA\",\"to\":9.25},{\"set\":\"MARSHRUT\",\"to\":\"KL27M05\"},\"ok\"]},\n"
            "  {\"message_dialog\":\"Результат\",\"press\":\"Идем дальше\"},\n"
            "  {\"message_dialog\":\"Twins\",\"press\":2},\n"
            "  {\"message_dialog\":\"Twins\",\"press\":3},\n"
            "  {\"select\":[\"R-3\",\"R-1\"]},\n"
            "  {\"menu\":1}\n"
            "]\n");
}

}  // namespace
