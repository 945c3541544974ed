// The session file (sim/input/session_reader.cpp): every problem named with its file and
// place; an input file that is not a regular file, lax JSON and values out of range
// refused as bad input; the components the assembly as written, bit for bit, the
// shorthand of origin and axes as the transform it stands for, the model's numbers bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "formats/session_part.h"
#include "sim/data/script.h"
#include "sim/data/session.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_bounds.h"
#include "tests/support/test_support.h"

namespace {

// The session of a text; its dialog files are read from `dialog` whatever their name.
sim::Session parse(const std::string& text, const std::string& dialog = "{}") {
  // The text goes by the name s.json, which is what the messages start with. The second argument
  // stands in for reading a dialog file: whatever file is asked for, it hands back the same text
  // under that file's name.
  return sim::parse_session({"s.json", text}, [&](const std::string& name) { return sim::InputText{name, dialog}; });
}

// The message a session text gives, or "" when it is valid.
std::string error_of(const std::string& text, const std::string& dialog = "{}") {
  // Catches InputError alone, so a crash of another kind is not taken for a refusal. The empty
  // result for a valid text makes the searches for a message below fail, as they should.
  try {
    parse(text, dialog);
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

// The argument is put in as it stands and need not be an array or even valid JSON, which the tests
// of problems use. The text ahead of it is 41 characters long, which shifts the columns in
// messages for its first line.
std::string with_components(const std::string& components) {
  return R"({"work_part": "D:\\p.prt", "components": )" + components + "}";
}

// The assembly as one text: every component's texts and numbers, bit for bit, and the
// index by instance name.
std::string shown(const sim::Session& s) {
  std::string out;
  for (std::size_t i = 0; i < s.components.size(); ++i) {
    const sim::Component& c = s.components[i];
    out += "[" + c.instance + "|" + c.part + "|" + c.refset + "]";
    for (const auto& row : c.transform)
      for (double v : row) {
        // %a gives the exact value and the sign of a zero, so 0 and -0 come out as different
        // texts.
        char text[40];
        std::snprintf(text, sizeof text, " %a", v);
        out += text;
      }
    // The index has to lead from the name back to this very position; a name found at another
    // component's place counts as not indexed.
    auto found = s.component_by_instance.find(s.components, c.instance);
    out += found == i ? " indexed\n" : " NOT INDEXED\n";
  }
  return out + std::to_string(s.component_by_instance.size()) + " names";
}

}  // namespace

TEST(session_reader, components_read_from_the_text_are_the_assembly_written) {
  // The second component gives its keys in another order and its numbers in several spellings:
  // exponents, a negative zero, and more digits than a double holds. The third has just its name.
  sim::Session s = parse(with_components(R"([
    {"instance": "R35-01", "part": "D:\\fasteners\\3404579D35.prt", "refset": "MODEL",
     "transform": [[0.978148, -0.195373, -0.07111, 1196.6324], [0.207912, 0.919158, 0.334546, -402.0544],
                   [0, -0.34202, 0.939693, 359.8697], [0, 0, 0, 1]]},
    {"transform": [[1, 0, 0, -1e3], [0, 1, 0, 2.5E+2], [0, 0, 1, 123456789.0987654321], [0.0, -0, 0e5, 1.0]],
     "refset": "Ё-ref", "instance": "\u0416-2"},
    {"instance": "R-3"}
  ])"));
  // Stops the test here if the count is wrong, since the lines below read components 0 to 2 by
  // position.
  ASSERT_EQ(s.components.size(), 3u);
  EXPECT_EQ(s.components[0].part, "D:\\fasteners\\3404579D35.prt");
  // strtod gives the double nearest to the decimal text, so exact equality checks that the reader
  // rounds the same way.
  EXPECT_EQ(s.components[0].transform[1][3], std::strtod("-402.0544", nullptr));
  EXPECT_EQ(s.components[0].transform[2][1], std::strtod("-0.34202", nullptr));
  // Texts are held in Windows-1251: the escaped U+0416 becomes the byte C6, and the directly
  // written U+0401 in the next line becomes A8.
  EXPECT_EQ(s.components[1].instance, "\xC6-2");
  EXPECT_EQ(s.components[1].refset, "\xA8-ref");
  EXPECT_EQ(s.components[1].transform[2][3], std::strtod("123456789.0987654321", nullptr));
  EXPECT_EQ(s.components[1].transform[0][3], -1000.0);
  // A component that names no transform gets the identity: unrotated, at the absolute origin.
  const sim::Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_EQ(s.components[2].transform, identity);
  // "3 names" is seven characters long, so this looks at the end of the text, where shown() puts
  // the size of the index.
  EXPECT_EQ(shown(s).substr(shown(s).size() - 7), "3 names");
  for (std::size_t i = 0; i < s.components.size(); ++i)
    EXPECT_EQ(s.component_by_instance.find(s.components, s.components[i].instance), i);
}

TEST(session_reader, a_components_shorthand_is_the_transform_it_stands_for) {
  // Each shorthand beside the transform worked out by hand: columns x, y = z × x, z.
  struct Case {
    std::string shorthand;
    std::string transform;
  };
  // The second case traced: z = (3, 0, 4) / 5 = (0.6, 0, 0.8). X less its part along z is (1, 0,
  // 0) - 0.6·(0.6, 0, 0.8) = (0.64, 0, -0.48), and divided by its length 0.8 it is x = (0.8, 0,
  // -0.6). Then y = z × x = (0, 1, 0). These three are the columns of the matrix.
  const Case cases[] = {
      // The absolute X axis is perpendicular already.
      {R"("origin": [10, 20, 30], "z_axis": [0, 0.6, 0.8])",
       "[[1, 0, 0, 10], [0, 0.8, 0.6, 20], [0, -0.6, 0.8, 30], [0, 0, 0, 1]]"},
      // Not unit; X made perpendicular to z: (0.8, 0, -0.6).
      {R"("origin": [-5, 0, 2.5], "z_axis": [3, 0, 4])",
       "[[0.8, 0, 0.6, -5], [0, 1, 0, 0], [-0.6, 0, 0.8, 2.5], [0, 0, 0, 1]]"},
      // Along X itself, and within 1° of it: the absolute Y axis instead.
      {R"("origin": [0, 0, 0], "z_axis": [2, 0, 0])", "[[0, 0, 1, 0], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1]]"},
      {R"("origin": [0, 0, 0], "z_axis": [-1, 0, 0])", "[[0, 0, -1, 0], [1, 0, 0, 0], [0, -1, 0, 0], [0, 0, 0, 1]]"},
      // An x axis given.
      {R"("origin": [1, 2, 3], "z_axis": [0, 0, 1], "x_axis": [0, 5, 0])",
       "[[0, -1, 0, 1], [1, 0, 0, 2], [0, 0, 1, 3], [0, 0, 0, 1]]"},
  };
  for (const Case& c : cases) {
    // Both forms go through the same reader under the same instance name, so just the way the
    // placement is written differs.
    sim::Session a = parse(with_components(R"([{"instance": "A", )" + c.shorthand + "}]"));
    sim::Session b = parse(with_components(R"([{"instance": "A", "transform": )" + c.transform + "}]"));
    const sim::Matrix4& got = a.components[0].transform;
    const sim::Matrix4& want = b.components[0].transform;
    // The roots and divisions of the shorthand may round the last bit, so the entries are compared
    // within 1e-15, which is a few such steps for numbers near 1.
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[r][k], want[r][k], 1e-15) << c.shorthand << " at " << r << k;
  }
}

TEST(session_reader, the_shorthand_gives_the_fpdf_file_of_the_equivalent_transforms_to_the_last_digit) {
  // One route over fasteners given each way; the FPDF files must be byte for byte the same.
  const test::Json shorthands = test::Json::parse(R"([
    {"origin": [1250.5, -40.25, 312], "z_axis": [0, 0.6, 0.8]},
    {"origin": [-5, 0, 2.5], "z_axis": [3, 0, 4]},
    {"origin": [17, 18, 19], "z_axis": [2, 0, 0]},
    {"origin": [0.001, -2999.9999, 7], "z_axis": [-1, 0, 0]},
    {"origin": [1, 2, 3], "z_axis": [0, 0, 1], "x_axis": [0, 5, 0]}])");
  // Entry i is the transform of shorthand i, so the two lists have to be kept in the same order
  // and of the same length.
  const test::Json transforms = test::Json::parse(R"([
    [[1, 0, 0, 1250.5], [0, 0.8, 0.6, -40.25], [0, -0.6, 0.8, 312], [0, 0, 0, 1]],
    [[0.8, 0, 0.6, -5], [0, 1, 0, 0], [-0.6, 0, 0.8, 2.5], [0, 0, 0, 1]],
    [[0, 0, 1, 17], [1, 0, 0, 18], [0, 1, 0, 19], [0, 0, 0, 1]],
    [[0, 0, -1, 0.001], [1, 0, 0, -2999.9999], [0, -1, 0, 7], [0, 0, 0, 1]],
    [[0, -1, 0, 1], [1, 0, 0, 2], [0, 0, 1, 3], [0, 0, 0, 1]]])");
  // Does one whole run of the plug-in module and returns the FPDF text. The flag changes how the
  // components are placed and nothing else in the session or the script.
  auto run = [&](bool shorthand) {
    test::Json components = test::Json::array(), picks = test::Json::array();
    for (std::size_t i = 0; i < shorthands.size(); ++i) {
      // The names F-1 to F-5 are the same in both runs, so a difference between the files can't
      // come from the names.
      test::Json c = {{"instance", "F-" + std::to_string(i + 1)}, {"part", "D:\\f\\F.prt"}};
      if (shorthand)
        c.update(shorthands[i]);
      else
        c["transform"] = transforms[i];
      components.push_back(c);
      // The picks follow the order of the components, so both routes visit the fasteners alike.
      picks.push_back(c["instance"]);
    }
    // The work axes are turned and moved away from the absolute ones, so the fasteners'
    // coordinates are not simply the same in both systems.
    test::Json session =
        test::session_json({{"components", components},
                            {"wcs", {{"origin", {10, 20, 30}}, {"x_axis", {0, 1, 0}}, {"y_axis", {-1, 0, 0}}}}});
    // Steps are answered in order, so these must match the requests as they come: the route's
    // dialog with five points for the five fasteners, then two message dialogs.
    test::Json script = test::Json::parse(R"([
      {"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M01"}, {"set": "NUM_POINTS", "to": 5},
                                    {"set": "DLINA", "to": 9.5}, "ok"]},
      {"message_dialog": "Результат анализа", "press": "Идем дальше"},
      {"message_dialog": "Входные данные", "press": "OK"}])");
    // The selection comes after both message dialogs, so it is added here, once the names are
    // known.
    script.push_back({{"select", picks}});
    script.push_back({{"menu", "cancel"}});
    // After the cancelled menu the dialog comes up once more, and this cancel leaves it.
    script.push_back({{"dialog", "zema.dlg"}, {"do", {"cancel"}}});
    test::ModuleRun result = test::run_module(session, script);
    // A failure prints the transcript, which shows the request at which the script and the run
    // parted.
    EXPECT_EQ(result.exit_status, 0) << result.transcript;
    return result.file("D/zema.fpdf");
  };
  std::string by_shorthand = run(true), by_transform = run(false);
  // Two empty or missing files would also be equal, so one of them is first checked for holding a
  // path.
  EXPECT_NE(by_transform.find("$$PATH"), std::string::npos) << by_transform;
  // Byte equality is stricter than the tolerance in the test before: a last bit that differs in a
  // matrix must not reach a printed digit.
  EXPECT_EQ(by_shorthand, by_transform);
}

