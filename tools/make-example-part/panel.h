// The benchmark's panel: a skin 2,000 × 1,000 × 8 mm with 1,960 holes 5 mm across in 20
// rows, and under its middle, between two rows, a doubler strip 1.5 mm thick bonded to it
// as a solid of its own (1,972 faces: the skin's 6 and its holes', the doubler's 6). The
// skin's outer face is z = 0, its normal +z; the doubler lies below the skin. A fastener
// through the skin alone has a stack of 8 mm, one through the doubler too 9.5 mm.
#pragma once

namespace panel {

inline constexpr double LENGTH = 2000, WIDTH = 1000;  // x, y
inline constexpr double SKIN = 8.0, DOUBLER = 1.5;    // thicknesses, z down from 0

// The holes: rows at y = HOLE_Y0 + j HOLE_ROW_PITCH, each of HOLES_A_ROW holes at x =
// HOLE_X0 + i HOLE_PITCH.
inline constexpr int HOLE_ROWS = 20, HOLES_A_ROW = 98;
inline constexpr double HOLE_Y0 = 25, HOLE_ROW_PITCH = 50, HOLE_X0 = 30, HOLE_PITCH = 20;
inline constexpr double HOLE_DIAMETER = 5;

// The doubler strip, between the rows at y = 475 and 525.
inline constexpr double DOUBLER_X0 = 100, DOUBLER_X1 = 1900, DOUBLER_Y0 = 485, DOUBLER_Y1 = 515;

}  // namespace panel
