#include "plugin/text/cp1251.h"

#include <gtest/gtest.h>

TEST(cp1251, literal_becomes_code_page_bytes_at_compile_time) {
  static_assert(cp1251::from_code_point(U'А') == 0xC0);
  static_assert(cp1251::from_code_point(U'я') == 0xFF);
  static_assert(cp1251::from_code_point(U'Ё') == 0xA8);
  static_assert(cp1251::from_code_point(U'№') == 0xB9);
  EXPECT_STREQ("Выход"_cp, "\xC2\xFB\xF5\xEE\xE4");
  EXPECT_STREQ("D:\\prterr.txt"_cp, "D:\\prterr.txt");
}

TEST(cp1251, round_trips_every_byte_but_the_one_without_a_character) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x98) all += static_cast<char>(b);
  auto back = cp1251::from_utf8(cp1251::to_utf8(all));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
  EXPECT_EQ(cp1251::to_utf8("\x98"), "\xEF\xBF\xBD");
}

TEST(cp1251, refuses_what_the_code_page_cannot_hold) {
  char32_t bad = 0;
  EXPECT_FALSE(cp1251::from_utf8("日本", &bad));
  EXPECT_EQ(bad, U'日');
  EXPECT_FALSE(cp1251::from_utf8("\xC3\x28", &bad));  // not UTF-8
  EXPECT_EQ(bad, 0xFFFD);
  EXPECT_FALSE(cp1251::from_utf8("\xC0\x80", &bad));  // overlong
}
