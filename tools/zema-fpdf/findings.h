// The findings of check beyond the form: each names its line, label, rule, what was
// measured and the limit. The geometry's come from check_part.h; the one rule that needs
// no part (grip code 000) is here, for check and view alike.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "formats/fpdf_reader.h"

namespace zema_fpdf {

struct PartFinding {
  int line = 0;
  std::string label;  // UTF-8
  std::string rule;   // on-surface, normal, grip, edge-distance, pitch, duplicate, fastener
  bool has_measure = false;
  double measured = 0, limit = 0;
  std::string bound;    // how measured must stand to limit: "at most", "at least", "within ±0.75 of"
  std::string unit;     // "mm", "°"
  std::string message;  // what was found, in words (UTF-8)
};

// The rule that needs no part: a grip code of 000 (a grip length of 0), told once a block.
// Fed point by point, so that it serves a reader that keeps no points.
std::string grip_zero_message();
struct GripZeroFinder {
  std::vector<PartFinding> findings;
  void see(std::size_t block, const fpdf::Point& point);

 private:
  std::size_t told_ = static_cast<std::size_t>(-1);
};
std::vector<PartFinding> check_without_part(const fpdf::Recording& recording);

// A finding at a point, without a measure and with one.
PartFinding part_finding(const fpdf::Point& p, const char* rule, std::string message);
PartFinding measured_finding(const fpdf::Point& p, const char* rule, std::string message, double value, double limit,
                             std::string bound, const char* unit);

// " (measured …, at most …)" of a finding with a measure, else empty.
std::string measure_text(const PartFinding& f);

// "FILE:LINE: LABEL: RULE: message (measured …, at most …)".
void write_part_finding(const std::string& path, const PartFinding& f, std::ostream& out);

}  // namespace zema_fpdf
