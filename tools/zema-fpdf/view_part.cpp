#include "tools/zema-fpdf/view_part.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_set>

#include "geometry/page/page_mesh.h"

namespace zema_fpdf {

PartElement part_element(PartSetup& setup, const fpdf::Recording& recording, const Drawing& drawing) {
  const geometry::Part& part = *setup.part;
  std::unordered_set<int> drawn;
  for (const DrawnPoint& p : drawing.points) drawn.insert(p.line);
  nlohmann::json findings = nlohmann::json::array();
  for (const PartFinding& f : check_against_part(recording, assembly_for(setup, recording), setup.wcs, setup.rules,
                                                 measuring_threads(drawing.points.size()))) {
    if (!f.rule->needs_part() || !drawn.count(f.line)) continue;  // the page has those without the part
    findings.push_back({{"line", f.line},
                        {"column", 0},
                        {"label", f.label},
                        {"rule", f.rule->name},
                        {"message", f.message + measure_text(f)}});
  }
  std::size_t count = findings.size();
  nlohmann::json data = {
      {"file", std::filesystem::path(setup.part_path).filename().string()},
      {"unit", part.file_unit()},
      {"faces", part.face_count()},
      {"mesh", geometry::page_mesh(geometry::page_tessellation(part),
                                   geometry::into_frame(setup.wcs.origin, setup.wcs.x, setup.wcs.y, setup.wcs.z))},
      {"findings", std::move(findings)}};
  std::ostringstream element;
  element << "<script type=\"application/json\" id=\"zema-part-data\">";
  write_json_for_script(data, element);
  element << "</script>\n";
  return {std::move(element).str(), count};
}

}  // namespace zema_fpdf
