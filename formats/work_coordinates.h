// The work coordinate system, as a session states it ("wcs": origin, x and y axes) or a
// command line gives it in numbers, under one set of rules: coordinates within ±1e9, each
// axis of a length between 1e-9 and 1e9 (made unit), the unit x and y axes orthogonal
// within 1e-9, z = x × y. The points and axes of a session's components are read by the
// same rules.
#pragma once

#include <string>
#include <string_view>

#include "formats/json_reader.h"
#include "formats/vec3.h"

namespace formats {

// In absolute coordinates; the axes are unit and z = x × y.
struct WorkCoordinates {
  Vec3 origin{0, 0, 0};
  Vec3 x{1, 0, 0};
  Vec3 y{0, 1, 0};
  Vec3 z{0, 0, 1};
};

// Bounded so that every number computed from them is finite.
inline constexpr double max_coordinate = 1e9;
inline constexpr double min_axis_length = 1e-9, max_axis_length = 1e9;
inline constexpr double orthogonal_within = 1e-9;  // |x · y| of the unit axes

// A number for a message, as printf's %g writes it.
std::string number_text(double v);

// What is wrong with a point or an axis, or "" when nothing is; `length` gets the axis's.
std::string point_problem(const Vec3& p);
std::string axis_problem(const Vec3& v, std::string_view what, double& length);

// Three numbers; a point (its coordinates bounded); an axis, made unit.
Vec3 read_vec3(JsonReader& r);
Vec3 read_point(JsonReader& r);
Vec3 read_axis(JsonReader& r);
// The length of an axis, refused (as `what`) outside its bounds.
double axis_length(JsonReader& r, const Vec3& v, std::string_view what);

// A session's "wcs" object: its members "origin", "x_axis" and "y_axis", each optional.
WorkCoordinates read_work_coordinates(JsonReader& r);

// The same from numbers given elsewhere; false with `error` set as a session's reading
// would say it.
bool make_work_coordinates(const Vec3& origin, const Vec3& x, const Vec3& y, WorkCoordinates& wcs, std::string& error);

}  // namespace formats
