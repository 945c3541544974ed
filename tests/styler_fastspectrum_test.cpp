// The grip-length dialog on the simulated host: the lengths offered for each fastener,
// what OK hands back, and a dialog closed without OK or not created at all.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/dialogs/styler_fastspectrum.h"
#include "plugin/dialogs/styler_zema.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

const char* const GRIP_DIALOG = "D:\\application\\fastspectrum.dlg";

// These three build script parts: zema and grip each make one step for their dialog, and set makes
// one action inside a step. The value may be a list's index or its entry text.
Json zema(const Json& actions) { return {{"dialog", "zema.dlg"}, {"do", actions}}; }
Json grip(const Json& actions) { return {{"dialog", "fastspectrum.dlg"}, {"do", actions}}; }
Json set(const char* item, const Json& value) { return {{"set", item}, {"to", value}}; }

// What DL_ZAKL offers once the constructor has run, as the engineer sees it.
std::vector<std::string> offered;

// Runs the real constructor first and then reads the list through the same dialog id, while the
// dialog is still open. The constructor's own result is passed on, so the host sees no difference.
int constructor_then_look(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t data) {
  int result = fastspectrum_constructor_cb(dialog_id, client_data, data);
  UF_STYLER_item_value_type_t list{};
  list.item_id = "DL_ZAKL";
  list.item_attr = UF_STYLER_LIST_VALUE;
  // Removes the placeholder as well. If the list can't be read, offered stays empty and the
  // comparison in the test fails.
  offered.clear();
  if (UF_STYLER_ask_value(dialog_id, &list) == 0)
    for (int i = 0; i < list.count; ++i) offered.push_back(list.value.strings[i]);
  return result;
}

UF_STYLER_callback_info_t looking_table[] = {
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_CONSTRUCTOR_REASON, 0, constructor_then_look},
    {UF_STYLER_NULL_OBJECT, UF_STYLER_NO_REASON, 0, nullptr},
};

// The lengths DL_ZAKL offers for a fastener_code.
std::vector<std::string> lengths_offered(int code, const Json& session = test::session_json()) {
  // The step only cancels, so looking_table needs no OK row; the list has been read by the time
  // the dialog closes.
  test::HostedRun run(session, Json::array({grip({"cancel"})}));
  run.open_access();
  // Must be set before the dialog is created, because the constructor chooses the list by it.
  fastener_code = code;
  // If the constructor isn't run, this text stays and can't be taken for a list of lengths.
  offered = {"(constructor not run)"};
  int response = 0;
  EXPECT_EQ(UF_STYLER_create_dialog(GRIP_DIALOG, looking_table, 2, nullptr, &response), 0);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0);
  return offered;
}

// A hosted run for the grip-length dialog opened directly, log open.
struct GripDialog {
  // Opens host access before the log. The tests set fastener_code and str_grip_length after this
  // and before show.
  explicit GripDialog(const Json& script, const Json& session = test::session_json()) : run(session, script) {
    run.open_access();
    EXPECT_TRUE(open_log());
  }
  int show() { return show_fastspectrum_dialog(&response); }
  // Ends the run's host access, so call it after the last show.
  std::string log() {
    run.close_access();
    return test::close_log(run);
  }
  test::HostedRun run;
  int response = -1;
};

using Lengths = std::vector<std::string>;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

TEST(styler_fastspectrum, each_fastener_offers_its_own_grip_lengths_in_order) {
  // The position in this array is the fastener_code, from 0 to 15. Codes 0, 3 and 14 offer the
  // same lengths, and so do 4 and 15.
  const Lengths expected[16] = {
      {"8.0", "9.5", "11.0", "12.5", "14.0"},
      {"11.0", "12.5", "14.0", "15.5"},
      {"14.0", "15.5", "18.5", "21.5", "23.0"},
      {"8.0", "9.5", "11.0", "12.5", "14.0"},
      {"9.5", "11.0", "12.5", "14.0", "15.5"},
      {"11.0", "12.5", "14.0", "15.5", "18.5"},
      {"9.5", "11.0"},
      {"9.5", "11.0", "12.5", "14.0", "15.5", "17.0", "18.5", "20.0"},
      {"11.0", "12.5", "14.0", "15.5", "17.0", "18.5", "20.0", "21.5", "23.0"},
      {"37.0", "40.0", "42.0"},
      {"37.0", "40.0", "43.0", "45.0", "46.0", "48.0"},
      {"36.0", "37.0", "39.0", "40.0", "42.0"},
      {"39.0", "40.0", "42.0", "43.0", "45.0", "46.0", "48.0", "49.0"},
      {"51.0", "52.0", "54.0", "55.0", "57.0", "58.0", "60.0", "61.0", "63.0", "64.0"},
      {"8.0", "9.5", "11.0", "12.5", "14.0"},
      {"9.5", "11.0", "12.5", "14.0", "15.5"},
  };
  for (int code = 0; code < 16; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(lengths_offered(code), expected[code]);
  }
  // Asked again out of order: 2 lengths, then 10, then 4. Entries left over from a longer list
  // would show here.
  EXPECT_EQ(lengths_offered(6), (Lengths{"9.5", "11.0"}));
  EXPECT_EQ(lengths_offered(13).size(), 10u);
  EXPECT_EQ(lengths_offered(1).size(), 4u);
  EXPECT_EQ(lengths_offered(0), lengths_offered(14));
}

