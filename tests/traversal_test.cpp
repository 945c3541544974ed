// The fastener traversal in whole runs of the module: the selection and its outcomes,
// the count check, the path block with its grip codes and coordinates, the repeat menu,
// and the failures that end it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "plugin/fpdf/traversal.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

// The first line of the FPDF file, present even when no path block follows. Its date is the
// session's fixed clock, 2005-03-07, written without leading zeros.
const char* const HEADER = "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\n";
// Cancels the main dialog when it comes back after a route, which ends the run; so it stands last
// in a script.
const Json END = Json::parse(R"({"dialog": "zema.dlg", "do": ["cancel"]})");

// Fasteners R-1 … R-n, unrotated, R-k at (1225.5 + 25 k, -40.25, 312): with the default
// work coordinates the positions are these and every axis is (0, 0, 1).
Json fasteners(int n, Json patch = Json::object()) {
  // Counting starts at 1, so R-1 lies at x = 1250.5, R-2 at 1275.5 and R-3 at 1300.5. The distinct
  // x values show in the output which fastener a point line came from.
  Json components = Json::array();
  for (int k = 1; k <= n; ++k)
    components.push_back(
        {{"instance", "R-" + std::to_string(k)},
         {"part", "D:\\f\\R.prt"},
         {"transform", {{1, 0, 0, 1225.5 + 25 * k}, {0, 1, 0, -40.25}, {0, 0, 1, 312}, {0, 0, 0, 1}}}});
  Json session = test::session_json({{"components", components}});
  // Merged last, so a patch can add faults or a work coordinate system, or replace the components.
  session.merge_patch(patch);
  return session;
}

// The steps of one route up to its selection: the main dialog, go on, the summary.
Json route(const std::string& name, int points, double grip_length) {
  // The name goes in without the "01" that the plug-in puts before it: "KL27M01" is written as
  // 01KL27M01.
  return Json::array({
      {{"dialog", "zema.dlg"},
       {"do",
        {{{"set", "MARSHRUT"}, {"to", name}},
         {{"set", "NUM_POINTS"}, {"to", points}},
         {{"set", "DLINA"}, {"to", grip_length}},
         "ok"}}},
      {{"message_dialog", "Результат анализа"}, {"press", "Идем дальше"}},
      {{"message_dialog", "Входные данные"}, {"press", "OK"}},
  });
}

// Joins steps into one flat script: an array, as route gives, is spliced in step by step, and a
// single object, as select or menu gives, is added as it is.
Json script(std::initializer_list<Json> parts) {
  Json steps = Json::array();
  for (const Json& part : parts) {
    if (part.is_array())
      for (const Json& step : part) steps.push_back(step);
    else
      steps.push_back(part);
  }
  return steps;
}

Json select(std::initializer_list<const char*> names) {
  // Made an array from the start, so that no names give {"select": []}, a selection confirmed with
  // nothing in it, and not null.
  Json list = Json::array();
  for (const char* name : names) list.push_back(name);
  return {{"select", list}};
}

// The answer may be a word such as "cancel", a bare number, or {"result": n} to force a certain
// result.
Json menu(const Json& answer) { return {{"menu", answer}}; }

// A point line of route 01KL27M01 with the default codes, for fastener R-k.
std::string point(int number, int k, const char* grip = "095", const char* route = "01KL27M01") {
  // Roomy, because the test of record lengths passes route names of nearly 300 characters.
  char line[1024];
  std::snprintf(line, sizeof line,
                "SA 3404579D35, %s, %s_%02d, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0\n", grip, route,
                number, 1225.5 + 25 * k, -40.25, 312.0, 0.0, 0.0, 1.0);
  return line;
}

// Counts occurrences that don't overlap. The part must not be empty, or the search would stay at
// one place for ever.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The part of the log that one traversal wrote, from its heading to the driver's line.
std::string traversal_log(const std::string& log, int which = 0) {
  std::string heading = cp("\r\n\r\n\r\nПЕЧАТЬ ИЗ\t\tobhod_komp");
  std::size_t at = log.find(heading);
  // which = 0 is the first traversal of the run, 1 the second; each step looks for the next
  // heading. With too few headings the result is "".
  for (int i = 0; i < which && at != std::string::npos; ++i) at = log.find(heading, at + 1);
  if (at == std::string::npos) return "";
  std::size_t end = log.find(cp("\r\n\r\nЦикл завершен"), at);
  // When the closing line is missing, end - at is still larger than what remains, so substr gives
  // the log to its end.
  return test::without_line_numbers(log.substr(at, end - at));
}

