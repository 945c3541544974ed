// grip: the route's grip length fits the material the fastener clamps, the stack along
// its axis (entry to exit through the layers of every part, with the gaps between them
// up to the fit-up limit) plus the fastener's grip allowance.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "plugin/dialogs/grip_lengths.h"
#include "plugin/fpdf/fpdf_records.h"
#include "plugin/fpdf/grip_codes.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

// The grip lengths the grip-length dialog offers a fastener code, or none.
const GripLengthList* dialog_list(const std::string& fastener_code) {
  for (const GripLengthList& list : grip_length_lists)
    if (fastener_code == list.fastener) return &list;
  return nullptr;
}

// The grip code a route gets for a length of the dialog's list ("9.5"): the main dialog
// writes it with two decimals ("9.50"), which the grip-code table looks up; nullptr
// where the table has no row for it (such a route is recorded with 000).
const char* grip_code_of_entry(const char* entry) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::strtod(entry, nullptr));
  return fpdf::grip_code_of(text);
}

// The words after a grip finding against a stack: the entry of the fastener's dialog
// list that fits the stack (the nearest to it; of two as near, the longer, since a
// fastener too short for its material is the worse), and its grip code in `code` (""
// when none fits or the fitting length has no code).
std::string grip_to_choose(const Fastener& f, double stack, double allowance, double tolerance,
                           const std::string& recorded, std::string& code) {
  code.clear();
  std::string fastener = fastener_code(f.point->codes);
  const GripLengthList* list = dialog_list(fastener);
  if (!list) return "; the grip-length dialog offers no grip lengths for fastener code " + fastener;
  const char* best = nullptr;
  double best_off = 0;
  for (int i = 0; i < list->count; ++i) {
    double off = std::abs(stack - (std::strtod(list->lengths[i], nullptr) - allowance));
    if (off > tolerance + SLACK) continue;
    if (!best || off < best_off - SLACK ||
        (off <= best_off + SLACK && std::strtod(list->lengths[i], nullptr) > std::strtod(best, nullptr))) {
      best = list->lengths[i];
      best_off = off;
    }
  }
  if (!best)
    return "; no grip length the dialog offers for " + fastener + " fits it (" + list->lengths[0] + " to " +
           list->lengths[list->count - 1] + " mm)";
  const char* fits = grip_code_of_entry(best);
  if (!fits)
    return std::string("; grip length ") + best +
           " fits, which the grip-code table has no code for (a route of it is "
           "recorded with " +
           fpdf::NO_GRIP_CODE + ")";
  code = fits;
  return std::string(": grip code ") + fits + " (" + best + " mm) fits; " + recorded + " was recorded";
}

const Limit GRIP_TOLERANCE{"grip_tolerance", 0.75, true,
                           "mm between the stack plus the allowance and the grip length, at most"};

class Grip : public Rule {
 public:
  Grip()
      : Rule("grip", {&GRIP_TOLERANCE},
             {"`grip`",
              "the stack along the axis (entry to exit through the layers of every part, the gaps between them "
              "included while each is at most `gap_max`), plus the fastener's `grip_allowance`, differs from the "
              "route's grip length by more than `grip_tolerance`",
              "0.75 mm (half a step of the grip-code table)",
              "the grip length fits the material it clamps; the finding names the grip code to choose from those the "
              "grip-length dialog offers the fastener"}) {}

  void measure(const Fastener& f, Measures& measures, const PartRules& rules, Findings& findings) const override {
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
      return;
    }
    if (std::abs(stack.thickness() - fits) <= tolerance + SLACK) return;
    // Past a gap that ends the stack, material the fastener reaches: a grip for the
    // material on both sides of the gap is the gap's finding, not the grip's, and no
    // grip is suggested for the stack alone, which the gap would leave unclamped.
    std::vector<const geometry::Beyond*> beyond = reached_beyond(stack, grip, tolerance);
    for (const geometry::Beyond* b : beyond)
      if (std::abs(stack.thickness() + b->gap + b->thickness - fits) <= tolerance + SLACK) return;
    std::string grip_length = std::string("grip length ") + measures.grip_text() +
                              (allowance > 0 ? " less its allowance " + fixed(allowance) : std::string());
    std::string code;
    std::string choose;
    if (beyond.empty())
      choose = grip_to_choose(f, stack.thickness(), allowance, tolerance, utf8_of(f.point->grip_code), code);
    else
      choose = "; the stack ends at a gap of " + fixed(beyond[0]->gap) + " mm with " + fixed(beyond[0]->thickness) +
               " mm of " + layer_name(measures.part(), beyond[0]->first) +
               " beyond it: no grip code is suggested until the gap is closed";
    PartFinding finding =
        measured_at(*f.point, *this,
                    "the stack along the axis is " + fixed(stack.thickness()) + " mm" +
                        layers_text(measures.part(), stack) + ", outside the " + fixed(fits - tolerance) + "–" +
                        fixed(fits + tolerance) + " mm that " + grip_length + " takes" + choose,
                    stack.thickness(), fits, bound, "mm");
    finding.suggested_grip_code = code;
    finding.stack = measures.shared_stack();
    findings.push_back(std::move(finding));
  }

 private:
  // " (1.600 mm of stringer.stp, a gap of 0.150, 2.000 mm of skin.stp)" of a stack of
  // more than one layer, in order along the axis; nothing of one.
  static std::string layers_text(const geometry::PlacedParts& parts, const geometry::Stack& stack) {
    if (stack.layers.size() < 2) return "";
    std::string text = " (";
    std::size_t gap = 0;
    for (std::size_t k = 0; k < stack.layers.size(); ++k) {
      for (; gap < stack.gaps.size() && static_cast<std::size_t>(stack.gaps[gap].after) == k; ++gap)
        text += "a gap of " + fixed(stack.gaps[gap].width()) + ", ";
      text += fixed(stack.layers[k].thickness()) + " mm of " + layer_name(parts, stack.layers[k]);
      text += k + 1 < stack.layers.size() ? ", " : ")";
    }
    return text;
  }
};

}  // namespace

const Limit& grip_tolerance_limit() { return GRIP_TOLERANCE; }

const Rule& grip_rule() {
  static const Grip rule;
  return rule;
}

}  // namespace zema_fpdf
