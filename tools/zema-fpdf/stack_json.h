// A fastener's stack as check's JSON and the view page carry it: along the axis from the
// reference point (mm, the axis's direction positive), layer by layer:
//
//   {"entry": -3.6, "exit": 0, "thickness": 3.6,
//    "layers": [{"part": "skin.stp", "solid": 1, "entry": -2, "exit": 0, "thickness": 2}, ...],
//    "gaps": [{"from": -2.15, "to": -2, "width": 0.15, "between": [1, 0]}, ...],
//    "beyond": {"before": null | {"gap": 0.3, "thickness": 1.6, "part": "...", "solid": 1},
//               "after": null | {...}}}
//
// "layers" by entry; "solid" counts from 1 within its part; "between" the places in
// "layers" of the layers before and after a gap; "beyond" the material past a gap wider
// than the fit-up limit before the entry and after the exit, where there is any within
// the reach.
#pragma once

#include <nlohmann/json.hpp>

#include "geometry/placed_parts.h"

namespace zema_fpdf {

nlohmann::json stack_json(const geometry::Stack& stack, const geometry::PlacedParts& parts);

}  // namespace zema_fpdf
