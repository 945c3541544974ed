// The log's opening and the two failure reports, called directly.
#include <gtest/gtest.h>

#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "tests/support/test_support.h"

using test::cp;
using test::Json;

TEST(diagnostic_log, report_with_status_0_writes_nothing_and_leaves_the_status_line) {
  test::HostedRun run(test::session_json());
  ASSERT_TRUE(open_log());
  // The marker text lets the check below tell an untouched status line from one that a report set
  // to an empty message.
  UF_UI_set_status("before");
  report_errorCode(0, 10);
  report_err(0, 11);
  EXPECT_EQ(run.host().status_line(), "before");
  // Closing the log before it is read back makes sure buffered output has reached the file.
  // `log_file` is shared state that outlives the test, so it is reset rather than left pointing at
  // a closed file.
  zema_fclose(log_file);
  log_file = nullptr;
  EXPECT_EQ(run.file("D/prterr.txt"), "");
}

TEST(diagnostic_log, reports_show_the_hosts_message_and_write_status_and_line) {
  // Only 950011 has a message in this session, so 123456 below takes the path for an unknown
  // status: its empty text replaces the status line, and its log line starts with the separating
  // space.
  test::HostedRun run(test::session_json(Json::parse(R"({"fail_messages": {"950011": "Point could not be mapped"}})")));
  ASSERT_TRUE(open_log());
  report_errorCode(950011, 42);
  EXPECT_EQ(run.host().status_line(), "Point could not be mapped");
  report_err(950011, 43);
  report_err(123456, 44);  // a status without a message: the empty text
  EXPECT_EQ(run.host().status_line(), "");
  zema_fclose(log_file);
  log_file = nullptr;
  EXPECT_EQ(run.file("D/prterr.txt"),
            "Point could not be mapped \terrorCode=950011 \tline=42\r\n"
            "Point could not be mapped \terr=950011 \tline=43\r\n"
            " \terr=123456 \tline=44\r\n");
}

TEST(diagnostic_log, a_message_longer_than_the_reports_buffer_is_cut_to_132_characters) {
  // 300 characters go in and 132 must come out, so the test sees where the cut falls as well as
  // that there is one.
  std::string long_message(300, 'm');
  test::HostedRun run(test::session_json({{"fail_messages", {{"5", long_message}}}}));
  ASSERT_TRUE(open_log());
  report_errorCode(5, 1);
  EXPECT_EQ(run.host().status_line(), std::string(132, 'm'));
  zema_fclose(log_file);
  log_file = nullptr;
}

TEST(diagnostic_log, open_log_takes_the_first_writable_location) {
  struct Case {
    Json drives;
    const char* file;
    const char* status;
  };
  // A full D: still lets the file be opened, so the log stays there. Only a missing or read-only
  // D: moves it to C:\Temp.
  const Case cases[] = {
      {Json::object(), "D/prterr.txt", "файл ошибок находится по маршруту - D:\\prterr.txt"},
      {{{"D", "readonly"}}, "C/Temp/prterr.txt", "файл ошибок находится по маршруту - C:\\Temp\\prterr.txt"},
      {{{"D", "missing"}}, "C/Temp/prterr.txt", "файл ошибок находится по маршруту - C:\\Temp\\prterr.txt"},
      {{{"D", "full"}}, "D/prterr.txt", "файл ошибок находится по маршруту - D:\\prterr.txt"},
  };
  for (const Case& c : cases) {
    test::HostedRun run(test::session_json({{"drives", c.drives}}));
    ASSERT_TRUE(open_log()) << c.file;
    // `status_text` holds code page 1251 bytes, so the UTF-8 literal goes through `cp` first.
    EXPECT_EQ(std::string(status_text), cp(c.status));
    zema_fclose(log_file);
    log_file = nullptr;
    EXPECT_TRUE(test::exists(run.host().drives().out_dir() / c.file)) << c.file;
  }
}

TEST(diagnostic_log, without_a_temp_folder_and_with_d_missing_no_log_opens) {
  // C: itself stays usable here, but with no folders on it neither temp path can take the file, so
  // all three locations are refused. Nothing was opened, so there is nothing to close at the end.
  test::HostedRun run(test::session_json({{"drives", {{"D", "missing"}}}, {"folders", Json::array()}}));
  EXPECT_FALSE(open_log());
  EXPECT_EQ(log_file, nullptr);
  auto boxes = run.events_of("message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "для файла ошибок недоступны маршруты - D:\\, C:\\Temp\\, C:\\temp\\");
}
