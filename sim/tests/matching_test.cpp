// The person's typing against the host's choices (sim/engineer/matching.h): names and
// entries matched, a near miss suggested within the edits its length allows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin/text/cp1251.h"
#include "sim/engineer/matching.h"
#include "tests/support/test_support.h"

using test::cp;

TEST(matching, names_entries_and_suggestions) {
  using sim::matching::closest;
  EXPECT_EQ(closest("MARSRUT", {"MARSHRUT", "DLINA"}), std::optional<std::string>("MARSHRUT"));
  EXPECT_EQ(closest("dlina", {"MARSHRUT", "DLINA"}), std::optional<std::string>("DLINA"));
  EXPECT_EQ(closest("MARSH", {"MARSHRUT", "DLINA"}), std::optional<std::string>("MARSHRUT")) << "a prefix";
  EXPECT_EQ(closest("XYZ", {"MARSHRUT", "DLINA"}), std::nullopt) << "nothing close";
  EXPECT_EQ(closest("R35-0", {"R35-01", "R35-02"}), std::nullopt) << "two as close: no guess";
  // Offered, not guessed: the one closest, or the two or three as close as each other.
  using sim::matching::did_you_mean;
  EXPECT_EQ(did_you_mean("MARSRUT", {"MARSHRUT", "DLINA"}), " (did you mean MARSHRUT?)");
  EXPECT_EQ(did_you_mean("R35-0", {"R35-01", "r35-01", "R35-02"}), " (did you mean R35-01 or R35-02?)");
  EXPECT_EQ(did_you_mean("R35-0", {"R35-01", "R35-02", "R35-03", "R35-04"}), "") << "four as close: none";
  EXPECT_EQ(did_you_mean("XYZ", {"MARSHRUT", "DLINA"}), "");
  EXPECT_EQ(sim::matching::words(" a, b,,c\td "), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(sim::matching::shown("a\x01"
                                 "b\n\x7f"),
            "a\\x01b\\n\\x7F");
  EXPECT_TRUE(cp1251::same_ignoring_case(cp("Ёлка"), cp("ёЛКА")));
  sim::matching::Match twice = sim::matching::name({"r-1", "R-1"}, "r-1", "component");
  EXPECT_EQ(twice.index, std::optional<std::size_t>(0)) << "the exact name wins";
  sim::matching::Match neither = sim::matching::name({"r-1", "R-1"}, "R-1 ", "component");
  EXPECT_FALSE(neither.index);
}

// What was typed is taken for the one choice a few edits away: one edit in a key of up to
// three letters, two up to six, three beyond; a Cyrillic letter is one letter. Each pair
// stands on both sides of a boundary.
TEST(matching, a_choice_is_suggested_within_the_edits_its_length_allows) {
  struct Case {
    std::string typed, choice;
    bool suggested;
  } cases[] = {
      {"abx", "abc", true},         {"axy", "abc", false},          // three letters: one edit
      {"abxy", "abcd", true},       {"axyz", "abcd", false},        // four: two
      {"abcdxy", "abcdef", true},   {"abcxyz", "abcdef", false},    // six: two
      {"abcdxyz", "abcdefg", true}, {"abcwxyz", "abcdefg", false},  // seven: three
      {cp("Абв"), cp("Абг"), true}, {cp("Агд"), cp("Абв"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::matching::closest(c.typed, {c.choice, "0123456789"}),
              c.suggested ? std::optional<std::string>(c.choice) : std::nullopt)
        << cp1251::to_utf8(c.typed) << " " << cp1251::to_utf8(c.choice);
    // The names as close as each other, offered when no one is closest, keep to the same edits.
    EXPECT_EQ(sim::matching::nearest(c.typed, {c.choice, c.choice + "!"}),
              c.suggested ? std::vector<std::string>{c.choice} : std::vector<std::string>{})
        << cp1251::to_utf8(c.typed) << " " << cp1251::to_utf8(c.choice);
  }
}
