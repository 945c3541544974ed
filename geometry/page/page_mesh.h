// A part's tessellation as the pages take it (web/src/viewer/part.js reads it): JSON whose
// arrays travel as little-endian bytes in base64, a fraction of what decimal text makes
// them, placed by an affine map (into the work coordinates, say):
//
//   {"vertices": V, "triangles": T, "edges": E,
//    "positions": base64 of 3V float32,   x y z of each vertex
//    "indices": base64 of 3T uint32,      three vertices a triangle, counter-clockwise
//                                         seen from outside
//    "edgePoints": base64 of 3P float32,  the faces' boundary edges as polylines
//    "edgeStarts": base64 of E+1 uint32}  the first point of each, then the total
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "geometry/page/base64.h"
#include "geometry/part.h"

namespace geometry {

// A point p taken to rows[r][0..2] · p + rows[r][3]: rotation and translation.
using Affine = std::array<std::array<double, 4>, 3>;
constexpr Affine IDENTITY{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// Absolute coordinates into a frame's (the work coordinates, say): its unit axes as rows,
// its origin taken away.
Affine into_frame(const Vec3& origin, const Vec3& x, const Vec3& y, const Vec3& z);

nlohmann::json page_mesh(const Mesh& mesh, const Affine& placement = IDENTITY);

// The tessellation a page draws of a part: fine enough that a curved face looks round at
// the zoom that shows a fastener, coarse enough that a part of thousands of faces stays
// some megabytes. Its edge outline is of the edges where the material ends for the smooth
// angle (Part::edge_distance).
Mesh page_tessellation(const Part& part, double smooth_angle = Part::SMOOTH_ANGLE);

}  // namespace geometry
