// grip: the route's grip length fits the material the fastener clamps, the stack along
// its axis (entry to exit through every solid, touching layers joined) plus the
// fastener's grip allowance.
#include <cmath>

#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit GRIP_TOLERANCE{"grip_tolerance", 0.75, true,
                           "mm between the stack plus the allowance and the grip length, at most"};

class Grip : public Rule {
 public:
  Grip()
      : Rule("grip", {&GRIP_TOLERANCE},
             {"`grip`",
              "the stack along the axis (entry to exit through every solid, touching layers joined), plus the "
              "fastener's `grip_allowance`, differs from the route's grip length by more than `grip_tolerance`",
              "0.75 mm (half a step of the grip-code table)", "the grip length fits the material it clamps"}) {}

  void measure(const Fastener& f, Measures& measures, const PartRules& rules,
               std::vector<PartFinding>& findings) const override {
    double grip = measures.grip();
    if (grip <= 0) return;  // grip code 000 is a rule of its own
    double tolerance = rules[GRIP_TOLERANCE];
    double allowance = f.rule ? f.rule->grip_allowance : 0;
    double fits = grip - allowance;
    std::string bound = "within ±" + fixed(tolerance) + " of";
    const geometry::Stack& stack = measures.stack();
    // A part without solids (a surface model) has no material to measure: check says so
    // once for the part, not at every fastener.
    if (!stack.found && measures.part().solid_count() == 0) return;
    if (!stack.found) {
      findings.push_back(
          measured_at(*f.point, *this, "the axis passes through no material of the part", 0, fits, bound, "mm"));
    } else if (std::abs(stack.thickness() - fits) > tolerance + SLACK) {
      std::string grip_length = std::string("grip length ") + measures.grip_text() +
                                (allowance > 0 ? " less its allowance " + fixed(allowance) : std::string());
      findings.push_back(measured_at(*f.point, *this,
                                     "the stack along the axis is " + fixed(stack.thickness()) + " mm, outside the " +
                                         fixed(fits - tolerance) + "–" + fixed(fits + tolerance) + " mm that " +
                                         grip_length + " takes",
                                     stack.thickness(), fits, bound, "mm"));
    }
  }
};

}  // namespace

const Rule& grip_rule() {
  static const Grip rule;
  return rule;
}

}  // namespace zema_fpdf
