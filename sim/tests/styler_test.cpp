// The simulated host's styler dialogs: definitions, item values by attribute code, the
// callback table and its check, reasons and responses, nested dialogs, and the script's
// dialog steps.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "host/host_api.h"
#include "sim/data/dialog_definition.h"
#include "tests/support/test_support.h"

using test::Json;

namespace {

// The session maps the full path to a definition, while a script step names just the base name,
// such as test.dlg.
const char* const TEST_DIALOG = "D:\\application\\test.dlg";
const char* const INNER_DIALOG = "D:\\application\\inner.dlg";

// The tests count on these starting values: a set that is refused must leave them as they are.
// CHOICE starts at index 1, which is entry "b".
const Json test_definition = Json::parse(R"({"title": "Test", "items": [
  {"id": "NAME", "kind": "text", "value": "start"},
  {"id": "COUNT", "kind": "integer", "value": 3},
  {"id": "LENGTH", "kind": "real", "value": 1.5},
  {"id": "CHOICE", "kind": "list", "entries": ["a", "b", "c"], "value": 1}]})");

// The item id NAME is also in the test dialog, so a nested run has two open dialogs with the same
// id, told apart by dialog id.
const Json inner_definition = Json::parse(R"({"items": [{"id": "NAME", "kind": "text", "value": ""}]})");

// What the callbacks were called with, and what they do.
struct Calls {
  std::vector<std::string> seen;  // "reason item value" of every call
  std::function<void(int dialog_id)> on_constructor = [](int) {};
  std::function<void(int dialog_id)> on_pick = [](int) {};
  int ok_result = 1;
};
// The callbacks are plain functions and can capture nothing, so they share this global with the
// tests. StylerRun's constructor resets it: set the hooks and ok_result after making the run, or
// they are lost.
Calls calls;

// Picking entry "c" gives "0 CHOICE 2": the reason code, the item id and the value read as an
// integer. The value is read that way whatever the item's kind, which suits the rows in these
// tables: the dialog itself and a list.
int record(int dialog_id, UF_STYLER_item_value_type_p_t data) {
  calls.seen.push_back(std::to_string(data->reason) + " " + data->item_id + " " + std::to_string(data->value.integer));
  (void)dialog_id;
  return 0;
}

// The call is recorded before the hook runs, so it comes first in seen even if the hook causes
// further callbacks.
int constructor_cb(int id, void*, UF_STYLER_item_value_type_p_t data) {
  record(id, data);
  calls.on_constructor(id);
  return 0;
}
// The result decides whether the dialog closes: 1 ends it with OK, while 0, 2 and -1 are tested to
// leave it open for the next action.
int ok_cb(int id, void*, UF_STYLER_item_value_type_p_t data) {
  record(id, data);
  return calls.ok_result;
}
int cancel_cb(int id, void*, UF_STYLER_item_value_type_p_t data) {
  record(id, data);
  return 1;
}
// Returning 0 lets the dialog go on with the step's next action. The hook may open another dialog
// before that.
int pick_cb(int id, void*, UF_STYLER_item_value_type_p_t data) {
  record(id, data);
  calls.on_pick(id);
  return 0;
}

// CHOICE is the one item with a pick row, so a script that sets COUNT leaves no trace in seen. The
// null row at the end marks the end of the table and is part of the count.
UF_STYLER_callback_info_t full_table[] = {
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_CONSTRUCTOR_REASON, 0, constructor_cb},
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_OK_REASON, 0, ok_cb},
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_CANCEL_REASON, 0, cancel_cb},
    {"CHOICE", UF_STYLER_ACTIVATE_REASON, 1, pick_cb},
    {UF_STYLER_NULL_OBJECT, UF_STYLER_NO_REASON, 0, nullptr},
};
// Four callback rows plus the end row; change it together with the table.
constexpr int FULL_ROWS = 5;

// Without constructor and cancel rows a dialog can still open and be cancelled; those moments just
// call nothing. Its count is 2, end row included.
UF_STYLER_callback_info_t ok_only_table[] = {
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_OK_REASON, 0, ok_cb},
    {UF_STYLER_NULL_OBJECT, UF_STYLER_NO_REASON, 0, nullptr},
};

