// The main input dialog on the simulated host: the constructor's presets, what OK stores
// and checks, cancel, the pick callbacks, texts longer than their fields, and a dialog
// that can't be created.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "plugin/dialogs/styler_zema.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

// Builds one script step: the host answers the dialog named here with the listed actions in order.
// Actions are items to set plus a closing "ok" or "cancel".
Json zema(const Json& actions) { return {{"dialog", "zema.dlg"}, {"do", actions}}; }
// A grip step is nested: picking FAST_CODE opens this dialog while the main one is still up. Its
// step still stands after the main dialog's step in the script, because the main step is taken
// first.
Json grip(const Json& actions) { return {{"dialog", "fastspectrum.dlg"}, {"do", actions}}; }
// `value` may be an entry's text or its index for list items: WORK_ZONE is set with "03" in these
// tests and PATH_ZONE with 4.
Json set(const char* item, const Json& value) { return {{"set", item}, {"to", value}}; }

// The main dialog shown once on the simulated host, with the work part KL27.010 and the
// route prefix KL27 named as the run driver leaves them.
struct MainDialog {
  // The constructor writes plug-in globals, so a test that plants its own values does so after
  // building this object and before show(). Host access is opened before the log, and log() undoes
  // the two in the same order.
  explicit MainDialog(const Json& script, const Json& session = test::session_json()) : run(session, script) {
    run.open_access();
    EXPECT_TRUE(open_log());
    copy_text(part_number_work, "KL27.010");
    copy_text(route_prefix, "KL27");
    user_buildMARSHRUTname = "KL27";
  }
  // Two results come back: the return value is the status of showing the dialog (0 when it
  // worked), while `response` receives the button that closed it.
  int show() { return show_input_dialog(&response); }
  // Ends the run: it closes host access, then the log, and returns the log's text. Call it once,
  // after show(); the tests read exit_status() after it, so that the closing is part of what is
  // judged.
  std::string log() {
    run.close_access();
    return test::close_log(run);
  }
  // Item values as the host reported them for the last dialog, or null when none was shown. With a
  // nested grip dialog the main one still comes last. The values are what the items show, which
  // after a cancel differs from what the run state holds.
  Json items() {
    auto dialogs = run.events_of("dialog");
    return dialogs.empty() ? Json() : dialogs.back()["items"];
  }
  test::HostedRun run;
  int response = -1;
};

// The three checks OK makes: [0] the number of points lies outside 1 to 99, [1] the route name is
// just the prefix, [2] the route name does not start with the prefix. Copied to std::array so that
// a whole set compares with ==.
std::array<int, 3> flags() { return {input_errors[0], input_errors[1], input_errors[2]}; }

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

// The script changes the work zone and then cancels, so one dialog shows both what the constructor
// filled in and that WORK_ZONE still accepts input. "04" is read from the item; nothing here
// claims that it was stored.
TEST(styler_zema, the_constructor_presets_the_part_number_and_the_route_prefix) {
  MainDialog d(Json::array({zema({set("WORK_ZONE", "04"), "cancel"})}));
  EXPECT_EQ(d.show(), 0);
  EXPECT_EQ(d.items()["USER_DEF_PARTNAME"], "KL27.010");
  EXPECT_EQ(d.items()["MARSHRUT"], "KL27");
  EXPECT_EQ(d.items()["WORK_ZONE"], "04") << "the work zone is free before the FPDF file exists";
  EXPECT_EQ(d.response, UF_UI_CANCEL_RESPONSE);
  EXPECT_EQ(d.log(), "") << "the constructor and cancel log nothing";
  EXPECT_EQ(d.run.exit_status(), 0);
}

