// The plug-in's text files on the simulated host (sim/model/plugin_files.h): every line
// break written as CR LF, whatever the size of the text and however it is handed over.
#include <gtest/gtest.h>

#include <string>

#include "platform/zema_platform.h"
#include "tests/support/test_support.h"

TEST(plugin_files, text_is_written_with_cr_lf_whatever_its_size) {
  const std::string long_line(20000, 'x');  // longer than any buffer on the way
  std::string block;
  for (int i = 0; i < 200; ++i) block += "SA 3404579D35, 095, 03KL27M01_" + std::to_string(i) + ", 0, 1, 0, 0\n";
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\n", "\r\n"},
      {"a\nb\n\nc", "a\r\nb\r\n\r\nc"},
      {long_line + "\n" + long_line, long_line + "\r\n" + long_line},
      {"\n" + long_line + "\n", "\r\n" + long_line + "\r\n"},
      {block, test::crlf(block)},
      // Formatted as "[%s]%d\n", 1,023, 1,024 and 1,025 bytes: the host's buffer and one
      // byte to either side of it.
      {std::string(1019, 'y'), std::string(1019, 'y')},
      {std::string(1020, 'y'), std::string(1020, 'y')},
      {std::string(1021, 'y'), std::string(1021, 'y')},
  };
  for (const Case& c : cases) {
    test::HostedRun run(test::session_json());
    zema_file* whole = zema_open_for_writing("D:\\whole.txt");
    zema_file* formatted = zema_open_for_writing("D:\\formatted.txt");
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(formatted, nullptr);
    // As a text alone, and within a format.
    EXPECT_EQ(zema_fprintf(whole, "%s", c.text.c_str()), static_cast<int>(c.text.size()));
    EXPECT_EQ(zema_fprintf(formatted, "[%s]%d\n", c.text.c_str(), 7), static_cast<int>(c.text.size() + 4));
    EXPECT_EQ(zema_fclose(whole), 0);
    EXPECT_EQ(zema_fclose(formatted), 0);
    run.finish();
    EXPECT_EQ(run.file("D/whole.txt"), c.written) << c.text.substr(0, 40);
    EXPECT_EQ(run.file("D/formatted.txt"), "[" + c.written + "]7\r\n") << c.text.substr(0, 40);
  }
}

TEST(plugin_files, many_small_writes_come_out_in_order) {
  test::HostedRun run(test::session_json());
  zema_file* file = zema_open_for_writing("D:\\lines.txt");
  ASSERT_NE(file, nullptr);
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    zema_fprintf(file, "\nline %d", i);
    expected += "\r\nline " + std::to_string(i);
  }
  EXPECT_EQ(zema_fflush(file), 0);
  EXPECT_EQ(run.file("D/lines.txt"), expected) << "flushed";
  EXPECT_EQ(zema_fclose(file), 0);
  run.finish();
  EXPECT_EQ(run.file("D/lines.txt"), expected);
}