// A hosted run with the test dialogs in its session, host access open and fresh callbacks.
struct StylerRun {
  // Access is opened here, so a test can create dialogs at once. A test that needs it closed has
  // to close it itself.
  explicit StylerRun(const Json& script, Json patch = Json::object()) : run(make_session(std::move(patch)), script) {
    calls = Calls();
    run.open_access();
  }
  // Each with_dialog call returns a session with one more dialog in it, so the second call must
  // start from the result of the first.
  Json make_session(Json patch) {
    Json session = test::session_json(std::move(patch));
    session = test::with_dialog(session, TEST_DIALOG, test_definition, defs);
    return test::with_dialog(session, INNER_DIALOG, inner_definition, defs);
  }
  // The response is set to -1 before each call, so a test can tell a response the host wrote from
  // one it left alone.
  int create(const char* file = TEST_DIALOG, UF_STYLER_callback_info_t* table = full_table, int rows = FULL_ROWS) {
    response = -1;
    return UF_STYLER_create_dialog(file, table, rows, nullptr, &response);
  }
  // Access is closed before the status is asked for. In these tests the status is 0 for a clean
  // run, 1 after a broken callback table, 2 after a bad definition file and 3 after a script
  // problem.
  int finish() {
    run.close_access();
    return run.exit_status();
  }
  // This must stay declared before run. Members are built in order of declaration, and
  // make_session hands defs to with_dialog while run is being built.
  test::TempDir defs;
  test::HostedRun run;
  int response = -1;
};

// Makes a script of one step. Passing {"ok"} as the actions gives a one-element JSON array, the
// same shape as the parsed lists elsewhere.
Json dialog_script(const std::string& name, const Json& actions) {
  return Json::array({{{"dialog", name}, {"do", actions}}});
}

// The braces zero the other fields, so count and value hold nothing left from an earlier call. The
// tests therefore make a new item for nearly every ask or set.
UF_STYLER_item_value_type_t item(const char* id, int attribute) {
  UF_STYLER_item_value_type_t value{};
  value.item_id = id;
  value.item_attr = attribute;
  return value;
}

}  // namespace

TEST(styler, a_definition_comes_from_the_sessions_map_else_from_the_drives) {
  Json script = dialog_script("test.dlg", {"ok"});
  script.push_back({{"dialog", "DRIVE.DLG"}, {"do", {"ok"}}});  // base names match without regard to case
  StylerRun s(script);
  EXPECT_EQ(s.create(), 0);
  EXPECT_EQ(s.response, UF_UI_OK);

  // Drive D is a folder under the output folder. It is made as "Application" but asked for as
  // "APPLICATION", so the lookup on the drive must ignore case too.
  std::filesystem::path folder = s.run.host().drives().out_dir() / "D" / "Application";
  std::filesystem::create_directories(folder);
  // The stream is a temporary that closes at the end of this statement, so the file is fully
  // written before the dialog is created.
  std::ofstream(folder / "drive.dlg") << R"({"items": [{"id": "ONLY", "kind": "integer", "value": 42}]})";
  EXPECT_EQ(s.create("D:\\APPLICATION\\drive.dlg", ok_only_table, 2), 0);
  EXPECT_EQ(s.response, UF_UI_OK);

  // A missing definition is told to the caller by status alone: no dialog event, no response
  // written, and the run still ends with status 0.
  EXPECT_EQ(s.create("D:\\application\\nowhere.dlg", ok_only_table, 2), sim::status::dialog_file_missing);
  EXPECT_EQ(s.response, -1);

  auto dialogs = s.run.events_of("dialog");
  ASSERT_EQ(dialogs.size(), 2u) << "no dialog without a definition";
  EXPECT_EQ(dialogs[1]["file"], "D:\\APPLICATION\\drive.dlg");
  EXPECT_EQ(dialogs[1]["items"], Json::parse(R"({"ONLY": 42})"));
  EXPECT_EQ(s.finish(), 0);
}

