// The check's rules. Each is a unit of its own here (its name, its limits with their
// defaults and schema entries, its measure and the words of its findings), and
// registry.cpp lists them once: the rules file's reader, check's text and JSON, the view
// page and the README's table of rules all take them from that list.
#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/fpdf_reader.h"
#include "geometry/part.h"
#include "geometry/placed_parts.h"

namespace zema_fpdf {

class Rule;

// A finding of a rule at a point line: its label, what was measured and the limit.
struct PartFinding {
  int line = 0;
  int column = 0;     // from 1 where the finding is of one field of the line; 0 for the line
  std::string label;  // UTF-8
  const Rule* rule = nullptr;
  bool has_measure = false;
  double measured = 0, limit = 0;
  std::string bound;    // how measured must stand to limit: "at most", "at least", "within ±0.75 of"
  std::string unit;     // "mm", "°"
  std::string message;  // what was found, in words (UTF-8)
  // grip, against a stack: the grip code to choose from those the grip-length dialog
  // offers the fastener ("" when none of them fits).
  std::optional<std::string> suggested_grip_code;
  // grip and gap: the stack they judged, layer by layer (shared by the findings of one
  // fastener); its layers name the parts by their places among those measured on.
  std::shared_ptr<const geometry::Stack> stack;
};

// The findings of a check as they are held until they are written, a record of some 48
// bytes each (its rule, line, column and numbers, and where its texts begin) and its
// texts — label, bound, unit, message, grip code — one after another in a store of text
// that grows in large pieces and never moves: about the texts' length beside the 48,
// where each PartFinding held whole took over 200 bytes with a heap block a string and
// the room a growing vector keeps. The stacks they judged are held once a fastener, or
// not at all where none are wanted (the words of a finding name what matters of them).
// A finding is made whole again, a PartFinding, as it is read.
class Findings {
 public:
  explicit Findings(bool keep_stacks = true) : keep_stacks_(keep_stacks) {}
  Findings(Findings&&) = default;
  Findings& operator=(Findings&&) = default;