// For each list item OK stores a zero-based index and the entry's text, which is why "03" goes
// with work_zone 2 and path zone index 4 with "05". FAST_CODE is left alone and so reads as entry
// 0.
TEST(styler_zema, ok_stores_every_item_and_logs_the_zones) {
  MainDialog d(
      Json::array({zema({set("WORK_ZONE", "03"), set("MARSHRUT", "KL27M05"), set("PATH_ZONE", 4), set("NUM_POINTS", 12),
                         set("ADD_CODE", 1), set("PROCESS_CODE", 2), set("DLINA", 12.5), "ok"})}));
  EXPECT_EQ(d.show(), 0);
  EXPECT_EQ(d.response, UF_UI_OK);
  EXPECT_EQ(choise_DIALOG, 1);
  EXPECT_EQ(user_defpartname, "KL27.010");
  EXPECT_EQ(work_zone, 2);
  EXPECT_STREQ(str_work_zone, "03");
  EXPECT_EQ(user_buildMARSHRUTname, "KL27M05");
  EXPECT_EQ(path_zone, 4);
  EXPECT_STREQ(str_path_zone, "05");
  EXPECT_EQ(numpoints, 12);
  EXPECT_EQ(additional_code, 1);
  EXPECT_STREQ(str_additional_code, "B") << "only the first character of the entry";
  EXPECT_EQ(process_code, 2);
  EXPECT_STREQ(str_process_code, "R");
  EXPECT_EQ(fastener_code, 0);
  EXPECT_STREQ(str_fastener_code, "3404579D35");
  EXPECT_EQ(num_DLINA, 12.5);
  EXPECT_STREQ(str_grip_length, "12.50");
  EXPECT_EQ(flags(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(input_inconsistent, 0);
  // The process_code line comes first because the pick callback writes it when the item is set,
  // before OK_cb runs. The zone lines appear in pairs: the text read from the item, then the text
  // as stored.
  EXPECT_EQ(d.log(), crlf(cp("styler_zema - process_code=2\n"
                             "\n\nПечать из styler_zema - OK_cb:\n"
                             "ZEMA_OK_cb ->  - work_zone=2\n"
                             "ZEMA_OK_cb -> str_vspom=03\n"
                             "ZEMA_OK_cb -> str_work_zone=03\n"
                             "ZEMA_OK_cb ->  - path_zone=4\n"
                             "ZEMA_OK_cb -> str_vspom=05\n"
                             "ZEMA_OK_cb -> str_path_zone=05\n")));
  EXPECT_EQ(d.run.exit_status(), 0);
}

// Each row is a route name, a number of points and the flags they must raise. The points flag is
// independent of the name flags: "KL27" with 0 points gives {1, 1, 0} and "XY" with 100 gives {1,
// 0, 1}. The name comparison is case-sensitive, so "kl27M01" fails, while "KL27 " passes because
// the trailing space makes it longer than the bare prefix.
TEST(styler_zema, ok_checks_the_number_of_points_and_the_route_name) {
  struct Case {
    const char* name;
    int points;
    std::array<int, 3> flags;
  };
  const Case cases[] = {
      {"KL27M01", 0, {1, 0, 0}},  {"KL27M01", 100, {1, 0, 0}}, {"KL27M01", -1, {1, 0, 0}}, {"KL27M01", 1, {0, 0, 0}},
      {"KL27M01", 99, {0, 0, 0}}, {"KL27", 5, {0, 1, 0}},      {"KL28M01", 5, {0, 0, 1}},  {"kl27M01", 5, {0, 0, 1}},
      {"KL2", 5, {0, 0, 1}},      {"", 5, {0, 0, 1}},          {"KL27", 0, {1, 1, 0}},     {"XY", 100, {1, 0, 1}},
      {"KL27 ", 5, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\" " + std::to_string(c.points));
    // A new host and dialog for each row, so that one row's events and script do not reach the
    // next.
    MainDialog d(Json::array({zema({set("MARSHRUT", c.name), set("NUM_POINTS", c.points), "ok"})}));
    d.show();
    EXPECT_EQ(flags(), c.flags);
    // input_inconsistent sums the flags up: 1 as soon as one of them is raised, however many there
    // are.
    EXPECT_EQ(input_inconsistent, (c.flags != std::array<int, 3>{0, 0, 0}) ? 1 : 0);
    EXPECT_EQ(choise_DIALOG, 1) << "the dialog ends with OK whatever the check found";
    EXPECT_EQ(d.response, UF_UI_OK);
    // The remaining two entries belong to no check made here and must stay 0, which flags() would
    // not show.
    EXPECT_EQ(input_errors[3] + input_errors[4], 0);
    d.log();
    EXPECT_EQ(d.run.exit_status(), 0);
  }
}

// The text is made from DLINA with two decimals and then cut, without rounding again: 123456789012
// becomes "123456789012.00", 15 characters, and loses its last zero. Zero and negative lengths are
// written like others.
TEST(styler_zema, ok_writes_the_grip_length_with_two_decimals) {
  struct Case {
    double dlina;
    const char* text;
  };
  // A value whose text is longer than the field is cut to its 14 characters.
  const Case cases[] = {{12.5, "12.50"}, {8, "8.00"},     {9.5, "9.50"},
                        {0, "0.00"},     {-2.5, "-2.50"}, {123456789012.0, "123456789012.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MainDialog d(Json::array({zema({set("DLINA", c.dlina), "ok"})}));
    // A different text is planted first so that a pass proves OK rewrote the field from DLINA.
    // Even 9.5 shows it, since "9.5" has to become "9.50".
    copy_text(str_grip_length, "9.5");  // what an earlier grip-length dialog left
    d.show();
    // The number keeps its full value even where its text was cut.
    EXPECT_EQ(num_DLINA, c.dlina);
    EXPECT_STREQ(str_grip_length, c.text);
    d.log();
  }
}

// The bundled dialog gets entries longer than the fields that receive them. The zones keep two
// characters ("0123" gives "01", "ABC" gives "AB") and the fastener code 14. The route name is a
// std::string, so its 64 characters survive.
TEST(styler_zema, texts_longer_than_their_fields_are_cut_but_the_route_name_is_kept_whole) {
  Json definition = test::bundled_dialog("zema.dlg");
  for (Json& item : definition["items"]) {
    if (item["id"] == "WORK_ZONE") item["entries"] = {"0123"};
    if (item["id"] == "PATH_ZONE") item["entries"] = {"ABC", "D"};
    if (item["id"] == "ADD_CODE") item["entries"] = {"", "X"};
    if (item["id"] == "FAST_CODE") item["entries"] = {"3404579D35-LONGER-THAN-14"};
  }
  // Declared before the dialog so that it is destroyed after it: the changed definition is handed
  // over together with this folder.
  test::TempDir dir;
  std::string long_name = "KL27" + std::string(60, 'R');
  MainDialog d(Json::array({zema({set("MARSHRUT", long_name), "ok"})}),
               test::with_dialog(test::session_json(), "D:\\application\\zema.dlg", definition, dir));
  d.show();
  EXPECT_STREQ(str_work_zone, "01");
  EXPECT_STREQ(str_path_zone, "AB");
  EXPECT_STREQ(str_additional_code, "") << "an empty entry gives the empty text";
  EXPECT_STREQ(str_fastener_code, "3404579D35-LON");
  EXPECT_EQ(user_buildMARSHRUTname, long_name);
  // A long name raises no flag: it starts with the prefix and is longer than it, and its length is
  // not checked.
  EXPECT_EQ(flags(), (std::array<int, 3>{0, 0, 0}));
  // The log is taken into a variable because log() closes the run and can't be called again for
  // the second check. The two lines of a pair show the entry before and after the cut.
  std::string log = d.log();
  EXPECT_TRUE(contains(log, crlf("ZEMA_OK_cb -> str_vspom=0123\nZEMA_OK_cb -> str_work_zone=01\n"))) << log;
  EXPECT_TRUE(contains(log, crlf("ZEMA_OK_cb -> str_vspom=ABC\nZEMA_OK_cb -> str_path_zone=AB\n")));
}

// fpdf_opened is planted between building the dialog and showing it, since the item is switched
// off while show() runs. The first half leaves the item alone and confirms; the second tries to
// set it.
TEST(styler_zema, once_the_fpdf_file_exists_the_work_zone_is_switched_off) {
  MainDialog locked(Json::array({zema({set("MARSHRUT", "KL27M02"), "ok"})}));
  fpdf_opened = 1;
  locked.show();
  EXPECT_EQ(work_zone, 0) << "OK still reads what the item shows";
  EXPECT_STREQ(str_work_zone, "01");
  locked.log();
  EXPECT_EQ(locked.run.exit_status(), 0);

  // Both dialogs live to the end of the test, so the first one's access and log must be closed by
  // locked.log() before this one is built.
  MainDialog refused(Json::array({zema({set("WORK_ZONE", "03"), "ok"})}));
  fpdf_opened = 1;
  // Planted as confirmed, so that the 0 checked below must have been written by this dialog.
  choise_DIALOG = 1;
  refused.show();
  EXPECT_EQ(choise_DIALOG, 0) << "the step is answered as an engineer who cancels";
  EXPECT_EQ(refused.items()["WORK_ZONE"], "01");
  // The attempt to set a switched-off item is reported as a script problem, and that alone turns
  // the exit status to 3; the item keeps its first entry, "01".
  auto problems = refused.run.events_of("script");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(contains(problems[0]["problem"], "WORK_ZONE"));
  refused.log();
  EXPECT_EQ(refused.run.exit_status(), 3);
}

// The same rule as above through a whole module run: the first route creates the FPDF file, and
// the main dialog of the second then refuses a new work zone.
TEST(styler_zema, the_second_route_of_a_run_cannot_change_the_work_zone) {
  Json session = test::session_json(
      {{"components", Json::parse(R"([{"instance": "R-1", "part": "D:\\f\\R.prt", "refset": "MODEL"}])")}});
  // Steps are numbered from 1 in the problem report, so the second main dialog is step 6. Steps 2
  // to 5 take the first route through its two messages, the selection of R-1 and the menu.
  Json script = Json::array({
      zema({set("WORK_ZONE", "02"), set("MARSHRUT", "KL27M01"), "ok"}),
      {{"message_dialog", "Результат анализа"}, {"press", "Идем дальше"}},
      {{"message_dialog", "Входные данные"}, {"press", "OK"}},
      {{"select", {"R-1"}}},
      {{"menu", "cancel"}},
      zema({set("WORK_ZONE", "03"), set("MARSHRUT", "KL27M02"), "ok"}),
  });
  test::ModuleRun run = test::run_module(session, script);
  EXPECT_EQ(run.exit_status, 3);
  auto problems = run.events_of("script");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(contains(problems[0]["problem"], "step 6"));
  EXPECT_TRUE(contains(problems[0]["problem"], "WORK_ZONE"));
  auto dialogs = run.events_of("dialog");
  ASSERT_EQ(dialogs.size(), 2u);
  // The refused step ends the dialog with the cancel response, which in turn makes the run driver
  // write its stop line to the log.
  EXPECT_EQ(dialogs[1]["response"], UF_UI_CANCEL_RESPONSE);
  EXPECT_TRUE(contains(run.log, crlf(cp("\nGLOBAL -  choise_DIALOG=0 - ПРЕКРАЩАЕМ РАБОТУ\n"))));
  // Stopping at the second route does not discard the file begun by the first.
  EXPECT_NE(run.fpdf, "");
}

// Two kinds of storing meet here. The pick callbacks write process_code, fastener_code and
// str_grip_length at once, so they outlast a cancel. The number of points, zones, route name,
// DLINA and the entries' texts are read by OK alone, so the planted values must remain.
TEST(styler_zema, cancel_changes_only_the_choice_and_the_picks_stay) {
  MainDialog d(Json::array({
      zema({set("NUM_POINTS", 7), set("PROCESS_CODE", 3), set("FAST_CODE", 6), set("MARSHRUT", "KL27X"), "cancel"}),
      grip({set("DL_ZAKL", 1), "ok"}),
  }));
  choise_DIALOG = 1;
  numpoints = 42;
  work_zone = 5;
  num_DLINA = 3;
  copy_text(str_fastener_code, "OLD");
  d.show();
  EXPECT_EQ(d.response, UF_UI_CANCEL_RESPONSE);
  EXPECT_EQ(choise_DIALOG, 0);
  EXPECT_EQ(process_code, 3);
  EXPECT_EQ(fastener_code, 6);
  // Entry 1 of the grip-length list is "11.0". The nested dialog wrote it here directly, without
  // the two-decimal form OK would give it.
  EXPECT_STREQ(str_grip_length, "11.0");
  EXPECT_EQ(numpoints, 42);
  EXPECT_EQ(work_zone, 5);
  // The DLINA item already shows 11.0 by now, but the number behind it is copied at OK, which
  // never came.
  EXPECT_EQ(num_DLINA, 3);
  // fastener_code is 6 while its text is still the old one: the pick stores the index, OK the
  // text.
  EXPECT_STREQ(str_fastener_code, "OLD");
  EXPECT_EQ(user_buildMARSHRUTname, "KL27");
  EXPECT_EQ(d.items()["DLINA"], 11.0) << "the grip length went into DLINA";
  EXPECT_EQ(d.log(), crlf(cp("styler_zema - process_code=3\n"
                             "styler_zema - fastener_code=6\n"
                             "styler_fastspectrum - Из массива строк элемент с индексомВыбрали строку=1\n"
                             "styler_fastspectrum - Значение строки(длина захвата)=11.0\n"
                             "styler_zema->obr_fast - глоб. переменная установлена в styler_fastspectrum=11.0\n")));
  EXPECT_EQ(d.run.exit_status(), 0);
}

// After the grip dialog closes, the FAST_CODE callback copies str_grip_length into DLINA without
// asking how it was closed. An earlier "9.5" therefore replaces the typed 7.25, and OK then writes
// it back as "9.50".
TEST(styler_zema, a_grip_length_dialog_closed_without_ok_sets_dlina_from_the_earlier_text_if_any) {
  struct Case {
    const char* earlier;  // str_grip_length before the pick
    double dlina;         // DLINA at OK
    const char* text;
  };
  // With no text yet DLINA keeps what the engineer typed.
  const Case cases[] = {{"12.50", 12.5, "12.50"}, {"9.5", 9.5, "9.50"}, {"", 7.25, "7.25"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier);
    // The order of the actions matters: DLINA is typed before the pick, so the pick has something
    // to overwrite or, with an empty text, to leave alone.
    MainDialog d(Json::array({zema({set("DLINA", 7.25), set("FAST_CODE", 2), "ok"}), grip({"cancel"})}));
    copy_text(str_grip_length, c.earlier);
    d.show();
    EXPECT_EQ(fastener_code, 2);
    EXPECT_EQ(num_DLINA, c.dlina);
    EXPECT_STREQ(str_grip_length, c.text);
    std::string log = d.log();
    // The callback logs the text it found even when that is empty, so the line then ends right
    // after the equals sign.
    EXPECT_TRUE(contains(log, crlf(cp(std::string("styler_zema - fastener_code=2\n"
                                                  "styler_zema->obr_fast - глоб. переменная установлена в "
                                                  "styler_fastspectrum=") +
                                      c.earlier + "\n"))))
        << log;
    EXPECT_EQ(d.run.exit_status(), 0);
  }
}

// The status of the failed creation is returned unchanged and choise_DIALOG is cleared, so a
// caller that looks at the choice alone also stops. A failure ordered by the session leaves exit
// status 0; an invalid definition file gives 2.
TEST(styler_zema, a_dialog_that_cannot_be_created_counts_as_not_confirmed) {
  struct Case {
    const char* what;
    Json session;
    int status;
    std::string message;
    const char* planted;  // the definition file on drive D, or null
    int exit_status;
  };
  // The bundled definition is taken out of the session so that the host turns to drive D, where
  // the loop plants a file whose "items" is a number instead of a list.
  Json without_definition = test::session_json();
  without_definition["dialogs"].erase("D:\\application\\zema.dlg");
  const Case cases[] = {
      {"a host failure",
       test::session_json(Json::parse(R"({"faults": [{"operation": "UF_STYLER_create_dialog", "call": 1,
                                                      "status": 4242}],
                                          "fail_messages": {"4242": "Dialog could not be built"}})")),
       4242, "Dialog could not be built", nullptr, 0},
      {"a definition file that is not valid", without_definition, sim::status::bad_dialog_file,
       "The dialog definition file is not valid", "{\"items\": 3}", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainDialog d(Json::array(), c.session);
    // The drive's folder is known once the host exists, so the file is planted after building the
    // dialog and before show() looks for it.
    if (c.planted) {
      std::filesystem::path folder = d.run.host().drives().out_dir() / "D" / "application";
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "zema.dlg") << c.planted;
    }
    choise_DIALOG = 1;  // an earlier dialog was confirmed
    EXPECT_EQ(d.show(), c.status);
    EXPECT_EQ(choise_DIALOG, 0);
    EXPECT_EQ(user_defpartname, "") << "no callback ran";
    EXPECT_EQ(d.run.host().status_line(), c.message);
    EXPECT_TRUE(d.run.events_of("dialog").empty());
    EXPECT_EQ(d.log(), "") << "nothing goes to the log";
    EXPECT_EQ(d.run.exit_status(), c.exit_status);
  }
}

// A main dialog that can't be created, or whose own UF_initialize fails, shows nothing:
// nothing is confirmed, whatever an earlier dialog of the run, or of the module's
// earlier run, was.
TEST(styler_zema, a_main_dialog_that_fails_ends_the_run_instead_of_reusing_earlier_input) {
  // The steps of one complete route and no more: a second main dialog that did open would find no
  // step left, and exit status 0 below rules that out.
  const Json route = Json::array({
      zema({set("MARSHRUT", "KL27M01"), "ok"}),
      {{"message_dialog", "Результат анализа"}, {"press", "Идем дальше"}},
      {{"message_dialog", "Входные данные"}, {"press", "OK"}},
      {{"select", {"R-1"}}},
      {{"menu", "cancel"}},
  });
  struct Case {
    const char* what;
    Json fault;
    int runs;
    Json script;
    // Left null for the UF_initialize faults, where no text is expected on the status line.
    const char* status = nullptr;  // the status line before the run's last, where the failure shows
  };
  // The first run needs a second main dialog whose cancel ends it normally. The fault then meets
  // the first main dialog of the second run, while choise_DIALOG and the input could still hold
  // what the first run left.
  Json two_runs = route;
  two_runs.push_back(zema({"cancel"}));
  const Case cases[] = {
      // UF_initialize calls of run 1: 1 the run's own, 2 the first main dialog, 3 and 4 the
      // route's, 5 the second main dialog.
      {"the second route of a run", {{"operation", "UF_initialize"}, {"call", 5}, {"status", 77}}, 1, route},
      {"the first route of the module's second run",
       {{"operation", "UF_initialize"}, {"call", 2}, {"run", 2}, {"status", 77}},
       2,
       two_runs},
      {"the second route's dialog can't be created",
       {{"operation", "UF_STYLER_create_dialog"}, {"call", 2}, {"status", 4242}},
       1,
       route,
       "Dialog could not be built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json session = test::session_json({{"components", {{{"instance", "R-1"}, {"part", "D:\\f\\R.prt"}}}}});
    session["faults"] = Json::array({c.fault});
    session["fail_messages"] = {{"4242", "Dialog could not be built"}};
    test::ModuleRun run = test::run_module(session, c.script, c.runs);
    EXPECT_EQ(run.exit_status, 0) << "no request after the script's last step";
    EXPECT_TRUE(contains(run.log, crlf(cp("\nGLOBAL -  choise_DIALOG=0 - ПРЕКРАЩАЕМ РАБОТУ\n")))) << run.log;
    // The two messages of the one good route. A third would mean that the driver went on to
    // analyse the old input again.
    EXPECT_EQ(run.events_of("message_dialog").size(), 2u) << "no analysis of stale input";
    EXPECT_EQ(run.events_of("fault").size(), 1u);
    if (c.runs == 1) {
      // Equal first and last positions mean that the mark does not occur twice.
      EXPECT_EQ(run.fpdf.find("$$PATH"), run.fpdf.rfind("$$PATH")) << "one route only";
      EXPECT_TRUE(contains(run.log, crlf(cp("\n\nЦикл завершен   p=1   temp=1"
                                            "\nGLOBAL -  choise_DIALOG=0 - ПРЕКРАЩАЕМ РАБОТУ\n"))))
          << run.log;
    }
    if (c.status) {
      auto status = run.events_of("status");
      ASSERT_GE(status.size(), 2u);
      // The last status text belongs to the end of the run, so the failure's message is the one
      // before it.
      EXPECT_EQ(status[status.size() - 2]["text"], c.status);
    }
  }
}

// Runs the real program as a process, because standard output can't be seen through the simulated
// host's events. The script is empty since the dialog fails before a step is needed. The names are
// relative and resolve in the temporary folder, which is the process's working directory.
TEST(styler_zema, the_hosts_message_for_a_failed_creation_is_printed_on_standard_output) {
  test::TempDir dir;
  Json session = test::session_json(Json::parse(R"({
    "faults": [{"operation": "UF_STYLER_create_dialog", "call": 1, "status": 4242}],
    "fail_messages": {"4242": "Dialog could not be built"}})"));
  std::ofstream(dir.path() / "session.json") << session.dump();
  std::ofstream(dir.path() / "script.json") << "[]";
  test::ProcessResult run = test::run_process(
      {ZEMA_HOST_PATH, "run", "session.json", "--script", "script.json", "--out", "out"}, "", dir.path());
  EXPECT_TRUE(run.exited(0)) << run.describe() << run.err;
  const std::string& out = run.out;
  EXPECT_TRUE(contains(out, "\nDialog could not be built\n")) << out;
}

// OK_cb writes its heading to the log, then fails to get host access and leaves before reading an
// item. The dialog stays open, which is why the script needs "cancel" after "ok".
TEST(styler_zema, a_callback_whose_host_access_fails_leaves_the_dialog_open_and_changes_nothing) {
  // UF_initialize calls: 1 the test's own, 2 show_input_dialog, 3 the constructor, 4 OK_cb.
  Json session =
      test::session_json(Json::parse(R"({"faults": [{"operation": "UF_initialize", "call": 4, "status": 77}]})"));
  MainDialog d(Json::array({zema({set("NUM_POINTS", 5), "ok", "cancel"})}), session);
  numpoints = 42;
  // Planted as 1; the 0 found afterwards comes from the cancel, not from the failed OK.
  choise_DIALOG = 1;
  d.show();
  EXPECT_EQ(d.response, UF_UI_CANCEL_RESPONSE) << "the OK did not end the dialog";
  EXPECT_EQ(numpoints, 42);
  EXPECT_EQ(choise_DIALOG, 0);
  // The heading alone: the zone lines would follow it had the callback gone on.
  EXPECT_EQ(d.log(), crlf(cp("\n\nПечать из styler_zema - OK_cb:\n")));
  EXPECT_EQ(d.run.exit_status(), 0) << "every bracket that opened was closed";
}
