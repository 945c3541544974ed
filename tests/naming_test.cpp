// The work part's number and the route prefix: Ask_name_file and Devide_name_file.
#include <gtest/gtest.h>

#include "plugin/naming/part_naming.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "tests/support/test_support.h"

using test::cp;
using test::crlf;
using test::Json;

namespace {

// Checks how the work part's number is found and how a route prefix is picked from it, partly by
// calling the two functions directly, partly through whole module runs. Ask_name_file leaves its
// results in the globals part_name_work and part_number_work; Devide_name_file reads the number
// from there and writes route_prefix, so the call order matters. Direct calls stay between
// open_access and close_access, and tests that compare log text open the log before those calls
// and collect it after access is closed.
bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<std::string> message_boxes(test::HostedRun& run) {
  std::vector<std::string> texts;
  for (const Json& e : run.events_of("message_box")) texts.push_back(e["text"]);
  return texts;
}

// A managed session: the part manager decodes the work part's encoded name.
Json managed_session(const std::string& number) {
  // This name must equal the key under "parts" below: a work part without an entry there can't be
  // decoded.
  Json patch = {{"work_part", "@DB/KL27.010/A"}};
  patch["part_manager"] = {
      {"active", true},
      {"parts",
       {{"@DB/KL27.010/A", {{"number", number}, {"revision", "A"}, {"file_type", "master"}, {"file_name", "x"}}}}}};
  return test::session_json(patch);
}

}  // namespace

// The base name is cut at a lower-case ".prt", then at 32 characters, and its dot-separated pieces
// are searched for one of exactly four characters. "AB.CDEF.GH.prt" gives the number "AB.CDEF.GH";
// AB is too short, so CDEF becomes the prefix.
TEST(naming, local_mode_cuts_the_number_at_the_first_prt_and_takes_the_first_four_character_piece) {
  struct Case {
    std::string full_name;
    std::string part_number;
    const char* prefix;  // nullptr: none is found
  };
  // The 1234 row depends on the order of the two cuts: 26 letters, a dot and four digits make 31
  // characters, so cutting at 32 first would leave a trailing dot. In the last row 34 characters
  // become 32, WXYZ shrinks to WX and no piece of four remains.
  const Case cases[] = {
      {"D:\\parts\\AB12.3456.prt", "AB12.3456", "AB12"},
      {"D:\\parts\\AB.CDEF.GH.prt", "AB.CDEF.GH", "CDEF"},
      {"D:\\parts\\ABCDE.FGH.prt", "ABCDE.FGH", nullptr},
      {"D:\\parts\\ABCD.PRT", "ABCD.PRT", "ABCD"},
      {"D:\\parts\\ABCD.prt.bak", "ABCD", "ABCD"},
      {"D:\\parts\\A.prtB.prt", "A", nullptr},
      {"D:\\parts\\.prtABCD.prt", "", nullptr},
      {"D:\\parts\\..ABCD..EF", "..ABCD..EF", "ABCD"},
      {"D:\\parts\\AB..EF.", "AB..EF.", nullptr},
      {"D:\\parts\\....", "....", nullptr},
      {"D:\\parts\\ABCD.prtX", "ABCD", "ABCD"},
      {"D:\\parts\\AB.prT.CDEF", "AB.prT.CDEF", "CDEF"},
      {"D:\\old.prt\\sub\\WXYZ.1.prt", "WXYZ.1", "WXYZ"},  // only the last backslash counts
      {"KL27.010.prt", "KL27.010", "KL27"},                // no backslash: the whole name is the base name
      {"D:\\parts\\", "", nullptr},
      // A base name longer than the part number can hold is cut at 32 characters.
      {"D:\\parts\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.prt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", nullptr},
      {"D:\\parts\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.12345.prt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ.12345", nullptr},
      {"D:\\parts\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.1234.prt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ.1234", "1234"},
      {"D:\\parts\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.12.WXYZ.prt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ.12.WX", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_name);
    test::HostedRun run(test::session_json({{"work_part", c.full_name}}));
    run.open_access();
    // A known earlier value lets the rows without a prefix show that route_prefix is left
    // untouched, not cleared.
    copy_text(route_prefix, "OLD1");

    ASSERT_EQ(Ask_name_file(), 0);
    EXPECT_EQ(std::string(part_number_work), c.part_number);
    EXPECT_EQ(std::string(part_name_work), c.full_name);

    if (c.prefix) {
      EXPECT_EQ(Devide_name_file(), 0);
      EXPECT_STREQ(route_prefix, c.prefix);
      EXPECT_TRUE(message_boxes(run).empty());
    } else {
      EXPECT_EQ(Devide_name_file(), 1);
      EXPECT_STREQ(route_prefix, "OLD1") << "the prefix keeps its earlier value";
      EXPECT_EQ(message_boxes(run), std::vector<std::string>{"Не выделила имя!"});
    }
    run.close_access();
    EXPECT_EQ(run.exit_status(), 0);
  }
}