  void push_back(const PartFinding& f);
  // `other`'s findings after these, in their order; `other` is left empty.
  void append(Findings&& other);
  // By line, and at a line in the rules' order (all_rules()), each where it was among
  // its equals.
  void sort();
  void clear() { *this = Findings(keep_stacks_); }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  bool keeps_stacks() const { return keep_stacks_; }
  PartFinding operator[](std::size_t i) const;
  const Rule* rule_of(std::size_t i) const { return record(i).rule; }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = PartFinding;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = PartFinding;
    Iterator() = default;
    Iterator(const Findings* findings, std::size_t at) : findings_(findings), at_(at) {}
    PartFinding operator*() const { return (*findings_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const Findings* findings_ = nullptr;
    std::size_t at_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  static constexpr std::uint32_t NO_STACK = UINT32_MAX;
  struct Record {
    const Rule* rule;
    double measured, limit;
    const char* texts;  // in the store: each text's length, then its bytes
    int line, column;
    std::uint32_t stack;
    bool has_measure, has_grip_code;
  };
  const Record& record(std::size_t i) const { return records_[order_.empty() ? i : order_[i]]; }
  char* room(std::size_t bytes);

  bool keep_stacks_;
  std::deque<Record> records_;
  std::vector<std::uint32_t> order_;  // once sorted: the records' places in order
  std::vector<std::unique_ptr<char[]>> pieces_;
  std::size_t piece_left_ = 0, piece_size_ = 0;
  std::vector<std::shared_ptr<const geometry::Stack>> stacks_;
};

// A limit of a rule, as the rules file's "limits" gives it.
struct Limit {
  const char* key;
  double default_value;
  bool zero_allowed;        // 0 is a limit too (the schema's "minimum": 0); else it is above 0
  const char* description;  // the schema's
};

struct FastenerRule {
  double diameter = 0;        // mm
  double grip_allowance = 0;  // mm the grip length holds beyond the stack (washers)
};

// The limits a check judges by, and the fasteners' diameters by fastener code.
class PartRules {
 public:
  // The rules file's value of a limit, or its default.
  double operator[](const Limit& limit) const;
  void set(const Limit& limit, double value);

  bool has_fasteners = false;                     // a rules file was given: fastener codes it lacks are findings
  std::map<std::string, FastenerRule> fasteners;  // by fastener code (UTF-8)

 private:
  std::vector<std::pair<const Limit*, double>> given_;
};

// What the rules read of a fastener's point line: its line, number, label and codes. The
// texts are kept elsewhere — the point line's own, or the shared store of check's compact
// reading (the codes that points share held once) — so that a file's fasteners take a
// few dozen bytes each beside them, not a whole point line's.
struct FastenerPoint {
  FastenerPoint(const fpdf::Point& p)  // NOLINT: a point line is read as its fastener's
      : line(p.line), number(p.number), label(p.label), codes(p.codes), grip_code(p.grip_code) {}
  FastenerPoint(int line, int number, const std::string& label, const std::string& codes, const std::string& grip_code)
      : line(line), number(number), label(label), codes(codes), grip_code(grip_code) {}

  int line;
  int number;                    // the label's point number
  const std::string& label;      // file bytes
  const std::string& codes;      // process and additional code, blank, fastener code (file bytes)
  const std::string& grip_code;  // file bytes
};

// A fastener of the file where the rules see it: in absolute coordinates, its axis of
// unit length (or none: the form check names an axis without length).
struct Fastener {
  const FastenerPoint* point = nullptr;
  std::size_t block = 0;
  geometry::Vec3 position{}, axis{};
  bool has_axis = false;
  const FastenerRule* rule = nullptr;  // none: its code is not in the rules
  double diameter() const { return rule ? rule->diameter : 0; }
};

// The part's answers about one fastener, each asked once whichever rules take it.
class Measures {
 public:
  // On the parts of an assembly, the stack by the rules' fit-up limit.
  Measures(const geometry::PlacedParts& parts, const Fastener& fastener, const PartRules& rules);
  // On one part, by the default limits.
  Measures(const geometry::Part& part, const Fastener& fastener);
  Measures(const Measures&) = delete;  // it may hold the parts it refers to
  Measures& operator=(const Measures&) = delete;
  // Every part measured on.
  const geometry::PlacedParts& part() const { return parts_; }
  // The nearest point of the surface within NEAR_REACH, else within FAR_REACH.
  const geometry::SurfacePoint& surface();
  // The material along the axis, layer by layer.
  const geometry::Stack& stack() { return *shared_stack(); }
  const std::shared_ptr<const geometry::Stack>& shared_stack();
  // The route's grip length by its grip code (mm; 0 for none), and as the table writes it.
  double grip() const { return grip_; }
  const char* grip_text() const { return grip_text_; }

 private:
  std::optional<geometry::PlacedParts> own_;  // the one part, when measured on one
  const geometry::PlacedParts& parts_;
  const Fastener& fastener_;
  const PartRules& rules_;
  const char* grip_text_;
  double grip_;
  std::optional<geometry::SurfacePoint> surface_;
  std::shared_ptr<const geometry::Stack> stack_;
};

// The fit-up limit: layers closer along an axis than this are one stack (rules/gap.cpp);
// how far the grip length may be from the stack (rules/grip.cpp).
const Limit& gap_max_limit();
const Limit& grip_tolerance_limit();

// The material past a gap wider than the fit-up limit, on either side of the stack, that
// a fastener of grip length `grip` reaches: it begins within the grip length (less the
// stack) and `tolerance`.
std::vector<const geometry::Beyond*> reached_beyond(const geometry::Stack& stack, double grip, double tolerance);

// The part a layer belongs to, as the findings name it, with its solid where the part has
// several: "skin.stp", "KL27.010.stp solid 2".
std::string layer_name(const geometry::PlacedParts& parts, const geometry::Layer& layer);

// How far from a fastener the surface is looked for: near first, then far enough to say
// how far off a stray fastener is.
inline constexpr double NEAR_REACH = 2.0, FAR_REACH = 100.0;
// The file's numbers carry five decimals: a measure within this of its limit passes.
inline constexpr double SLACK = 1e-3;

// A row of the README's table of rules.
struct RuleRow {
  const char* rule;  // the name as the table shows it
  const char* finding_when;
  const char* default_limit;
  const char* meaning;
};

class Rule {
 public:
  Rule(const char* name, std::vector<const Limit*> limits, RuleRow row)
      : name(name), limits(std::move(limits)), row(row) {}
  virtual ~Rule() = default;

  const char* const name;  // as check and the page write it
  const std::vector<const Limit*> limits;
  const RuleRow row;

  // Whether it needs the part: a rule that doesn't is judged as the file is read, with
  // or without a part, by without_part.
  virtual bool needs_part() const { return true; }
  // Without a part, point by point: what it finds is the route's, told once a block.
  virtual std::optional<PartFinding> without_part(const fpdf::Point&) const { return std::nullopt; }
  // One fastener with an axis on the part; any number of fasteners are measured at once.
  virtual void measure(const Fastener&, Measures&, const PartRules&, Findings&) const {}
  // Across the file's fasteners (every point of the file, in file order), after each is
  // measured; on as many as `threads` threads where the rule can share its work.
  virtual void measure_all(std::span<const Fastener>, const fpdf::Recording&, const PartRules&, Findings&,
                           [[maybe_unused]] unsigned threads = 1) const {}
  // Why its limits don't go together, or empty.
  virtual std::string refused(const PartRules&) const { return {}; }
};

// A finding at a point, without a measure and with one.
PartFinding finding_at(const FastenerPoint& p, const Rule& rule, std::string message);
PartFinding measured_at(const FastenerPoint& p, const Rule& rule, std::string message, double value, double limit,
                        std::string bound, const char* unit);

// The fastener code of a point line's codes (the text after the blank), as UTF-8.
std::string fastener_code(const std::string& codes);

// " (measured …, at most …)" of a finding with a measure, else empty.
std::string measure_text(const PartFinding& f);

// "FILE:LINE: LABEL: RULE: message (measured …, at most …)".
void write_part_finding(const std::string& path, const PartFinding& f, std::ostream& out);

}  // namespace zema_fpdf