TEST(styler, a_definition_on_a_drive_that_is_not_valid_is_bad_input) {
  // An empty script is enough, because a dialog that fails to open asks for no step.
  StylerRun s(Json::array());
  std::filesystem::path folder = s.run.host().drives().out_dir() / "D" / "application";
  std::filesystem::create_directories(folder);
  // A list without entries makes the definition invalid. Unlike a missing file, this also fails
  // the run, with exit status 2.
  std::ofstream(folder / "broken.dlg") << R"({"items": [{"id": "X", "kind": "list"}]})";
  EXPECT_EQ(s.create("D:\\application\\broken.dlg", ok_only_table, 2), sim::status::bad_dialog_file);
  EXPECT_TRUE(s.run.events_of("dialog").empty());
  EXPECT_EQ(s.finish(), 2);
}

TEST(styler, item_values_by_attribute_code) {
  StylerRun s(dialog_script("test.dlg", {"ok"}));
  // Filled inside the callback with copies of the host's strings, so they can be compared after
  // the dialog has ended.
  std::vector<std::string> entries;
  // The dialog is open while its constructor callback runs, so items can be asked and set there. A
  // failed ASSERT leaves this lambda alone; the test goes on after create.
  calls.on_constructor = [&](int id) {
    auto v = item("NAME", UF_STYLER_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_STREQ(v.value.string, "start");
    v = item("COUNT", UF_STYLER_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_EQ(v.value.integer, 3);
    v = item("LENGTH", UF_STYLER_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_EQ(v.value.real, 1.5);
    v = item("CHOICE", UF_STYLER_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_EQ(v.value.integer, 1) << "a list's value is the index of its selected entry";
    v = item("CHOICE", UF_STYLER_LIST_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    ASSERT_EQ(v.count, 3);
    EXPECT_STREQ(v.value.strings[0], "a");
    EXPECT_STREQ(v.value.strings[2], "c");
    // The definition says nothing of sensitivity, yet each kind of item has it and starts with 1.
    for (const char* id_of : {"NAME", "COUNT", "LENGTH", "CHOICE"}) {
      v = item(id_of, UF_STYLER_SENSITIVITY);
      ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
      EXPECT_EQ(v.value.integer, 1) << id_of << " is on";
    }

    char name[] = "changed";
    v = item("NAME", UF_STYLER_VALUE);
    v.value.string = name;
    EXPECT_EQ(UF_STYLER_set_value(id, &v), 0);
    // The caller's buffer is spoiled after the set; a host that kept the pointer would now give
    // "Xhanged".
    name[0] = 'X';
    v = item("NAME", UF_STYLER_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_STREQ(v.value.string, "changed") << "the host keeps its own copy";
    v = item("COUNT", UF_STYLER_VALUE);
    v.value.integer = -7;
    EXPECT_EQ(UF_STYLER_set_value(id, &v), 0);
    v = item("LENGTH", UF_STYLER_VALUE);
    v.value.real = 2.25;
    EXPECT_EQ(UF_STYLER_set_value(id, &v), 0);
    v = item("CHOICE", UF_STYLER_VALUE);
    v.value.integer = 2;
    EXPECT_EQ(UF_STYLER_set_value(id, &v), 0);
    // The one call is the constructor's own. CHOICE has a pick row, so the set to index 2 just
    // above would have added a second entry if it counted as a pick.
    EXPECT_EQ(calls.seen.size(), 1u) << "a value set by a callback runs no pick callback";

    // Setting the entries replaces the list and selects its first entry.
    char x[] = "x", y[] = "y";
    // CHOICE stands at index 2 from the set above, which a list of two entries doesn't have. That
    // is why the value must go back to 0 when the list is replaced.
    char* list[] = {x, y};
    v = item("CHOICE", UF_STYLER_LIST_VALUE);
    v.count = 2;
    v.value.strings = list;
    EXPECT_EQ(UF_STYLER_set_value(id, &v), 0);
    x[0] = 'Q';  // the host keeps its own copies
    v = item("CHOICE", UF_STYLER_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_EQ(v.value.integer, 0);
    v = item("CHOICE", UF_STYLER_LIST_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    ASSERT_EQ(v.count, 2);
    for (int i = 0; i < v.count; ++i) entries.push_back(v.value.strings[i]);

    // NAME stays off until the dialog ends, so the set below really works on an item that is off,
    // and its text must turn up in the dialog event.
    v = item("NAME", UF_STYLER_SENSITIVITY);
    v.value.integer = 0;
    EXPECT_EQ(UF_STYLER_set_value(id, &v), 0);
    v = item("NAME", UF_STYLER_SENSITIVITY);
    ASSERT_EQ(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_EQ(v.value.integer, 0);
    v = item("NAME", UF_STYLER_VALUE);
    char by_callback[] = "set while off";
    v.value.string = by_callback;
    EXPECT_EQ(UF_STYLER_set_value(id, &v), 0) << "only the engineer is kept from an item that is off";
  };
  EXPECT_EQ(s.create(), 0);
  EXPECT_EQ(entries, (std::vector<std::string>{"x", "y"}));
  auto dialogs = s.run.events_of("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["file"], TEST_DIALOG);
  EXPECT_EQ(dialogs[0]["response"], 1);
  // The event gives a list as the text of its selected entry: CHOICE has index 0 in the new list,
  // hence "x".
  EXPECT_EQ(dialogs[0]["items"],
            Json::parse(R"({"NAME": "set while off", "COUNT": -7, "LENGTH": 2.25, "CHOICE": "x"})"));
  EXPECT_EQ(s.finish(), 0);
}

TEST(styler, an_unknown_item_an_attribute_the_item_has_not_or_a_bad_value_gives_a_status) {
  StylerRun s(dialog_script("test.dlg", {"ok"}));
  int dialog_id = 0;
  calls.on_constructor = [&](int id) {
    // Kept for the ask after create returns, when the same id must no longer name a dialog.
    dialog_id = id;
    auto v = item("NOSUCH", UF_STYLER_VALUE);
    EXPECT_NE(UF_STYLER_ask_value(id, &v), 0);
    EXPECT_NE(UF_STYLER_set_value(id, &v), 0);
    v = item("NAME", UF_STYLER_LIST_VALUE);
    EXPECT_NE(UF_STYLER_ask_value(id, &v), 0) << "a text has no entries";
    v = item("COUNT", 5);
    EXPECT_NE(UF_STYLER_ask_value(id, &v), 0);
    v = item("CHOICE", UF_STYLER_VALUE);
    // The list has three entries, so 0 to 2 are valid and 3 is the first index past the end.
    v.value.integer = 3;
    EXPECT_NE(UF_STYLER_set_value(id, &v), 0) << "an index outside the list";
    v = item("CHOICE", UF_STYLER_LIST_VALUE);
    v.count = 2;
    // A count of 2 with no array must be refused by status rather than read through the null
    // pointer.
    v.value.strings = nullptr;
    EXPECT_NE(UF_STYLER_set_value(id, &v), 0);
    v = item("CHOICE", UF_STYLER_VALUE);
    EXPECT_NE(UF_STYLER_ask_value(id + 1, &v), 0) << "a dialog that is not open";
  };
  EXPECT_EQ(s.create(), 0);
  auto v = item("NAME", UF_STYLER_VALUE);
  EXPECT_EQ(UF_STYLER_ask_value(dialog_id, &v), sim::status::no_such_dialog) << "the dialog has ended";
  // The refused sets changed nothing: CHOICE is still at index 1, entry "b".
  EXPECT_EQ(s.run.events_of("dialog")[0]["items"]["CHOICE"], "b");
  EXPECT_EQ(s.finish(), 0);
}

TEST(styler, a_callback_table_must_end_with_its_end_row_at_the_count_handed_over) {
  // Both rows are valid in themselves; what is missing is the null row that should stand at index
  // 1 for a count of 2.
  UF_STYLER_callback_info_t no_end_row[] = {
      {UF_STYLER_DIALOG_INDEX, UF_STYLER_CONSTRUCTOR_REASON, 0, constructor_cb},
      {UF_STYLER_DIALOG_INDEX, UF_STYLER_OK_REASON, 0, ok_cb},
  };
  struct Case {
    const char* what;
    UF_STYLER_callback_info_t* table;
    int rows;
  };
  // The end row of full_table is at index 4, so a count of 5 is the one that fits. A count of 6
  // goes past it and 4 stops at the CHOICE row.
  const Case cases[] = {
      {"count one more than the rows", full_table, FULL_ROWS + 1},
      {"count short of the end row", full_table, FULL_ROWS - 1},
      {"no end row", no_end_row, 2},
      {"count 0", full_table, 0},
      {"no table", nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StylerRun s(Json::array());
    EXPECT_EQ(s.create(TEST_DIALOG, c.table, c.rows), sim::status::bad_callback_table);
    EXPECT_TRUE(calls.seen.empty()) << "the dialog does not open";
    EXPECT_TRUE(s.run.events_of("dialog").empty());
    // A bad table is a breach of the host's contract by the module: it gives one contract event
    // and exit status 1 besides the returned status.
    EXPECT_EQ(s.run.events_of("contract").size(), 1u);
    EXPECT_EQ(s.finish(), 1);
  }
  // The counterpart to the cases above: the same table with its right count opens and ends
  // cleanly.
  StylerRun fine(dialog_script("test.dlg", {"ok"}));
  EXPECT_EQ(fine.create(TEST_DIALOG, full_table, FULL_ROWS), 0);
  EXPECT_EQ(fine.finish(), 0);
}

TEST(styler, reasons_reach_their_rows_and_ok_or_cancel_give_the_response) {
  struct Case {
    const char* what;
    Json actions;
    int ok_result;
    UF_STYLER_callback_info_t* table;
    int rows;
    std::vector<std::string> seen;
    int response;
    std::string problem = "";  // the script problem told, if any (then exit 3)
  };
  // In the first case "c" is found as index 2 and gives "0 CHOICE 2", COUNT has no row and gives
  // nothing, and a plain 0 is taken as an index. Reasons 8, 4 and 7 are constructor, OK and
  // cancel. With ok_only_table the expected list is empty, because neither the pick nor the cancel
  // has a row there.
  const Case cases[] = {
      {"picks then OK",
       Json::parse(R"([{"set": "CHOICE", "to": "c"}, {"set": "COUNT", "to": 5}, {"set": "CHOICE", "to": 0}, "ok"])"),
       1,
       full_table,
       FULL_ROWS,
       {"8 UF_STYLER_DIALOG_INDEX 0", "0 CHOICE 2", "0 CHOICE 0", "4 UF_STYLER_DIALOG_INDEX 0"},
       UF_UI_OK},
      {"cancel",
       Json::parse(R"(["cancel"])"),
       1,
       full_table,
       FULL_ROWS,
       {"8 UF_STYLER_DIALOG_INDEX 0", "7 UF_STYLER_DIALOG_INDEX 0"},
       UF_UI_CANCEL_RESPONSE},
      {"an OK callback that returns 0 leaves the dialog open",
       Json::parse(R"(["ok", "cancel"])"),
       0,
       full_table,
       FULL_ROWS,
       {"8 UF_STYLER_DIALOG_INDEX 0", "4 UF_STYLER_DIALOG_INDEX 0", "7 UF_STYLER_DIALOG_INDEX 0"},
       UF_UI_CANCEL_RESPONSE},
      {"an OK callback that returns 2 leaves the dialog open",
       Json::parse(R"(["ok", "cancel"])"),
       2,
       full_table,
       FULL_ROWS,
       {"8 UF_STYLER_DIALOG_INDEX 0", "4 UF_STYLER_DIALOG_INDEX 0", "7 UF_STYLER_DIALOG_INDEX 0"},
       UF_UI_CANCEL_RESPONSE},
      {"an OK callback that returns -1 leaves the dialog open",
       Json::parse(R"(["ok", "cancel"])"),
       -1,
       full_table,
       FULL_ROWS,
       {"8 UF_STYLER_DIALOG_INDEX 0", "4 UF_STYLER_DIALOG_INDEX 0", "7 UF_STYLER_DIALOG_INDEX 0"},
       UF_UI_CANCEL_RESPONSE},
      {"actions that leave the dialog open: the host cancels it after the step",
       Json::parse(R"([{"set": "COUNT", "to": 4}])"),
       1,
       full_table,
       FULL_ROWS,
       {"8 UF_STYLER_DIALOG_INDEX 0", "7 UF_STYLER_DIALOG_INDEX 0"},
       UF_UI_CANCEL_RESPONSE,
       ": the dialog is still open after the step's last action"},
      {"no cancel row: cancel ends the dialog",
       Json::parse(R"([{"set": "CHOICE", "to": 2}, "cancel"])"),
       1,
       ok_only_table,
       2,
       {},
       UF_UI_CANCEL_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StylerRun s(dialog_script("test.dlg", c.actions));
    // Set after the run is made, as its constructor puts ok_result back to 1.
    calls.ok_result = c.ok_result;
    EXPECT_EQ(s.create(TEST_DIALOG, c.table, c.rows), 0);
    EXPECT_EQ(calls.seen, c.seen);
    EXPECT_EQ(s.response, c.response);
    auto dialogs = s.run.events_of("dialog");
    // An OK that is refused adds no event of its own: there is one for each dialog, with the final
    // response.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["response"], c.response);
    std::vector<std::string> problems;
    for (const Json& e : s.run.events_of("script")) problems.push_back(e["problem"]);
    ASSERT_EQ(problems.size(), c.problem.empty() ? 0u : 1u);
    if (!c.problem.empty()) {
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
    // A script problem doesn't stop the dialog from being answered; it shows in the exit status,
    // 3.
    EXPECT_EQ(s.finish(), c.problem.empty() ? 0 : 3);
  }
}

TEST(styler, an_integer_item_takes_every_32_bit_number_and_no_other) {
  struct Case {
    Json to;
    bool taken;
  };
  // The lowest int is written as a difference because 2147483648 doesn't fit in an int, which
  // would give the literal another type.
  const Case cases[] = {{2147483647, true}, {-2147483647 - 1, true}, {2147483648LL, false}, {-2147483649LL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.dump());
    // The inner braces become an object, as each pair starts with a string; the outer ones stay an
    // array, as "ok" is no pair.
    StylerRun s(dialog_script("test.dlg", {{{"set", "COUNT"}, {"to", c.to}}, "ok"}));
    EXPECT_EQ(s.create(), 0);
    auto dialogs = s.run.events_of("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    // A number out of range is neither cut off nor wrapped: COUNT keeps its starting 3, and the
    // dialog is cancelled before "ok" is reached.
    EXPECT_EQ(dialogs[0]["items"]["COUNT"], c.taken ? c.to : Json(3));
    EXPECT_EQ(s.response, c.taken ? UF_UI_OK : UF_UI_CANCEL_RESPONSE);
    EXPECT_EQ(s.finish(), c.taken ? 0 : 3);
  }
}

TEST(styler, a_dialog_opened_by_a_pick_callback_takes_the_next_step_before_the_rest_of_the_outer_step) {
  Json script =
      dialog_script("test.dlg", Json::parse(R"([{"set": "CHOICE", "to": 2}, {"set": "COUNT", "to": 9}, "ok"])"));
  // Steps are taken in the order dialogs open, so the inner dialog's step stands second although
  // it is finished first.
  script.push_back({{"dialog", "inner.dlg"}, {"do", Json::parse(R"([{"set": "NAME", "to": "inside"}, "ok"])")}});
  StylerRun s(script);
  int inner_response = -1;
  int outer_count_seen = 0;
  // Runs in the middle of the outer step: CHOICE is set to 2, the pick opens the inner dialog,
  // which uses up step 2 and closes, and then the outer step goes on with COUNT and "ok".
  calls.on_pick = [&](int outer_id) {
    ASSERT_EQ(UF_STYLER_create_dialog(INNER_DIALOG, ok_only_table, 2, nullptr, &inner_response), 0);
    auto v = item("COUNT", UF_STYLER_VALUE);
    ASSERT_EQ(UF_STYLER_ask_value(outer_id, &v), 0) << "the outer dialog is still open";
    outer_count_seen = v.value.integer;
  };
  EXPECT_EQ(s.create(), 0);
  EXPECT_EQ(inner_response, UF_UI_OK);
  EXPECT_EQ(outer_count_seen, 3) << "the outer step's later actions come after the inner dialog";
  auto dialogs = s.run.events_of("dialog");
  ASSERT_EQ(dialogs.size(), 2u);
  // Events come in the order the dialogs end, so the inner one is first.
  EXPECT_EQ(dialogs[0]["file"], INNER_DIALOG);
  EXPECT_EQ(dialogs[0]["items"]["NAME"], "inside");
  EXPECT_EQ(dialogs[1]["file"], TEST_DIALOG);
  EXPECT_EQ(dialogs[1]["items"]["COUNT"], 9);
  EXPECT_EQ(s.finish(), 0);
}

TEST(styler, a_set_the_dialog_cannot_take_is_a_script_error_and_cancels_the_dialog) {
  struct Case {
    const char* what;
    Json set;
    // The default repeats the check made for every case; the control character cases replace it
    // with the code point the message must name.
    std::string says = "step 1";
  };
  const Case cases[] = {
      {"an item that is off", {{"set", "COUNT"}, {"to", 5}}},
      {"an unknown item", {{"set", "NOSUCH"}, {"to", 5}}},
      {"a text for an integer", {{"set", "COUNT"}, {"to", "five"}}},
      {"a number for a text", {{"set", "NAME"}, {"to", 5}}},
      {"an index outside the list", {{"set", "CHOICE"}, {"to", 3}}},
      {"a text that is no entry", {{"set", "CHOICE"}, {"to", "d"}}},
      // A text item holds one line.
      {"a line break",
       {{"set", "NAME"}, {"to", "KL27\n$$PATH"}},
       "holds one line: it can't take the control character U+000A"},
      {"a carriage return", {{"set", "NAME"}, {"to", "KL27\r"}}, "U+000D"},
      {"a tab", {{"set", "NAME"}, {"to", "\tKL27"}}, "U+0009"},
      {"an escape", {{"set", "NAME"}, {"to", "\u001b[31mKL27"}}, "U+001B"},
      {"a delete", {{"set", "NAME"}, {"to", "KL\u007f27"}}, "U+007F"},
      {"the first control character", {{"set", "NAME"}, {"to", "KL\u000127"}}, "U+0001"},
      {"the last control character", {{"set", "NAME"}, {"to", "KL\u001f27"}}, "U+001F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StylerRun s(dialog_script("test.dlg", {c.set, "ok"}));
    // Turning COUNT off here is what makes the first case fail, since the definition has no
    // setting for it.
    calls.on_constructor = [](int id) {
      auto v = item("COUNT", UF_STYLER_SENSITIVITY);
      v.value.integer = 0;
      UF_STYLER_set_value(id, &v);
    };
    EXPECT_EQ(s.create(), 0);
    EXPECT_EQ(s.response, UF_UI_CANCEL_RESPONSE);
    EXPECT_EQ(calls.seen.back(), "7 UF_STYLER_DIALOG_INDEX 0") << "answered as an engineer who cancels";
    auto problems = s.run.events_of("script");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0]["problem"].get<std::string>().find("step 1"), std::string::npos);
    EXPECT_NE(problems[0]["problem"].get<std::string>().find(c.says), std::string::npos) << problems[0]["problem"];
    auto dialogs = s.run.events_of("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    // The values are the starting ones, so a refused set leaves no part of its text or number
    // behind.
    EXPECT_EQ(dialogs[0]["items"], Json::parse(R"({"NAME": "start", "COUNT": 3, "LENGTH": 1.5, "CHOICE": "b"})"));
    EXPECT_EQ(s.finish(), 3);
  }
}

TEST(styler, a_step_for_another_dialog_or_no_step_at_all_is_answered_with_cancel) {
  // The first script has a step that names another dialog, the second has none. Both must cancel
  // the dialog instead of leaving it waiting.
  for (const Json& script : {dialog_script("other.dlg", {"ok"}), Json::array()}) {
    SCOPED_TRACE(script.dump());
    StylerRun s(script);
    EXPECT_EQ(s.create(), 0);
    EXPECT_EQ(s.response, UF_UI_CANCEL_RESPONSE);
    EXPECT_EQ(calls.seen.back(), "7 UF_STYLER_DIALOG_INDEX 0");
    EXPECT_FALSE(s.run.events_of("script").empty());
    EXPECT_EQ(s.finish(), 3);
  }
}

TEST(styler, create_dialog_without_host_access_does_nothing) {
  StylerRun s(dialog_script("test.dlg", {"ok"}));
  // The constructor has opened access, so it is closed again to make the call fail.
  s.run.close_access();
  EXPECT_EQ(s.create(), sim::status::no_host_access);
  EXPECT_TRUE(calls.seen.empty());
  EXPECT_EQ(s.response, -1);
  s.run.open_access();
  // The script has one step, so this OK also shows that the refused call did not use it up.
  EXPECT_EQ(s.create(), 0);
  EXPECT_EQ(s.finish(), 0);
}
