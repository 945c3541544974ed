// "Did you mean": a known name is offered for one mistyped by at most a third of the
// shorter name's letters (and at least one), letter case ignored, a swap of neighbours one
// edit; past that nothing is offered. The cases stand on both sides of each boundary.
#include "formats/suggest.h"

#include <gtest/gtest.h>

namespace {

TEST(suggest, a_name_is_offered_within_a_third_of_its_letters_and_not_beyond) {
  struct Case {
    const char* typed;
    const char* known;
    bool offered;
  } cases[] = {
      {"ab", "ax", true},  // two letters: one edit allowed all the same
      {"ab", "xy", false},
      {"abcde", "abcdx", true},  // five letters: one edit
      {"abcde", "abcxy", false},
      {"abcdef", "abcdxy", true},  // six: two edits
      {"abcdef", "abcxyz", false},
      {"abcdefghi", "abcdefxyz", true},  // nine: three
      {"abcdefghi", "abcdewxyz", false},
      {"abcdefghi", "abcdef", false},  // the shorter name's six letters allow two edits, not three
      {"abcdef", "abcdefghi", false},
      {"work_prat", "work_part", true},  // a swap of neighbours is one edit
      {"WORK_PART", "work_part", true},  // case ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::closest_name(c.typed, {"unrelated", c.known}), c.offered ? c.known : "")
        << c.typed << " " << c.known;
    EXPECT_EQ(formats::did_you_mean(c.typed, {c.known}),
              c.offered ? " (did you mean \"" + std::string(c.known) + "\"?)" : std::string())
        << c.typed << " " << c.known;
  }
}

}  // namespace
