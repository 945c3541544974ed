// The simulated host's input files: every problem names the file and its place, and
// hostile files (of the plug-in's dialogs with items of other kinds, not regular files,
// lax JSON, values out of range) are refused as bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "formats/session_part.h"
#include "sim/data/script.h"
#include "sim/data/session.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_bounds.h"
#include "tests/support/test_support.h"

namespace {

// The message a session text gives, or "" when it is valid. Its dialog files are read
// from `dialog` whatever their name.
std::string session_error(const std::string& text, const std::string& dialog = "{}") {
  // The name "s.json" is just a label for the messages; no such file is opened. Only
  // sim::InputError is turned into text. Any other exception leaves the helper and fails the
  // calling test, so a crash in the parser can't pass for a refusal.
  try {
    sim::parse_session({"s.json", text}, [&](const std::string& name) { return sim::InputText{name, dialog}; });
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

std::string script_error(const std::string& text) {
  try {
    // A script is parsed from its text alone, so no file reader is handed in. The parsed result is
    // dropped, because the tests here look only at whether the text is refused and with what
    // message.
    sim::parse_script({"script.json", text});
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// The messages hold a line and column, then a path of keys and indexes counted from 0, then the
// reason. Expected texts are searched for as parts of the message, so a case may leave out the
// place and pin only the path and the reason.
TEST(sim_input_files, each_problem_is_named_with_its_file_and_place) {
  struct Case {
    std::string problem;
    std::string message;
  };
  // In this raw string the doubled backslashes are JSON escapes, so the host path is D:\a\z.dlg.
  // The second "z.dlg" is the input file, and it is the name passed to the reader callback.
  const std::string dialogs = R"({"dialogs": {"D:\\a\\z.dlg": "z.dlg"}})";
  // A syntax error points at the offending character: in the first case's second line, a space,
  // "clock" with its quotes (columns 2 to 8), the colon and a space put the brace at column 11. A
  // bad member is placed at its key, not its value, so "active" gives column 19. The axes case
  // fails because the dot product of (1,0,0) and (0.5,1,0) is 0.5, not 0.
  const Case sessions[] = {
      {"{\"work_part\": \"x\",\n \"clock\": }", "s.json: line 2, column 11: /clock: expected a value, found '}'"},
      {"{\n  \"work_prat\": \"D:\\\\x.prt\"}",
       "s.json: line 2, column 3: /work_prat: unknown key \"work_prat\" (did you mean \"work_part\"?)"},
      {"{\"part_manager\": {\"active\": 1}}",
       "s.json: line 1, column 19: /part_manager/active: expected true or false, "
       "found a whole number"},
      {"{\"wcs\": {\"x_axis\": [1, 0, 0],\n \"y_axis\": [0.5, 1, 0]}}",
       "s.json: line 1, column 2: /wcs: the x and y "
       "axes are not orthogonal"},
      {"{\"components\": [{\"instance\": \"A\"},\n {\"instance\": \"A\"}]}",
       "s.json: line 2, column 3: /components/1/instance: the instance name \"A\" is given twice"},
      {"{\"work_part\": \"D:\\\\日本.prt\"}",
       "s.json: line 1, column 2: /work_part: the character U+65E5 has no "
       "Windows-1251 byte"},
      {"{\"components\": [{\"instance\": \"A\", \"transform\": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,1,1]]}]}",
       "/components/0/transform/3: the fourth row must be 0 0 0 1"},
      {"{\"faults\": [{\"operation\": \"UF_free\", \"call\": 1, \"status\": 3}]}",
       "\"UF_free\" is neither a host operation that returns a status"},
      {"{\"drives\": {\"D\": \"broken\"}}",
       "/drives/D: a drive is \"writable\", \"missing\", \"readonly\" or \"full\""},
  };
  for (const Case& c : sessions) {
    std::string message = session_error(c.problem);
    // A text that is wrongly accepted gives "", in which no expected message can be found, so this
    // check catches a missing refusal as well as a changed message.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.problem << "\ngave: " << message;
  }
  // A dialog file the session names is read and checked with it.
  EXPECT_NE(session_error(dialogs, "{\"items\": [\n {\"id\": \"A\", \"kind\": \"lst\"}]}")
                .find("z.dlg: line 2, column 14: /items/0/kind: unknown kind \"lst\""),
            std::string::npos)
      << session_error(dialogs, "{\"items\": [\n {\"id\": \"A\", \"kind\": \"lst\"}]}");
  // The bracket is followed by a brace where the first element should begin, so the path already
  // names that element, /items/0, although it doesn't exist. The brace is the twelfth character.
  EXPECT_NE(
      session_error(dialogs, "{\"items\": [}").find("z.dlg: line 1, column 12: /items/0: expected a value, found '}'"),
      std::string::npos);

  // A script is an array at its top level, so paths start with the step's index: the second step's
  // menu is /1/menu. An array element has no key and is placed at its value, hence column 19 for
  // the 3 in the second case. For a lone bracket the place is one past the last character, column
  // 2.
  const Case scripts[] = {
      {"[{\"dialog\": \"zema.dlg\", \"do\": [\"ok\"]},\n {\"menu\": 0}]",
       "script.json: line 2, column 3: /1/menu: menu options are counted from 1"},
      {"[{\"select\": [\"A\", 3]}]",
       "script.json: line 1, column 19: /0/select/1: expected a text, found a whole number"},
      {"[{\"nothing\": 1}]", "script.json: line 1, column 3: /0/nothing: unknown key \"nothing\""},
      {"[{\"do\": []}]",
       "script.json: line 1, column 2: /0: a step is a \"dialog\", \"message_dialog\", \"select\" or "
       "\"menu\" step"},
      {"[{\"dialog\": \"z.dlg\", \"select\": []}]", "line 1, column 22: /0/select: a dialog step takes no \"select\""},
      {"[\n  {\"dialog\": \"zema.dlg\", \"do\": [\"okay\"]}]", "script.json: line 2, column 33: /0/do/0: an action is"},
      {"[", "script.json: line 1, column 2: /0: the file ends where a value should follow"},
  };
  for (const Case& c : scripts) {
    std::string message = script_error(c.problem);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.problem << "\ngave: " << message;
  }
}

// ---- Hostile input ------------------------------------------------------------------

namespace {

// A session that maps the plug-in's two dialogs to the given definitions.
std::string session_with_dialogs(const test::Json& zema, const test::Json& grip) {
  test::TempDir dir;
  // The host path decides which dialog's items are expected, not the input file's name: grip.dlg
  // is checked as FastSpectrum.DLG. Messages still name grip.dlg, the file to be corrected.
  const std::string text = R"({"dialogs": {"D:\\application\\zema.dlg": "zema.dlg",
                              "D:\\application\\FastSpectrum.DLG": "grip.dlg"}})";
  try {
    sim::parse_session({"s.json", text}, [&](const std::string& name) {
      return sim::InputText{name, name == "zema.dlg" ? zema.dump(1) : grip.dump(1)};
    });
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

// The bundled definition with one item changed (null: removed).
test::Json changed(const std::string& file, const std::string& id, const test::Json& item) {
  test::Json d = test::bundled_dialog(file);
  test::Json items = test::Json::array();
  // The copy keeps the order, and a replacement takes the place of the item it replaces, so the
  // indexes in the expected messages stay those of the bundled file. An id that isn't found leaves
  // the definition unchanged, and the case then fails because nothing is refused.
  for (const test::Json& i : d["items"]) {
    if (i["id"] != id)
      items.push_back(i);
    else if (!item.is_null())
      items.push_back(item);
  }
  // The new list is put in only after the loop, since the loop walks d["items"] itself and
  // changing that array meanwhile would invalidate its iterators.
  d["items"] = items;
  return d;
}

}  // namespace

// zema-fpdf reads a session through the formats' reader, which passes over the members
// only the host uses and refuses any other key: the two must know the same members.
TEST(sim_input_files, the_tools_reading_of_a_session_knows_every_member_the_host_reads) {
  std::vector<std::string_view> host = sim::session_member_keys();
  // Vector equality compares order as well as content, so a new session member has to be added at
  // the same position in both lists. Both are copied to strings to give the two sides one type.
  EXPECT_EQ(std::vector<std::string>(host.begin(), host.end()),
            std::vector<std::string>(formats::session_keys.begin(), formats::session_keys.end()));
}

TEST(sim_input_files, a_definition_of_the_plugins_dialogs_gives_each_item_the_kind_the_plugin_reads) {
  const test::Json zema = test::bundled_dialog("zema.dlg"), grip = test::bundled_dialog("fastspectrum.dlg");
  // The unchanged pair must pass first. Otherwise a refusal below could come from the bundled
  // definitions and not from the one item the case changes.
  EXPECT_EQ(session_with_dialogs(zema, grip), "");
  struct Case {
    test::Json zema, grip;
    std::string message;
  };
  // Number kinds don't stand in for each other or for text: an integer or real where text is read
  // is refused, and so is text where a real is read. A missing item has no place of its own, so
  // the message points at "items", or at the whole file when the definition is an empty object
  // without that key.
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
    EXPECT_NE(message.find(c.message), std::string::npos) << c.message << "\ngave: " << message;
    // rfind with position 0 can match only at the very start, so this is a starts-with test. It
    // makes sure the file and line lead the message even where the case's expected text leaves
    // them out.
    EXPECT_TRUE(message.rfind("zema.dlg: line ", 0) == 0 || message.rfind("grip.dlg: line ", 0) == 0) << message;
  }
  // A dialog of another name may have any items.
  EXPECT_NO_THROW(sim::parse_dialog_definition({"other.dlg", R"({"items": [{"id": "MARSHRUT", "kind": "real"}]})"}));
}

std::string message_of_script(const std::string& path) {
  try {
    sim::open_script(path);
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

TEST(sim_input_files, an_input_file_that_is_not_a_regular_file_is_refused_without_reading_or_blocking) {
  test::TempDir dir;
  const std::string fifo = (dir.path() / "fifo.json").string(), folder = (dir.path() / "folder.json").string();
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here. A reader that opened it in the plain way would hang. The test stops if the FIFO can't be
  // made, since the later cases depend on it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  // A file larger than any input of ours: sparse, so that nothing is written.
  const std::string huge = (dir.path() / "huge.json").string();
  {
    test::LargerFiles sparse(sim::max_input_file_bytes + 2);
    // resize_file needs an existing file, so an empty one is made and closed first. Growing it to
    // one byte over the bound gives the smallest size that must be refused.
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, sim::max_input_file_bytes + 1);
  }
  struct Case {
    std::string path, reason;
  };
  // The two devices show that the kind of file decides, not what reading it gives: /dev/zero never
  // ends, while /dev/null would look like an empty file.
  const Case cases[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {folder, "it is a folder, not a file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {"/dev/null", "it is a device, not a regular file"},
      {huge, "it is larger than 1024 MiB"},
      {(dir.path() / "none.json").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    // The expected text ends at the opening bracket and is compared with the start of the message,
    // so what stands inside the brackets is left unchecked.
    const std::string expected = c.path + ": can't be read: " + c.reason + " (";
    auto message_of = [&](const std::function<void()>& read) {
      try {
        read();
      } catch (const sim::InputError& e) {
        // The lambda has no declared return type, so both of its returns must have the same type.
        // The text is therefore made a std::string here to match the empty one below.
        return std::string(e.what());
      }
      return std::string();
    };
    EXPECT_EQ(message_of([&] { sim::read_input_file(c.path); }).substr(0, expected.size()), expected);
    EXPECT_EQ(message_of([&] { sim::load_session(c.path); }).substr(0, expected.size()), expected);
    // A script is read a window at a time: its size is no bound.
    if (c.path != huge) {
      EXPECT_EQ(message_of([&] { sim::open_script(c.path); }).substr(0, expected.size()), expected);
    }
  }
  EXPECT_EQ(message_of_script(huge), huge + ": line 1, column 1: the file: expected a value, found a NUL byte");
  // zema-host, with each as the session, the script and a dialog definition: exit 2, at once.
  const std::string session = (dir.path() / "session.json").string();
  const std::string script = (dir.path() / "script.json").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the host is started. An empty array is a script without steps.
  std::ofstream(script) << "[]";
  for (const std::string& hostile : {fifo, folder, std::string("/dev/zero")}) {
    std::ofstream(session) << R"({"dialogs": {"D:\\application\\zema.dlg": ")" << hostile << R"("}})";
    for (const auto& [what, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"session", {ZEMA_HOST_PATH, "run", hostile, "--script", script}},
             {"script", {ZEMA_HOST_PATH, "run", session, "--script", hostile}},
             {"dialog", {ZEMA_HOST_PATH, "run", session, "--script", script}}}) {
      test::Process p;
      p.arguments = args;
      p.arguments.insert(p.arguments.end(), {"--out", (dir.path() / "out").string(), "--quiet"});
      // run_process kills the program's process group at this deadline and marks the result as
      // timed out. A host that blocks on the FIFO or reads /dev/zero without end then fails the
      // check below instead of hanging the test run.
      p.time_limit = std::chrono::seconds(30);
      test::ProcessResult result = test::run_process(p);
      EXPECT_TRUE(result.exited(2)) << what << " " << hostile << ": " << result.describe() << "\n" << result.err;
      // The expected text stops at "it is a" because that much is common to the messages for a
      // FIFO, a folder and a device.
      EXPECT_NE(result.err.find(hostile + ": can't be read: it is a"), std::string::npos) << result.err;
    }
  }
}

TEST(sim_input_files, lax_json_and_values_out_of_range_are_refused_with_their_place) {
  struct Case {
    std::string session;
    std::string message;
  };
  // Texts with a raw NUL need an explicit length, as a plain C string would end there: 19
  // characters, the NUL and "junk" make 24. Of the dates, 2005 is not a leap year, and 1900 is not
  // one either, being divisible by 100 but not by 400. 2147483648 is one more than a 32-bit int
  // holds. The axis length must be reported as 1e+200 although its square, 1e400, is beyond a
  // double.
  const Case cases[] = {
      {std::string("{\"work_part\": null}\0junk", 24),
       "s.json: line 1, column 20: the file: expected the end of the file "
       "after the value, found a NUL byte"},
      {std::string("{\"work_part\": \"D:\\\\a\0b.prt\"}", 27),
       "s.json: line 1, column 21: /work_part: a text holds a "
       "NUL byte"},
      {R"({"work_part": "D:\\a\u0000.prt"})",
       "s.json: line 1, column 21: /work_part: a text can't hold the character "
       "U+0000"},
      {R"({"work_part": "a", "work_part": "b"})",
       "s.json: line 1, column 20: /work_part: \"work_part\" is given twice"},
      {R"({"drives": {"C": "writable", "c": "missing"}})",
       "s.json: line 1, column 30: /drives/c: the drive C is given "
       "twice"},
      {R"({"drives": {"d": "full", "D": "full"}})", "/drives/D: the drive D is given twice"},
      {R"({"clock": {"start": "2005-02-31T10:15:00Z"}})",
       "s.json: line 1, column 12: /clock/start: the date 2005-02-31 "
       "does not exist"},
      {R"({"clock": {"start": "2005-02-29T10:15:00Z"}})", "/clock/start: the date 2005-02-29 does not exist"},
      {R"({"clock": {"start": "1900-02-29T10:15:00Z"}})", "/clock/start: the date 1900-02-29 does not exist"},
      {R"({"clock": {"start": "2005-13-01T10:15:00Z"}})", "/clock/start: the date 2005-13-01 does not exist"},
      {R"({"clock": {"start": "2005-03-07T24:00:00Z"}})", "/clock/start: the time of day 24:00:00 does not exist"},
      {R"({"clock": {"start": "2005-03-07T10:60:00Z"}})", "/clock/start: the time of day 10:60:00 does not exist"},
      {R"({"clock": {"start": "2005-03-07T-1:-5:-9Z"}})", "/clock/start: expected a time such as 2005-03-07T10:15:00Z"},
      {R"({"clock": {"start": "2005- 3- 7T 1: 2: 3Z"}})", "/clock/start: expected a time such as 2005-03-07T10:15:00Z"},
      {R"({"clock": {"start": "2005-03-07T10:15:00+99:99"}})",
       "/clock/start: the zone's offset +99:99 is not a time of day"},
      {R"({"clock": {"start": "2005-03-07T10:15:00+03:60"}})",
       "/clock/start: the zone's offset +03:60 is not a time of day"},
      {R"({"clock": {"start": "2005-03-07T10:15:00-24:00"}})",
       "/clock/start: the zone's offset -24:00 is not a time of day"},
      {R"({"clock": {"start": "2005-03-07T10:15:61Z"}})", "/clock/start: the time of day 10:15:61 does not exist"},
      {R"({"clock": {"start": "2005-03-07T10:15:00+3:00"}})",
       "/clock/start: the time needs a zone: Z or an offset such as +03:00"},
      {R"({"clock": {"start": "2005-03-07T10:15:00"}})",
       "/clock/start: the time needs a zone: Z or an offset such as +03:00"},
      {R"({"clock": {"start": "1969-12-31T23:59:59Z"}})", "/clock/start: the clock starts in 1970 or later"},
      {R"({"fail_messages": {" 5": "x"}})",
       "s.json: line 1, column 20: /fail_messages/ 5: a fail message is keyed by "
       "a status number"},
      {R"({"fail_messages": {"+5": "x"}})", "/fail_messages/+5: a fail message is keyed by a status number"},
      {R"({"fail_messages": {"5 ": "x"}})", "/fail_messages/5 : a fail message is keyed by a status number"},
      {R"({"fail_messages": {"05": "x"}})", "/fail_messages/05: a fail message is keyed by a status number"},
      {R"({"fail_messages": {"-0": "x"}})", "/fail_messages/-0: a fail message is keyed by a status number"},
      {R"({"fail_messages": {"": "x"}})", "/fail_messages/: a fail message is keyed by a status number"},
      {R"({"fail_messages": {"2147483648": "x"}})", "/fail_messages/2147483648: a fail message is keyed by a status"},
      {R"({"wcs": {"x_axis": [1e200, 0, 0]}})", "/wcs/x_axis: an axis needs a length between 1e-9 and 1e9, not 1e+200"},
      // A fault that could never fire, or whose calls are not said one way.
      {R"({"faults": [{"operation": "time", "call": 0}]})", "/faults/0/call: calls are counted from 1"},
      {R"({"faults": [{"operation": "time", "from": 0}]})", "/faults/0/from: calls are counted from 1"},
      {R"({"faults": [{"operation": "time", "call": 2, "run": 0}]})", "/faults/0/run: runs are counted from 1"},
      {R"({"faults": [{"operation": "time", "call": 2, "from": 3}]})",
       "/faults/0: a fault takes one of \"call\", \"from\" and \"every\": true"},
      {R"({"faults": [{"operation": "time", "call": 2, "every": true}]})",
       "/faults/0: a fault takes one of \"call\", \"from\" and \"every\": true"},
      {R"({"faults": [{"operation": "time", "from": 2, "every": true}]})",
       "/faults/0: a fault takes one of \"call\", \"from\" and \"every\": true"},
      {R"({"faults": [{"operation": "time", "every": false}]})",
       "/faults/0: a fault needs a \"call\", a \"from\" or \"every\": true"},
  };
  for (const Case& c : cases) {
    std::string message = session_error(c.session);
    // For a repeated key or drive the place is the second one: in the "work_part" case the first
    // pair fills columns 2 to 17, and the repeated key starts at 20.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.session << "\ngave: " << message;
  }
  // What is valid stays so.
  sim::Session s = sim::parse_session(
      {"s.json", R"({"clock": {"start": "2004-02-29T23:59:60+03:00"}, "fail_messages": {"-5": "m", "0": "z"},
                    "drives": {"c": "full"}})"},
      {});
  // These keys are the counterpart of the refused "+5", "05" and "-0": a minus sign before a
  // nonzero number and a bare 0 are valid spellings of a status.
  EXPECT_EQ(s.fail_messages.at(-5), "m");
  // The session spells the drive "c" and it is looked up as 'C', so letter case makes no
  // difference. This is also why "C" and "c" together count as one drive given twice.
  EXPECT_EQ(s.drive('C'), sim::DriveState::full);
  // Second 60 is accepted as a leap second and runs over into the next minute, whereas 61 is
  // refused above. With the +03:00 offset taken off, the moment is 21:00:00 UTC on 29 February:
  // 12477 days of 86400 seconds plus 75600.
  EXPECT_EQ(*s.clock.start, 1078088400);  // 2004-03-01T00:00:00+03:00
}

TEST(sim_input_files, a_definition_item_carries_a_label_and_a_text_item_holds_one_line) {
  sim::DialogDefinition d = sim::parse_dialog_definition(
      {"x.dlg", R"({"items": [{"id": "NAME", "kind": "text", "label": "Имя маршрута", "value": "a b"}]})"});
  ASSERT_EQ(d.items.size(), 1u);
  // The label comes in as UTF-8 and is kept in Windows-1251, one byte a character: the 11 letters
  // and the space take 12 bytes here, against 23 in the input.
  EXPECT_EQ(d.items[0].label, "\xC8\xEC\xFF \xEC\xE0\xF0\xF8\xF0\xF3\xF2\xE0");
  struct Case {
    std::string item, message;
  };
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
      // The wrapper puts 11 characters before the item, so the item's own brace is at column 12
      // and the "value" key of the first case at column 43.
      sim::parse_dialog_definition({"x.dlg", "{\"items\": [" + c.item + "]}"});
    } catch (const sim::InputError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.item << "\ngave: " << message;
  }
}