TEST(styler_fastspectrum, the_lists_are_named_after_the_fasteners_of_the_fast_code_list) {
  Json fast_code;
  const Json definition = test::bundled_dialog("zema.dlg");
  // The item is looked up by id. If it isn't found, fast_code stays null with size 0, and the size
  // check below stops the test before anything is indexed.
  for (const Json& item : definition["items"])
    if (item["id"] == "FAST_CODE") fast_code = item["entries"];
  ASSERT_EQ(fast_code.size(), static_cast<std::size_t>(GRIP_LENGTH_LIST_COUNT));
  // Compared position by position, because the index picked in FAST_CODE is used as the
  // fastener_code that selects a length list. Moving an entry in one place alone would offer the
  // wrong lengths.
  for (int code = 0; code < GRIP_LENGTH_LIST_COUNT; ++code)
    EXPECT_EQ(fast_code[static_cast<std::size_t>(code)], grip_length_lists[code].fastener) << code;
}

TEST(styler_fastspectrum, a_fastener_code_outside_the_lists_leaves_what_the_definition_offers) {
  Json definition = test::bundled_dialog("fastspectrum.dlg");
  // Neither length is in any of the sixteen lists, so seeing them shows that the constructor left
  // the definition's entries alone.
  definition["items"][0]["entries"] = {"7.0", "7.5"};
  test::TempDir dir;
  Json session = test::with_dialog(test::session_json(), GRIP_DIALOG, definition, dir);
  // One below the first code, one above the last, and one far outside.
  for (int code : {-1, 16, 1000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(lengths_offered(code, session), (Lengths{"7.0", "7.5"}));
  }
  EXPECT_EQ(lengths_offered(6, session), (Lengths{"9.5", "11.0"})) << "a listed fastener replaces them";
}

TEST(styler_fastspectrum, ok_hands_back_the_chosen_entry_exactly_as_listed) {
  struct Case {
    int code;
    Json pick;
    int index;
    const char* text;
  };
  // An entry can be picked by index or by text. For code 13 the text "64.0" is the tenth entry, so
  // the log must tell index 9.
  const Case cases[] = {{0, 1, 1, "9.5"}, {13, "64.0", 9, "64.0"}, {9, 0, 0, "37.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GripDialog d(Json::array({grip({set("DL_ZAKL", c.pick), "ok"})}));
    fastener_code = c.code;
    EXPECT_EQ(d.show(), 0);
    EXPECT_EQ(d.response, UF_UI_OK);
    EXPECT_STREQ(str_grip_length, c.text);
    // The whole log is compared, so a further line written on OK would fail here. The index comes
    // first and the text after it.
    EXPECT_EQ(
        d.log(),
        crlf(cp("styler_fastspectrum - Из массива строк элемент с индексомВыбрали строку=" + std::to_string(c.index) +
                "\nstyler_fastspectrum - Значение строки(длина захвата)=" + c.text + "\n")));
    EXPECT_EQ(d.run.exit_status(), 0);
  }
}

TEST(styler_fastspectrum, closing_without_ok_leaves_the_text_and_logs_nothing) {
  // Index 3 of list 0 is "12.5". The text set below is "12.50", so a cancel that stored the pick
  // anyway would be noticed.
  GripDialog d(Json::array({grip({set("DL_ZAKL", 3), "cancel"})}));
  fastener_code = 0;
  copy_text(str_grip_length, "12.50");
  EXPECT_EQ(d.show(), 0);
  EXPECT_EQ(d.response, UF_UI_CANCEL_RESPONSE);
  EXPECT_STREQ(str_grip_length, "12.50");
  EXPECT_EQ(d.log(), "");
}

TEST(styler_fastspectrum, a_grip_length_text_longer_than_its_field_is_cut_to_14_characters) {
  Json definition = test::bundled_dialog("fastspectrum.dlg");
  // Twenty digits, so the cut is easy to see: the first 14 stay and 567890 is dropped.
  definition["items"][0]["entries"] = {"12345678901234567890"};
  test::TempDir dir;
  GripDialog d(Json::array({grip({"ok"})}), test::with_dialog(test::session_json(), GRIP_DIALOG, definition, dir));
  fastener_code = 16;  // no list of its own: the definition's entry stays
  d.show();
  EXPECT_STREQ(str_grip_length, "12345678901234");
  // The log line tells the text after the cut, not the full entry.
  EXPECT_TRUE(contains(d.log(), cp("(длина захвата)=12345678901234\r\n")));
}

TEST(styler_fastspectrum, the_second_length_of_list_0_makes_dlina_9_5) {
  // The main dialog's step stands first because that dialog opens first. Setting FAST_CODE then
  // opens the grip-length dialog, which takes the second step before the main step goes on to OK.
  test::HostedRun run(test::session_json(), Json::array({zema({set("MARSHRUT", "KL27M01"), set("FAST_CODE", 0), "ok"}),
                                                         grip({set("DL_ZAKL", 1), "ok"})}));
  run.open_access();
  ASSERT_TRUE(open_log());
  copy_text(part_number_work, "KL27.010");
  copy_text(route_prefix, "KL27");
  int response = 0;
  show_input_dialog(&response);
  // FAST_CODE 0 selects list 0, and index 1 in it is "9.5", which becomes the number 9.5 in
  // num_DLINA and in the DLINA item.
  EXPECT_EQ(num_DLINA, 9.5);
  EXPECT_STREQ(str_grip_length, "9.50") << "the main dialog's OK writes the two-decimal form";
  auto dialogs = run.events_of("dialog");
  ASSERT_EQ(dialogs.size(), 2u);
  // The grip-length dialog ends inside the main dialog's pick, so its event is the first of the
  // two.
  EXPECT_EQ(dialogs[0]["file"], GRIP_DIALOG);
  EXPECT_EQ(dialogs[0]["items"]["DL_ZAKL"], "9.5");
  EXPECT_EQ(dialogs[1]["items"]["DLINA"], 9.5);
  run.close_access();
  EXPECT_TRUE(contains(test::close_log(run), crlf(cp("глоб. переменная установлена в styler_fastspectrum=9.5\n"))));
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(styler_fastspectrum, a_grip_length_dialog_that_cannot_be_created_leaves_the_text_for_dlina) {
  // Creations: 1 the main dialog, 2 the grip-length dialog.
  Json session = test::session_json(Json::parse(R"({
    "faults": [{"operation": "UF_STYLER_create_dialog", "call": 2, "status": 4343}],
    "fail_messages": {"4343": "Grip dialog failed"}})"));
  // DLINA is set to 1 before the pick, so the 14.0 found at the end must have been written by the
  // pick. There is no grip-length step, since that dialog does not open.
  test::HostedRun run(session, Json::array({zema({set("DLINA", 1), set("FAST_CODE", 3), "cancel"})}));
  run.open_access();
  ASSERT_TRUE(open_log());
  // Stands for a length from an earlier pick; with no dialog to change it, this text is what DLINA
  // receives.
  copy_text(str_grip_length, "14.0");
  int response = 0;
  show_input_dialog(&response);
  EXPECT_EQ(fastener_code, 3);
  EXPECT_STREQ(str_grip_length, "14.0");
  auto dialogs = run.events_of("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["items"]["DLINA"], 14.0);
  // The failure is told on the status line, while the log below holds only the fastener and the
  // length used.
  EXPECT_EQ(run.host().status_line(), "Grip dialog failed");
  run.close_access();
  EXPECT_EQ(test::close_log(run),
            crlf(cp("styler_zema - fastener_code=3\n"
                    "styler_zema->obr_fast - глоб. переменная установлена в styler_fastspectrum=14.0\n")));
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(styler_fastspectrum, an_ok_whose_host_access_fails_leaves_the_dialog_open) {
  // UF_initialize calls: 1 the test's own, 2 show_fastspectrum_dialog, 3 the constructor, 4 OK.
  Json session =
      test::session_json(Json::parse(R"({"faults": [{"operation": "UF_initialize", "call": 4, "status": 77}]})"));
  // The first "ok" meets the failing call, so the step needs "cancel" to end the dialog that is
  // still open.
  GripDialog d(Json::array({grip({set("DL_ZAKL", 1), "ok", "cancel"})}), session);
  fastener_code = 0;
  // Differs from the picked "9.5" and from the listed "8.0", so either being stored would show.
  copy_text(str_grip_length, "8.00");
  d.show();
  EXPECT_EQ(d.response, UF_UI_CANCEL_RESPONSE);
  EXPECT_STREQ(str_grip_length, "8.00");
  EXPECT_EQ(d.log(), "");
  // A failure ordered by the session is no script problem, so the run still ends with 0.
  EXPECT_EQ(d.run.exit_status(), 0);
}
