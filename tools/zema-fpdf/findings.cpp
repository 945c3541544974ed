/*
 * Builds findings about recorded points and turns them into report lines. A finding starts from a
 * point's line and label, and gains a value, limit, bound and unit only where something was
 * measured. GripZeroFinder gathers the grip code findings point by point, and check_without_part
 * drives it over a whole recording.
 */
#include "tools/zema-fpdf/findings.h"

#include <cstdio>

#include "plugin/fpdf/fpdf_records.h"
#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

namespace {

// Rounds to three decimals, so 0.7504 reads "0.750" and can look equal to a limit it exceeds.
std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

PartFinding part_finding(const fpdf::Point& p, const char* rule, std::string message) {
  PartFinding f;
  f.line = p.line;
  f.label = utf8(p.label);
  f.rule = rule;
  f.message = std::move(message);
  return f;
}

PartFinding measured_finding(const fpdf::Point& p, const char* rule, std::string message, double value, double limit,
                             std::string bound, const char* unit) {
  PartFinding f = part_finding(p, rule, std::move(message));
  f.has_measure = true;
  f.measured = value;
  f.limit = limit;
  f.bound = std::move(bound);
  f.unit = unit;
  return f;
}

std::string grip_zero_message() {
  return "grip code " + std::string(fpdf::NO_GRIP_CODE) +
         ": the route was recorded with a grip length of 0 (no grip length was chosen)";
}

void GripZeroFinder::see(std::size_t block, const fpdf::Point& p) {
  // Only the last block told is remembered, so a block's points must come together. The initial
  // value, the largest size_t, matches no block index.
  if (p.grip_code != fpdf::NO_GRIP_CODE || told_ == block) return;
  told_ = block;  // the grip code is the route's: once a block
  findings.push_back(measured_finding(p, "grip", grip_zero_message(), 0, 0, "more than", "mm"));
}

std::vector<PartFinding> check_without_part(const fpdf::Recording& recording) {
  GripZeroFinder finder;
  for (std::size_t b = 0; b < recording.blocks.size(); ++b)
    for (const fpdf::Point& p : recording.blocks[b].points) finder.see(b, p);
  // A member of a local is not moved implicitly on return; without std::move the vector would be
  // copied.
  return std::move(finder.findings);
}

std::string measure_text(const PartFinding& f) {
  if (!f.has_measure) return "";
  // A degree sign follows its number; a millimetre is a word apart.
  std::string unit = f.unit == "°" ? f.unit : " " + f.unit;
  return " (measured " + fixed(f.measured) + unit + ", " + f.bound + " " + fixed(f.limit) + unit + ")";
}

void write_part_finding(const std::string& path, const PartFinding& f, std::ostream& out) {
  out << path << ":" << f.line << ": " << f.label << ": " << f.rule << ": " << f.message << measure_text(f) << "\n";
}

}  // namespace zema_fpdf
