// The compact form of the points that plot and view draw (drawing.h).
#include "tools/zema-fpdf/drawing.h"

#include <algorithm>
#include <cstdio>

#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {
namespace {

// Whether "%.5f" of the value read from `text` writes `text` itself: five decimals, no
// leading zero, and at most 15 digits, which a double holds exactly.
bool five_decimals(const std::string& text) {
  // The tests go by the characters alone: "-12.50000" passes, while "12.5", ".50000" and
  // "012.50000" fail, and their points then keep their own text.
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
  std::size_t point = digits.find('.');
  if (point == std::string_view::npos || point == 0 || digits.size() - point - 1 != 5) return false;
  if (digits[0] == '0' && point != 1) return false;
  // The size less one leaves out the point, so with five decimals at most ten digits may stand
  // before it.
  if (digits.size() - 1 > 15) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The number is written with the same format as in Drawing::label, and the two must stay alike, or
// labels not stored would come back changed. For route "R1" and number 7 the label must be
// "R1_07"; number 123 gives "_123".
bool label_follows(const std::string& route, const fpdf::Point& p) {
  char number[16];
  int n = std::snprintf(number, sizeof number, "_%02d", p.number);
  return p.label.size() == route.size() + static_cast<std::size_t>(n) && p.label.compare(0, route.size(), route) == 0 &&
         p.label.compare(route.size(), std::string::npos, number) == 0;
}

}  // namespace

std::string Drawing::position_text(const DrawnPoint& p, int i) const {
  // A Texts entry may hold only a label, so having one doesn't mean that the position is stored
  // too.
  if (p.texts != NO_TEXTS && texts[p.texts].position) return (*texts[p.texts].position)[i];
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", p.position[i]);
  return text;
}

std::string Drawing::label(const DrawnBlock& b, const DrawnPoint& p) const {
  if (label_differs(p)) return *texts[p.texts].label;
  char number[16];
  std::snprintf(number, sizeof number, "_%02d", p.number);
  return b.route + number;
}

void DrawingBuilder::expect(std::uint64_t file_bytes) {
  // The plug-in writes some 130 bytes a point line, 145 with the blocks' lines.
  std::uint64_t points = file_bytes / 100 + 16;
  // A limited builder never holds more points than this, whatever the file's size.
  if (limit_ != 0) points = std::min<std::uint64_t>(points, limit_);
  drawing_.points.reserve(static_cast<std::size_t>(points));
}

void DrawingBuilder::forget_points() {
  drawing_.points.clear();
  drawing_.kinds.clear();
  drawing_.texts.clear();
  drawing_.rule_findings.clear();
  // Its values are places in `kinds`, so both must be emptied together; a pair left here would
  // give later points a wrong place.
  kind_index_.clear();
  if (!drawing_.blocks.empty()) drawing_.blocks.erase(drawing_.blocks.begin(), drawing_.blocks.end() - 1);
  // Later points are stored from place 0 again and still counted in this block.
  if (!drawing_.blocks.empty()) drawing_.blocks.back().first = drawing_.blocks.back().size = 0;
}

void DrawingBuilder::block(std::size_t, const fpdf::Block& b) {
  // Holds for the points that follow, until the next block. The wanted name is UTF-8 and the
  // block's is file bytes, hence the conversion.
  taking_ = route_.empty() || utf8(b.route) == route_;
  if (!taking_) {
    std::string name = utf8(b.route);
    if (other_routes.size() < 21 && std::find(other_routes.begin(), other_routes.end(), name) == other_routes.end())
      other_routes.push_back(name);
    return;
  }
  // Points are only appended, so a block's points lie together from here on; point() counts them
  // in `size`, and points_of relies on both.
  drawing_.blocks.push_back({b.route, b.line, b.count, drawing_.points.size(), 0});
}

void DrawingBuilder::point(std::size_t block, const fpdf::Block& b, const fpdf::Point& p) {
  if (!taking_) return;
  // Tested before storing: with a limit of 3 the fourth point sets over_limit and the three before
  // it stay. Points of blocks left out have returned above and don't count.
  if (limit_ != 0 && drawing_.points.size() >= limit_) {
    over_limit = true;
    stopped_at = p.offset;
    return;
  }
  DrawnPoint d;
  std::copy(p.position, p.position + 3, d.position);
  std::copy(p.axis, p.axis + 3, d.axis);
  d.number = p.number;
  d.line = p.line;
  // A new pair gets the next place in `kinds`, which is filled just below; a pair seen before
  // keeps its first place.
  auto [it, added] = kind_index_.try_emplace({p.codes, p.grip_code}, static_cast<std::uint32_t>(drawing_.kinds.size()));
  if (added) drawing_.kinds.push_back({p.codes, p.grip_code});
  d.kind = it->second;
  d.texts = NO_TEXTS;
  bool label_own = !label_follows(b.route, p);
  // One coordinate written otherwise is enough to store all three texts.
  bool position_own =
      !five_decimals(p.position_text[0]) || !five_decimals(p.position_text[1]) || !five_decimals(p.position_text[2]);
  if (label_own || position_own) {
    Drawing::Texts texts;
    if (label_own) texts.label = p.label;
    if (position_own)
      texts.position = std::array<std::string, 3>{p.position_text[0], p.position_text[1], p.position_text[2]};
    d.texts = static_cast<std::uint32_t>(drawing_.texts.size());
    drawing_.texts.push_back(std::move(texts));
  }
  drawing_.points.push_back(d);
  ++drawing_.blocks.back().size;
  without_part_.see(block, p);
  for (PartFinding f : without_part_.findings) drawing_.rule_findings.push_back(std::move(f));
  // Emptied after each point, or the next one would add the same findings again.
  without_part_.findings.clear();
}

void DrawingBuilder::finding(const fpdf::Finding& f) {
  ++drawing_.finding_count;
  if (keep_findings_) drawing_.findings.push_back(f);
}

// Replays the recording in the order the builder needs: each block before its points, since
// point() counts into the last block added.
Drawing drawing_of(const fpdf::Recording& recording) {
  Drawing drawing;
  DrawingBuilder builder(drawing, true);
  builder.header(recording.header);
  for (std::size_t i = 0; i < recording.blocks.size(); ++i) {
    const fpdf::Block& b = recording.blocks[i];
    builder.block(i, b);
    for (const fpdf::Point& p : b.points) builder.point(i, b, p);
  }
  for (const fpdf::Finding& f : recording.findings) builder.finding(f);
  return drawing;
}

}  // namespace zema_fpdf
