// A script file read a step at a time (open_script): the same steps as the whole file
// read at once (parse_script), the same messages for its problems, and never more of it
// held than a step.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/data/script.h"
#include "tests/support/test_support.h"

namespace {

// Everything a step holds, as one text.
std::string shown(const sim::Step& s) {
  // Holds the enums as numbers and the texts in brackets, so two steps that differ in any listed
  // member give different texts and a failed comparison prints both.
  std::string out = s.describe() + " kind " + std::to_string(static_cast<int>(s.kind)) + " dialog [" + s.dialog + "]";
  for (const sim::DialogAction& a : s.actions) {
    out += " action " + std::to_string(static_cast<int>(a.kind)) + " [" + a.item + "] value " +
           std::to_string(static_cast<int>(a.value.kind)) + " " + std::to_string(a.value.integer) + " ";
    char real[64];
    // %a writes the double's exact value in hexadecimal, so a difference in the last bit is not
    // rounded away.
    std::snprintf(real, sizeof real, "%a", a.value.real);
    out += real + (" [" + a.value.text + "]");
  }
  // An absent value shows as none and a text as [..], so a null title is told from an empty one
  // and from the text "none".
  out += " title " + (s.title ? "[" + *s.title + "]" : std::string("none"));
  out += " label " + (s.press_label ? "[" + *s.press_label + "]" : std::string("none"));
  out += " number " + (s.press_number ? std::to_string(*s.press_number) : std::string("none"));
  out += " selection " + std::to_string(static_cast<int>(s.selection));
  for (const std::string& p : s.picks) out += " [" + p + "]";
  out += " option " + (s.menu_option ? std::to_string(*s.menu_option) : std::string("none"));
  out += " result " + (s.menu_result ? std::to_string(*s.menu_result) : std::string("none"));
  return out;
}

std::vector<std::string> shown(std::vector<sim::Step> steps) {
  std::vector<std::string> out;
  for (const sim::Step& s : steps) out.push_back(shown(s));
  return out;
}

// The steps of a source, used up one by one.
std::vector<std::string> taken(sim::StepSource& source) {
  std::vector<std::string> out;
  // next() lends the coming step without using it up, and take() hands it over. The text is made
  // before take(), so the lent pointer is not read after the source has moved on.
  while (const sim::Step* next = source.next()) {
    std::string seen = shown(*next);
    EXPECT_EQ(shown(source.take()), seen);
    out.push_back(seen);
  }
  // A source that stopped early because of trouble would also end the loop; the comparison with
  // the whole file's steps in the callers catches that.
  EXPECT_EQ(source.left(), 0u);
  return out;
}

// Binary mode keeps the bytes as given, including the byte-order mark and line ends that the tests
// depend on.
void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Catches InputError alone, so any other exception fails the test instead of passing for a
// message. An empty text means that nothing was thrown.
std::string error_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(script_reader, a_file_read_step_by_step_gives_the_steps_of_the_whole_file) {
  // The cases cover an empty list with and without blanks, keys in either order, the largest
  // 64-bit integer, an exponent, escapes, and each form of a selection and a menu answer.
  const std::string scripts[] = {
      "[]",
      " \n[ ] \n",
      R"([{"dialog": "zema.dlg", "do": [{"set": "WORK_ZONE", "to": "02"}, {"set": "NUM_POINTS", "to": 6},
           {"set": "DLINA", "to": 9.5}, {"set": "N", "to": -3}, {"set": "BIG", "to": 9223372036854775807},
           {"set": "E", "to": 1e3}, "ok"]},
         {"do": ["cancel"], "dialog": "FASTSPECTRUM.DLG"},
         {"dialog": "zema.dlg"},
         {"message_dialog": "Результат анализа", "press": "Идем дальше"},
         {"message_dialog": null, "press": 2},
         {"press": "OK", "message_dialog": "Входные \u0434анные"},
         {"select": ["R35-01", "R35-\"02\"", "D:\\x"]}, {"select": []}, {"select": "cancel"}, {"select": "back"},
         {"menu": 1}, {"menu": "back"}, {"menu": "cancel"}, {"menu": {"result": 19}}, {"menu": {"result": -1}}])",
      // A byte-order mark is passed over.
      "\xEF\xBB\xBF[{\"menu\": 3}]",
  };
  test::TempDir dir;
  for (const std::string& script : scripts) {
    write(dir.path() / "script.json", script);
    auto source = sim::open_script((dir.path() / "script.json").string());
    // parse_script gets the text in memory under the same name, so the two readings differ just in
    // how the bytes arrive.
    EXPECT_EQ(taken(*source), shown(sim::parse_script({(dir.path() / "script.json").string(), script}))) << script;
  }
}

