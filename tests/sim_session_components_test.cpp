// A session's components, read straight from its text: the same assembly as the thorough
// reading gives, and every problem in them named as the thorough reading names it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/data/session.h"

namespace {

sim::Session parse(const std::string& text) {
  return sim::parse_session({"s.json", text}, [](const std::string& name) { return sim::InputText{name, "{}"}; });
}

std::string error_of(const std::string& text) {
  try {
    parse(text);
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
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
        std::snprintf(text, sizeof text, " %a", v);
        out += text;
      }
    auto found = s.component_by_instance.find(c.instance);
    out += found != s.component_by_instance.end() && found->second == i ? " indexed\n" : " NOT INDEXED\n";
  }
  return out + std::to_string(s.component_by_instance.size()) + " names";
}

const char* const components = R"([
    {"instance": "R35-01", "part": "D:\\fasteners\\3404579D35.prt", "refset": "MODEL",
     "transform": [[0.978148, -0.195373, -0.07111, 1196.6324], [0.207912, 0.919158, 0.334546, -402.0544],
                   [0, -0.34202, 0.939693, 359.8697], [0, 0, 0, 1]]},
    {"transform": [[1, 0, 0, -1e3], [0, 1, 0, 2.5E+2], [0, 0, 1, 1234567890.0987654321], [0.0, -0, 0e5, 1.0]],
     "refset": "Ё-ref", "instance": "\u0416-2"},
    {"instance": "R-3"},
    {"instance": "R-4", "part": "", "refset": "", "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}
  ])";

}  // namespace

TEST(sim_session_components, read_straight_from_the_text_they_are_the_assembly_the_thorough_reading_gives) {
  const std::string quick = std::string(R"({"work_part": "D:\\parts\\KL27.010.prt", "components": )") + components +
                            R"(, "other_objects": [{"name": "SKIN-1", "type": 70}]})";
  // Given twice, the last counts; the quick reading leaves such a file to the thorough one.
  const std::string thorough =
      std::string(R"({"components": [{"instance": "X"}], "work_part": "D:\\parts\\KL27.010.prt", "components": )") +
      components + R"(, "other_objects": [{"name": "SKIN-1", "type": 70}]})";
  sim::Session a = parse(quick), b = parse(thorough);
  EXPECT_EQ(shown(a), shown(b));
  EXPECT_EQ(a.components.size(), 4u);
  EXPECT_EQ(a.components[1].instance, "\xC6-2");
  EXPECT_EQ(a.work_part, b.work_part);
  EXPECT_EQ(a.other_objects.size(), 1u);
}

TEST(sim_session_components, each_problem_in_them_is_named_with_its_place) {
  struct Case {
    std::string components;
    std::string message;
  };
  const Case cases[] = {
      {R"([{"instance": "A"},
  {"part": "x"}])",
       "s.json: line 2, column 3: /components/1: a component needs an \"instance\" name"},
      {R"([{"instance": "A", "prat": "x"}])", "s.json: line 1, column 61: /components/0/prat: unknown key \"prat\""},
      {R"([{"instance": ""}])", "/components/0/instance: an instance name can't be empty"},
      {R"([{"instance": 7}])", "/components/0/instance: expected a text, found a whole number"},
      {R"([{"instance": "日本"}])", "/components/0/instance: the character U+65E5 has no Windows-1251 byte"},
      {R"([{"instance": "A", "transform": [[1, 0, 0, "0"], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform/0/3: expected a number, found a text"},
      {R"([{"instance": "A", "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]}])",
       "/components/0/transform: a transform has four rows"},
      {R"([{"instance": "A", "transform": [[1, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}])",
       "/components/0/transform/0: a row of a transform has four numbers"},
      {R"([{"instance": "A"}, {"instance": "B"}, {"instance": "A"}])",
       "/components/2/instance: the instance name \"A\" is given twice"},
      {R"({"instance": "A"})", "/components: expected an array, found an object"},
      {R"([{"instance": "A"}, ])", "s.json: line 1, column 62: syntax error:"},
  };
  for (const Case& c : cases) {
    std::string message = error_of(R"({"work_part": "D:\\p.prt", "components": )" + c.components + "}");
    EXPECT_NE(message.find(c.message), std::string::npos) << c.components << "\ngave: " << message;
  }
  // A problem elsewhere in a session whose components are fine is named in the whole text.
  EXPECT_NE(error_of(std::string("{\"components\": ") + components + ",\n \"wcs\": {\"origin\": [0, 0]}}")
                .find("s.json: line 10, column 10: /wcs/origin: expected three numbers"),
            std::string::npos)
      << error_of(std::string("{\"components\": ") + components + ",\n \"wcs\": {\"origin\": [0, 0]}}");
}
