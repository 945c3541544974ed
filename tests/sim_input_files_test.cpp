// The simulated host's input files: every problem names the file and its place.
#include <gtest/gtest.h>

#include "sim/data/script.h"
#include "sim/data/session.h"
#include "tests/support/test_support.h"

namespace {

// The message a session text gives, or "" when it is valid. Its dialog files are read
// from `dialog` whatever their name.
std::string session_error(const std::string& text, const std::string& dialog = "{}") {
  try {
    sim::parse_session({"s.json", text}, [&](const std::string& name) { return sim::InputText{name, dialog}; });
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

std::string script_error(const std::string& text) {
  try {
    sim::parse_script({"script.json", text});
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(sim_input_files, each_problem_is_named_with_its_file_and_place) {
  struct Case {
    std::string problem;
    std::string message;
  };
  const std::string dialogs = R"({"dialogs": {"D:\\a\\z.dlg": "z.dlg"}})";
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
    EXPECT_NE(message.find(c.message), std::string::npos) << c.problem << "\ngave: " << message;
  }
  // A dialog file the session names is read and checked with it.
  EXPECT_NE(session_error(dialogs, "{\"items\": [\n {\"id\": \"A\", \"kind\": \"lst\"}]}")
                .find("z.dlg: line 2, column 14: /items/0/kind: unknown kind \"lst\""),
            std::string::npos)
      << session_error(dialogs, "{\"items\": [\n {\"id\": \"A\", \"kind\": \"lst\"}]}");
  EXPECT_NE(
      session_error(dialogs, "{\"items\": [}").find("z.dlg: line 1, column 12: /items/0: expected a value, found '}'"),
      std::string::npos);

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
