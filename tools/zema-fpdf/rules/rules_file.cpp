// The rules file of check --part: the rules' limits and, per fastener code, its diameter
// and grip allowance (docs/schemas/part-rules.schema.json).
#include "tools/zema-fpdf/rules/rules_file.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "tools/zema-fpdf/rules/registry.h"

namespace zema_fpdf {

namespace {

struct Refusal {
  std::string reason;
};

double positive(const nlohmann::json& value, const std::string& where, bool zero_too = false) {
  if (!value.is_number()) throw Refusal{where + ": is not a number"};
  double v = value.get<double>();
  if (!(zero_too ? v >= 0 : v > 0) || !std::isfinite(v))
    throw Refusal{where + (zero_too ? ": is negative" : ": is not above 0")};
  return v;
}

const Limit* limit_named(const std::string& key) {
  for (const Rule* rule : all_rules())
    for (const Limit* limit : rule->limits)
      if (key == limit->key) return limit;
  return nullptr;
}

}  // namespace

bool read_part_rules(const std::string& path, PartRules& rules, std::string& error) {
  std::string bytes;
  if (!fpdf::read_file(path, bytes, error)) {
    error = path + ": cannot read: " + error;
    return false;
  }
  try {
    nlohmann::json doc = nlohmann::json::parse(bytes);
    if (!doc.is_object()) throw Refusal{"is not a JSON object"};
    PartRules read;
    for (const auto& [key, value] : doc.items()) {
      if (key == "limits") {
        if (!value.is_object()) throw Refusal{"limits: is not an object"};
        for (const auto& [name, limit] : value.items()) {
          const Limit* known = limit_named(name);
          if (!known) throw Refusal{"limits." + name + ": no such limit"};
          read.set(*known, positive(limit, "limits." + name, known->zero_allowed));
        }
      } else if (key == "fasteners") {
        if (!value.is_object()) throw Refusal{"fasteners: is not an object"};
        for (const auto& [code, entry] : value.items()) {
          std::string where = "fasteners." + code;
          if (!entry.is_object()) throw Refusal{where + ": is not an object"};
          FastenerRule rule;
          bool has_diameter = false;
          for (const auto& [name, field] : entry.items()) {
            if (name == "diameter") {
              rule.diameter = positive(field, where + ".diameter");
              has_diameter = true;
            } else if (name == "grip_allowance") {
              rule.grip_allowance = positive(field, where + ".grip_allowance", true);
            } else {
              throw Refusal{where + "." + name + ": no such field (diameter, grip_allowance)"};
            }
          }
          if (!has_diameter) throw Refusal{where + ": has no diameter"};
          read.fasteners[code] = rule;
        }
      } else {
        throw Refusal{key + ": no such key (limits, fasteners)"};
      }
    }
    for (const Rule* rule : all_rules())
      if (std::string why = rule->refused(read); !why.empty()) throw Refusal{why};
    read.has_fasteners = true;
    rules = std::move(read);
    return true;
  } catch (const nlohmann::json::parse_error& e) {
    error = path + ": not JSON: " + e.what();
  } catch (const Refusal& r) {
    error = path + ": " + r.reason;
  }
  return false;
}

}  // namespace zema_fpdf
