// fastener: a fastener code of the file that the rules file lacks: no diameter is
// guessed, so its edge distance, pitch and duplicates are not checked.
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

class FastenerCode : public Rule {
 public:
  FastenerCode()
      : Rule("fastener", {},
             {"`fastener`", "a fastener code of the file is not in the rules file", "—",
              "no diameter is guessed: its edge distance, pitch and duplicates are not checked"}) {}

  // Told once for each run of one unknown code in a block.
  void measure_all(std::span<const Fastener> fasteners, const fpdf::Recording&, const PartRules& rules,
                   Findings& findings, unsigned) const override {
    if (!rules.has_fasteners) return;
    std::size_t block = static_cast<std::size_t>(-1);
    std::string told;
    for (const Fastener& f : fasteners) {
      if (f.block != block) {
        block = f.block;
        told.clear();
      }
      if (f.rule) continue;
      std::string code = fastener_code(f.point->codes);
      if (code == told) continue;
      findings.push_back(finding_at(*f.point, *this,
                                    "fastener code " + code +
                                        " is not in the rules: its diameter and grip allowance are unknown, so its "
                                        "edge distance, pitch and duplicates are not checked"));
      told = code;
    }
  }
};

}  // namespace

const Rule& fastener_rule() {
  static const FastenerCode rule;
  return rule;
}

}  // namespace zema_fpdf
