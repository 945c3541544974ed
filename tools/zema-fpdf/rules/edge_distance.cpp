// edge-distance: enough material between the hole and the edge, from the axis to the
// boundary of every face it crosses (seams are no edges).
#include <algorithm>
#include <limits>

#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit EDGE_DISTANCE{"edge_distance", 2.0, false,
                          "× D from the axis to an edge of every face it crosses, at least"};

class EdgeDistance : public Rule {
 public:
  EdgeDistance()
      : Rule("edge-distance", {&EDGE_DISTANCE},
             {"`edge-distance`",
              "the axis is nearer than `edge_distance` × D to an edge of a face it crosses (seams are no edges)", "2 D",
              "enough material between the hole and the edge"}) {}

  void measure(const Fastener& f, Measures& measures, const PartRules& rules,
               std::vector<PartFinding>& findings) const override {
    if (!f.rule) return;  // no diameter
    double diameter = f.diameter();
    double edge = std::numeric_limits<double>::infinity();
    const geometry::Stack& stack = measures.stack();
    if (stack.found) {
      for (std::size_t k = 0; k < stack.faces.size(); ++k)
        edge = std::min(edge, measures.part().edge_distance(stack.faces[k], stack.points[k]));
    } else if (const geometry::SurfacePoint& surface = measures.surface(); surface.found) {
      edge = measures.part().edge_distance(surface.face, surface.foot);
    }
    double limit = rules[EDGE_DISTANCE] * diameter;
    if (edge < limit - SLACK)
      findings.push_back(measured_at(*f.point, *this,
                                     "the axis is " + fixed(edge) + " mm from an edge of the part (" +
                                         fixed(edge / diameter, 2) + " D, D = " + fixed(diameter, 2) + " mm)",
                                     edge, limit, "at least", "mm"));
  }
};

}  // namespace

const Rule& edge_distance_rule() {
  static const EdgeDistance rule;
  return rule;
}

}  // namespace zema_fpdf
