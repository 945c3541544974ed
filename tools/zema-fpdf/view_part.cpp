#include "view_part.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "geometry/page_mesh.h"

namespace zema_fpdf {

namespace {

// Absolute coordinates into the work coordinates: the axes as rows, the origin taken away.
geometry::Affine to_work(const WorkCoordinates& w) {
  geometry::Affine a{};
  const geometry::Vec3* axes[3] = {&w.x, &w.y, &w.z};
  for (int r = 0; r < 3; ++r) {
    const geometry::Vec3& axis = *axes[r];
    a[r] = {axis[0], axis[1], axis[2], -(axis[0] * w.origin[0] + axis[1] * w.origin[1] + axis[2] * w.origin[2])};
  }
  return a;
}

}  // namespace

PartElement part_element(const PartSetup& setup, const fpdf::Recording& recording, const Drawing& drawing) {
  const geometry::Part& part = *setup.part;
  std::unordered_set<int> drawn;
  for (const DrawnPoint& p : drawing.points) drawn.insert(p.line);
  nlohmann::json findings = nlohmann::json::array();
  for (const PartFinding& f : check_against_part(recording, part, setup.wcs, setup.rules)) {
    if ((f.rule == "grip" && f.message == grip_zero_message()) || !drawn.count(f.line)) continue;
    findings.push_back({{"line", f.line},
                        {"column", 0},
                        {"label", f.label},
                        {"rule", f.rule},
                        {"message", f.message + measure_text(f)}});
  }
  std::size_t count = findings.size();
  nlohmann::json data = {{"file", std::filesystem::path(setup.part_path).filename().string()},
                         {"unit", part.file_unit()},
                         {"faces", part.face_count()},
                         {"mesh", geometry::page_mesh(geometry::page_tessellation(part), to_work(setup.wcs))},
                         {"findings", std::move(findings)}};
  // Every "<" as \u003c, so that no text of the file can end the element; base64 has none.
  std::string json = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string element = "<script type=\"application/json\" id=\"zema-part-data\">";
  element.reserve(json.size() + 64);
  for (char c : json)
    if (c == '<')
      element += "\\u003c";
    else
      element += c;
  element += "</script>\n";
  return {std::move(element), count};
}

}  // namespace zema_fpdf