TEST(script_reader, a_long_file_is_read_through_its_window) {
  // Steps across the window's edges, and one step larger than the window at first.
  std::string script = "[\n";
  // Each round adds two steps, a selection of 30 names and a cancelled menu. The growing numbers
  // change the steps' lengths, so they do not all meet the window's edges alike.
  for (int i = 0; i < 3000; ++i) {
    script += "  {\"select\": [";
    for (int k = 0; k < 30; ++k)
      script += (k ? ", \"" : "\"") + std::string("FASTENER-") + std::to_string(i * 30 + k) + "\"";
    // The comma after each round's last step is valid because the large step follows the loop.
    script += "]},\n  {\"menu\": \"cancel\"},\n";
  }
  script += "  {\"select\": [";
  // 40,000 names of about 13 bytes each make this single step roughly half a megabyte long.
  for (int k = 0; k < 40000; ++k) script += (k ? ", \"" : "\"") + std::string("BIG-") + std::to_string(k) + "\"";
  script += "]}\n]\n";
  test::TempDir dir;
  write(dir.path() / "long.json", script);
  auto source = sim::open_script((dir.path() / "long.json").string());
  // 3,000 rounds of two steps and the large one make 6,001, known before the first step is taken.
  EXPECT_EQ(source->left(), 6001u);
  EXPECT_EQ(taken(*source), shown(sim::parse_script({"long.json", script})));
}

TEST(script_reader, a_script_left_part_read_is_let_go_at_once) {
  // The steps are read ahead of the run; a run that ends early must not wait for them.
  std::string script = "[";
  for (int i = 0; i < 5000; ++i) script += std::string(i ? ", " : "") + "{\"menu\": 1}";
  script += "]";
  test::TempDir dir;
  write(dir.path() / "script.json", script);
  for (int taking : {0, 1, 200}) {
    auto source = sim::open_script((dir.path() / "script.json").string());
    // Asking again without taking must not move on: 200 calls of next() and 200 of take() leave
    // 4,800 steps, not 4,600.
    for (int i = 0; i < taking; ++i) ASSERT_TRUE(source->next()) << i;
    for (int i = 0; i < taking; ++i) source->take();
    // The source is destroyed at the end of each round with thousands of steps unread, which is
    // the moment the test is about.
    EXPECT_EQ(source->left(), static_cast<std::size_t>(5000 - taking));
  }
}

TEST(script_reader, each_problem_is_named_as_the_whole_file_names_it) {
  const std::string scripts[] = {
      "[",
      "",
      "{}",
      "[1]",
      "[{\"dialog\": \"zema.dlg\", \"do\": [\"ok\"]},\n {\"menu\": 0}]",
      "[{\"select\": [\"A\", 3]}]",
      "[{\"nothing\": 1}]",
      "[{\"dialog\": \"zema.dlg\", \"select\": []}]",
      "[{\"message_dialog\": \"x\"}]",
      "[{\"message_dialog\": \"x\", \"press\": 1.5}]",
      "[{\"dialog\": \"zema.dlg\", \"do\": [{\"set\": \"A\"}]}]",
      "[{\"dialog\": \"zema.dlg\", \"do\": [{\"set\": \"A\", \"to\": 18446744073709551615}]}]",
      "[{\"dialog\": \"日本.dlg\"}]",
      "[{\"menu\": 1}] x",
      "[{\"menu\": 1},]",
      "[{\"menu\": 1}\n {\"menu\": 2}]",
      "[{\"menu\": 1, \"menu\": 2}]",
      "[{\"menu\": 1}, {\"select\": \"back\"}, {\"menu\": {\"result\": 2, \"result\": 3}}]",
  };
  test::TempDir dir;
  const std::string path = (dir.path() / "script.json").string();
  for (const std::string& script : scripts) {
    write(path, script);
    std::string whole = error_of([&] { sim::parse_script({path, script}); });
    // No step is asked for: open_script itself has to throw, even where the problem lies in a
    // later step, so a bad script is refused before a run starts.
    std::string by_step = error_of([&] { sim::open_script(path); });
    // Without this check, a script that both readers accept would pass as two equal empty
    // messages.
    EXPECT_FALSE(whole.empty()) << script;
    EXPECT_EQ(by_step, whole) << script;
  }
  EXPECT_EQ(error_of([&] { sim::open_script((dir.path() / "none.json").string()); }),
            (dir.path() / "none.json").string() + ": can't be read: No such file or directory (" +
                (dir.path() / "none.json").string() + ")");
}

TEST(script_reader, a_script_that_changes_while_the_run_reads_it_ends_there_naming_the_file) {
  test::TempDir dir;
  const std::string path = (dir.path() / "script.json").string();
  write(path, R"([{"menu": 1}, {"menu": 2}])");
  auto changed = sim::open_script(path);
  // The text was valid when it was opened; the new one is both shorter and broken.
  write(path, "[");
  // A change found during the run is no exception: the source ends with a null step, nothing left,
  // and the reason in trouble().
  EXPECT_EQ(changed->next(), nullptr);
  EXPECT_EQ(changed->left(), 0u);
  EXPECT_EQ(changed->trouble(), path + ": the script changed while the run read it");
}

TEST(script_reader, each_problem_is_named_with_its_file_and_place) {
  struct Case {
    std::string problem;
    std::string message;
  };
  // Lines and columns count from 1, the steps in a path from 0. In the second case the 3 is the
  // 19th character and the second pick of the first step, hence column 19 and /0/select/1.
  const Case cases[] = {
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
  for (const Case& c : cases) {
    // The text is parsed from memory, so "script.json" is just the name the messages carry and no
    // such file is needed.
    std::string message = error_of([&] { sim::parse_script({"script.json", c.problem}); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.problem << "\ngave: " << message;
  }
}
