// Parts placed together, each asked in its own space, the answers brought back into the
// assembly's coordinates.
#include "geometry/placed_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace geometry {

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A box's distance from a point, squared (0 inside it).
double squared_distance(const std::array<Vec3, 2>& box, const Vec3& p) {
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    // At most one of the outer terms is positive. For a side from 0 to 10, a point at 13 gives 3
    // and a point at 4 gives 0.
    double d = std::max({box[0][i] - p[i], 0.0, p[i] - box[1][i]});
    sum += d * d;
  }
  return sum;
}

// Whether the segment from a to b meets a box grown by `margin`.
bool meets(const std::array<Vec3, 2>& box, const Vec3& a, const Vec3& b, double margin) {
  // The segment is a + t (b - a) with t from 0 to 1. Each axis narrows [low, high] to the t that
  // also lie between the box's two planes there; once it is empty, the segment misses the box.
  double low = 0, high = 1;
  for (int i = 0; i < 3; ++i) {
    double d = b[i] - a[i], lo = box[0][i] - margin, hi = box[1][i] + margin;
    // Along this axis the segment hardly moves, and dividing by d could overflow or give NaN. It
    // is between the planes for its whole length or not at all.
    if (std::abs(d) < 1e-300) {
      if (a[i] < lo || a[i] > hi) return false;
      continue;
    }
    double t0 = (lo - a[i]) / d, t1 = (hi - a[i]) / d;
    // A segment running downwards meets the upper plane first: from 10 to 0 against planes 2 and
    // 4, t is 0.8 and 0.6, swapped to enter at 0.6.
    if (t0 > t1) std::swap(t0, t1);
    low = std::max(low, t0);
    high = std::min(high, t1);
    if (low > high) return false;
  }
  return true;
}

// A part's box seen from the assembly: the box of its placed corners.
std::array<Vec3, 2> placed_box(const Part& part, const PartPlacement& placement) {
  // For a turned part this box can be larger than the tightest one. That only costs a query that
  // finds nothing; it never hides the part.
  std::array<Vec3, 2> own = part.bounds();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starts inside out, so that the first corner sets both ends.
  std::array<Vec3, 2> box = {Vec3{inf, inf, inf}, Vec3{-inf, -inf, -inf}};
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of `corner` choose low or high for x, y and z: corner 5, binary 101, is high
    // x, low y, high z.
    Vec3 c = {own[corner & 1][0], own[(corner >> 1) & 1][1], own[(corner >> 2) & 1][2]};
    Vec3 p = placement.point(c);
    for (int i = 0; i < 3; ++i) {
      box[0][i] = std::min(box[0][i], p[i]);
      box[1][i] = std::max(box[1][i], p[i]);
    }
  }
  return box;
}

// A box made of a part's faces' boxes holds its faces within this.
constexpr double BOX_MARGIN = 1e-3;

}  // namespace

bool PartPlacement::of_rows(const std::array<std::array<double, 4>, 3>& rows, PartPlacement& placement,
                            std::string& error) {
  // Filled and checked apart, so that the caller's placement is untouched when this returns false.
  PartPlacement p;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) p.rotation[r][c] = rows[r][c];
    p.translation[r] = rows[r][3];
  }
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      Vec3 ca = {p.rotation[0][a], p.rotation[1][a], p.rotation[2][a]};
      Vec3 cb = {p.rotation[0][b], p.rotation[1][b], p.rotation[2][b]};
      // Each pair of columns must have the dot product of the identity. A scale of 1.001 gives
      // 1.002001 on the diagonal and is refused. The finite test is needed because a NaN compares
      // false with the tolerance and would pass.
      if (!std::isfinite(dot(ca, cb)) || std::abs(dot(ca, cb) - (a == b ? 1 : 0)) > 1e-5) {
        error =
            "its 3×3 part is no rotation (its columns are not unit and orthogonal within 1e-5): a part scaled "
            "or sheared is not measured";
        return false;
      }
    }
  for (double t : p.translation)
    if (!std::isfinite(t)) {
      error = "its translation is not finite";
      return false;
    }
  placement = p;
  return true;
}

// Compared exactly: a placement off by mere rounding counts as moved, which costs the transforms
// but changes no answer's meaning.
bool PartPlacement::identity() const {
  for (int r = 0; r < 3; ++r) {
    if (translation[r] != 0) return false;
    for (int c = 0; c < 3; ++c)
      if (rotation[r][c] != (r == c ? 1 : 0)) return false;
  }
  return true;
}

Vec3 PartPlacement::direction(const Vec3& own) const {
  return {dot(rotation[0], own), dot(rotation[1], own), dot(rotation[2], own)};
}
Vec3 PartPlacement::point(const Vec3& own) const {
  Vec3 d = direction(own);
  return {d[0] + translation[0], d[1] + translation[1], d[2] + translation[2]};
}
// Multiplies by the transpose, which undoes the rotation because of_rows() accepts only unit,
// orthogonal columns. A placement filled in by hand must keep to that too.
Vec3 PartPlacement::own_direction(const Vec3& d) const {
  Vec3 own{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) own[c] += rotation[r][c] * d[r];
  return own;
}
// Undoes point() in reverse order: the translation comes off first, then the rotation.
Vec3 PartPlacement::own_point(const Vec3& p) const {
  return own_direction({p[0] - translation[0], p[1] - translation[1], p[2] - translation[2]});
}

PlacedParts::PlacedParts(const Part& part, std::string name) { add(std::move(name), part); }

