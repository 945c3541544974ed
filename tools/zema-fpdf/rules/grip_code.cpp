// grip, without a part: a route recorded with the grip code 000, a grip length of 0.
#include "plugin/fpdf/fpdf_records.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

class GripCode : public Rule {
 public:
  GripCode()
      : Rule("grip", {},
             {"`grip` (no part needed)", "the route's grip code is `000`", "—",
              "the route was recorded with no grip length"}) {}

  bool needs_part() const override { return false; }

  std::optional<PartFinding> without_part(const fpdf::Point& p) const override {
    if (p.grip_code != fpdf::NO_GRIP_CODE) return std::nullopt;
    PartFinding f = measured_at(p, *this,
                                "grip code " + std::string(fpdf::NO_GRIP_CODE) +
                                    ": the route was recorded with a grip length of 0 (no grip length was chosen)",
                                0, 0, "more than", "mm");
    f.column = static_cast<int>(p.codes.size()) + 3;  // the grip code stands after the codes and ", "
    return f;
  }
};

}  // namespace

const Rule& grip_code_rule() {
  static const GripCode rule;
  return rule;
}

}  // namespace zema_fpdf
