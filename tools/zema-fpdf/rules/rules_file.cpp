// The rules file of check --part: the rules' limits and, per fastener code, its diameter
// and grip allowance (docs/schemas/part-rules.schema.json). It is read by the reader of
// every JSON input, which names the file, the line and column and the key of whatever it
// refuses: a key given twice (and where it was first), a number out of range.
#include "tools/zema-fpdf/rules/rules_file.h"

#include <cmath>

#include "formats/input_text.h"
#include "formats/json_reader.h"
#include "tools/zema-fpdf/rules/registry.h"

namespace zema_fpdf {

namespace {

// The kind is tested before the number is read, so a string or an object is refused as such. The
// comparison is negated so that NaN, which compares false with everything, is refused too;
// infinity would pass it and needs its own test.
double positive(formats::JsonReader& r, bool zero_too = false) {
  if (r.kind() != formats::JsonReader::Kind::whole && r.kind() != formats::JsonReader::Kind::real)
    r.fail("is not a number");
  double v = r.number();
  if (!(zero_too ? v >= 0 : v > 0) || !std::isfinite(v)) r.fail(zero_too ? "is negative" : "is not above 0");
  return v;
}

// Returns the rule's own Limit, not a copy, because PartRules finds values by that address.
const Limit* limit_named(std::string_view key) {
  for (const Rule* rule : all_rules())
    for (const Limit* limit : rule->limits)
      if (key == limit->key) return limit;
  return nullptr;
}

std::vector<std::string_view> limit_keys() {
  std::vector<std::string_view> keys;
  for (const Rule* rule : all_rules())
    for (const Limit* limit : rule->limits) keys.push_back(limit->key);
  return keys;
}

// Reads into a fresh PartRules, so limits that the file leaves out keep their defaults. Whether
// the limits go together is asked only once the whole object is read.
PartRules read_rules(formats::JsonReader& r) {
  PartRules read;
  std::optional<formats::JsonReader::Place> limits_place;
  r.skip_byte_order_mark();
  if (r.kind() != formats::JsonReader::Kind::object) r.fail("is not a JSON object");
  r.object([&](std::string_view key) {
    if (key == "limits") {
      // Noted before the object is read: a clash between limits shows only at the end, when the
      // reader has moved on.
      limits_place = formats::JsonReader::Place{r.mark().start, r.pointer()};
      if (r.kind() != formats::JsonReader::Kind::object) r.fail("is not an object");
      r.object([&](std::string_view name) {
        const Limit* known = limit_named(name);
        // `known` is dereferenced next, so this relies on unknown_key not returning.
        if (!known) r.unknown_key(name, limit_keys());
        read.set(*known, positive(r, known->zero_allowed));
      });
    } else if (key == "fasteners") {
      if (r.kind() != formats::JsonReader::Kind::object) r.fail("is not an object");
      r.object([&](std::string_view code) {
        if (r.kind() != formats::JsonReader::Kind::object) r.fail("is not an object");
        // Kept for the same reason: a missing diameter is known only after the entry's last key,
        // yet is reported at its start.
        formats::JsonReader::Place entry{r.mark().start, r.pointer()};
        FastenerRule rule;
        bool has_diameter = false;
        r.object([&](std::string_view name) {
          if (name == "diameter") {
            rule.diameter = positive(r);
            has_diameter = true;
          } else if (name == "grip_allowance") {
            rule.grip_allowance = positive(r, true);
          } else {
            r.unknown_key(name, {"diameter", "grip_allowance"});
          }
        });
        if (!has_diameter) r.fail_at(entry, "has no diameter");
        // The key is copied into a string of its own, since `code` is only a view.
        read.fasteners[std::string(code)] = rule;
      });
    } else {
      r.unknown_key(key, {"limits", "fasteners"});
    }
  });
  r.end();
  // The keys may come in any order, so a pair such as `pitch_min` and `pitch_max` can be compared
  // only now. A file without "limits" has no place to name, hence the plain fail.
  for (const Rule* rule : all_rules())
    if (std::string why = rule->refused(read); !why.empty()) {
      if (limits_place) r.fail_at(*limits_place, why);
      r.fail(why);
    }
  // Set even when the file has no "fasteners": a file was given, so every code it lacks counts as
  // missing.
  read.has_fasteners = true;
  return read;
}

}  // namespace

// `rules` is assigned only after the whole file was read and accepted, so on failure the caller's
// values stand and `error` says why. Exceptions other than InputError pass through to the caller.
bool read_part_rules(const std::string& path, PartRules& rules, std::string& error) {
  try {
    formats::InputText input = formats::read_input_file(path);
    formats::JsonReader reader(input.name, input.text);
    rules = read_rules(reader);
    return true;
  } catch (const formats::InputError& e) {
    error = e.what();
  }
  return false;
}

}  // namespace zema_fpdf
