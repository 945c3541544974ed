// The dialog definition file (sim/input/dialog_reader.cpp): every problem named with its
// place; a definition of the plug-in's dialogs gives each item the kind the plug-in reads,
// and a text item holds one line.
#include <gtest/gtest.h>

#include <string>

#include "sim/data/dialog_definition.h"
#include "sim/data/session.h"
#include "tests/support/test_support.h"

namespace {

// A session that maps the plug-in's two dialogs to the given definitions.
std::string session_with_dialogs(const test::Json& zema, const test::Json& grip) {
  test::TempDir dir;
  // In the raw string the doubled backslash is a JSON escape, so the parsed keys hold host paths
  // with single backslashes. The values are the names under which the reader below is asked for
  // each text.
  const std::string text = R"({"dialogs": {"D:\\application\\zema.dlg": "zema.dlg",
                              "D:\\application\\FastSpectrum.DLG": "grip.dlg"}})";
  try {
    sim::parse_session({"s.json", text}, [&](const std::string& name) {
      return sim::InputText{name, name == "zema.dlg" ? zema.dump(1) : grip.dump(1)};
    });
  } catch (const sim::InputError& e) {
    // The message is returned rather than checked here, so one table can hold cases from both
    // files. An exception of another type is not caught and fails the test.
    return e.what();
  }
  return "";
}

// The bundled definition with one item changed (null: removed).
test::Json changed(const std::string& file, const std::string& id, const test::Json& item) {
  // The items are copied into a new array in their old order. A replaced item keeps its place, so
  // an index such as /items/2 in a message is its place in the bundled file, while a removed item
  // moves the later ones up by one. An id that no item has leaves the definition as it was.
  test::Json d = test::bundled_dialog(file);
  test::Json items = test::Json::array();
  for (const test::Json& i : d["items"]) {
    if (i["id"] != id)
      items.push_back(i);
    else if (!item.is_null())
      items.push_back(item);
  }
  d["items"] = items;
  return d;
}

}  // namespace

TEST(dialog_reader, a_definition_of_the_plugins_dialogs_gives_each_item_the_kind_the_plugin_reads) {
  const test::Json zema = test::bundled_dialog("zema.dlg"), grip = test::bundled_dialog("fastspectrum.dlg");
  EXPECT_EQ(session_with_dialogs(zema, grip), "");
  struct Case {
    test::Json zema, grip;
    std::string message;
  };
  const Case cases[] = {
      {changed("zema.dlg", "MARSHRUT", {{"id", "MARSHRUT"}, {"kind", "integer"}, {"value", 0}}), grip,
       "/items/2/kind: MARSHRUT is an integer item here, but the plug-in reads it as a text item"},
      {changed("zema.dlg", "MARSHRUT", {{"id", "MARSHRUT"}, {"kind", "real"}, {"value", 0}}), grip,
       "/items/2/kind: MARSHRUT is a real item here, but the plug-in reads it as a text item"},
      {changed("zema.dlg", "USER_DEF_PARTNAME", {{"id", "USER_DEF_PARTNAME"}, {"kind", "integer"}}), grip,
       "/items/0/kind: USER_DEF_PARTNAME is an integer item here, but the plug-in reads it as a text item"},
      {changed("zema.dlg", "DLINA", {{"id", "DLINA"}, {"kind", "text"}, {"value", ""}}), grip,
       "/items/8/kind: DLINA is a text item here, but the plug-in reads it as a real item"},
      {changed("zema.dlg", "WORK_ZONE", {{"id", "WORK_ZONE"}, {"kind", "integer"}}), grip,
       "/items/1/kind: WORK_ZONE is an integer item here, but the plug-in reads it as a list item"},
      {changed("zema.dlg", "NUM_POINTS", nullptr), grip,
       "zema.dlg: line 2, column 2: /items: the item NUM_POINTS is missing: the plug-in reads it as an integer item"},
      {zema, changed("fastspectrum.dlg", "DL_ZAKL", {{"id", "DL_ZAKL"}, {"kind", "text"}}),
       "/items/0/kind: DL_ZAKL is a text item here, but the plug-in reads it as a list item"},
      {zema, test::Json::object(), "grip.dlg: line 1, column 1: the file: the item DL_ZAKL is missing"},
  };
  for (const Case& c : cases) {
    std::string message = session_with_dialogs(c.zema, c.grip);
    // Part of the message is enough, since most rows leave the line and column out. An accepted
    // definition gives an empty message, which holds none of the expected texts and so fails too.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.message << "\ngave: " << message;
    // rfind with position 0 can match at the start alone, so this asks that the message begins
    // with the name of one of the two files and a line.
    EXPECT_TRUE(message.rfind("zema.dlg: line ", 0) == 0 || message.rfind("grip.dlg: line ", 0) == 0) << message;
  }
  // A dialog of another name may have any items.
  EXPECT_NO_THROW(sim::parse_dialog_definition({"other.dlg", R"({"items": [{"id": "MARSHRUT", "kind": "real"}]})"}));
}