// Besides the exit status, the transcript must hold no "contract" and no "script" event. This also
// shows that the script fitted: a selection or menu too many or too few would be told here, which
// the tests below rely on.
void expect_host_contract_kept(const test::ModuleRun& run) {
  EXPECT_EQ(run.exit_status, 0);
  for (const Json& e : run.events_of("contract")) ADD_FAILURE() << e["problem"];
  for (const Json& e : run.events_of("script")) ADD_FAILURE() << e["problem"];
}

}  // namespace

TEST(traversal, three_picks_write_one_block_labelled_in_pick_order) {
  test::ModuleRun run = test::run_module(
      fasteners(3), script({route("KL27M01", 3, 9.5), select({"R-3", "R-1", "R-2"}), menu("cancel"), END}));
  expect_host_contract_kept(run);
  // The labels follow the picks and not the instance names: R-3 was picked first, so _01 has x =
  // 1225.5 + 75 = 1300.5, then come R-1 at 1250.5 and R-2 at 1275.5.
  EXPECT_EQ(run.fpdf, crlf(std::string(HEADER) +
                           "$$PATH, 01KL27M01,  3\n"
                           "SA 3404579D35, 095, 01KL27M01_01, 0,   1300.50000,    -40.25000,    312.00000,      "
                           "0.00000,      0.00000,      1.00000, 1, 0, 0\n"
                           "SA 3404579D35, 095, 01KL27M01_02, 0,   1250.50000,    -40.25000,    312.00000,      "
                           "0.00000,      0.00000,      1.00000, 1, 0, 0\n"
                           "SA 3404579D35, 095, 01KL27M01_03, 0,   1275.50000,    -40.25000,    312.00000,      "
                           "0.00000,      0.00000,      1.00000, 1, 0, 0\n"));
  // Each fastener leaves its part, its instance and the grip length, in pick order, between one
  // heading and one closing line.
  EXPECT_EQ(traversal_log(run.log), crlf(cp("\n\n\nПЕЧАТЬ ИЗ\t\tobhod_komp"
                                            "\npart_name =  D:\\f\\R.prt\n\ninstance_name =  R-3\n"
                                            "\nobhod_komp - Задано в диалоге str_grip_length=9.50"
                                            "\npart_name =  D:\\f\\R.prt\n\ninstance_name =  R-1\n"
                                            "\nobhod_komp - Задано в диалоге str_grip_length=9.50"
                                            "\npart_name =  D:\\f\\R.prt\n\ninstance_name =  R-2\n"
                                            "\nobhod_komp - Задано в диалоге str_grip_length=9.50"
                                            "\nGLOBAL - obhod_komp - ОТРАБОТАЛА\n")));

  auto selections = run.events_of("selection");
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0]["message"], "Выбери последовательно группу заклепок");
  EXPECT_EQ(selections[0]["title"], "Последовательный выбор");
  EXPECT_EQ(selections[0]["scope"], 3);
  EXPECT_EQ(selections[0]["mask"], Json::parse("[[63, 0, 0]]"));
  auto menus = run.events_of("menu");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0]["title"], "Повторная запись в FPDF этого маршрута!!!!");
  EXPECT_EQ(menus[0]["options"], Json::array({"Повторный выбор заклепок маршрута"}));
  // One call for each of the three fasteners.
  EXPECT_EQ(run.calls[static_cast<int>(sim::Op::UF_DISP_set_highlight)], 3);
}

