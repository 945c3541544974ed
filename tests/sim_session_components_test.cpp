// A session's components: the assembly as written, bit for bit; the shorthand of origin
// and axes as the transform it stands for; the model's numbers bounded; and every problem
// in them named with its place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/data/session.h"
#include "tests/support/test_support.h"

namespace {

sim::Session parse(const std::string& text) {
  // Each file the session names is answered with the text {} under that name, so nothing is read
  // from the disk and the components come from the text alone.
  return sim::parse_session({"s.json", text}, [](const std::string& name) { return sim::InputText{name, "{}"}; });
}

std::string error_of(const std::string& text) {
  try {
    // The session is dropped; only the message counts. A text that is accepted gives "", in which
    // no expected message is found, so the cases below fail for it.
    parse(text);
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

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
        char text[40];
        // %a writes the value exactly, so a rounding difference in the last place shows, and so
        // does the sign of -0, which == would miss.
        std::snprintf(text, sizeof text, " %a", v);
        out += text;
      }
    auto found = s.component_by_instance.find(s.components, c.instance);
    out += found == i ? " indexed\n" : " NOT INDEXED\n";
  }
  return out + std::to_string(s.component_by_instance.size()) + " names";
}

}  // namespace

TEST(sim_session_components, read_from_the_text_they_are_the_assembly_written) {
  // The second component has its keys in another order and its numbers in many forms; 0.0, -0, 0e5
  // and 1.0 in its last row still count as 0 0 0 1. The third gives nothing but its name.
  sim::Session s = parse(with_components(R"([
    {"instance": "R35-01", "part": "D:\\fasteners\\3404579D35.prt", "refset": "MODEL",
     "transform": [[0.978148, -0.195373, -0.07111, 1196.6324], [0.207912, 0.919158, 0.334546, -402.0544],
                   [0, -0.34202, 0.939693, 359.8697], [0, 0, 0, 1]]},
    {"transform": [[1, 0, 0, -1e3], [0, 1, 0, 2.5E+2], [0, 0, 1, 123456789.0987654321], [0.0, -0, 0e5, 1.0]],
     "refset": "Ё-ref", "instance": "\u0416-2"},
    {"instance": "R-3"}
  ])"));
  ASSERT_EQ(s.components.size(), 3u);
  EXPECT_EQ(s.components[0].part, "D:\\fasteners\\3404579D35.prt");
  // strtod reads the same digits, so exact equality asks for the very double it gives and not
  // merely one close to it.
  EXPECT_EQ(s.components[0].transform[1][3], std::strtod("-402.0544", nullptr));
  EXPECT_EQ(s.components[0].transform[2][1], std::strtod("-0.34202", nullptr));
  EXPECT_EQ(s.components[1].instance, "\xC6-2");
  EXPECT_EQ(s.components[1].refset, "\xA8-ref");
  EXPECT_EQ(s.components[1].transform[2][3], std::strtod("123456789.0987654321", nullptr));
  EXPECT_EQ(s.components[1].transform[0][3], -1000.0);
  // A component without a transform or a shorthand gets the identity, so it sits at the absolute
  // origin, unturned.
  const sim::Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_EQ(s.components[2].transform, identity);
  // shown() ends with the size of the index, and "3 names" is its last 7 characters. The loop
  // after it checks that each name leads to its own position.
  EXPECT_EQ(shown(s).substr(shown(s).size() - 7), "3 names");
  for (std::size_t i = 0; i < s.components.size(); ++i)
    EXPECT_EQ(s.component_by_instance.find(s.components, s.components[i].instance), i);
}

TEST(sim_session_components, the_shorthand_is_the_transform_it_stands_for) {
  // Each shorthand beside the transform worked out by hand: columns x, y = z × x, z.
  struct Case {
    std::string shorthand;
    std::string transform;
  };
  // In the first case x = (1, 0, 0) and y = z × x = (0, 0.8, -0.6), the second column. In the
  // second, z = (3, 0, 4) / 5 = (0.6, 0, 0.8); X less its part along z is (0.64, 0, -0.48), of
  // length 0.8, which gives x = (0.8, 0, -0.6). The origin fills the fourth column.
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
    sim::Session a = parse(with_components(R"([{"instance": "A", )" + c.shorthand + "}]"));
    sim::Session b = parse(with_components(R"([{"instance": "A", "transform": )" + c.transform + "}]"));
    const sim::Matrix4& got = a.components[0].transform;
    const sim::Matrix4& want = b.components[0].transform;
    // Scaling to unit length and the cross product round their results, so an entry may end a last
    // bit or so away from the written decimal; 1e-15 allows for no more than that.
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[r][k], want[r][k], 1e-15) << c.shorthand << " at " << r << k;
  }
}

