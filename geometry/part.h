// A part's exact geometry, read from a STEP file: where its surface is and which way it
// faces, what a fastener's axis passes through, how far a point is from a face's edges,
// and a tessellation for pages. Lengths are millimetres whatever unit the file uses.
//
// The queries look up candidate faces in a tree of the faces' boxes first and measure
// exactly on those faces only, so that each costs a few microseconds on a part of
// thousands of faces. This header needs nothing of the geometry kernel behind it.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace geometry {

using Vec3 = std::array<double, 3>;

// A file that can't be read as a part; what() is the reason, without the file's name.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The point of the part's surface nearest to a point, within a reach.
struct SurfacePoint {
  bool found = false;  // no face within the reach: false
  double distance = 0;
  Vec3 foot{};    // on the face
  Vec3 normal{};  // unit, pointing out of the material
  int face = -1;
};

// The material a line crosses around a point: the run of solid material (every solid of
// the part, touching layers joined) that holds the point or lies nearest to it.
struct Stack {
  bool found = false;          // the line crosses no solid within the reach: false
  double entry = 0, exit = 0;  // along the axis from the point, entry < exit
  double thickness() const { return exit - entry; }
  std::vector<int> faces;    // the faces crossed from entry to exit, in order
  std::vector<Vec3> points;  // where it crosses them
};

// A tessellation as flat arrays for a page: triangles (three vertex indices each,
// counter-clockwise seen from outside) and the faces' boundary edges as polylines.
struct Mesh {
  std::vector<float> positions;            // x y z of each vertex
  std::vector<std::uint32_t> triangles;    // vertex indices, three a triangle
  std::vector<float> edge_points;          // x y z of each polyline point
  std::vector<std::uint32_t> edge_starts;  // first point of each polyline, then the total
};

class Part {
 public:
  // Reads a STEP file; throws ReadError naming the reason.
  static Part read_step(const std::string& path);
  // The same of a STEP file's bytes held in memory (`name` for the reader's messages).
  static Part read_step_bytes(const std::string& name, const std::string& bytes);

  Part(Part&&) noexcept;
  Part& operator=(Part&&) noexcept;
  ~Part();

  // The file's length unit as the file names it ("millimetre", "inch", …).
  const std::string& file_unit() const;
  std::size_t face_count() const;
  std::size_t solid_count() const;
  // The box that holds the part: lowest and highest corner.
  std::array<Vec3, 2> bounds() const;

  SurfacePoint nearest_surface(const Vec3& point, double reach) const;

  // The material along the line through `point` with direction `axis` (any length but
  // zero), looked for within `reach` on either side.
  Stack stack_along(const Vec3& point, const Vec3& axis, double reach) const;

  // The distance from a point to the boundary of a face (its edges, seams left out):
  // infinity for a face without one. The edges are measured as polylines within
  // EDGE_DEFLECTION of the exact curves.
  double edge_distance(int face, const Vec3& point) const;
  static constexpr double EDGE_DEFLECTION = 0.002;

  // The tessellation within `deflection` millimetres of the exact surfaces.
  Mesh tessellate(double deflection) const;

  struct Impl;
  explicit Part(std::unique_ptr<Impl> impl);
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace geometry
