// pitch: two neighbours in a route (in pick order) neither crowded nor loose.
#include "formats/vec3.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

// With both defaults, a fastener of diameter 4 mm may stand 12 to 32 mm from its neighbour.
const Limit PITCH_MIN{"pitch_min", 3.0, false, "× D between neighbours in a route, at least"};
const Limit PITCH_MAX{"pitch_max", 8.0, false, "× D between neighbours in a route, at most"};

class Pitch : public Rule {
 public:
  Pitch()
      : Rule("pitch", {&PITCH_MIN, &PITCH_MAX},
             {"`pitch`",
              "two neighbours in a route (in pick order) are nearer than `pitch_min` × D or farther than `pitch_max` "
              "× D",
              "3 D – 8 D", "the row is neither crowded nor loose"}) {}

  // Equal limits pass. A limit the rules file leaves out counts at its default, so `pitch_min` 9
  // given alone is refused against the default maximum of 8.
  std::string refused(const PartRules& rules) const override {
    return rules[PITCH_MIN] > rules[PITCH_MAX] ? "pitch_min is above pitch_max" : "";
  }

  // Each fastener with a diameter against the one before it in its block.
  void measure_all(std::span<const Fastener> fasteners, const fpdf::Recording&, const PartRules& rules,
                   Findings& findings, unsigned) const override {
    // Points into the span, so it stays valid for the whole walk; null means there is no neighbour
    // to measure from yet.
    const Fastener* before = nullptr;
    for (const Fastener& f : fasteners) {
      if (before && before->block != f.block) before = nullptr;
      // A fastener skipped here does not become `before`: the next one is measured from the last
      // that had both a diameter and an axis.
      if (!f.rule || !f.has_axis) continue;
      if (before) {
        // The straight distance between the two reference points, judged below by the diameter of
        // the later one alone.
        double pitch = formats::length(formats::plus(f.position, formats::scaled(before->position, -1)));
        double diameter = f.diameter();
        std::string from = fixed(pitch) + " mm from " + utf8_of(before->point->label) + " (line " +
                           std::to_string(before->point->line) + ")";
        if (pitch < rules[PITCH_MIN] * diameter - SLACK)
          findings.push_back(measured_at(*f.point, *this, "the pitch is " + from, pitch, rules[PITCH_MIN] * diameter,
                                         "at least", "mm"));
        else if (pitch > rules[PITCH_MAX] * diameter + SLACK)
          findings.push_back(measured_at(*f.point, *this, "the pitch is " + from, pitch, rules[PITCH_MAX] * diameter,
                                         "at most", "mm"));
      }
      before = &f;
    }
  }
};

}  // namespace

const Rule& pitch_rule() {
  static const Pitch rule;
  return rule;
}

}  // namespace zema_fpdf