TEST(naming, local_mode_log_lines) {
  test::HostedRun run(test::session_json({{"work_part", "D:\\parts\\AB12.3456.prt"}}));
  run.open_access();
  ASSERT_TRUE(open_log());
  ASSERT_EQ(Ask_name_file(), 0);
  ASSERT_EQ(Devide_name_file(), 0);
  run.close_access();
  EXPECT_EQ(test::close_log(run),
            crlf(cp("\n\nДля рабочего файла UF_ASSEM_ask_work_part():  part_tag_work = 1\n"
                    "\nДля рабочего файла UF_PART_ask_part_name():  part_name_work = D:\\parts\\AB12.3456.prt\n"
                    "\nerrorCode = 0    is_act = 0\n"
                    "\nПечать из Ask_name_file-> локальный UG - part_number_work      : AB12.3456\n"
                    "\nПечать из Devide_name_file-> \n"
                    "\t\t\tВыделили часть имени - AB12\n")));
}

// The number is set by hand, so Devide_name_file is tested without Ask_name_file. Its heading is
// logged before the outcome is known and appears even though ABCDE has five characters and FGH
// three.
TEST(naming, no_prefix_logs_only_the_heading_of_devide_name_file) {
  test::HostedRun run(test::session_json({{"work_part", "D:\\parts\\ABCDE.FGH.prt"}}));
  run.open_access();
  copy_text(part_number_work, "ABCDE.FGH");
  ASSERT_TRUE(open_log());
  EXPECT_EQ(Devide_name_file(), 1);
  run.close_access();
  EXPECT_EQ(test::close_log(run), crlf(cp("\nПечать из Devide_name_file-> \n")));
}

TEST(naming, managed_mode_takes_the_number_from_the_part_manager_and_logs_nothing_more) {
  // The decoded number is taken as it is, ".prt" and all.
  test::HostedRun run(managed_session("AB.QWER.prt"));
  run.open_access();
  ASSERT_TRUE(open_log());
  ASSERT_EQ(Ask_name_file(), 0);
  EXPECT_STREQ(part_number_work, "AB.QWER.prt");
  EXPECT_STREQ(part_name_work, "@DB/KL27.010/A");
  ASSERT_EQ(Devide_name_file(), 0);
  // The pieces are AB, QWER and prt; the uncut ending is just a third piece and does not affect
  // the choice.
  EXPECT_STREQ(route_prefix, "QWER");
  run.close_access();
  EXPECT_EQ(test::close_log(run),
            crlf(cp("\n\nДля рабочего файла UF_ASSEM_ask_work_part():  part_tag_work = 1\n"
                    "\nДля рабочего файла UF_PART_ask_part_name():  part_name_work = @DB/KL27.010/A\n"
                    "\nerrorCode = 0    is_act = 1\n"
                    "\nПечать из Devide_name_file-> \n"
                    "\t\t\tВыделили часть имени - QWER\n")));
}

TEST(naming, managed_number_longer_than_the_field_is_cut_at_32_characters) {
  test::HostedRun run(managed_session(std::string(40, 'N')));
  run.open_access();
  ASSERT_EQ(Ask_name_file(), 0);
  // Getting exactly 32 characters back shows that the terminator still fits after them; the
  // shortening is not treated as an error.
  EXPECT_EQ(std::string(part_number_work), std::string(32, 'N'));
  run.close_access();
}

