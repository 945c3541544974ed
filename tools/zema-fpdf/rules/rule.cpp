// What every rule takes: the limits' values, the part's answers about a fastener, and
// the findings' words.
#include "tools/zema-fpdf/rules/rule.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "plugin/fpdf/grip_codes.h"
#include "plugin/text/cp1251.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

using rule_words::fixed;
using rule_words::utf8_of;

// A limit is known by its address, not its key: a copy of a Limit would not be found here and
// would give its default.
double PartRules::operator[](const Limit& limit) const {
  for (const auto& [given, value] : given_)
    if (given == &limit) return value;
  return limit.default_value;
}

// A value already given is replaced, so each limit has one entry at most.
void PartRules::set(const Limit& limit, double value) {
  for (auto& [given, old] : given_)
    if (given == &limit) {
      old = value;
      return;
    }
  given_.push_back({&limit, value});
}

namespace {

// Static because Measures keeps a reference to its rules; a temporary would be gone after the
// constructor.
const PartRules& default_rules() {
  static const PartRules rules;
  return rules;
}

}  // namespace

// The parts, the fastener and the rules are held by reference and must outlive this object. A grip
// code without a length gives a null text, which strtod must not be handed, and a grip of 0.
Measures::Measures(const geometry::PlacedParts& parts, const Fastener& fastener, const PartRules& rules)
    : parts_(parts), fastener_(fastener), rules_(rules), grip_text_(fpdf::grip_length_of(fastener.point->grip_code)) {
  grip_ = grip_text_ ? std::strtod(grip_text_, nullptr) : 0;
}

// `own_` is declared before `parts_` in the class and so is built first; `parts_` then refers to
// the parts held inside this very object.
Measures::Measures(const geometry::Part& part, const Fastener& fastener)
    : own_(std::in_place, part),
      parts_(*own_),
      fastener_(fastener),
      rules_(default_rules()),
      grip_text_(fpdf::grip_length_of(fastener.point->grip_code)) {
  grip_ = grip_text_ ? std::strtod(grip_text_, nullptr) : 0;
}

// Asks for the stack first, since a fastener in a modelled hole has no surface at its own point.
// The answer is kept, and so is a search that found nothing.
const geometry::SurfacePoint& Measures::surface() {
  if (surface_) return *surface_;
  const geometry::Stack& stack = this->stack();
  if (stack.in_hole()) {
    // A fastener in its modelled hole sits at the hole's end nearer to its reference
    // point, where the part's surface goes on around the hole: the end's distance along
    // the axis, its normal the hole's axis out of the material there.
    bool at_exit = std::abs(stack.exit) <= std::abs(stack.entry);
    // With entry at -5 and exit at 0.2 the exit is nearer: `t` is 0.2, the distance 0.2 mm and the
    // foot 0.2 mm further along the axis. A tie goes to the exit.
    double t = at_exit ? stack.exit : stack.entry;
    geometry::SurfacePoint s;
    s.found = true;
    s.distance = std::abs(t);
    for (int i = 0; i < 3; ++i) {
      s.foot[i] = fastener_.position[i] + fastener_.axis[i] * t;
      // Turned round at the entry, so that the normal points out of the material at both ends.
      s.normal[i] = stack.hole_axis[i] * (at_exit ? 1 : -1);
    }
    // The first face is taken for the entry and the last for the exit. With no faces the
    // subtraction would wrap, but `end` is read only after the check below.
    std::size_t end = at_exit ? stack.faces.size() - 1 : 0;
    if (!stack.faces.empty()) {
      s.face = stack.faces[end];
      s.part = parts_.part_of_face(s.face);
    }
    surface_ = s;
    return *surface_;
  }
  // The wide search runs only when nothing lies within NEAR_REACH; if it fails too, `found` stays
  // false and the rules must test it.
  surface_ = parts_.nearest_surface(fastener_.position, NEAR_REACH, fastener_.axis);
  if (!surface_->found) surface_ = parts_.nearest_surface(fastener_.position, FAR_REACH, fastener_.axis);
  return *surface_;
}

// Shared, so that a finding can keep the stack after this object is gone. The search reaches three
// grip lengths but never less than FAR_REACH: a grip of 40 mm gives 120 mm, one of 30 mm gives 100
// mm.
const std::shared_ptr<const geometry::Stack>& Measures::shared_stack() {
  if (!stack_)
    stack_ = std::make_shared<const geometry::Stack>(parts_.stack_along(fastener_.position, fastener_.axis,
                                                                        std::max(FAR_REACH, 3 * grip_),
                                                                        rules_[gap_max_limit()], fastener_.diameter()));
  return stack_;
}

// A part index out of range gives "?" instead of reading past the parts. Solids are counted from 0
// in the layer and from 1 in the words.
std::string layer_name(const geometry::PlacedParts& parts, const geometry::Layer& layer) {
  if (layer.part < 0 || static_cast<std::size_t>(layer.part) >= parts.size()) return "?";
  const geometry::PlacedPart& p = parts[static_cast<std::size_t>(layer.part)];
  std::string name = p.name.empty() ? "the part" : p.name;
  if (p.part.solid_count() > 1) name += " solid " + std::to_string(layer.solid + 1);
  return name;
}

// The label is turned from file bytes into UTF-8 here, while `message` must already be UTF-8. Only
// the rule's address is kept, so the rule must outlive the finding.
PartFinding finding_at(const FastenerPoint& p, const Rule& rule, std::string message) {
  PartFinding f;
  f.line = p.line;
  f.label = utf8_of(p.label);
  f.rule = &rule;
  f.message = std::move(message);
  return f;
}

// `has_measure` is what makes measure_text write the numbers; a finding from finding_at alone
// prints none.
PartFinding measured_at(const FastenerPoint& p, const Rule& rule, std::string message, double value, double limit,
                        std::string bound, const char* unit) {
  PartFinding f = finding_at(p, rule, std::move(message));
  f.has_measure = true;
  f.measured = value;
  f.limit = limit;
  f.bound = std::move(bound);
  f.unit = unit;
  return f;
}

namespace rule_words {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string utf8_of(const std::string& bytes) { return cp1251::to_utf8(bytes); }

}  // namespace rule_words

// Splits at the last blank: "A B C" gives "C", and codes without a blank are taken whole.
std::string fastener_code(const std::string& codes) {
  std::size_t blank = codes.rfind(' ');
  return utf8_of(blank == std::string::npos ? codes : codes.substr(blank + 1));
}

std::string measure_text(const PartFinding& f) {
  if (!f.has_measure) return "";
  // A degree sign follows its number; a millimetre is a word apart.
  std::string unit = f.unit == "°" ? f.unit : " " + f.unit;
  return " (measured " + fixed(f.measured) + unit + ", " + f.bound + " " + fixed(f.limit) + unit + ")";
}

void write_part_finding(const std::string& path, const PartFinding& f, std::ostream& out) {
  out << path << ":" << f.line << ": " << f.label << ": " << f.rule->name << ": " << f.message << measure_text(f)
      << "\n";
}

}  // namespace zema_fpdf
