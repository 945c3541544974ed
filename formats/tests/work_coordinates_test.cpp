// The work coordinates under one set of rules, whether a session states them or numbers
// give them: the same refusals and the same axes, to the bit.
#include "formats/work_coordinates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using formats::Vec3;
using formats::WorkCoordinates;

// Seventeen significant digits bring any finite double back to the same bits, so the session is
// given exactly the numbers the direct call gets. With fewer, the exact comparisons of the axes
// below could fail through the printing alone.
std::string json_of(const Vec3& v) {
  char text[128];
  std::snprintf(text, sizeof text, "[%.17g, %.17g, %.17g]", v[0], v[1], v[2]);
  return text;
}

// The session's reading: the problem (after the place) or "".
std::string read(const Vec3& origin, const Vec3& x, const Vec3& y, WorkCoordinates& wcs) {
  std::string text =
      "{\"origin\": " + json_of(origin) + ", \"x_axis\": " + json_of(x) + ", \"y_axis\": " + json_of(y) + "}";
  try {
    formats::JsonReader r("s.json", text);
    wcs = formats::read_work_coordinates(r);
    return "";
  } catch (const formats::InputError& e) {
    std::string message = e.what();
    // The place before the problem is cut off at the last colon and space, so a problem's own
    // wording must not contain that pair.
    return message.substr(message.rfind(": ") + 2);
  }
}

// Lengths are held to a range and then scaled away, so axes of 3 and 1e-6 are both taken. The skew
// is judged on the unit axes: 1e-6 is refused, 1e-10 is taken.
TEST(work_coordinates, a_session_and_numbers_are_held_to_the_same_rules) {
  struct Case {
    const char* what;
    Vec3 origin, x, y;
    const char* problem;  // "" when taken; the axes' names differ between the two readings
  } cases[] = {
      {"turned and moved", {1000, -500, 300}, {0.866025, 0.5, 0}, {-0.5, 0.866025, 0}, ""},
      {"axes of any length", {0, 0, 0}, {3, 0, 0}, {0, 1e-6, 0}, ""},
      {"far off", {0, 2e9, 0}, {1, 0, 0}, {0, 1, 0}, "a coordinate lies within ±1e9, not 2e+09"},
      {"an axis of no length", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, "needs a length between 1e-9 and 1e9, not 0"},
      {"an axis too long", {0, 0, 0}, {1, 0, 0}, {0, 2e9, 0}, "needs a length between 1e-9 and 1e9, not 2e+09"},
      {"skew by 1e-6", {0, 0, 0}, {1, 0, 0}, {1e-6, 1, 0}, "the x and y axes are not orthogonal"},
      {"skew within 1e-9", {0, 0, 0}, {1, 0, 0}, {1e-10, 1, 0}, ""},
  };
  for (const Case& c : cases) {
    WorkCoordinates from_session, from_numbers;
    std::string session_problem = read(c.origin, c.x, c.y, from_session);
    std::string numbers_problem;
    bool taken = formats::make_work_coordinates(c.origin, c.x, c.y, from_numbers, numbers_problem);
    EXPECT_EQ(taken, *c.problem == '\0') << c.what << ": " << numbers_problem;
    // The expected words are searched for, not compared whole, as one reading says "an axis" where
    // the other says "the x axis".
    EXPECT_NE(session_problem.find(c.problem), std::string::npos) << c.what << ": " << session_problem;
    EXPECT_NE(numbers_problem.find(c.problem), std::string::npos) << c.what << ": " << numbers_problem;
    if (!taken) continue;
    // Exact equality is meant: both ways must scale by the same arithmetic in the same order, or
    // the last bits drift apart.
    EXPECT_EQ(from_numbers.origin, from_session.origin) << c.what;
    EXPECT_EQ(from_numbers.x, from_session.x) << c.what;
    EXPECT_EQ(from_numbers.y, from_session.y) << c.what;
    EXPECT_EQ(from_numbers.z, from_session.z) << c.what;
    EXPECT_NEAR(formats::length(from_numbers.x), 1, 1e-15) << c.what;
  }
}

}  // namespace
