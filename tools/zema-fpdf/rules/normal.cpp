// normal: the axis lies along the surface's normal line at the point's foot (either way
// along it: a fastener may be set from either side).
#include <algorithm>
#include <cmath>

#include "formats/vec3.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit NORMAL_DEVIATION{"normal_deviation", 0.5, false,
                             "degrees between the axis and the surface's normal line, at most"};

class Normal : public Rule {
 public:
  Normal()
      : Rule("normal", {&NORMAL_DEVIATION},
             {"`normal`",
              "the axis is further from the surface's normal line at the point's foot than `normal_deviation` "
              "(either way along it: a fastener may be set from either side)",
              "0.5°", "the hole is drilled square to the skin"}) {}

  void measure(const Fastener& f, Measures& measures, const PartRules& rules, Findings& findings) const override {
    const geometry::SurfacePoint& surface = measures.surface();
    if (!surface.found) return;  // on-surface tells it
    double angle = std::acos(std::min(1.0, std::abs(formats::dot(f.axis, surface.normal)))) * 180 / M_PI;
    double limit = rules[NORMAL_DEVIATION];
    if (angle > limit + SLACK)
      findings.push_back(measured_at(*f.point, *this, "the axis is " + fixed(angle) + "° off the surface's normal line",
                                     angle, limit, "at most", "°"));
  }
};

}  // namespace

const Rule& normal_rule() {
  static const Normal rule;
  return rule;
}

}  // namespace zema_fpdf