TEST(traversal, a_wrong_count_shows_its_message_writes_nothing_and_selects_again) {
  struct Case {
    Json picks;
    const char* message;
  };
  // The sign in the message compares the stated count with the picked one: 3 is "больше" (more)
  // than 2 or 0, and "меньше" (less) than 4. An empty selection counts as a wrong count too.
  const Case cases[] = {
      {select({"R-1", "R-2"}), "Указано заклепок = 3\t<больше>  Выбрано заклепок = 2"},
      {select({"R-1", "R-2", "R-3", "R-4"}), "Указано заклепок = 3\t<меньше>  Выбрано заклепок = 4"},
      {select({}), "Указано заклепок = 3\t<больше>  Выбрано заклепок = 0"},
  };
  for (const Case& c : cases) {
    // The second selection follows without a new route step: the traversal asks again by itself,
    // with the count of 3 kept.
    test::ModuleRun run = test::run_module(
        fasteners(4), script({route("KL27M01", 3, 9.5), c.picks, select({"R-1", "R-2", "R-3"}), menu("cancel"), END}));
    expect_host_contract_kept(run);  // the rejected picks are unhighlighted and their block given back
    auto boxes = run.events_of("message_box");
    ASSERT_EQ(boxes.size(), 1u) << c.message;
    EXPECT_EQ(boxes[0]["text"], c.message);
    EXPECT_EQ(run.events_of("selection").size(), 2u);
    // The path line stands once, and the numbers start at 01, so the rejected picks left nothing
    // in the file.
    EXPECT_EQ(run.fpdf,
              crlf(std::string(HEADER) + "$$PATH, 01KL27M01,  3\n" + point(1, 1) + point(2, 2) + point(3, 3)));
    EXPECT_EQ(count_of(run.log, "instance_name"), 3) << "no component data asked for the rejected picks";
  }
}

TEST(traversal, the_grip_code_comes_from_the_table_and_its_lookup_is_logged_per_point) {
  struct Case {
    double grip_length;
    const char* text;
    const char* code;
    bool found;
  };
  // 9.5 is looked up as "9.50" and 49 as "49.00", which isn't in the table: its points are still
  // written, with the code 000.
  const Case cases[] = {
      {9.5, "9.50", "095", true}, {37, "37.00", "037", true},  {8, "8.00", "080", true},
      {48, "48.00", "048", true}, {49, "49.00", "000", false}, {12.5, "12.50", "125", true},
  };
  for (const Case& c : cases) {
    test::ModuleRun run = test::run_module(
        fasteners(2), script({route("KL27M01", 2, c.grip_length), select({"R-1", "R-2"}), menu("cancel"), END}));
    expect_host_contract_kept(run);
    EXPECT_EQ(run.fpdf,
              crlf(std::string(HEADER) + "$$PATH, 01KL27M01,  2\n" + point(1, 1, c.code) + point(2, 2, c.code)))
        << c.text;
    std::string log = traversal_log(run.log);
    // The line ends on both sides make the whole text count, so a longer number that begins alike
    // wouldn't pass. Two points give two lookups, and for 49 two notes that nothing matched.
    EXPECT_EQ(count_of(log, cp("\r\nobhod_komp - Задано в диалоге str_grip_length=") + c.text + "\r\n"), 2) << c.text;
    EXPECT_EQ(count_of(log, cp("\r\nobhod_komp - НЕ найдено совпадение длин")), c.found ? 0 : 2) << c.text;
  }
}

// Every grip length the plug-in knows, with its code, and no other: each of the
// two-decimal texts from 0.00 to 60.00 in steps of 0.25 has the code written here or none.
TEST(traversal, the_grip_table_matches_the_whole_text_only) {
  // The lookup compares text, not value: a missing or extra zero, a space or an empty text finds
  // nothing, though 9.5 and 9.50 are the same length.
  for (const char* text : {"9.5", "9.500", " 9.50", "9.50 ", "08.00", ""})
    EXPECT_EQ(find_grip_code(text), nullptr) << '"' << text << '"';
  const std::map<std::string, std::string> codes = {
      {"8.00", "080"},  {"9.50", "095"},  {"11.00", "011"}, {"12.50", "125"}, {"14.00", "014"},
      {"15.50", "155"}, {"17.00", "017"}, {"18.50", "185"}, {"20.00", "020"}, {"21.50", "215"},
      {"23.00", "023"}, {"36.00", "036"}, {"37.00", "037"}, {"39.00", "039"}, {"40.00", "040"},
      {"42.00", "042"}, {"43.00", "043"}, {"45.00", "045"}, {"46.00", "046"}, {"48.00", "048"},
  };
  // Quarters are exact in binary, so the text has no rounding: 38 / 4.0 gives "9.50" with the code
  // 095, 39 / 4.0 gives "9.75" with none, and 240 / 4.0 ends at "60.00".
  for (int quarters = 0; quarters <= 240; ++quarters) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", quarters / 4.0);
    auto known = codes.find(text);
    const char* code = find_grip_code(text);
    if (known == codes.end()) {
      EXPECT_EQ(code, nullptr) << text;
    } else {
      EXPECT_STREQ(code, known->second.c_str()) << text;
    }
  }
}

