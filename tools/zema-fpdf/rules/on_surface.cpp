// on-surface: the reference point lies on the part's surface.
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
             {"`on-surface`", "the reference point is farther from the part's surface than `on_surface`", "0.1 mm",
              "the fastener sits on the part, not beside it"}) {}

  void measure(const Fastener& f, Measures& measures, const PartRules& rules,
               std::vector<PartFinding>& findings) const override {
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
  }
};

}  // namespace

const Rule& on_surface_rule() {
  static const OnSurface rule;
  return rule;
}

}  // namespace zema_fpdf
