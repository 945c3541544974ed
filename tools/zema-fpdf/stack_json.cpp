/*
 * Turns a measured stack into the JSON object that check and the view page share, with part
 * indices replaced by names, so the parts passed must be those the stack's indices refer to.
 */
#include "tools/zema-fpdf/stack_json.h"

namespace zema_fpdf {

namespace {

std::string part_name(const geometry::PlacedParts& parts, int part) {
  // An index outside the parts, negative included, gives an empty name instead of an out-of-range
  // read.
  return part >= 0 && static_cast<std::size_t>(part) < parts.size() ? parts[static_cast<std::size_t>(part)].name
                                                                    : std::string();
}

nlohmann::json beyond_json(const geometry::Beyond& b, const geometry::PlacedParts& parts) {
  if (!b.found) return nullptr;
  return {{"gap", b.gap},
          {"thickness", b.thickness},
          {"part", part_name(parts, b.first.part)},
          {"solid", b.first.solid + 1}};
}

}  // namespace

nlohmann::json stack_json(const geometry::Stack& stack, const geometry::PlacedParts& parts) {
  // Made an array explicitly: a default json is null, so a stack without layers would give null
  // instead of [].
  nlohmann::json layers = nlohmann::json::array();
  for (const geometry::Layer& l : stack.layers)
    layers.push_back({{"part", part_name(parts, l.part)},
                      {"solid", l.solid + 1},
                      {"entry", l.entry},
                      {"exit", l.exit},
                      {"thickness", l.thickness()}});
  nlohmann::json gaps = nlohmann::json::array();
  // "between" keeps the 0-based indices unchanged, unlike "solid", so "layers" must stay in the
  // stack's order.
  for (const geometry::Gap& g : stack.gaps)
    gaps.push_back({{"from", g.from}, {"to", g.to}, {"width", g.width()}, {"between", {g.before, g.after}}});
  return {{"entry", stack.entry},
          {"exit", stack.exit},
          {"thickness", stack.thickness()},
          {"layers", layers},
          {"gaps", gaps},
          {"beyond", {{"before", beyond_json(stack.before, parts)}, {"after", beyond_json(stack.after, parts)}}}};
}

}  // namespace zema_fpdf
