// The rules file of check --part: limits and, per fastener code, its diameter and grip
// allowance (docs/schemas/part-rules.schema.json).
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/zema-fpdf/check_part.h"

namespace zema_fpdf {

namespace {

// Thrown at any depth of the reading and caught at the end of read_part_rules(), which puts the
// file's path before the reason.
struct Refusal {
  std::string reason;
};

// Returns the number, or throws a Refusal that begins with `where`: 0 for limits.pitch_min gives
// "limits.pitch_min: is not above 0". With zero_too, 0 is accepted.
double positive(const nlohmann::json& value, const std::string& where, bool zero_too = false) {
  if (!value.is_number()) throw Refusal{where + ": is not a number"};
  double v = value.get<double>();
  if (!(zero_too ? v >= 0 : v > 0) || !std::isfinite(v))
    throw Refusal{where + (zero_too ? ": is negative" : ": is not above 0")};
  return v;
}

}  // namespace

// Everything is read into a local PartRules and moved to `rules` only at the end, so a refused
// file leaves the caller's rules unchanged.
bool read_part_rules(const std::string& path, PartRules& rules, std::string& error) {
  std::string bytes;
  if (!fpdf::read_file(path, bytes, error)) {
    error = path + ": cannot read: " + error;
    return false;
  }
  try {
    nlohmann::json doc = nlohmann::json::parse(bytes);
    if (!doc.is_object()) throw Refusal{"is not a JSON object"};
    // A limit the file doesn't name keeps the value PartRules starts with.
    PartRules read;
    for (const auto& [key, value] : doc.items()) {
      if (key == "limits") {
        if (!value.is_object()) throw Refusal{"limits: is not an object"};
        // Each row ties a JSON name to the field it fills, so a new limit needs a row here, and a
        // place in the zero test below if 0 is allowed.
        static const std::pair<const char*, double PartRules::*> limits[] = {
            {"on_surface", &PartRules::on_surface},
            {"normal_deviation", &PartRules::normal_deviation},
            {"grip_tolerance", &PartRules::grip_tolerance},
            {"edge_distance", &PartRules::edge_distance},
            {"pitch_min", &PartRules::pitch_min},
            {"pitch_max", &PartRules::pitch_max},
            {"duplicate", &PartRules::duplicate}};
        for (const auto& [name, limit] : value.items()) {
          auto known =
              std::find_if(std::begin(limits), std::end(limits), [&](const auto& l) { return name == l.first; });
          // An unknown name is refused, so that a misspelt limit can't pass unnoticed while the
          // starting value stays in use.
          if (known == std::end(limits)) throw Refusal{"limits." + name + ": no such limit"};
          read.*(known->second) = positive(limit, "limits." + name, name == "grip_tolerance" || name == "on_surface");
        }
      } else if (key == "fasteners") {
        if (!value.is_object()) throw Refusal{"fasteners: is not an object"};
        for (const auto& [code, entry] : value.items()) {
          std::string where = "fasteners." + code;
          if (!entry.is_object()) throw Refusal{where + ": is not an object"};
          FastenerRule rule;
          // The diameter is required, so an empty entry {} is refused; grip_allowance may be left
          // out and then keeps FastenerRule's starting value.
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
    // Compared only after the loop, because keys may come in any order and one of the two may
    // still hold its starting value. Equal pitches pass.
    if (read.pitch_min > read.pitch_max) throw Refusal{"limits: pitch_min is above pitch_max"};
    // Set for every accepted file, with or without a fasteners key.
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