TEST(sim_session_components, the_shorthand_gives_the_fpdf_file_of_the_equivalent_transforms_to_the_last_digit) {
  // One route over fasteners given each way; the FPDF files must be byte for byte the same.
  const test::Json shorthands = test::Json::parse(R"([
    {"origin": [1250.5, -40.25, 312], "z_axis": [0, 0.6, 0.8]},
    {"origin": [-5, 0, 2.5], "z_axis": [3, 0, 4]},
    {"origin": [17, 18, 19], "z_axis": [2, 0, 0]},
    {"origin": [0.001, -2999.9999, 7], "z_axis": [-1, 0, 0]},
    {"origin": [1, 2, 3], "z_axis": [0, 0, 1], "x_axis": [0, 5, 0]}])");
  // Row i is the transform of shorthand i. The two lists must keep the same order and length,
  // because run() takes both by one index.
  const test::Json transforms = test::Json::parse(R"([
    [[1, 0, 0, 1250.5], [0, 0.8, 0.6, -40.25], [0, -0.6, 0.8, 312], [0, 0, 0, 1]],
    [[0.8, 0, 0.6, -5], [0, 1, 0, 0], [-0.6, 0, 0.8, 2.5], [0, 0, 0, 1]],
    [[0, 0, 1, 17], [1, 0, 0, 18], [0, 1, 0, 19], [0, 0, 0, 1]],
    [[0, 0, -1, 0.001], [1, 0, 0, -2999.9999], [0, -1, 0, 7], [0, 0, 0, 1]],
    [[0, -1, 0, 1], [1, 0, 0, 2], [0, 0, 1, 3], [0, 0, 0, 1]]])");
  auto run = [&](bool shorthand) {
    test::Json components = test::Json::array(), picks = test::Json::array();
    for (std::size_t i = 0; i < shorthands.size(); ++i) {
      test::Json c = {{"instance", "F-" + std::to_string(i + 1)}, {"part", "D:\\f\\F.prt"}};
      // update() adds the shorthand's keys to the component. A component that gave both forms
      // would be refused, so just one of them goes in.
      if (shorthand)
        c.update(shorthands[i]);
      else
        c["transform"] = transforms[i];
      components.push_back(c);
      picks.push_back(c["instance"]);
    }
    test::Json session =
        test::session_json({{"components", components},
                            {"wcs", {{"origin", {10, 20, 30}}, {"x_axis", {0, 1, 0}}, {"y_axis", {-1, 0, 0}}}}});
    // Steps are used in order and must follow what the module asks: the parameters dialog, two
    // message dialogs, the selection, the menu and the first dialog once more, now cancelled. The
    // last three are appended below, the selection with the picks gathered in the loop.
    test::Json script = test::Json::parse(R"([
      {"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M01"}, {"set": "NUM_POINTS", "to": 5},
                                    {"set": "DLINA", "to": 9.5}, "ok"]},
      {"message_dialog": "Результат анализа", "press": "Идем дальше"},
      {"message_dialog": "Входные данные", "press": "OK"}])");
    script.push_back({{"select", picks}});
    script.push_back({{"menu", "cancel"}});
    script.push_back({{"dialog", "zema.dlg"}, {"do", {"cancel"}}});
    test::ModuleRun result = test::run_module(session, script);
    // A run that failed could leave no file or half of one, so its status is checked, with the
    // transcript shown, before the texts are compared.
    EXPECT_EQ(result.exit_status, 0) << result.transcript;
    return result.file("D/zema.fpdf");
  };
  std::string by_shorthand = run(true), by_transform = run(false);
  // Two empty texts would be equal too, so one must first be seen to hold a $$PATH.
  EXPECT_NE(by_transform.find("$$PATH"), std::string::npos) << by_transform;
  EXPECT_EQ(by_shorthand, by_transform);
}

// Three axes can each have a fitting length and still fail together. With 1e-4 on the diagonal
// each length is in range, but the determinant is 1e-4 cubed = 1e-12, below 1e-9. With the first
// row [1, 1, 0, 0] the first two columns are both (1, 0, 0), so the determinant is 0.
TEST(sim_session_components, each_problem_in_them_is_named_with_its_place) {
  struct Case {
    std::string components;
    // A part of the message is enough; many cases leave out the file name, line and column and
    // start at the path.
    std::string message;
  };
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
  for (const Case& c : cases) {
    std::string message = error_of(with_components(c.components));
    EXPECT_NE(message.find(c.message), std::string::npos) << c.components << "\ngave: " << message;
  }
  // The work coordinates are bounded alike.
  const Case wcs[] = {
      {R"({"origin": [1e10, 0, 0]})", "s.json: line 1, column 10: /wcs/origin: a coordinate lies within ±1e9"},
      {R"({"x_axis": [1e200, 0, 0]})", "/wcs/x_axis: an axis needs a length between 1e-9 and 1e9, not 1e+200"},
      {R"({"y_axis": [0, 1e-12, 0]})", "/wcs/y_axis: an axis needs a length between 1e-9 and 1e9, not 1e-12"},
      {R"({"x_axis": [1, 0, 0], "y_axis": [0.5, 1, 0]})", "/wcs: the x and y axes are not orthogonal"},
  };
  for (const Case& c : wcs) {
    // These texts don't go through with_components, so the columns differ: {"wcs": { takes 9
    // characters and "origin" begins at column 10.
    std::string message = error_of("{\"wcs\": " + c.components + "}");
    EXPECT_NE(message.find(c.message), std::string::npos) << c.components << "\ngave: " << message;
  }
}
