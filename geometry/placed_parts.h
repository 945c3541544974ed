// Parts placed together: the work part and the parts riveted to it, each read from its own
// STEP file and set where the assembly has it. A fastener clamps parts, not a part: the
// material along its axis, the surface it sits on and the edges near it are those of
// every part here. The queries are Part's, merged over the parts, in the assembly's
// coordinates; a part whose box lies beyond a query's reach is not asked, so that parts
// far from a fastener cost a box test.
//
// The faces are numbered through the assembly: the first part's from 0, the next part's
// after them, and so on; part_of_face() tells whose a face is.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "geometry/part.h"

namespace geometry {

// Where a part stands: a point p of its own space is R p + t in the assembly's, R a
// rotation (or a rotation and a mirror), so that lengths are the same in both.
struct PartPlacement {
  std::array<Vec3, 3> rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // rows
  Vec3 translation{};

  // From a transform's first three rows of four (the rotation's rows, then the
  // translation in the fourth column); false, with the reason, when its 3×3 part is no
  // rotation within 1e-5 (scaled or sheared: lengths would not be the same).
  static bool of_rows(const std::array<std::array<double, 4>, 3>& rows, PartPlacement& placement, std::string& error);

  bool identity() const;
  Vec3 point(const Vec3& own) const;      // own space to the assembly's
  Vec3 direction(const Vec3& own) const;  // a direction likewise
  Vec3 own_point(const Vec3& p) const;    // the assembly's to own space
  Vec3 own_direction(const Vec3& d) const;
};

struct PlacedPart {
  std::string name;  // how the findings name it: its file, or its component's instance
  Part part;
  PartPlacement placement;
};

class PlacedParts {
 public:
  PlacedParts() = default;
  explicit PlacedParts(const Part& part, std::string name = {});
  void add(std::string name, const Part& part, const PartPlacement& placement = {});

  std::size_t size() const { return parts_.size(); }
  const PlacedPart& operator[](std::size_t i) const { return parts_[i]; }
  bool empty() const { return parts_.empty(); }

  std::size_t face_count() const;
  std::size_t solid_count() const;
  // Whose a face is, and its number in that part.
  int part_of_face(int face) const;
  int face_in_part(int face) const;

  // As Part's, over every part; SurfacePoint::part and Layer::part name the part.
  SurfacePoint nearest_surface(const Vec3& point, double reach, const Vec3& axis = {}) const;
  LayersAlong layers_along(const Vec3& point, const Vec3& axis, double reach, double hole_diameter = 0) const;
  Stack stack_along(const Vec3& point, const Vec3& axis, double reach, double gap_max = Part::DEFAULT_GAP_MAX,
                    double hole_diameter = 0) const;
  double edge_distance(int face, const Vec3& point, double smooth_angle = Part::SMOOTH_ANGLE,
                       std::span<const int> beside = {}) const;

 private:
  std::vector<PlacedPart> parts_;
  std::vector<std::array<Vec3, 2>> boxes_;  // each part's box in the assembly's coordinates
  std::vector<int> first_face_;             // each part's first face number
  std::vector<bool> moved_;                 // each part's placement is other than the identity
};

}  // namespace geometry
