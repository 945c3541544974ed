// gap: the layers a fastener clamps lie on each other. A gap between two layers of a
// stack wider than `gap_warning` needs a shim; a gap wider than `gap_max` ends the stack,
// and where the fastener's grip reaches the material beyond it, that is told too.
#include <algorithm>
#include <cmath>

#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit GAP_WARNING{"gap_warning", 0.1, true,
                        "mm of a gap between two layers of a stack, at most: a wider one needs a shim"};
const Limit GAP_MAX{"gap_max", 0.2, true,
                    "mm of a gap between layers along an axis, at most, for them to be one stack: a wider gap ends "
                    "the stack"};

// How far from the reference point along the axis a place is.
std::string from_point(double t) { return fixed(std::abs(t)) + " mm from the reference point"; }

class GapRule : public Rule {
 public:
  GapRule()
      : Rule("gap", {&GAP_WARNING, &GAP_MAX},
             {"`gap`",
              "a gap between two layers of the stack along the axis is wider than `gap_warning`; or a gap wider "
              "than `gap_max` ends the stack where the fastener's grip length (within `grip_tolerance`) reaches "
              "the material beyond it",
              "0.1 mm; 0.2 mm",
              "the layers lie on each other: a wider gap needs a shim, and material beyond a gap that ends the "
              "stack is not clamped"}) {}

  // One fastener can yield several findings: one for each wide gap inside the stack, then up to
  // two for material past its ends. They are separate loops because a gap that ends the stack is
  // held in `before` or `after`, not in `gaps`.
  void measure(const Fastener& f, Measures& measures, const PartRules& rules, Findings& findings) const override {
    const geometry::Stack& stack = measures.stack();
    // With no stack there are no layers to compare; an axis that misses the material is the grip
    // rule's to tell.
    if (!stack.found) return;
    const geometry::PlacedParts& parts = measures.part();
    double warning = rules[GAP_WARNING];
    for (const geometry::Gap& gap : stack.gaps) {
      // SLACK keeps a gap that equals the limit, but for rounding, from being told: at 0.1 mm a
      // gap of 0.1 passes and one of 0.15 does not.
      if (gap.width() <= warning + SLACK) continue;
      const geometry::Layer& before = stack.layers[static_cast<std::size_t>(gap.before)];
      const geometry::Layer& after = stack.layers[static_cast<std::size_t>(gap.after)];
      // Positions along the axis are signed, so the gap's end nearer the reference point is
      // quoted: a gap from -3.00 to -2.85 is told as 2.85 mm away.
      PartFinding finding = measured_at(*f.point, *this,
                                        "a gap of " + fixed(gap.width()) + " mm between " + layer_name(parts, before) +
                                            " and " + layer_name(parts, after) + ", " +
                                            from_point(std::abs(gap.from) < std::abs(gap.to) ? gap.from : gap.to) +
                                            " along the axis, needs a shim",
                                        gap.width(), warning, "at most", "mm");
      // Findings keeps one copy of a stack while findings in a row carry the same one.
      finding.stack = measures.shared_stack();
      findings.push_back(std::move(finding));
    }
    // Not compared here: `reached_beyond` picks the gaps, and this is only quoted as the limit in
    // the finding.
    double gap_max = rules[GAP_MAX];
    for (const geometry::Beyond* beyond : reached_beyond(stack, measures.grip(), rules[grip_tolerance_limit()])) {
      // Comparing addresses works because `reached_beyond` returns pointers into this same stack.
      double at = beyond == &stack.before ? stack.entry : stack.exit;
      PartFinding finding = measured_at(*f.point, *this,
                                        "a gap of " + fixed(beyond->gap) + " mm, " + from_point(at) +
                                            " along the axis, ends the stack: the " + fixed(beyond->thickness) +
                                            " mm of " + layer_name(parts, beyond->first) + " beyond it are not clamped",
                                        beyond->gap, gap_max, "at most", "mm");
      finding.stack = measures.shared_stack();
      findings.push_back(std::move(finding));
    }
  }
};

}  // namespace

const Limit& gap_max_limit() { return GAP_MAX; }

// The pointers point into `stack`, which must outlive them; the entry side comes first.
std::vector<const geometry::Beyond*> reached_beyond(const geometry::Stack& stack, double grip, double tolerance) {
  std::vector<const geometry::Beyond*> reached;
  for (const geometry::Beyond* b : {&stack.before, &stack.after})
    if (b->found && b->gap <= std::max(grip - stack.thickness(), 0.0) + tolerance + SLACK) reached.push_back(b);
  return reached;
}

const Rule& gap_rule() {
  static const GapRule rule;
  return rule;
}

}  // namespace zema_fpdf
