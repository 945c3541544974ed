// view --part: the part drawn in the page and the geometry's findings marked, carried as
// a script element of JSON (id "zema-part-data") beside the page's own data.
#pragma once

#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/zema-fpdf/check_part.h"
#include "tools/zema-fpdf/drawing.h"

namespace zema_fpdf {

// The element for a page of a recording (`reading`, all of it as check reads it, whose
// findings are taken from it) against the part of `setup` (which holds one):
//   {"file": "KL27.010.stp", "unit": "millimetre", "faces": 17,
//    "parts": [{"mesh": {...}, "placements": [[...12], …]}],  every part measured on, one
//                            tessellation (geometry/page/page_mesh.h) a part read, in the
//                            work coordinates where it stands first, and the map of each
//                            of its placements from there (view_part.cpp)
//    "findings": [{"line": 5, "column": 0, "label": "...", "rule": "on-surface",
//                  "message": "... (measured ..., at most ...)"}],
//    "stacks": {"at": [...], "parts": [...]}}  each drawn fastener's stack (view_part.cpp)
// The findings are check's against the part, but for the grip code 000, which the page
// has without a part, and only those at a point the page draws (`drawing`, of the
// recording: all of it, or the blocks of one route).
// Measured before the page is written (`findings`: how many the page marks), and written
// straight into it: the findings from check's compact store, each stack as it is met.
// The setup must outlive it; the reading need not.
struct PartElement {
  const PartSetup* setup = nullptr;
  geometry::PlacedParts parts;
  std::vector<MeasuredStack> stacks;
  Findings found;
  std::unordered_set<int> drawn;  // the lines of the points drawn
  std::size_t findings = 0;

  void write(std::ostream& out) const;
};
PartElement part_element(const PartSetup& setup, FastenerReading& reading, const Drawing& drawing);

}  // namespace zema_fpdf
