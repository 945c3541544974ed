// The stack layer by layer, and parts placed together: plates of 2.0 and 1.6 mm with a
// gap between them, as one part of two solids and as two parts placed apart.
#include <gtest/gtest.h>

#include <cmath>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include "geometry/kernel/shape.h"
#include "geometry/placed_parts.h"

namespace {

using geometry::Part;
using geometry::PartPlacement;
using geometry::PlacedParts;
using geometry::Stack;
using geometry::Vec3;

TopoDS_Shape box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
}

// The top plate 50 × 50 × 2.0 under z = 0, the lower one 1.6 thick `gap` below it.
TopoDS_Shape two_plates(double gap) {
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, box(0, 0, -2, 50, 50, 0));
  builder.Add(both, box(0, 0, -3.6 - gap, 50, 50, -2 - gap));
  return both;
}

// Along the plates' normal from a point on the top face: the stack, its layers and gaps,
// and where a gap wider than the fit-up limit (0.2) ends it. Hand-computed: the material
// is 3.6 mm, the stack 3.6 plus the gap while that is at most 0.2.
TEST(Stack, PlatesWithAGapAreOneStackUpToTheFitUpLimit) {
  struct Case {
    double gap;
    double thickness;
    std::size_t layers, gaps;
    bool ended;  // the lower plate lies beyond the stack
  } cases[] = {
      {0.0, 3.6, 2, 0, false},        // touching: no gap
      {0.0005, 3.6005, 2, 1, false},  // a gap, a stack
      {0.05, 3.65, 2, 1, false},     {0.15, 3.75, 2, 1, false},
      {0.2, 3.8, 2, 1, false},  // at the limit: still one stack
      {0.3, 2.0, 1, 0, true},   // beyond it: the stack ends at the top plate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Part part = geometry::part_of_shape(two_plates(c.gap));
    Stack stack = part.stack_along({25, 25, 0}, {0, 0, 1}, 20);
    ASSERT_TRUE(stack.found);
    EXPECT_NEAR(stack.thickness(), c.thickness, 1e-9);
    EXPECT_NEAR(stack.exit, 0, 1e-9);
    ASSERT_EQ(stack.layers.size(), c.layers);
    ASSERT_EQ(stack.gaps.size(), c.gaps);
    // The layers by entry: the lower plate first (the axis points up), its own solid.
    EXPECT_NEAR(stack.layers.back().thickness(), 2.0, 1e-9);
    if (c.layers == 2) {
      EXPECT_NEAR(stack.layers[0].thickness(), 1.6, 1e-9);
      EXPECT_NE(stack.layers[0].solid, stack.layers[1].solid);
    }
    if (c.gaps == 1) {
      EXPECT_NEAR(stack.gaps[0].width(), c.gap, 1e-9);
      EXPECT_NEAR(stack.gaps[0].to, -2, 1e-9);
      EXPECT_EQ(stack.gaps[0].before, 0);
      EXPECT_EQ(stack.gaps[0].after, 1);
    }
    EXPECT_EQ(stack.before.found, c.ended);
    EXPECT_FALSE(stack.after.found);
    if (c.ended) {
      EXPECT_NEAR(stack.before.gap, c.gap, 1e-9);
      EXPECT_NEAR(stack.before.thickness, 1.6, 1e-9);
    }
    // The fit-up limit is the caller's: at 0 only touching layers are one stack.
    EXPECT_EQ(part.stack_along({25, 25, 0}, {0, 0, 1}, 20, 0).layers.size(), c.gap == 0 ? 2u : 1u);
  }
}

// A point inside the lower plate of two 0.3 apart: its stack is the lower plate, the top
// one beyond the gap after its exit.
TEST(Stack, TheStackIsTheOneThatHoldsThePoint) {
  Part part = geometry::part_of_shape(two_plates(0.3));
  Stack stack = part.stack_along({25, 25, -3}, {0, 0, 1}, 20);
  ASSERT_TRUE(stack.found);
  EXPECT_NEAR(stack.entry, -0.9, 1e-9);
  EXPECT_NEAR(stack.exit, 0.7, 1e-9);
  EXPECT_FALSE(stack.before.found);
  ASSERT_TRUE(stack.after.found);
  EXPECT_NEAR(stack.after.gap, 0.3, 1e-9);
  EXPECT_NEAR(stack.after.thickness, 2.0, 1e-9);
}

PartPlacement turned_and_moved() {
  // A quarter turn about z, then 100 along x: own (x, y, z) is (100 - y, x, z).
  PartPlacement p;
  std::string error;
  EXPECT_TRUE(PartPlacement::of_rows({{{0, -1, 0, 100}, {1, 0, 0, 0}, {0, 0, 1, 0}}}, p, error)) << error;
  return p;
}