// A record is formatted into a buffer of 256 bytes first: one that fills it exactly, or
// needs one byte more, is written whole all the same.
TEST(traversal, a_path_record_of_any_length_is_written_whole) {
  // "$$PATH, 01" + the name + ",  1\n": 15 bytes beside the name.
  for (std::size_t record_size : {255u, 256u, 257u, 300u}) {
    // For 255 the name is 5 + 235 = 240 characters, and with the 15 others the record has 255; its
    // terminating zero then fills the 256 bytes exactly. 256 is the first size that doesn't fit.
    std::string name = "KL27M" + std::string(record_size - 15 - 5, 'X');
    test::ModuleRun run =
        test::run_module(fasteners(1), script({route(name, 1, 9.5), select({"R-1"}), menu("cancel"), END}));
    expect_host_contract_kept(run);
    EXPECT_EQ(run.fpdf,
              crlf(std::string(HEADER) + "$$PATH, 01" + name + ",  1\n" + point(1, 1, "095", ("01" + name).c_str())))
        << record_size;
  }
}

TEST(traversal, back_selects_again_silently_and_cancel_ends_with_result_0_and_the_file_as_it_was) {
  // The first route ends normally at its menu. In the second, each "back" opens the selection
  // again, and "cancel" leaves it without a menu.
  test::ModuleRun run = test::run_module(
      fasteners(2), script({route("KL27M01", 1, 9.5), select({"R-1"}), menu("cancel"), route("KL27M02", 1, 9.5),
                            Json{{"select", "back"}}, Json{{"select", "back"}}, Json{{"select", "cancel"}}, END}));
  expect_host_contract_kept(run);
  EXPECT_TRUE(run.events_of("message_box").empty());
  // One selection for the first route and three for the second; the wrong-count message box
  // doesn't appear, since going back isn't a count of 0.
  EXPECT_EQ(run.events_of("selection").size(), 4u);
  EXPECT_EQ(run.events_of("menu").size(), 1u);
  EXPECT_EQ(run.fpdf, crlf(std::string(HEADER) + "$$PATH, 01KL27M01,  1\n" + point(1, 1)));
  // The second traversal's log has no fastener lines, yet closes as done: cancelling isn't a
  // failure.
  EXPECT_EQ(traversal_log(run.log, 1), crlf(cp("\n\n\nПЕЧАТЬ ИЗ\t\tobhod_komp\nGLOBAL - obhod_komp - ОТРАБОТАЛА\n")))
      << "one heading, however often the selection opens";
}

TEST(traversal, menu_results_1_2_and_19_end_the_traversal) {
  // "back" gives the result 1 and "cancel" 2; 19 has no word here and is forced as a number.
  for (const Json& answer : {Json("back"), Json("cancel"), Json{{"result", 19}}}) {
    test::ModuleRun run =
        test::run_module(fasteners(2), script({route("KL27M01", 2, 9.5), select({"R-1", "R-2"}), menu(answer), END}));
    expect_host_contract_kept(run);
    auto menus = run.events_of("menu");
    ASSERT_EQ(menus.size(), 1u) << answer;
    EXPECT_EQ(menus[0]["result"].get<int>(), answer.is_object() ? 19 : answer == "back" ? 1 : 2);
    // The block is already in the file when the menu opens, so each of these ways out leaves it
    // there once.
    EXPECT_EQ(run.fpdf, crlf(std::string(HEADER) + "$$PATH, 01KL27M01,  2\n" + point(1, 1) + point(2, 2))) << answer;
    EXPECT_NE(run.log.find(cp("\r\nGLOBAL - obhod_komp - ОТРАБОТАЛА\r\n")), std::string::npos);
  }
}

