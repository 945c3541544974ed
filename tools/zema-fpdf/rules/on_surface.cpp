// on-surface: the reference point lies on the part's surface, and there on the entry or
// the exit face of its stack: a point on an interface between two layers is inside the
// material a fastener clamps.
#include <algorithm>

#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit ON_SURFACE{"on_surface", 0.1, true, "mm from the reference point to the part's surface, at most"};

class OnSurface : public Rule {
 public:
  OnSurface()
      : Rule("on-surface", {&ON_SURFACE},
             {"`on-surface`",
              "the reference point is farther from the part's surface than `on_surface`, or farther than that from "
              "the entry and the exit face of its stack along the axis (on an interface between two layers)",
              "0.1 mm", "the fastener sits on the part, not beside it nor inside its stack"}) {}

  void measure(const Fastener& f, Measures& measures, const PartRules& rules, Findings& findings) const override {
    const geometry::SurfacePoint& surface = measures.surface();
    double limit = rules[ON_SURFACE];
    if (!surface.found)
      findings.push_back(finding_at(*f.point, *this,
                                    "the reference point is more than " + fixed(FAR_REACH, 0) +
                                        " mm from the part's surface (limit " + fixed(limit) + " mm)"));
    else if (surface.distance > limit + SLACK)
      findings.push_back(measured_at(
          *f.point, *this, "the reference point lies " + fixed(surface.distance) + " mm off the part's surface",
          surface.distance, limit, "at most", "mm"));
    else if (std::string inside = inside_the_stack(measures, limit); !inside.empty())
      findings.push_back(measured_at(*f.point, *this, inside, depth(measures.stack()), limit, "at most", "mm"));
  }

 private:
  // How far the point lies from the nearer of the stack's entry and exit faces: 0 at
  // either, or outside the stack.
  static double depth(const geometry::Stack& stack) {
    return stack.found ? std::max(0.0, std::min(-stack.entry, stack.exit)) : 0.0;
  }

  // The words of a point on the surface but inside its stack, or nothing.
  static std::string inside_the_stack(Measures& measures, double limit) {
    const geometry::Stack& stack = measures.stack();
    double inside = depth(stack);
    if (inside <= limit + SLACK) return {};
    // The layers that meet at the point.
    std::string between;
    for (const geometry::Layer& layer : stack.layers)
      if (std::abs(layer.exit) <= limit + SLACK || std::abs(layer.entry) <= limit + SLACK)
        between += (between.empty() ? "" : " and ") + layer_name(measures.part(), layer);
    return "the reference point lies " + fixed(inside) + " mm inside the " + fixed(stack.thickness()) +
           " mm stack along the axis, on an interface" + (between.empty() ? "" : " of " + between) +
           ": it belongs on the stack's entry or exit face";
  }
};

}  // namespace

const Rule& on_surface_rule() {
  static const OnSurface rule;
  return rule;
}

}  // namespace zema_fpdf
