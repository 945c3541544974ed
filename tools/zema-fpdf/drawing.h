// The points that plot and view draw, held in a compact form: 64 bytes a point, the
// texts that most points share (codes and grip code) once, and a point's own texts only
// where they are not what its numbers make (a label other than the route's name, "_" and
// the number; a position written otherwise than with five decimals).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/fpdf_reader.h"
#include "tools/zema-fpdf/rules/registry.h"

namespace zema_fpdf {

struct DrawnPoint {
  double position[3];
  double axis[3];
  std::int32_t number;
  std::int32_t line;
  std::uint32_t kind;   // its codes and grip code: Drawing::kinds
  std::uint32_t texts;  // its own texts: Drawing::texts, or NO_TEXTS
};
inline constexpr std::uint32_t NO_TEXTS = 0xFFFFFFFF;

struct DrawnBlock {
  std::string route;  // file bytes
  int line = 0;
  int count = 0;
  std::size_t first = 0, size = 0;  // its points, in Drawing::points
};

struct Drawing {
  struct Kind {
    std::string codes, grip_code;  // file bytes
  };
  struct Texts {
    std::optional<std::string> label;
    std::optional<std::array<std::string, 3>> position;
  };

  fpdf::Header header;
  std::vector<DrawnBlock> blocks;
  std::vector<DrawnPoint> points;
  std::vector<Kind> kinds;
  std::vector<Texts> texts;
  std::vector<fpdf::Finding> findings;  // kept when asked for
  std::size_t finding_count = 0;
  std::vector<PartFinding> rule_findings;  // of the rules that need no part, at the points drawn

  std::span<const DrawnPoint> points_of(const DrawnBlock& b) const { return {points.data() + b.first, b.size}; }
  const Kind& kind_of(const DrawnPoint& p) const { return kinds[p.kind]; }
  // The position as the file writes it, without its padding.
  std::string position_text(const DrawnPoint& p, int i) const;
  // The label, and whether it is other than the route's name, "_" and the number.
  std::string label(const DrawnBlock& b, const DrawnPoint& p) const;
  bool label_differs(const DrawnPoint& p) const { return p.texts != NO_TEXTS && texts[p.texts].label.has_value(); }
};

// Gathers a Drawing from a reading: every block, or only those of one route (its name as
// UTF-8), and at most `limit` points (0: no limit) — past it the reading stops and
// `over_limit` is set.
class DrawingBuilder : public fpdf::Visitor {
 public:
  DrawingBuilder(Drawing& drawing, bool keep_findings, std::string route = "", std::size_t limit = 0)
      : drawing_(drawing), keep_findings_(keep_findings), route_(std::move(route)), limit_(limit) {}

  // Room made at once for the points of a file of this size, about: a vector grown by
  // doubling would hold its old and its new storage at once, some half again of what the
  // points take. Room not filled is never touched, so it takes address space, not memory.
  void expect(std::uint64_t file_bytes);

  // Drops the points gathered so far, their kinds, texts and findings of the rules, and
  // every block but the last (which then holds none): for a reader that draws a block at a
  // time, so that it holds one block whatever the file's size.
  void forget_points();

  void header(const fpdf::Header& h) override { drawing_.header = h; }
  void block(std::size_t, const fpdf::Block& b) override;
  void point(std::size_t, const fpdf::Block& b, const fpdf::Point& p) override;
  void finding(const fpdf::Finding& f) override;
  bool done() const override { return over_limit; }

  // The routes of the blocks left out, in file order (UTF-8, at most 21).
  std::vector<std::string> other_routes;
  bool over_limit = false;
  std::uint64_t stopped_at = 0;  // the offset of the point past the limit

 private:
  Drawing& drawing_;
  bool keep_findings_;
  std::string route_;
  std::size_t limit_;
  bool taking_ = false;  // the block being read is drawn
  std::map<std::pair<std::string, std::string>, std::uint32_t> kind_index_;
  WithoutPart without_part_;
};

// A recording read whole, as a drawing.
Drawing drawing_of(const fpdf::Recording& recording);

}  // namespace zema_fpdf
