// The check's rules, each defined in a unit of its own beside this one.
#include "tools/zema-fpdf/rules/registry.h"

#include <algorithm>

namespace zema_fpdf {

// Declared here rather than in headers of their own: a new rule needs its declaration here and its
// place in the list below.
const Rule& grip_code_rule();
const Rule& fastener_rule();
const Rule& on_surface_rule();
const Rule& normal_rule();
const Rule& grip_rule();
const Rule& gap_rule();
const Rule& edge_distance_rule();
const Rule& pitch_rule();
const Rule& duplicate_rule();

std::span<const Rule* const> all_rules() {
  // Built at the first call from the rules' own function-local objects, so no order of static
  // initialisation matters and each rule keeps one address to be compared by.
  static const Rule* const rules[] = {&grip_code_rule(),     &fastener_rule(), &on_surface_rule(),
                                      &normal_rule(),        &grip_rule(),     &gap_rule(),
                                      &edge_distance_rule(), &pitch_rule(),    &duplicate_rule()};
  return rules;
}

void WithoutPart::see(std::size_t block, const fpdf::Point& point) {
  // `block_` starts at the largest size_t, so the first block seen counts as a new one.
  if (block != block_) {
    block_ = block;
    told_.clear();
  }
  for (const Rule* rule : all_rules()) {
    if (rule->needs_part() || std::find(told_.begin(), told_.end(), rule) != told_.end()) continue;
    if (std::optional<PartFinding> found = rule->without_part(point)) {
      findings.push_back(std::move(*found));
      told_.push_back(rule);
    }
  }
}

// A strict order: two findings of one rule at one line come before neither, which leaves their
// sequence to a stable sort.
bool told_before(const PartFinding& a, const PartFinding& b) {
  if (a.line != b.line) return a.line < b.line;
  std::span<const Rule* const> rules = all_rules();
  return std::find(rules.begin(), rules.end(), a.rule) < std::find(rules.begin(), rules.end(), b.rule);
}

}  // namespace zema_fpdf