TEST(session_reader, each_problem_in_the_components_is_named_with_its_place) {
  // The message is the part that has to occur. Some cases spell it from the file name on to pin
  // the line and column, others start at the path.
  struct Case {
    std::string components;
    std::string message;
  };
  // In the second case the key "prat" starts 20 characters into the case, after the 41 that
  // with_components puts ahead, hence column 61. A problem of a whole component, such as its
  // missing name, points at the component's opening brace.
  const Case cases[] = {
      {R"([{"instance": "A"},
  {"part": "x"}])",
       "s.json: line 2, column 3: /components/1: a component needs an \"instance\" name"},
      {R"([{"instance": "A", "prat": "x"}])",
       "s.json: line 1, column 61: /components/0/prat: unknown key \"prat\" (did you mean \"part\"?)"},
      {R"([{"instance": ""}])", "/components/0/instance: an instance name can't be empty"},
      {R"([{"instance": 7}])", "/components/0/instance: expected a text, found a whole number"},
      {R"([{"instance": "日本"}])", "/components/0/instance: the character U+65E5 has no Windows-1251 byte"},
      {R"([{"instance": "A", "transform": [[1, 0, 0, "0"], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform/0/3: expected a number, found a text"},
      {R"([{"instance": "A", "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]}])",
       "/components/0/transform: a transform has four rows"},
      {R"([{"instance": "A", "transform": [[1, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform/0: a row of a transform has four numbers"},
      {R"([{"instance": "A", "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,1,1]]}])",
       "/components/0/transform/3: the fourth row must be 0 0 0 1"},
      {R"([{"instance": "A"}, {"instance": "B"}, {"instance": "A"}])",
       "/components/2/instance: the instance name \"A\" is given twice"},
      {R"({"instance": "A"})", "/components: expected an array, found an object"},
      {R"([{"instance": "A"}, ])", "s.json: line 1, column 62: /components: expected a value after ',', found ']'"},
      // The model's numbers: coordinates within ±1e9, axes of 1e-9 to 1e9, a rotation part
      // that is not singular.
      {R"([{"instance": "A", "transform": [[1, 0, 0, 1.7e308], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "s.json: line 1, column 75: /components/0/transform/0: a coordinate lies within ±1e9, not 1.7e+308"},
      {R"([{"instance": "A", "transform": [[1, 0, 0, 0], [0, 1, 0, -1000000001], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform/1: a coordinate lies within ±1e9, not -1e+09"},
      {R"([{"instance": "A", "transform": [[1e200, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform: the transform's x axis (its first column) needs a length between 1e-9 and 1e9, not "
       "1e+200"},
      {R"([{"instance": "A", "transform": [[1, 0, 0, 0], [0, 1e-10, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform: the transform's y axis (its second column) needs a length between 1e-9 and 1e9"},
      {R"([{"instance": "A", "transform": [[1, 1, 0, 0], [0, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform: the transform's 3×3 part has the determinant 0; its size must be at least 1e-9"},
      {R"([{"instance": "A", "transform": [[1e-4, 0, 0, 0], [0, 1e-4, 0, 0], [0, 0, 1e-4, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform: the transform's 3×3 part has the determinant 1e-12"},
      {R"([{"instance": "A", "origin": [0, 0, -2e9], "z_axis": [0, 0, 1]}])",
       "/components/0/origin: a coordinate lies within ±1e9, not -2e+09"},
      {R"([{"instance": "A", "origin": [0, 0, 0], "z_axis": [0, 0, 1e200]}])",
       "/components/0/z_axis: an axis needs a length between 1e-9 and 1e9, not 1e+200"},
      {R"([{"instance": "A", "origin": [0, 0, 0], "z_axis": [0, 0, 0]}])",
       "/components/0/z_axis: an axis needs a length between 1e-9 and 1e9, not 0"},
      {R"([{"instance": "A", "origin": [0, 0, 0], "z_axis": [0, 0, 1], "x_axis": [1, 0, 0.5]}])",
       "/components/0/x_axis: the x axis is not perpendicular to the z axis"},
      {R"([{"instance": "A", "origin": [0, 0, 0]}])",
       "/components/0: the shorthand needs a \"z_axis\" beside its \"origin\""},
      {R"([{"instance": "A", "z_axis": [0, 0, 1]}])",
       "/components/0: the shorthand needs an \"origin\" beside its \"z_axis\""},
      {R"([{"instance": "A", "z_axis": [0, 0, 1], "origin": [0, 0, 0], "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],
[0,0,0,1]]}])",
       "/components/0/transform: a component gives either a \"transform\" or \"origin\" and \"z_axis\", not both"},
      {R"([{"instance": "A", "origin": [0, 0], "z_axis": [0, 0, 1]}])", "/components/0/origin: expected three numbers"},
      {R"([{"instance": "A", "z_axis": [0, 0, 1], "z_axis": [0, 1, 0]}])",
       "/components/0/z_axis: \"z_axis\" is given twice"},
  };
  // The two determinant cases have axes of allowed length. Columns (1, 0, 0) twice span no volume
  // and give 0; three axes of 1e-4 give 1e-4 cubed, 1e-12, below the bound of 1e-9.
  for (const Case& c : cases) {
    std::string message = error_of(with_components(c.components));
    // The messages round the number they quote, so the refused -1000000001 is shown as -1e+09,
    // which looks like the bound itself.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.components << "\ngave: " << message;
  }
  // The work coordinates are bounded alike.
  const Case wcs[] = {
      {R"({"origin": [1e10, 0, 0]})", "s.json: line 1, column 10: /wcs/origin: a coordinate lies within ±1e9"},
      {R"({"x_axis": [1e200, 0, 0]})", "/wcs/x_axis: an axis needs a length between 1e-9 and 1e9, not 1e+200"},
      {R"({"y_axis": [0, 1e-12, 0]})", "/wcs/y_axis: an axis needs a length between 1e-9 and 1e9, not 1e-12"},
      {R"({"x_axis": [1, 0, 0], "y_axis": [0.5, 1, 0]})", "/wcs: the x and y axes are not orthogonal"},
  };
  // The field called components holds the wcs object here. It follows the eight characters of
  // {"wcs": with their blank, so its brace is in column 9 and its first key in column 10.
  for (const Case& c : wcs) {
    std::string message = error_of("{\"wcs\": " + c.components + "}");
    EXPECT_NE(message.find(c.message), std::string::npos) << c.components << "\ngave: " << message;
  }
}

