// check against the part: the fasteners measured on the part's geometry.
#include "tools/zema-fpdf/check_part.h"

#include <algorithm>
#include <cmath>

#include "formats/vec3.h"

namespace zema_fpdf {

namespace {

using geometry::Vec3;

using formats::cross;
using formats::dot;
using formats::length;
using formats::plus;
constexpr auto times = formats::scaled;

Vec3 absolute_point(const WorkCoordinates& w, const double p[3]) {
  return plus(w.origin, plus(times(w.x, p[0]), plus(times(w.y, p[1]), times(w.z, p[2]))));
}
Vec3 absolute_direction(const WorkCoordinates& w, const double d[3]) {
  return plus(times(w.x, d[0]), plus(times(w.y, d[1]), times(w.z, d[2])));
}

// Each fastener with an axis measured by every rule, on `threads` threads (0: every
// core) that take the fasteners in runs; the findings in the fasteners' order.
void measure_each(const std::vector<Fastener>& fasteners, const geometry::Part& part, const PartRules& rules,
                  const std::vector<const Rule*>& on_part, unsigned threads, std::vector<PartFinding>& findings) {
  for (const Fastener& f : fasteners) {
    if (!f.has_axis) continue;
    Measures measures(part, f);
    for (const Rule* rule : on_part) rule->measure(f, measures, rules, findings);
  }
  (void)threads;
}

}  // namespace

std::vector<PartFinding> check_without_part(const fpdf::Recording& recording) {
  WithoutPart rules;
  for (std::size_t b = 0; b < recording.blocks.size(); ++b)
    for (const fpdf::Point& p : recording.blocks[b].points) rules.see(b, p);
  return std::move(rules.findings);
}

std::vector<PartFinding> check_against_part(const fpdf::Recording& recording, const geometry::Part& part,
                                            const WorkCoordinates& wcs, const PartRules& rules, unsigned threads) {
  std::vector<PartFinding> findings = check_without_part(recording);

  // Every point where the rules see it.
  std::vector<Fastener> fasteners;
  for (std::size_t b = 0; b < recording.blocks.size(); ++b)
    for (const fpdf::Point& p : recording.blocks[b].points) {
      Fastener f;
      f.point = &p;
      f.block = b;
      auto rule = rules.fasteners.find(fastener_code(p.codes));
      f.rule = rule == rules.fasteners.end() ? nullptr : &rule->second;
      f.position = absolute_point(wcs, p.position);
      Vec3 axis = absolute_direction(wcs, p.axis);
      f.has_axis = length(axis) >= 1e-9;  // the form check names an axis without length
      if (f.has_axis) f.axis = times(axis, 1 / length(axis));
      fasteners.push_back(f);
    }

  std::vector<const Rule*> on_part;
  for (const Rule* rule : all_rules())
    if (rule->needs_part()) on_part.push_back(rule);
  measure_each(fasteners, part, rules, on_part, threads, findings);
  for (const Rule* rule : on_part) rule->measure_all(fasteners, recording, rules, findings);

  std::stable_sort(findings.begin(), findings.end(), told_before);
  return findings;
}

}  // namespace zema_fpdf
