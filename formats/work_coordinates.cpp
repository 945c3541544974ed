/*
 * Checks an origin and two axes and turns them into a right-handed frame of unit vectors. Numbers
 * arrive from a JSON reader or directly from a caller; both ways go through the same point and
 * axis checks, which return an empty string when all is well. The reader's way turns a problem
 * into a failure at a place, the other into false and a message.
 */
#include "formats/work_coordinates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace formats {

std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string point_problem(const Vec3& p) {
  // The comparison is negated so that NaN, which fails every comparison, is refused too.
  for (double x : p)
    if (!(std::fabs(x) <= max_coordinate)) return "a coordinate lies within ±1e9, not " + number_text(x);
  return "";
}

std::string axis_problem(const Vec3& v, std::string_view what, double& length) {
  // Scaled first, so that the squares of large or small lengths stay finite and exact.
  double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  // A zero vector skips the division and gets length 0, which the range check then refuses.
  length = largest > 0 ? largest * std::sqrt(dot(scaled(v, 1 / largest), scaled(v, 1 / largest))) : 0;
  if (!(length >= min_axis_length && length <= max_axis_length))
    return std::string(what) + " needs a length between 1e-9 and 1e9, not " + number_text(length);
  return "";
}

Vec3 read_vec3(JsonReader& r) {
  Vec3 v{};
  std::size_t count = 0;
  r.array([&](std::size_t i) {
    double x = r.number();
    // Numbers past the third are dropped but still counted, so four are refused like two.
    if (i < 3) v[i] = x;
    count = i + 1;
  });
  if (count != 3) r.fail("expected three numbers");
  return v;
}

Vec3 read_point(JsonReader& r) {
  Vec3 p = read_vec3(r);
  if (std::string problem = point_problem(p); !problem.empty()) r.fail(problem);
  return p;
}

double axis_length(JsonReader& r, const Vec3& v, std::string_view what) {
  double length = 0;
  if (std::string problem = axis_problem(v, what, length); !problem.empty()) r.fail(problem);
  return length;
}

Vec3 read_axis(JsonReader& r) {
  Vec3 v = read_vec3(r);
  return scaled(v, 1 / axis_length(r, v, "an axis"));
}

namespace {

const char* const not_orthogonal = "the x and y axes are not orthogonal";

const std::vector<Member<WorkCoordinates>> wcs_members = {
    {"origin", [](JsonReader& r, WorkCoordinates& w) { w.origin = read_point(r); }},
    {"x_axis", [](JsonReader& r, WorkCoordinates& w) { w.x = read_axis(r); }},
    {"y_axis", [](JsonReader& r, WorkCoordinates& w) { w.y = read_axis(r); }},
};

}  // namespace

WorkCoordinates read_work_coordinates(JsonReader& r) {
  WorkCoordinates w;
  read_members(r, w, wcs_members);
  // Both axes have unit length by now, so the dot product is the cosine of their angle, whatever
  // lengths were given.
  if (std::fabs(dot(w.x, w.y)) > orthogonal_within) r.fail(not_orthogonal);
  w.z = cross(w.x, w.y);
  return w;
}

// On false, wcs is left untouched and error holds the first problem found; on true, error is
// empty.
bool make_work_coordinates(const Vec3& origin, const Vec3& x, const Vec3& y, WorkCoordinates& wcs, std::string& error) {
  double x_length = 0, y_length = 0;
  error = point_problem(origin);
  if (error.empty()) error = axis_problem(x, "the x axis", x_length);
  if (error.empty()) error = axis_problem(y, "the y axis", y_length);
  if (!error.empty()) return false;
  Vec3 ux = scaled(x, 1 / x_length), uy = scaled(y, 1 / y_length);
  if (std::fabs(dot(ux, uy)) > orthogonal_within) {
    error = not_orthogonal;
    return false;
  }
  wcs = {origin, ux, uy, cross(ux, uy)};
  return true;
}

}  // namespace formats
