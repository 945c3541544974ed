#include "plugin/text/cp1251.h"

#include <gtest/gtest.h>

#include <cstdint>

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

// At the edges of UTF-8's forms: the least character of each length is that character
// (no byte in the code page), one below is the overlong form, and a surrogate is no
// character at all.
TEST(cp1251, reads_and_writes_each_utf8_form_to_its_edges) {
  struct Case {
    const char* utf8;
    char32_t named;  // the character named as refused: U+FFFD for what is not UTF-8
  };
  const Case refused[] = {
      {"\xC2\x80", 0x80},           {"\xC1\xBF", 0xFFFD},
      {"\xDF\xBF", 0x7FF},          {"\xE0\xA0\x80", 0x800},
      {"\xE0\x9F\xBF", 0xFFFD},     {"\xED\x9F\xBF", 0xD7FF},
      {"\xED\xA0\x80", 0xFFFD},     {"\xED\xBF\xBF", 0xFFFD},
      {"\xEE\x80\x80", 0xE000},     {"\xF0\x90\x80\x80", 0x10000},
      {"\xF0\x8F\xBF\xBF", 0xFFFD}, {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\xF4\x90\x80\x80", 0xFFFD},
  };
  for (const Case& c : refused) {
    char32_t bad = 0;
    EXPECT_FALSE(cp1251::from_utf8(c.utf8, &bad)) << c.utf8;
    EXPECT_EQ(static_cast<std::uint32_t>(bad), static_cast<std::uint32_t>(c.named)) << c.utf8;
  }
  struct Written {
    char32_t code_point;
    const char* utf8;
  };
  const Written written[] = {
      {0x7F, "\x7F"},          {0x80, "\xC2\x80"},       {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
  };
  for (const Written& w : written) {
    std::string out;
    cp1251::append_utf8(out, w.code_point);
    EXPECT_EQ(out, w.utf8) << static_cast<std::uint32_t>(w.code_point);
  }
}

TEST(cp1251, letter_case_is_ignored_as_the_hosts_file_system_ignores_it) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"D:\\Application\\ZEMA.dlg", "d:\\application\\zema.DLG", true},
      {"Ёлка", "ёЛКА", true},
      {"Щит", "щИТ", true},
      {"zema.dlg", "zema.dl", false},
      {"zema", "zemb", false},
      {"[", "{", false},  // 0x5B and 0x7B are no letters
      {"", "", true},
  };
  for (const auto& c : cases) {
    std::string a = cp1251::from_utf8(c.a).value(), b = cp1251::from_utf8(c.b).value();
    EXPECT_EQ(cp1251::same_ignoring_case(a, b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(cp1251::folded(a) == cp1251::folded(b), c.same) << c.a << " / " << c.b;
  }
  // ASCII lower case leaves every other byte alone, the UTF-8 of a Cyrillic word too.
  EXPECT_EQ(cp1251::ascii_lowercase("Host: ЁЛКА.Example"), "host: ЁЛКА.example");
}