TEST(traversal, any_other_menu_result_appends_an_identical_path_record_and_numbers_from_01) {
  // The bare 1 can't be the result itself, since the result 1 ends the traversal in the test
  // before; it answers with the menu's option. 3 and 20 lie just beyond the results that end it.
  for (const Json& answer : {Json(1), Json{{"result", 0}}, Json{{"result", 3}}, Json{{"result", 20}}}) {
    test::ModuleRun run =
        test::run_module(fasteners(3), script({route("KL27M01", 2, 9.5), select({"R-1", "R-2"}), menu(answer),
                                               select({"R-3", "R-1"}), menu("cancel"), END}));
    expect_host_contract_kept(run);
    // The repeat goes on in the same file with its own path line, and its numbers begin at 01
    // again: R-3 is _01 and R-1 is _02.
    EXPECT_EQ(run.fpdf, crlf(std::string(HEADER) + "$$PATH, 01KL27M01,  2\n" + point(1, 1) + point(2, 2) +
                             "$$PATH, 01KL27M01,  2\n" + point(1, 3) + point(2, 1)))
        << answer;
    // The heading is logged once per traversal, not once per repeat.
    EXPECT_EQ(count_of(run.log, cp("ПЕЧАТЬ ИЗ\t\tobhod_komp")), 1);
  }
}

TEST(traversal, a_failure_at_the_second_of_three_fasteners_writes_no_block_and_shows_no_menu) {
  struct Case {
    const char* operation;
    int call;
    const char* last_lines;  // what the log holds of the second fastener
  };
  // The call numbers aim at R-2. Component data is asked once per fastener, so call 2 is its own,
  // and fails before its names are logged. Points are mapped twice per fastener, origin then axis:
  // R-1 takes calls 1 and 2, R-2 calls 3 and 4.
  const Case cases[] = {
      {"UF_ASSEM_ask_component_data", 2, ""},
      {"UF_CSYS_map_point", 3, "\npart_name =  D:\\f\\R.prt\n\ninstance_name =  R-2\n"},  // its origin
      {"UF_CSYS_map_point", 4, "\npart_name =  D:\\f\\R.prt\n\ninstance_name =  R-2\n"},  // its axis
  };
  for (const Case& c : cases) {
    // The fault hits that one call only, so the later route goes through undisturbed. The fail
    // message gives the text that the log must show for the status.
    Json session = fasteners(3, {{"faults", {{{"operation", c.operation}, {"call", c.call}, {"status", 950011}}}},
                                 {"fail_messages", {{"950011", "Point could not be mapped"}}}});
    // After the failed route the run goes on: the next route is written whole.
    test::ModuleRun run =
        test::run_module(session, script({route("KL27M01", 3, 9.5), select({"R-1", "R-2", "R-3"}),
                                          route("KL27M02", 1, 9.5), select({"R-3"}), menu("cancel"), END}));
    expect_host_contract_kept(run);  // no menu after the failure, or the script would not fit
    EXPECT_EQ(run.events_of("menu").size(), 1u) << c.operation;
    // R-1 had already gone through, yet not even the path line of the first route is there: a
    // block is written only when all its fasteners have succeeded.
    EXPECT_EQ(run.fpdf, crlf(std::string(HEADER) + "$$PATH, 01KL27M02,  1\n" + point(1, 3, "095", "01KL27M02")))
        << c.operation << " call " << c.call;
    // For R-2 there is no grip length line, because the mapping comes before the grip lookup. The
    // error stands right after the last line logged, and the traversal closes as not done.
    EXPECT_EQ(traversal_log(run.log), crlf(cp(std::string("\n\n\nПЕЧАТЬ ИЗ\t\tobhod_komp"
                                                          "\npart_name =  D:\\f\\R.prt\n\ninstance_name =  R-1\n"
                                                          "\nobhod_komp - Задано в диалоге str_grip_length=9.50") +
                                              c.last_lines +
                                              "Point could not be mapped \terr=950011 \tline=#\n"
                                              "\nGLOBAL - obhod_komp - НЕ ОТРАБОТАЛА\n")))
        << c.operation << " call " << c.call;
  }
}

TEST(traversal, a_failed_selection_tells_the_engineer_writes_nothing_and_does_not_finish) {
  struct Case {
    Json session;
    const char* message;
  };
  // The first session has no components, so there is no assembly to select from; in the second
  // there is one, but the selection call itself fails with status 5. Each has its own message for
  // the engineer.
  const Case cases[] = {
      {test::session_json(), "загрузи сборку и снова запусти программу"},
      {fasteners(1, Json::parse(R"({"faults": [{"operation": "UF_UI_select_with_class_dialog", "call": 1,
                                                "status": 5}]})")),
       "ошибка UF_UI_select_with_class_dialog"},
  };
  for (const Case& c : cases) {
    // There is no select step, since no selection gets as far as asking for an answer; the main
    // dialog comes back and END cancels it.
    test::ModuleRun run = test::run_module(c.session, script({route("KL27M01", 1, 9.5), END}));
    expect_host_contract_kept(run);
    auto boxes = run.events_of("message_box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"], c.message);
    EXPECT_TRUE(run.events_of("selection").empty());
    EXPECT_EQ(run.fpdf, crlf(HEADER));
    // The closing line says not done, unlike after a cancelled selection, though both leave the
    // file without a block.
    EXPECT_EQ(traversal_log(run.log), crlf(cp("\n\n\nПЕЧАТЬ ИЗ\t\tobhod_komp\nGLOBAL - obhod_komp - НЕ ОТРАБОТАЛА\n")));
  }
}

