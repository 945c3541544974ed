// What a terminal is shown (TerminalSafe) and what a JSON document is given (json_text):
// texts of files and paths with control bytes, the second set of controls, bytes that are
// no UTF-8, and UTF-8 characters whole, cut between two writes, or cut at the end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/zema-fpdf/commands.h"

namespace {

// What the stream behind a TerminalSafe gets of `pieces`, written one after another,
// each flushed.
std::string shown(std::initializer_list<std::string> pieces) {
  std::ostringstream out;
  {
    zema_fpdf::TerminalSafe safe(out);
    for (const std::string& piece : pieces) out << piece << std::flush;
  }
  return out.str();
}

TEST(zema_fpdf_terminal, control_bytes_and_bytes_that_are_no_utf8_are_shown_escaped) {
  const struct {
    const char* name;
    std::initializer_list<std::string> pieces;
    std::string expected;
  } cases[] = {
      {"plain text and line ends", {"a.fpdf: well-formed\n"}, "a.fpdf: well-formed\n"},
      {"a title sequence", {"\x1b]0;title\x07"}, "\\x1B]0;title\\x07"},
      {"a clear screen", {"x\x1b[2Jy"}, "x\\x1B[2Jy"},
      {"carriage return, tab, delete", {"\r\t\x7f"}, "\\x0D\\x09\\x7F"},
      {"Cyrillic", {"Деталь КЛ27"}, "Деталь КЛ27"},
      {"the second set of controls (CSI)",
       {"\xc2\x9b"
        "2J"},
       "\\u009B2J"},
      {"a byte that begins nothing",
       {"a\xff"
        "b"},
       "a\\xFFb"},
      {"an overlong slash", {"\xc0\xaf"}, "\\xC0\\xAF"},
      {"a surrogate", {"\xed\xa0\x80"}, "\\xED\\xA0\\x80"},
      {"a character cut between two writes", {"\xd0", "\x94"}, "Д"},
      {"a character cut at the end", {"ok\xd0"}, "ok\\xD0"},
      {"a character whose rest is no continuation", {"\xd0", "A"}, "\\xD0A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.pieces), c.expected);
  }
}

TEST(zema_fpdf_terminal, a_long_text_passes_whole_through_the_filter) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Блок " + std::to_string(i) + "\n";
  EXPECT_EQ(shown({text}), text);
}

TEST(zema_fpdf_json_text, bytes_that_are_no_utf8_are_read_as_the_code_page_and_every_writer_takes_them) {
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {"plain.fpdf", "plain.fpdf"},
      {"Деталь.fpdf", "Деталь.fpdf"},
      {"a\xff.fpdf", "aя.fpdf"},
      {"\xc4\xe5\xf2\xe0\xeb\xfc", "Деталь"},  // a name in the code page
      {"\xd0", "Р"},
      {"\x1b[2J", "\x1b[2J"},  // the JSON writer escapes controls itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(zema_fpdf::json_text(c.bytes), c.expected);
    nlohmann::json doc = {{"file", zema_fpdf::json_text(c.bytes)}};
    EXPECT_EQ(nlohmann::json::parse(doc.dump())["file"], c.expected);
  }
}

}  // namespace
