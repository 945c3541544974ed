/*
 * Turns a tessellation into the JSON a page draws and chooses how fine that tessellation is.
 * Points pass through the affine map in double precision and narrow to float32 only afterwards,
 * while the index arrays are encoded as they stand.
 */
#include "geometry/page/page_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace geometry {

Affine into_frame(const Vec3& origin, const Vec3& x, const Vec3& y, const Vec3& z) {
  Affine a{};
  const Vec3* axes[3] = {&x, &y, &z};
  for (int r = 0; r < 3; ++r) {
    const Vec3& axis = *axes[r];
    // The last column takes the origin to zero: with origin (10, 0, 0) and axis (1, 0, 0) the row
    // is 1 0 0 -10, so x = 12 becomes 2.
    a[r] = {axis[0], axis[1], axis[2], -(axis[0] * origin[0] + axis[1] * origin[1] + axis[2] * origin[2])};
  }
  return a;
}

namespace {

std::vector<float> placed(const std::vector<float>& points, const Affine& a) {
  std::vector<float> out(points.size());
  for (std::size_t i = 0; i + 2 < points.size(); i += 3)
    for (int r = 0; r < 3; ++r)
      out[i + r] =
          static_cast<float>(a[r][0] * points[i] + a[r][1] * points[i + 1] + a[r][2] * points[i + 2] + a[r][3]);
  return out;
}

template <class T>
std::string bytes_of(const std::vector<T>& values) {
  return base64(values.data(), values.size() * sizeof(T));
}

}  // namespace

nlohmann::json page_mesh(const Mesh& mesh, const Affine& placement) {
  std::size_t edges = mesh.edge_starts.empty() ? 0 : mesh.edge_starts.size() - 1;
  // A mesh without edges still sends one zero, the total, so that the array keeps its E+1 entries.
  std::vector<std::uint32_t> starts = mesh.edge_starts.empty() ? std::vector<std::uint32_t>{0} : mesh.edge_starts;
  return {{"vertices", mesh.positions.size() / 3},
          {"triangles", mesh.triangles.size() / 3},
          {"edges", edges},
          {"positions", bytes_of(placed(mesh.positions, placement))},
          {"indices", bytes_of(mesh.triangles)},
          {"edgePoints", bytes_of(placed(mesh.edge_points, placement))},
          {"edgeStarts", bytes_of(starts)}};
}

Mesh page_tessellation(const Part& part, double smooth_angle) {
  auto [low, high] = part.bounds();
  // A 300 mm diagonal gives 0.3 mm; a 5 mm one gives 0.005, raised to 0.01.
  double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  // A thousandth of the part's size, but never finer than a hundredth of a millimetre.
  return part.tessellate(std::max(diagonal * 1e-3, 0.01), smooth_angle);
}

}  // namespace geometry