TEST(traversal, positions_and_axes_are_in_work_coordinates_and_axes_are_not_normalised) {
  // Work axes x along absolute Y, y along absolute -X, origin (100, 200, 300). R-1 is
  // turned a quarter about X: its Z axis points along absolute -Y, which is work -X.
  // R-2 is stretched along its Z: its axis is twice as long.
  Json session = test::session_json(Json::parse(R"({
    "wcs": {"origin": [100, 200, 300], "x_axis": [0, 1, 0], "y_axis": [-1, 0, 0]},
    "components": [
      {"instance": "R-1", "part": "D:\\f\\R.prt", "transform": [[1, 0, 0, 110], [0, 0, -1, 220], [0, 1, 0, 330], [0, 0, 0, 1]]},
      {"instance": "R-2", "part": "D:\\f\\R.prt", "transform": [[1, 0, 0, 100], [0, 1, 0, 200], [0, 0, 2, 300], [0, 0, 0, 1]]}]})"));
  test::ModuleRun run =
      test::run_module(session, script({route("KL27M01", 2, 9.5), select({"R-1", "R-2"}), menu("cancel"), END}));
  expect_host_contract_kept(run);
  // R-1 is (10, 20, 30) from the work origin: work x is absolute Y, so 20; work y is absolute -X,
  // so -10; z stays 30. Its axis is the third column of its transform, (0, -1, 0), seen as (-1, 0,
  // 0). R-2 lies at the origin, and its axis keeps the length 2.
  EXPECT_EQ(run.fpdf, crlf(std::string(HEADER) +
                           "$$PATH, 01KL27M01,  2\n"
                           "SA 3404579D35, 095, 01KL27M01_01, 0,     20.00000,    -10.00000,     30.00000,     "
                           "-1.00000,      0.00000,      0.00000, 1, 0, 0\n"
                           "SA 3404579D35, 095, 01KL27M01_02, 0,      0.00000,      0.00000,      0.00000,      "
                           "0.00000,      0.00000,      2.00000, 1, 0, 0\n"));
}

