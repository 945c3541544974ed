/*
 * Builds the JSON text from which the page draws its scene. The session's frame gives one map into
 * the work coordinates: the work part's mesh takes it directly, while a component part is meshed
 * once in its own space and repeated by a matrix per placement. One pass over the components
 * gathers shapes and placements; a second adds the placements, complete by then, to their shapes.
 */
#include "sim/browser/part_meshes.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "geometry/page/page_mesh.h"
#include "plugin/text/cp1251.h"

namespace sim::browser {

namespace {

// A component's own space into the work coordinates, the work map after its transform:
// 3 rows of 4 appended to `out`.
void place(const geometry::Affine& work, const Matrix4& transform, std::vector<float>& out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // The transform's last row is taken as 0 0 0 1, so the work offset enters in column 3 alone:
      // with unrotated axes, offset -10 and a component at 25 give 15.
      double v = c == 3 ? work[r][3] : 0;
      for (int k = 0; k < 3; ++k) v += work[r][k] * transform[k][c];
      out.push_back(static_cast<float>(v));
    }
}

// The components of one shape: their numbers in the session and their placements.
struct Instances {
  std::vector<std::uint32_t> components;
  std::vector<float> matrices;
};

nlohmann::json described(const std::string& host_path, const geometry::Part& part) {
  // Converted because dump() throws on text that is not valid UTF-8.
  return {{"part", cp1251::to_utf8(host_path)}, {"unit", part.file_unit()}, {"faces", part.face_count()}};
}

}  // namespace

std::string parts_reply(const Session& session, const SessionParts& parts) {
  const geometry::Affine work = geometry::into_frame(session.wcs.origin, session.wcs.x, session.wcs.y, session.wcs.z);
  nlohmann::json reply = {{"work_part", nullptr}, {"shapes", nlohmann::json::array()}};
  if (session.work_part)
    if (auto it = parts.find(fold_path(*session.work_part)); it != parts.end()) {
      reply["work_part"] = described(*session.work_part, it->second);
      reply["work_part"]["mesh"] = geometry::page_mesh(geometry::page_tessellation(it->second), work);
    }
  // Each part's shape once, with every component of it.
  std::map<std::string, std::size_t> shape_of;
  // Entry k belongs to reply["shapes"][k], so the two must grow together.
  std::vector<Instances> instances;
  for (std::size_t i = 0; i < session.components.size(); ++i) {
    const Component& c = session.components[i];
    std::string key = fold_path(c.part);
    auto it = parts.find(key);
    // A skipped component still uses up its number: for parts A, B, A with no geometry for B, A
    // lists components 0 and 2.
    if (it == parts.end()) continue;
    auto [at, added] = shape_of.try_emplace(key, instances.size());
    if (added) {
      nlohmann::json shape = described(c.part, it->second);
      shape["mesh"] = geometry::page_mesh(geometry::page_tessellation(it->second));
      reply["shapes"].push_back(std::move(shape));
      instances.emplace_back();
    }
    instances[at->second].components.push_back(static_cast<std::uint32_t>(i));
    place(work, c.transform, instances[at->second].matrices);
  }
  for (std::size_t k = 0; k < instances.size(); ++k) {
    const Instances& in = instances[k];
    // The arrays go out as raw 4-byte values in this machine's byte order, 48 bytes of matrix per
    // component.
    reply["shapes"][k]["instances"] = {
        {"count", in.components.size()},
        {"components", geometry::base64(in.components.data(), in.components.size() * sizeof(std::uint32_t))},
        {"matrices", geometry::base64(in.matrices.data(), in.matrices.size() * sizeof(float))}};
  }
  return reply.dump();
}

}  // namespace sim::browser