// A skin and a stringer flange as two parts, the flange made in its own space and placed,
// give the stack of the two as one part, each layer named by its part, and the surface
// and the edges of the part each lies on.
TEST(PlacedParts, TwoPlacedPartsGiveTheStackOfOne) {
  Part one = geometry::part_of_shape(two_plates(0.05));
  // The flange of the same place: in the assembly x 0..50, y 0..50, z -3.65..-2.05; in
  // its own space (x, y) = (y', 100 - x').
  Part flange = geometry::part_of_shape(box(0, 50, -3.65, 50, 100, -2.05));
  Part skin = geometry::part_of_shape(box(0, 0, -2, 50, 50, 0));
  PlacedParts assembly;
  assembly.add("skin", skin);
  assembly.add("flange", flange, turned_and_moved());
  EXPECT_EQ(assembly.face_count(), 12u);
  EXPECT_EQ(assembly.solid_count(), 2u);

  const Vec3 points[] = {{25, 25, 0}, {10, 40, 0}, {25, 25, -3.65}};
  for (const Vec3& p : points) {
    Stack expected = one.stack_along(p, {0, 0, 1}, 20);
    Stack placed = assembly.stack_along(p, {0, 0, 1}, 20);
    ASSERT_TRUE(placed.found);
    EXPECT_NEAR(placed.entry, expected.entry, 1e-9);
    EXPECT_NEAR(placed.exit, expected.exit, 1e-9);
    ASSERT_EQ(placed.layers.size(), 2u);
    EXPECT_EQ(placed.layers[0].part, 1);  // the flange below
    EXPECT_EQ(placed.layers[1].part, 0);
    ASSERT_EQ(placed.gaps.size(), 1u);
    EXPECT_NEAR(placed.gaps[0].width(), 0.05, 1e-9);
    ASSERT_EQ(placed.faces.size(), expected.faces.size());
    for (std::size_t k = 0; k < placed.points.size(); ++k)
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(placed.points[k][i], expected.points[k][i], 1e-9);
  }

  // The nearest surface below the flange is the flange's lower face, its normal turned
  // back into the assembly; the distance to its edges is measured in its own space.
  geometry::SurfacePoint below = assembly.nearest_surface({10, 40, -4}, 1);
  ASSERT_TRUE(below.found);
  EXPECT_EQ(below.part, 1);
  EXPECT_EQ(assembly.part_of_face(below.face), 1);
  EXPECT_NEAR(below.distance, 0.35, 1e-9);
  EXPECT_NEAR(below.normal[2], -1, 1e-9);
  EXPECT_NEAR(below.foot[0], 10, 1e-9);
  EXPECT_NEAR(below.foot[1], 40, 1e-9);
  EXPECT_NEAR(assembly.edge_distance(below.face, below.foot), 10, 1e-9);  // 10 from x = 0
  // Far from every part: no part is asked beyond its box.
  EXPECT_FALSE(assembly.nearest_surface({500, 500, 0}, 5).found);
  EXPECT_FALSE(assembly.stack_along({500, 500, 0}, {0, 0, 1}, 5).found);
}

TEST(PlacedParts, APlacementIsARotationAndATranslation) {
  PartPlacement p = turned_and_moved();
  Vec3 at = p.point({1, 2, 3});
  EXPECT_NEAR(at[0], 98, 1e-12);
  EXPECT_NEAR(at[1], 1, 1e-12);
  EXPECT_NEAR(at[2], 3, 1e-12);
  Vec3 back = p.own_point(at);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], (Vec3{1, 2, 3})[i], 1e-12);
  // Scaled or sheared, lengths would differ in the two spaces: refused.
  struct Case {
    const char* name;
    std::array<std::array<double, 4>, 3> rows;
    bool taken;
  } cases[] = {
      {"identity", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, true},
      {"a mirror", {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, true},
      {"six digits of a rotation", {{{0.978148, -0.207912, 0, 0}, {0.207912, 0.978148, 0, 0}, {0, 0, 1, 0}}}, true},
      {"scaled", {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}}, false},
      {"sheared", {{{1, 0.1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, false},
      {"not finite", {{{1, 0, 0, INFINITY}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, false},
  };
  for (const Case& c : cases) {
    PartPlacement placement;
    std::string error;
    EXPECT_EQ(PartPlacement::of_rows(c.rows, placement, error), c.taken) << c.name;
    EXPECT_EQ(error.empty(), c.taken) << c.name;
  }
}

}  // namespace