TEST(session_reader, each_problem_is_named_with_its_file_and_place) {
  struct Case {
    std::string problem;
    std::string message;
  };
  // The key is the path of the dialog on the host and the value the file to read. parse() returns
  // the dialog text under the value, so its problems are reported for z.dlg and not for s.json.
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
    // No dialog text is passed, so the default "{}" would serve any dialog; these sessions name
    // none.
    std::string message = error_of(c.problem);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.problem << "\ngave: " << message;
  }
  // A dialog file the session names is read and checked with it.
  EXPECT_NE(error_of(dialogs, "{\"items\": [\n {\"id\": \"A\", \"kind\": \"lst\"}]}")
                .find("z.dlg: line 2, column 14: /items/0/kind: unknown kind \"lst\""),
            std::string::npos)
      << error_of(dialogs, "{\"items\": [\n {\"id\": \"A\", \"kind\": \"lst\"}]}");
  // Broken JSON in the dialog file is refused while the session is read, with the line and column
  // counted within the dialog's own text.
  EXPECT_NE(error_of(dialogs, "{\"items\": [}").find("z.dlg: line 1, column 12: /items/0: expected a value, found '}'"),
            std::string::npos);
}

// zema-fpdf reads a session through the formats' reader, which passes over the members
// only the host uses and refuses any other key: the two must know the same members.
TEST(session_reader, the_tools_reading_of_a_session_knows_every_member_the_host_reads) {
  // The keys come as views while the other list is compared as strings, so both are copied into
  // vectors of one type. The comparison covers the order too: a new member has to take the same
  // place in both lists.
  std::vector<std::string_view> host = sim::session_member_keys();
  EXPECT_EQ(std::vector<std::string>(host.begin(), host.end()),
            std::vector<std::string>(formats::session_keys.begin(), formats::session_keys.end()));
}