TEST(dialog_reader, a_definition_item_carries_a_label_and_a_text_item_holds_one_line) {
  sim::DialogDefinition d = sim::parse_dialog_definition(
      {"x.dlg", R"({"items": [{"id": "NAME", "kind": "text", "label": "Имя маршрута", "value": "a b"}]})"});
  ASSERT_EQ(d.items.size(), 1u);
  // The definition is UTF-8 but the label is held in Windows-1251, a byte for each letter: the
  // first letter is D0 98 in the file and C8 here.
  EXPECT_EQ(d.items[0].label, "\xC8\xEC\xFF \xEC\xE0\xF0\xF8\xF0\xF3\xF2\xE0");
  struct Case {
    std::string item, message;
  };
  // The escapes stand in raw strings, so the file's text stays on one line and the control
  // character appears when JSON is decoded. The place is that of the key: 11 characters precede
  // the item and "value" is its 32nd, which makes column 43. The rows take a newline, an escape
  // and 7F, the control character that lies above the printable ones.
  const Case cases[] = {
      {R"({"id": "NAME", "kind": "text", "value": "two\nlines"})",
       "x.dlg: line 1, column 43: /items/0/value: a text item holds one line: its value can't hold a control "
       "character"},
      {R"({"id": "NAME", "kind": "text", "value": "esc\u001b[2J"})", "/items/0/value: a text item holds one line"},
      {R"({"id": "NAME", "kind": "text", "value": "del\u007f"})", "/items/0/value: a text item holds one line"},
      {R"({"id": "NAME", "kind": "text", "label": 5})", "/items/0/label: expected a text, found a whole number"},
      {R"({"id": "NAME", "kind": "text", "lable": "x"})",
       "/items/0/lable: unknown key \"lable\" (did you mean \"label\"?)"},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      sim::parse_dialog_definition({"x.dlg", "{\"items\": [" + c.item + "]}"});
    } catch (const sim::InputError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.item << "\ngave: " << message;
  }
}

TEST(dialog_reader, a_definition_file_is_checked_and_its_problems_named) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Entries are counted from 0, so in the row with entries ["x"] and value 1 the one valid value
  // is 0 and 1 already lies outside.
  const Case cases[] = {
      {R"({"items": [{"id": "A", "kind": "text"}, {"id": "A", "kind": "real"}]})", "the item id \"A\" is given twice"},
      {R"({"items": [{"kind": "text"}]})", "an item needs an \"id\""},
      {R"({"items": [{"id": "A"}]})", "an item needs a \"kind\""},
      {R"({"items": [{"id": "", "kind": "text"}]})", "an item's id can't be empty"},
      {R"({"items": [{"id": "A", "kind": "integer", "entries": []}]})", "only a list item has entries"},
      {R"({"items": [{"id": "A", "kind": "list"}]})", "a list item needs \"entries\""},
      {R"({"items": [{"id": "A", "kind": "list", "entries": ["x"], "value": 1}]})",
       "the selected entry lies outside the list"},
      {R"({"items": [{"id": "A", "kind": "integer", "value": "3"}]})", "/items/0/value"},
      {R"({"items": [{"id": "A", "kind": "text", "default": ""}]})", "unknown key \"default\""},
      {R"({"title": "T", "layout": 1})", "unknown key \"layout\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      sim::parse_dialog_definition({"x.dlg", c.text});
      // ADD_FAILURE marks the test failed without leaving it, so the remaining rows are still
      // tried when one definition is wrongly accepted.
      ADD_FAILURE() << "accepted";
    } catch (const sim::InputError& e) {
      EXPECT_NE(std::string(e.what()).find("x.dlg: line 1"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  sim::DialogDefinition d = sim::parse_dialog_definition(
      {"x.dlg", R"({"items": [{"id": "T", "kind": "text"}, {"id": "L", "kind": "list", "entries": []}]})"});
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].text, "") << "an item without a value starts empty";
  // An empty list is accepted and keeps 0 as its selected entry although it has no entry 0. Code
  // that uses the value as an index has to look at the number of entries first.
  EXPECT_EQ(d.items[1].integer, 0);
  EXPECT_TRUE(d.items[1].sensitive);
}
