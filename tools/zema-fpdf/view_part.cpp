#include "tools/zema-fpdf/view_part.h"

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_set>

#include "geometry/page/page_mesh.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/rules/registry.h"

namespace zema_fpdf {

namespace {

// A length along an axis to the micrometre: the page shows thousandths, and its data stays short.
double micrometres(double mm) { return std::round(mm * 1e6) / 1e6; }

// The drawn fasteners' stacks, short (web/src/panels/stack.js reads them):
//   {"parts": [name, …], "at": [[line, entry, exit, layers, gaps, before, after], …]}
// layers [[part, solid, entry, exit], …] (part its place in "parts", solid from 1 within
// it), gaps [[from, to], …], before and after null or [gap, thickness, part, solid]: the
// material past a gap wider than the fit-up limit. Along the axis from the point, in mm.
nlohmann::json page_stacks(const std::vector<MeasuredStack>& stacks, const geometry::PlacedParts& parts,
                           const std::unordered_set<int>& drawn) {
  nlohmann::json names = nlohmann::json::array();
  for (std::size_t i = 0; i < parts.size(); ++i) names.push_back(json_text(parts[i].name));
  auto beyond = [](const geometry::Beyond& b) {
    return b.found ? nlohmann::json{micrometres(b.gap), micrometres(b.thickness), b.first.part, b.first.solid + 1}
                   : nlohmann::json();
  };
  nlohmann::json at = nlohmann::json::array();
  for (const MeasuredStack& m : stacks) {
    if (!m.stack || !m.stack->found || !drawn.count(m.line)) continue;
    const geometry::Stack& s = *m.stack;
    nlohmann::json layers = nlohmann::json::array();
    for (const geometry::Layer& l : s.layers)
      layers.push_back({l.part, l.solid + 1, micrometres(l.entry), micrometres(l.exit)});
    nlohmann::json gaps = nlohmann::json::array();
    for (const geometry::Gap& g : s.gaps) gaps.push_back({micrometres(g.from), micrometres(g.to)});
    at.push_back({m.line, micrometres(s.entry), micrometres(s.exit), std::move(layers), std::move(gaps),
                  beyond(s.before), beyond(s.after)});
  }
  return {{"parts", std::move(names)}, {"at", std::move(at)}};
}

}  // namespace

PartElement part_element(PartSetup& setup, const fpdf::Recording& recording, const Drawing& drawing) {
  const geometry::Part& part = *setup.part;
  std::unordered_set<int> drawn;
  for (const DrawnPoint& p : drawing.points) drawn.insert(p.line);
  nlohmann::json findings = nlohmann::json::array();
  const geometry::PlacedParts parts = assembly_for(setup, recording);
  std::vector<MeasuredStack> stacks;
  for (const PartFinding& f : check_against_part(recording, parts, setup.wcs, setup.rules,
                                                 measuring_threads(drawing.points.size()), &stacks)) {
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
      {"mesh", geometry::page_mesh(geometry::page_tessellation(part, smooth_angle(setup.rules)),
                                   geometry::into_frame(setup.wcs.origin, setup.wcs.x, setup.wcs.y, setup.wcs.z))},
      {"findings", std::move(findings)},
      {"stacks", page_stacks(stacks, parts, drawn)}};
  std::ostringstream element;
  element << "<script type=\"application/json\" id=\"zema-part-data\">";
  write_json_for_script(data, element);
  element << "</script>\n";
  return {std::move(element).str(), count};
}

}  // namespace zema_fpdf
