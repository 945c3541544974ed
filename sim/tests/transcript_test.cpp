// The transcript (sim/record/transcript.h): every JSON line is UTF-8, and every human line
// safe for a terminal, whatever bytes the texts it tells carry.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/record/transcript.h"

using Json = nlohmann::json;

TEST(transcript, every_transcript_line_is_utf8_json_whatever_bytes_a_problem_carries) {
  std::ostringstream events;
  sim::Transcript transcript(nullptr, &events);
  transcript.script("/tmp/\xff\xfe-script.json: the script changed while the run read it");
  transcript.contract("cut \xd0");
  std::string lines = events.str();
  std::istringstream in(lines);
  std::string line;
  std::vector<Json> parsed;
  while (std::getline(in, line)) parsed.push_back(Json::parse(line));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["problem"],
            "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD-script.json: the script changed while the run read it");
  EXPECT_EQ(parsed[1]["problem"], "cut \xEF\xBF\xBD");
  EXPECT_TRUE(transcript.finish().empty());
}

TEST(transcript, a_human_line_shows_control_characters_and_bytes_that_are_not_utf8_as_harmless_signs) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"plain KL27M01", "plain KL27M01"},
      {"Маршрут ⏎", "Маршрут ⏎"},
      {"\x1b[2J\x1b]0;title\x07", "␛[2J␛]0;title␇"},
      {"a\nb\tc\rd", "a␊b␉c␍d"},
      {std::string("nul\0end", 7), "nul␀end"},
      {"del\x7f", "del␡"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \xEF\xBF\xBD"
       "31m"},
      {"raw \x9b"
       "31m",
       "raw \xEF\xBF\xBD"
       "31m"},
      {"cut \xd0", "cut \xEF\xBF\xBD"},
      {"overlong \xc0\xaf", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xed\xa0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::for_terminal(c.text), c.shown) << c.text;
  EXPECT_EQ(sim::for_terminal("printed\n", true), "printed\n") << "the plug-in's own line breaks";
}
