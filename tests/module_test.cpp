// The built module as the host loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

// Lists the module's defined dynamic symbols with nm and compares the names as a whole set, so an
// extra export fails the test just as a missing ufusr or ufusr_ask_unload does.
TEST(module, dynamic_symbol_table_defines_exactly_the_two_entry_points) {
  std::string command = std::string("nm -D --defined-only '") + ZEMA_MODULE_PATH + "'";
  std::FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    std::string text(line);
    text.erase(text.find_last_not_of("\r\n") + 1);
    names.insert(text.substr(text.find_last_of(' ') + 1));
  }
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(names, (std::set<std::string>{"ufusr", "ufusr_ask_unload"}));
}