namespace {

using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

// The product turns about X first, then Y, then Z. The columns of the result are the images of the
// three axes: rotation(90, 0, 0) has (0, 1, 0) as its first column.
M3 rotation(double about_z, double about_y, double about_x) {  // Rz · Ry · Rx, in degrees
  const double d = std::acos(-1.0) / 180;
  double a = about_z * d, b = about_y * d, c = about_x * d;
  M3 rz{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  M3 ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  M3 rx{{{1, 0, 0}, {0, std::cos(c), -std::sin(c)}, {0, std::sin(c), std::cos(c)}}};
  auto mul = [](const M3& p, const M3& q) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[i][j] += p[i][k] * q[k][j];
    return r;
  };
  return mul(rz, mul(ry, rx));
}

// A point in absolute coordinates seen from work axes (rows of `axes`) at `origin`.
V3 in_work(const M3& axes, const V3& origin, const V3& p) {
  // Moves the point to the work origin, then takes its dot product with each axis. This gives
  // coordinates only for unit axes at right angles, as the columns of a rotation are. With x along
  // (0, 1, 0), the offset (10, 20, 30) has the work x 20.
  V3 d{p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
  V3 r{};
  for (int i = 0; i < 3; ++i) r[i] = axes[i][0] * d[0] + axes[i][1] * d[1] + axes[i][2] * d[2];
  return r;
}

}  // namespace

TEST(traversal, coordinates_with_a_turned_and_moved_wcs_equal_independently_computed_values) {
  // The work axes are the columns of a rotation; the fasteners are turned every way.
  M3 w = rotation(30, -12, 20);
  // Turns columns into rows, so that in_work can take axes[i] as one work axis.
  M3 axes{{{w[0][0], w[1][0], w[2][0]}, {w[0][1], w[1][1], w[2][1]}, {w[0][2], w[1][2], w[2][2]}}};
  V3 origin{1000, -500, 300};
  struct Fastener {
    M3 turn;
    V3 at;
  };
  const Fastener turned[] = {
      {rotation(12, 20, -70), {1196.6324, -402.0544, 359.8697}},
      {rotation(-135, 45, 10), {1221.086, -396.8566, 359.8697}},
      {rotation(90, 0, 180), {987.25, -512.5, 250.125}},
  };
  Json components = Json::array();
  for (std::size_t i = 0; i < std::size(turned); ++i) {
    const Fastener& f = turned[i];
    Json rows = Json::array();
    // One row of the transform: three numbers of the turn, then the position in the fourth column;
    // the row 0, 0, 0, 1 completes the 4 by 4 matrix.
    for (int r = 0; r < 3; ++r) rows.push_back({f.turn[r][0], f.turn[r][1], f.turn[r][2], f.at[r]});
    rows.push_back({0, 0, 0, 1});
    components.push_back({{"instance", "R-" + std::to_string(i + 1)}, {"part", "D:\\f\\R.prt"}, {"transform", rows}});
  }
  // The session gets only the x and y axes. The z axis that in_work uses is their cross product,
  // because the axes come from a rotation and are right-handed.
  Json session = test::session_json(
      {{"wcs", {{"origin", origin}, {"x_axis", axes[0]}, {"y_axis", axes[1]}}}, {"components", components}});
  test::ModuleRun run =
      test::run_module(session, script({route("KL27M01", 3, 9.5), select({"R-1", "R-2", "R-3"}), menu("cancel"), END}));
  expect_host_contract_kept(run);

  std::string expected = std::string(HEADER) + "$$PATH, 01KL27M01,  3\n";
  for (std::size_t i = 0; i < std::size(turned); ++i) {
    const Fastener& f = turned[i];
    V3 position = in_work(axes, origin, f.at);
    V3 tip{f.at[0] + f.turn[0][2], f.at[1] + f.turn[1][2], f.at[2] + f.turn[2][2]};  // image of (0, 0, 1)
    // The axis is mapped as a second point, and the difference from the position is printed: the
    // shift of the origin cancels out and only the direction is left.
    V3 tip_work = in_work(axes, origin, tip);
    char line[256];
    // The same format as in the file, so both sides are rounded to five decimals before they are
    // compared as text.
    std::snprintf(line, sizeof line,
                  "SA 3404579D35, 095, 01KL27M01_%02d, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0\n",
                  static_cast<int>(i + 1), position[0], position[1], position[2], tip_work[0] - position[0],
                  tip_work[1] - position[1], tip_work[2] - position[2]);
    expected += line;
  }
  EXPECT_EQ(run.fpdf, crlf(expected));
}

TEST(traversal, set_component_mask_admits_components_and_says_whether_the_mask_was_set) {
  // Static, because the lambda below must convert to a plain function pointer and so can't capture
  // a local variable.
  static int result = -1;
  for (bool fails : {false, true}) {
    Json patch = fails ? Json::parse(R"({"faults": [{"operation": "UF_UI_set_sel_mask", "call": 1, "status": 3}]})")
                       : Json::object();
    // The script's only step cancels the selection: what counts is the callback that runs as the
    // dialog is set up, not a pick.
    test::HostedRun run(fasteners(1, patch), Json::parse(R"([{"select": "cancel"}])"));
    run.open_access();
    int response = 0, count = 0;
    tag_t* objects = nullptr;
    // Set back in each round, so that a callback that isn't called shows as -1 and not as the
    // answer of the round before.
    result = -1;
    UF_UI_select_with_class_dialog(
        "m", "t", UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY,
        [](UF_UI_selection_p_t handle, void* data) { return result = set_component_mask(handle, data); }, nullptr,
        &response, &count, &objects);
    run.close_access();
    // The callback gives 1 when the mask was accepted and 0 when the host refused it; in the
    // second case the selection event shows an empty mask.
    EXPECT_EQ(result, fails ? 0 : 1);
    EXPECT_EQ(run.events_of("selection")[0]["mask"], fails ? Json::array() : Json::parse("[[63, 0, 0]]"));
  }
}