void PlacedParts::add(std::string name, const Part& part, const PartPlacement& placement) {
  // Must run before the part is pushed, while face_count() is still the total of the earlier
  // parts: parts of 6 and 4 faces start at 0 and 6, and a third at 10. The four vectors share one
  // index, so they grow together here.
  first_face_.push_back(static_cast<int>(face_count()));
  boxes_.push_back(placed_box(part, placement));
  moved_.push_back(!placement.identity());
  parts_.push_back({std::move(name), part, placement});
}

std::size_t PlacedParts::face_count() const {
  std::size_t n = 0;
  for (const PlacedPart& p : parts_) n += p.part.face_count();
  return n;
}

std::size_t PlacedParts::solid_count() const {
  std::size_t n = 0;
  for (const PlacedPart& p : parts_) n += p.part.solid_count();
  return n;
}

int PlacedParts::part_of_face(int face) const {
  // Finds the first start beyond the face; the part before it is the owner. With starts 0, 6, 10,
  // face 6 gives part 1. A negative face gives -1, but a number past the last face still gives the
  // last part.
  auto after = std::upper_bound(first_face_.begin(), first_face_.end(), face);
  return static_cast<int>(after - first_face_.begin()) - 1;
}

int PlacedParts::face_in_part(int face) const {
  int part = part_of_face(face);
  return part < 0 ? -1 : face - first_face_[static_cast<std::size_t>(part)];
}

SurfacePoint PlacedParts::nearest_surface(const Vec3& point, double reach, const Vec3& axis) const {
  SurfacePoint best;
  // Shrinks to the best distance so far, so that later parts are searched less far or skipped by
  // their boxes.
  double best_distance = reach;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (squared_distance(boxes_[i], point) > (best_distance + BOX_MARGIN) * (best_distance + BOX_MARGIN)) continue;
    const PlacedPart& p = parts_[i];
    bool moved = moved_[i];
    SurfacePoint s =
        moved ? p.part.nearest_surface(p.placement.own_point(point), best_distance, p.placement.own_direction(axis))
              : p.part.nearest_surface(point, best_distance, axis);
    // On a tie the part added first keeps the answer.
    if (!s.found || (best.found && s.distance >= best.distance)) continue;
    if (moved) {
      s.foot = p.placement.point(s.foot);
      s.normal = p.placement.direction(s.normal);
    }
    s.face += first_face_[i];
    s.part = static_cast<int>(i);
    best = s;
    best_distance = s.distance;
  }
  return best;
}

LayersAlong PlacedParts::layers_along(const Vec3& point, const Vec3& axis, double reach, double hole_diameter) const {
  LayersAlong all;
  // The axis must not be zero, since its length divides here. With a unit axis, `reach` and the
  // positions along the line are millimetres.
  double size = std::sqrt(dot(axis, axis));
  Vec3 unit = {axis[0] / size, axis[1] / size, axis[2] / size};
  Vec3 a = {point[0] - unit[0] * reach, point[1] - unit[1] * reach, point[2] - unit[2] * reach};
  Vec3 b = {point[0] + unit[0] * reach, point[1] + unit[1] * reach, point[2] + unit[2] * reach};
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (!meets(boxes_[i], a, b, BOX_MARGIN)) continue;
    const PlacedPart& p = parts_[i];
    bool moved = moved_[i];
    // Entry, exit and t need no conversion, because a placement keeps lengths and the line starts
    // from the same point. Only positions, directions and numbers are brought back.
    LayersAlong along =
        moved ? p.part.layers_along(p.placement.own_point(point), p.placement.own_direction(unit), reach, hole_diameter)
              : p.part.layers_along(point, unit, reach, hole_diameter);
    for (Layer& l : along.layers) {
      l.part = static_cast<int>(i);
      all.layers.push_back(l);
    }
    for (Crossing& c : along.crossings) {
      c.face += first_face_[i];
      if (moved) c.at = p.placement.point(c.at);
      all.crossings.push_back(c);
    }
    for (int face : along.hole_faces) all.hole_faces.push_back(face + first_face_[i]);
    // Hole faces gather from every part the line meets, but one axis is kept: that of the last
    // part with a hole.
    if (!along.hole_faces.empty()) all.hole_axis = moved ? p.placement.direction(along.hole_axis) : along.hole_axis;
  }
  return all;
}

Stack PlacedParts::stack_along(const Vec3& point, const Vec3& axis, double reach, double gap_max,
                               double hole_diameter) const {
  // The layers of all parts are merged before the stack is formed, so layers of different parts
  // can join in one stack and the gaps between them are seen.
  return stack_of(layers_along(point, axis, reach, hole_diameter), gap_max);
}

double PlacedParts::edge_distance(int face, const Vec3& point, double smooth_angle, std::span<const int> beside) const {
  int part = part_of_face(face);
  if (part < 0) return std::numeric_limits<double>::infinity();
  const PlacedPart& p = parts_[static_cast<std::size_t>(part)];
  int first = first_face_[static_cast<std::size_t>(part)];
  std::vector<int> own;  // the faces beside it of its own part, by its own numbers
  // Faces of other parts are dropped, since their numbers mean nothing to this one. For a part
  // with faces 6 to 9, face 8 is asked as 2, and `beside` {7, 3} becomes {1}.
  for (int b : beside)
    if (part_of_face(b) == part) own.push_back(b - first);
  return p.part.edge_distance(
      face - first, moved_[static_cast<std::size_t>(part)] ? p.placement.own_point(point) : point, smooth_angle, own);
}

}  // namespace geometry
