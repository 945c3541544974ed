// edge-distance: enough material between the hole and the edge, from the axis to the
// edges where the material ends of every face it crosses; an axis that crosses none has
// no hole to measure (but on a surface model, which has no material to cross). Where the surface goes on
// across a boundary between faces (faces of one surface, or a joint smoother than
// `smooth_angle`) there is no edge, nor at a seam.
#include <algorithm>
#include <limits>

#include "tools/zema-fpdf/rules/registry.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit EDGE_DISTANCE{"edge_distance", 2.0, false,
                          "× D from the axis to an edge of every face it crosses, at least"};
const Limit SMOOTH_ANGLE{"smooth_angle", geometry::Part::SMOOTH_ANGLE, true,
                         "degrees between two faces' normals across their boundary, at most, for the surface to go "
                         "on there (no edge); 0: only between faces of one surface"};

class EdgeDistance : public Rule {
 public:
  EdgeDistance()
      : Rule("edge-distance", {&EDGE_DISTANCE, &SMOOTH_ANGLE},
             {"`edge-distance`",
              "the axis is nearer than `edge_distance` × D to an edge where the material ends, of a face it crosses: "
              "a boundary across which the surface goes on (between faces of one surface, or whose normals differ by "
              "no more than `smooth_angle`) is none, nor is a seam",
              "2 D; 0.5°", "enough material between the hole and the edge"}) {}

  void measure(const Fastener& f, Measures& measures, const PartRules& rules, Findings& findings) const override {
    if (!f.rule) return;  // no diameter
    double diameter = f.diameter();
    double edge = std::numeric_limits<double>::infinity(), smooth = rules[SMOOTH_ANGLE];
    const geometry::Stack& stack = measures.stack();
    if (stack.found) {
      for (std::size_t k = 0; k < stack.faces.size(); ++k)
        edge = std::min(edge, measures.part().edge_distance(stack.faces[k], stack.points[k], smooth, stack.hole_faces));
    } else if (const geometry::SurfacePoint& surface = measures.surface();
               surface.found && measures.part()[static_cast<std::size_t>(surface.part)].part.solid_count() == 0) {
      // A surface model has no material for the axis to cross: its edges are measured
      // from the foot on it. An axis that crosses no material of solids stands in no
      // hole, and the nearest surface's foot lies on whatever edge is nearest (on it,
      // where the fastener stands beyond a plate's end, or in a modelled hole much wider
      // than itself): on-surface and grip say what is wrong there.
      edge = measures.part().edge_distance(surface.face, surface.foot, smooth);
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

double smooth_angle(const PartRules& rules) { return rules[SMOOTH_ANGLE]; }

const Rule& edge_distance_rule() {
  static const EdgeDistance rule;
  return rule;
}

}  // namespace zema_fpdf
