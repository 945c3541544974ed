// diff: what changed between two recordings of a part's routes. Fasteners are matched
// by label (the k-th of a label with the k-th of it), then, those whose label changed,
// by position within a tolerance; each pair is classified (moved, turned, re-coded,
// relabeled, moved to another route or to another place in its route) and what has no
// pair was added or removed. Blocks are compared as routes: the k-th block of a route
// with the k-th of it in the other file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zema-fpdf/drawing.h"

namespace zema_fpdf {

struct DiffOptions {
  double tolerance = 0.01;       // in the part's units: closer is the same place
  double angle_tolerance = 0.1;  // degrees: less is the same axis
  bool fit = false;              // lay NEW on OLD first by the best rigid transform
};

// The kinds of change, as bits: a fastener may have several.
enum ChangeKind : unsigned {
  ADDED = 1,
  REMOVED = 2,
  MOVED = 4,
  TURNED = 8,
  RECODED = 16,
  RELABELED = 32,
  REROUTED = 64,   // to a block of another route (or another pick of it)
  REORDERED = 128  // to another place in its route's pick order
};
inline constexpr int CHANGE_KINDS = 8;
const char* change_name(int bit);  // "added", "removed", … for bits 0 to 7

// A change as diff holds it until it is written: its two points and what changed, 12
// bytes, so that a diff where every fastener changed holds little more than the points.
// What it moved and turned by is made again from the points when asked (DiffResult::detail).
struct PointChange {
  std::int32_t old_point = -1, new_point = -1;  // in Drawing::points; -1 for none
  std::uint8_t kinds = 0;                       // ChangeKind bits
  std::uint8_t recoded = 0;                     // bits of RECODED_FIELDS
};

// The fields a re-coded fastener changed, as bits of PointChange::recoded, in this order.
inline constexpr const char* RECODED_FIELDS[] = {"process code", "additional code", "fastener code", "grip code"};

struct ChangeDetail {
  double delta[3] = {0, 0, 0};  // NEW (laid on OLD when fitted) minus OLD
  double distance = 0;
  double angle = 0;                 // degrees between the axes
  std::vector<std::string> fields;  // what was re-coded: "process code", "fastener code", …
};

struct RigidFit {
  double rotation[3][3];
  double translation[3];
  double angle;    // degrees, about `axis`
  double axis[3];  // unit, or 0 0 0 for no turn
  double rms;      // of the pairs it was fitted on, after the fit
  std::size_t pairs;
};

struct BlockComparison {
  long old_block = -1, new_block = -1;  // -1: the route's pick is only in the other file
  std::string_view route;               // file bytes, the drawing's
  int ordinal = 1;                      // the k-th block of the route
  std::size_t kept = 0, added = 0, dropped = 0, reordered = 0;
};

struct DiffResult {
  // NEW's points in file order, each removed one after what its last paired predecessor
  // in OLD became (so where it stood in its route).
  std::vector<PointChange> changes;
  std::size_t unchanged = 0;
  std::size_t counts[CHANGE_KINDS] = {};
  std::optional<RigidFit> fit;
  std::vector<BlockComparison> blocks;
  // Why the comparison stopped before its end (a crowd too large for the matching's
  // bound); the rest is then empty.
  std::string stopped;
  bool changed() const { return !changes.empty(); }

  // By how much a change's fastener moved and turned (laid on OLD when fitted), and what
  // was re-coded; zero for one that was added or removed. From the drawings the result
  // was made of, which must still be there.
  ChangeDetail detail(const PointChange& change) const;

  const Drawing* old_drawing = nullptr;
  const Drawing* new_drawing = nullptr;
};

DiffResult diff(const Drawing& old_drawing, const Drawing& new_drawing, const DiffOptions& options);

// --tolerance POSITION[,DEGREES]: the place from 0 to 1e6 of the part's units (a far
// larger one makes every fastener the same place), the angle from 0 to 180 degrees.
// False when the text is not that.
inline constexpr const char* TOLERANCE_FORM =
    "POSITION[,DEGREES], a distance from 0 to 1e6 in the part's units and an angle from 0 to 180 degrees";
bool parse_tolerances(const std::string& text, DiffOptions& options);

struct DiffInputs {
  std::string old_name, new_name;
  const Drawing* old_drawing;
  const Drawing* new_drawing;
  DiffOptions options;
};

// A readable summary and a table of the changes (UTF-8).
void write_diff_text(const DiffInputs& in, const DiffResult& result, std::ostream& out);
// The same for other tools: one JSON document, or CSV rows (RFC 4180, CR LF).
void write_diff_json(const DiffInputs& in, const DiffResult& result, std::ostream& out);
void write_diff_csv(const DiffInputs& in, const DiffResult& result, std::ostream& out);

}  // namespace zema_fpdf