// A null work part yields tag 0. Ask_name_file stops there with a message box, before asking for
// the part's name, and the driver adds its own log line and still ends with exit status 0.
TEST(naming, no_part_open_shows_the_message_and_ends_the_run_with_the_drivers_line) {
  test::ModuleRun run = test::run_module(test::session_json({{"work_part", nullptr}}), Json::array());
  EXPECT_EQ(run.exit_status, 0);
  auto boxes = run.events_of("message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "Перед запуском задачи должен быть открыт файл.");
  EXPECT_TRUE(run.events_of("dialog").empty());
  EXPECT_TRUE(contains(run.log, crlf(cp("\n\nДля рабочего файла UF_ASSEM_ask_work_part():  part_tag_work = 0\n"
                                        "Перед запуском задачи должен быть открыт файл.\n"
                                        "\nAsk_name_file() отработала с ошибкой.\n\n"))))
      << run.log;
  EXPECT_EQ(run.calls[static_cast<int>(sim::Op::UF_PART_ask_part_name)], 0);
  EXPECT_EQ(run.fpdf, "");
}

// Each row makes the first call of one operation return 4711. The log line before the report shows
// how far Ask_name_file got: the tag is logged before the name is asked for, the name before the
// manager check, and is_act before decoding.
TEST(naming, failing_host_calls_are_reported_and_end_the_run) {
  struct Case {
    const char* operation;
    bool managed;
    const char* logged_before;  // the last line of Ask_name_file before the report
  };
  const Case cases[] = {
      {"UF_PART_ask_part_name", false, "part_tag_work = 1\n"},
      {"UF_is_ugmanager_active", false, "part_name_work = D:\\parts\\KL27.010.prt\n"},
      {"UF_UGMGR_decode_part_filename", true, "is_act = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Decoding is reached only with an active part manager, so that row needs the managed session.
    // The others use the default one, whose work part path the second row expects in the log.
    Json session = c.managed ? managed_session("KL27.010") : test::session_json();
    session["faults"] = Json::array({{{"operation", c.operation}, {"call", 1}, {"status", 4711}}});
    session["fail_messages"] = {{"4711", "Part service failed"}};
    test::ModuleRun run = test::run_module(session, Json::array());
    EXPECT_EQ(run.exit_status, 0);
    // Line numbers become # here, so edits that move code in the module don't break the
    // comparison.
    std::string log = test::without_line_numbers(run.log);
    EXPECT_TRUE(contains(log, crlf(cp(std::string(c.logged_before) + "Part service failed \terrorCode=4711 \tline=#\n"
                                                                     "\nAsk_name_file() отработала с ошибкой.\n\n"))))
        << log;
    EXPECT_FALSE(contains(log, cp("Печать из Devide_name_file")));
    EXPECT_TRUE(run.events_of("dialog").empty());
    ASSERT_EQ(run.events_of("fault").size(), 1u);
    auto status = run.events_of("status");
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[0]["text"], "Part service failed");
    EXPECT_EQ(run.fpdf, "");
  }
}

TEST(naming, a_managed_name_the_part_manager_cannot_decode_is_reported) {
  Json session = managed_session("KL27.010");
  // Changing the name after the session is built leaves the parts table with its old key only, so
  // decoding fails without an injected fault.
  session["work_part"] = "@DB/UNKNOWN/B";
  test::HostedRun run(session);
  run.open_access();
  ASSERT_TRUE(open_log());
  EXPECT_EQ(Ask_name_file(), -1);
  EXPECT_EQ(errorCode, sim::status::name_not_decoded);
  run.close_access();
  EXPECT_TRUE(contains(test::without_line_numbers(test::close_log(run)),
                       "\r\nerrorCode = 0    is_act = 1\r\n"
                       "The part file name could not be decoded \terrorCode=949007 \tline=#\r\n"));
}

TEST(naming, no_prefix_ends_the_run_with_both_messages) {
  test::ModuleRun run =
      test::run_module(test::session_json({{"work_part", "D:\\parts\\ABCDE.FGH.prt"}}), Json::array());
  EXPECT_EQ(run.exit_status, 0);
  auto boxes = run.events_of("message_box");
  // Devide_name_file shows the first box and returns 1, on which the driver shows the second and
  // stops. The log expected below has only the driver's text, right after the heading.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]["text"], "Не выделила имя!");
  EXPECT_EQ(boxes[1]["text"], "Не выделена часть для имени маршрута. Работа прекращена.");
  EXPECT_TRUE(contains(run.log, crlf(cp("\nПечать из Devide_name_file-> \n"
                                        "\nНе выделена часть для имени маршрута. Работа прекращена.\n"
                                        "\n\n"))));
  EXPECT_TRUE(run.events_of("dialog").empty());
}
