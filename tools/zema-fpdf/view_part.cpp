#include "tools/zema-fpdf/view_part.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "geometry/page/page_mesh.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/json_stream.h"
#include "tools/zema-fpdf/rules/registry.h"

namespace zema_fpdf {

namespace {

// A length along an axis to the micrometre: the page shows thousandths, and its data stays short.
double micrometres(double mm) { return std::round(mm * 1e6) / 1e6; }

// The drawn fasteners' stacks, short (web/src/panels/stack.js reads them), written as they
// are met, so that a page of many fasteners holds no JSON of them:
//   {"at": [[line, entry, exit, layers, gaps, before, after], …], "parts": [name, …]}
// layers [[part, solid, entry, exit], …] (part its place in "parts", solid from 1 within
// it), gaps [[from, to], …], before and after null or [gap, thickness, part, solid]: the
// material past a gap wider than the fit-up limit. Along the axis from the point, in mm.
void write_page_stacks(JsonStream& json, const std::vector<MeasuredStack>& stacks, const geometry::PlacedParts& parts,
                       const std::unordered_set<int>& drawn) {
  auto length = [&](double mm) { json.value(micrometres(mm)); };
  auto beyond = [&](const geometry::Beyond& b) {
    if (!b.found) return void(json.value(nullptr));
    json.begin_array();
    length(b.gap);
    length(b.thickness);
    json.integer(b.first.part).integer(b.first.solid + 1).end_array();
  };
  json.begin_object().key("at").begin_array();
  for (const MeasuredStack& m : stacks) {
    if (!m.stack || !m.stack->found || !drawn.count(m.line)) continue;
    const geometry::Stack& s = *m.stack;
    json.begin_array().integer(m.line);
    length(s.entry);
    length(s.exit);
    json.begin_array();
    for (const geometry::Layer& l : s.layers) {
      json.begin_array().integer(l.part).integer(l.solid + 1);
      length(l.entry);
      length(l.exit);
      json.end_array();
    }
    json.end_array().begin_array();
    for (const geometry::Gap& g : s.gaps) {
      json.begin_array();
      length(g.from);
      length(g.to);
      json.end_array();
    }
    json.end_array();
    beyond(s.before);
    beyond(s.after);
    json.end_array();
  }
  json.end_array().key("parts").begin_array();
  for (std::size_t i = 0; i < parts.size(); ++i) json.value(json_text(parts[i].name));
  json.end_array().end_object();
}

// a∘b: b first, then a.
geometry::Affine composed(const geometry::Affine& a, const geometry::Affine& b) {
  geometry::Affine c{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) {
      double v = k == 3 ? a[r][3] : 0;
      for (int j = 0; j < 3; ++j) v += a[r][j] * b[j][k];
      c[r][k] = v;
    }
  return c;
}

// The inverse of a map whose 3×3 part is orthogonal (a rotation, or one with a mirror).
geometry::Affine inverted(const geometry::Affine& a) {
  geometry::Affine inverse{};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) inverse[r][k] = a[k][r];
    inverse[r][3] = -(a[0][r] * a[0][3] + a[1][r] * a[1][3] + a[2][r] * a[2][3]);
  }
  return inverse;
}

geometry::Affine affine_of(const geometry::PartPlacement& p) {
  geometry::Affine a{};
  for (int r = 0; r < 3; ++r) a[r] = {p.rotation[r][0], p.rotation[r][1], p.rotation[r][2], p.translation[r]};
  return a;
}

// Every part measured on, drawn where it stands: one mesh a part read (a part placed more
// than once is read once), written at its first placement in the work coordinates, so
// that its numbers stay as near the fasteners' as they are; each placement the map from
// there to where it stands (the first the identity):
//   [{"mesh": {...}, "placements": [[r11, r12, r13, t1, r21, …, t3], …]}, …]
void write_page_parts(JsonStream& json, const geometry::PlacedParts& parts, const WorkCoordinates& wcs, double smooth) {
  const geometry::Affine work = geometry::into_frame(wcs.origin, wcs.x, wcs.y, wcs.z);
  std::vector<std::vector<std::size_t>> placed;  // the places in `parts` of each part read, in order
  std::map<const geometry::Part::Impl*, std::size_t> read;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto [at, made] = read.emplace(&parts[i].part.impl(), placed.size());
    if (made) placed.emplace_back();
    placed[at->second].push_back(i);
  }
  json.begin_array();
  for (const std::vector<std::size_t>& places : placed) {
    const geometry::PlacedPart& first = parts[places[0]];
    geometry::Affine drawn = composed(work, affine_of(first.placement));
    geometry::Affine back = inverted(drawn);
    json.begin_object().key("mesh").value(geometry::page_mesh(geometry::page_tessellation(first.part, smooth), drawn));
    json.key("placements").begin_array();
    for (std::size_t i : places) {
      geometry::Affine there =
          i == places[0] ? geometry::IDENTITY : composed(composed(work, affine_of(parts[i].placement)), back);
      nlohmann::json rows = nlohmann::json::array();
      for (const auto& row : there)
        for (double v : row) rows.push_back(std::abs(v) < 1e-12 ? 0.0 : v);
      json.value(rows);
    }
    json.end_array().end_object();
  }
  json.end_array();
}

}  // namespace

PartElement part_element(const PartSetup& setup, FastenerReading& reading, const Drawing& drawing) {
  PartElement made;
  made.setup = &setup;
  for (const DrawnPoint& p : drawing.points) made.drawn.insert(p.line);
  made.parts = assembly_for(setup, reading);
  made.found =
      check_against_part(reading, made.parts, setup.rules, measuring_threads(reading.fasteners.size()), &made.stacks);
  for (const PartFinding& f : made.found) made.findings += f.rule->needs_part() && made.drawn.count(f.line);
  return made;
}

void PartElement::write(std::ostream& out) const {
  const geometry::Part& part = *setup->part;
  // The members in the order of their keys, as the writer wants them; the findings each
  // written as it is met, from check's compact store, not gathered as JSON first.
  out << "<script type=\"application/json\" id=\"zema-part-data\">";
  JsonStream json(out, -1, true);
  json.begin_object();
  json.key("faces").integer(static_cast<long long>(part.face_count()));
  json.key("file").value(std::filesystem::path(setup->part_path).filename().string());
  json.key("findings").begin_array();
  for (const PartFinding& f : found) {
    if (!f.rule->needs_part() || !drawn.count(f.line)) continue;  // the page has those without the part
    json.value({{"line", f.line},
                {"column", 0},
                {"label", f.label},
                {"rule", f.rule->name},
                {"message", f.message + measure_text(f)}});
  }
  json.end_array();
  json.key("parts");
  write_page_parts(json, parts, setup->wcs, smooth_angle(setup->rules));
  json.key("stacks");
  write_page_stacks(json, stacks, parts, drawn);
  json.key("unit").value(part.file_unit());
  json.end_object();
  out << "</script>\n";
}

}  // namespace zema_fpdf