// The counterpart of error_of for a script on disk. When the script is accepted, the opened source
// is dropped at once and the result is empty.
std::string message_of_script(const std::string& path) {
  try {
    sim::open_script(path);
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

TEST(session_reader, an_input_file_that_is_not_a_regular_file_is_refused_without_reading_or_blocking) {
  test::TempDir dir;
  const std::string fifo = (dir.path() / "fifo.json").string(), folder = (dir.path() / "folder.json").string();
  // Nothing ever writes to this FIFO, so a plain open for reading would wait without end; that is
  // how a reader which opens before it checks would show itself.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  // A file larger than any input of ours: sparse, so that nothing is written.
  const std::string huge = (dir.path() / "huge.json").string();
  {
    // Held for this block alone. The room asked for is one byte more than the file made below,
    // which itself is one byte over the limit.
    test::LargerFiles sparse(sim::max_input_file_bytes + 2);
    // resize_file needs a file that exists, so an empty one is made first.
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, sim::max_input_file_bytes + 1);
  }
  struct Case {
    std::string path, reason;
  };
  // /dev/zero has no end and /dev/null has no content, yet both get the same answer, because the
  // kind of the file decides before anything is read.
  const Case cases[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {folder, "it is a folder, not a file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {"/dev/null", "it is a device, not a regular file"},
      {huge, "it is larger than 1024 MiB"},
      {(dir.path() / "none.json").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    // The expected text stops at the opening bracket; what follows in the message is left
    // unchecked.
    const std::string expected = c.path + ": can't be read: " + c.reason + " (";
    // When nothing is thrown the result is empty, which differs from the expected text and so
    // fails the check.
    auto message_of = [&](const std::function<void()>& read) {
      try {
        read();
      } catch (const sim::InputError& e) {
        return std::string(e.what());
      }
      return std::string();
    };
    EXPECT_EQ(message_of([&] { sim::read_input_file(c.path); }).substr(0, expected.size()), expected);
    // load_session has to give the same message as read_input_file, with nothing put before the
    // path.
    EXPECT_EQ(message_of([&] { sim::load_session(c.path); }).substr(0, expected.size()), expected);
    // A script is read a window at a time: its size is no bound.
    if (c.path != huge) {
      EXPECT_EQ(message_of([&] { sim::open_script(c.path); }).substr(0, expected.size()), expected);
    }
  }
  // The bytes of a sparse file read as zeros, so the script reader gets past the size and refuses
  // the first character instead.
  EXPECT_EQ(message_of_script(huge), huge + ": line 1, column 1: the file: expected a value, found a NUL byte");
  // zema-host, with each as the session, the script and a dialog definition: exit 2, at once.
  const std::string session = (dir.path() / "session.json").string();
  const std::string script = (dir.path() / "script.json").string();
  // An empty list is a valid script, so in the runs that use it a refusal has to come from another
  // file.
  std::ofstream(script) << "[]";
  for (const std::string& hostile : {fifo, folder, std::string("/dev/zero")}) {
    // Written anew each round, with the round's path as the dialog definition. The raw strings
    // close around the path so that it lands inside the JSON quotes.
    std::ofstream(session) << R"({"dialogs": {"D:\\application\\zema.dlg": ")" << hostile << R"("}})";
    for (const auto& [what, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"session", {ZEMA_HOST_PATH, "run", hostile, "--script", script}},
             {"script", {ZEMA_HOST_PATH, "run", session, "--script", hostile}},
             {"dialog", {ZEMA_HOST_PATH, "run", session, "--script", script}}}) {
      // The program itself is run here, which covers the exit status and the text on standard
      // error that the direct calls above can't show.
      test::Process p;
      p.arguments = args;
      p.arguments.insert(p.arguments.end(), {"--out", (dir.path() / "out").string(), "--quiet"});
      // A run that blocks on the FIFO or reads the device without end is stopped here and fails,
      // instead of hanging the whole suite.
      p.time_limit = std::chrono::seconds(30);
      test::ProcessResult result = test::run_process(p);
      EXPECT_TRUE(result.exited(2)) << what << " " << hostile << ": " << result.describe() << "\n" << result.err;
      // The text ends at "it is a" because the three files go on differently: a FIFO, a folder, a
      // device.
      EXPECT_NE(result.err.find(hostile + ": can't be read: it is a"), std::string::npos) << result.err;
    }
  }
}

TEST(session_reader, lax_json_and_values_out_of_range_are_refused_with_their_place) {
  struct Case {
    std::string session;
    std::string message;
  };
  // The first two texts hold a NUL byte, so they are built with a length; from the pointer alone
  // they would end at it. The first is 19 characters of JSON, the NUL and four of junk, 24 in all,
  // which puts the NUL in column 20.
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
    // Each text is a whole session here, so the columns count from its own first character.
    std::string message = error_of(c.session);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.session << "\ngave: " << message;
  }
  // What is valid stays so.
  sim::Session s = sim::parse_session(
      {"s.json", R"({"clock": {"start": "2004-02-29T23:59:60+03:00"}, "fail_messages": {"-5": "m", "0": "z"},
                    "drives": {"c": "full"}})"},
      {});
  // A key has to be the plain decimal form of an int: -5 and 0 are taken, while +5, 05, -0 and
  // 2147483648, one more than a 32-bit int holds, are refused above.
  EXPECT_EQ(s.fail_messages.at(-5), "m");
  // The session says "c" and the lookup asks for 'C': drive letters are held in one case, which is
  // also why "C" and "c" together count as given twice.
  EXPECT_EQ(s.drive('C'), sim::DriveState::full);
  // Second 60 is allowed, as for a leap second, and runs over into the next minute; 61 is refused
  // above. Midnight at +03:00 is 21:00 UTC on 29 February: 1078012800 for the start of that day
  // and 75600 for 21 hours.
  EXPECT_EQ(*s.clock.start, 1078088400);  // 2004-03-01T00:00:00+03:00
}
