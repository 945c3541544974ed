#include "geometry/part.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Elips.hxx>

#include "geometry/kernel/shape.h"
#include "geometry/tests/test_files.h"

namespace {

using geometry::Part;
using geometry::Vec3;

// A plate 100 × 50 × 3 (top face at z = 0) with a flange 100 × 20 × 6 fused below it
// along y from 0 to 20: 3 mm of material beside the flange, 9 mm through it.
TopoDS_Shape plate_with_flange() {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -3), gp_Pnt(100, 50, 0)).Shape();
  TopoDS_Shape flange = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -9), gp_Pnt(100, 20, -3)).Shape();
  return BRepAlgoAPI_Fuse(plate, flange).Shape();
}

std::filesystem::path temporary(const std::string& name) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zema_geometry_" + std::to_string(::getpid()));
  std::filesystem::create_directories((folder / name).parent_path());
  return folder / name;
}

double degrees_between(const Vec3& a, const Vec3& b) {
  double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  return std::acos(std::clamp(dot, -1.0, 1.0)) * 180 / M_PI;
}

TEST(Part, NearestSurfaceGivesFootAndOutwardNormal) {
  Part part = geometry::part_of_shape(plate_with_flange());
  struct Case {
    Vec3 point;
    double reach;
    bool found;
    double distance;
    Vec3 normal;
  } cases[] = {
      {{30, 30, 0}, 1, true, 0, {0, 0, 1}},          // on the top face
      {{30, 30, 0.8}, 1, true, 0.8, {0, 0, 1}},      // above it
      {{30, 30, 1.5}, 1, false, 0, {}},              // beyond the reach
      {{30, 10, -9.25}, 1, true, 0.25, {0, 0, -1}},  // below the flange: its lower face
      {{30, 35, -3.1}, 1, true, 0.1, {0, 0, -1}},    // below the plate beside the flange
      {{-0.5, 30, -1}, 1, true, 0.5, {-1, 0, 0}},    // off the plate's end
      {{200, 30, 0}, 5, false, 0, {}},               // far from the part
  };
  for (const Case& c : cases) {
    geometry::SurfacePoint s = part.nearest_surface(c.point, c.reach);
    ASSERT_EQ(s.found, c.found) << c.point[0] << " " << c.point[1] << " " << c.point[2];
    if (!c.found) continue;
    EXPECT_NEAR(s.distance, c.distance, 1e-9);
    EXPECT_LT(degrees_between(s.normal, c.normal), 1e-6);
  }
}

TEST(Part, NearestSurfaceOnCurvedFace) {
  Part part = geometry::part_of_shape(BRepPrimAPI_MakeCylinder(10, 20).Shape());
  geometry::SurfacePoint s = part.nearest_surface({0, 14, 5}, 5);
  ASSERT_TRUE(s.found);
  EXPECT_NEAR(s.distance, 4, 1e-9);
  EXPECT_NEAR(s.foot[1], 10, 1e-9);
  EXPECT_LT(degrees_between(s.normal, {0, 1, 0}), 1e-6);
}

TEST(Part, StackAlongAxisThroughEveryLayer) {
  Part part = geometry::part_of_shape(plate_with_flange());
  double tilt = 2 * M_PI / 180;
  struct Case {
    Vec3 point, axis;
    double thickness;
  } cases[] = {
      {{30, 10, 0}, {0, 0, 1}, 9},                                             // plate and flange fused
      {{30, 10, 0}, {0, 0, -1}, 9},                                            // the axis the other way
      {{30, 35, 0}, {0, 0, 1}, 3},                                             // the plate only
      {{30, 10, 1}, {0, 0, 1}, 9},                                             // 1 mm off the surface
      {{30, 10, 0}, {std::sin(tilt), 0, std::cos(tilt)}, 9 / std::cos(tilt)},  // tilted
      {{30, 10, -5}, {0, 0, 1}, 9},                                            // from inside
  };
  for (const Case& c : cases) {
    geometry::Stack stack = part.stack_along(c.point, c.axis, 50);
    ASSERT_TRUE(stack.found);
    EXPECT_NEAR(stack.thickness(), c.thickness, 1e-6) << c.point[1] << " " << c.point[2];
    EXPECT_EQ(stack.faces.size(), 2u);
  }
  EXPECT_FALSE(part.stack_along({30, 60, 0}, {0, 0, 1}, 50).found);  // beside the part
}

TEST(Part, StackOfTwoTouchingSolidsIsOne) {
  // Two boxes that touch but are not fused: one stack through both.
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -2), gp_Pnt(10, 10, 0)).Shape());
  builder.Add(both, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -5), gp_Pnt(10, 10, -2)).Shape());
  Part part = geometry::part_of_shape(both);
  EXPECT_EQ(part.solid_count(), 2u);
  geometry::Stack stack = part.stack_along({5, 5, 0}, {0, 0, 1}, 20);
  ASSERT_TRUE(stack.found);
  EXPECT_NEAR(stack.thickness(), 5, 1e-9);
}

TEST(Part, EdgeDistanceToFaceBoundaryWithoutSeams) {
  Part plate = geometry::part_of_shape(plate_with_flange());
  geometry::SurfacePoint top = plate.nearest_surface({10, 30, 0}, 1);
  ASSERT_TRUE(top.found);
  EXPECT_NEAR(plate.edge_distance(top.face, {10, 30, 0}), 10, 1e-9);
  EXPECT_NEAR(plate.edge_distance(top.face, {50, 46, 0}), 4, 1e-9);

  // The cylinder's side face is bounded by its two circles; its seam is no edge.
  Part cylinder = geometry::part_of_shape(BRepPrimAPI_MakeCylinder(10, 20).Shape());
  geometry::SurfacePoint side = cylinder.nearest_surface({10, 0, 10}, 1);
  ASSERT_TRUE(side.found);
  EXPECT_NEAR(cylinder.edge_distance(side.face, {10, 0, 10}), 10, 1e-6);
  EXPECT_NEAR(cylinder.edge_distance(side.face, {0, 10, 17}), 3, 1e-6);
}

// A face with many edges (a plate with 36 holes) finds its nearest edge through a tree of
// the edges' boxes: the same distance as looking at every edge.
TEST(Part, EdgeDistanceOnAFaceOfManyEdges) {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -2), gp_Pnt(120, 120, 0)).Shape();
  TopTools_ListOfShape holes, plates;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      holes.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10 + 20 * i, 10 + 20 * j, -5), gp::DZ()), 3, 10).Shape());
  plates.Append(plate);
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(plates);
  cut.SetTools(holes);
  cut.Build();
  Part part = geometry::part_of_shape(cut.Shape());
  geometry::SurfacePoint top = part.nearest_surface({15, 10, 0}, 1);
  ASSERT_TRUE(top.found);
  struct Case {
    Vec3 point;
    double distance;
  } cases[] = {
      {{15, 10, 0}, 2},                     // 5 from a hole's centre, radius 3
      {{20, 20, 0}, std::sqrt(200.0) - 3},  // amid four holes
      {{1, 60, 0}, 1},                      // by the plate's side
      {{70, 70, 0}, 3},                     // at a hole's centre
      {{80, 80, 0}, std::sqrt(200.0) - 3},
  };
  for (const Case& c : cases) EXPECT_NEAR(part.edge_distance(top.face, c.point), c.distance, 1e-9);
  // A hole is no part of the face: no surface at its centre, no material along its axis.
  EXPECT_FALSE(part.nearest_surface({70, 70, 0}, 1).found);
  EXPECT_FALSE(part.stack_along({70, 70, 0}, {0, 0, 1}, 10).found);
  EXPECT_TRUE(part.nearest_surface({70, 73.5, 0}, 1).found);
  EXPECT_NEAR(part.stack_along({80, 80, 0}, {0, 0, 1}, 10).thickness(), 2, 1e-9);
  EXPECT_NEAR(part.stack_along({70, 73, 0}, {0, 0, 1}, 10).thickness(), 2, 1e-9);  // on a hole's rim
}

// The nearest edge may lie beyond the box of the first edge found: a point 1.1 from the
// plate's side and diagonally off a hole's box corner (0.14 from the box, 1.38 from the
// circle). A face of few edges and one of more than a tree's worth give the same.
TEST(Part, EdgeDistanceIsTheNearestEdgeNotTheFirstFound) {
  for (int far_holes : {0, 20}) {
    TopTools_ListOfShape holes, plates;
    holes.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(4.2, 43.1, -5), gp::DZ()), 3, 10).Shape());
    for (int i = 0; i < far_holes; ++i)
      holes.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10 + 5 * i, 100, -5), gp::DZ()), 1, 10).Shape());
    plates.Append(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -2), gp_Pnt(120, 120, 0)).Shape());
    BRepAlgoAPI_Cut cut;
    cut.SetArguments(plates);
    cut.SetTools(holes);
    cut.Build();
    Part part = geometry::part_of_shape(cut.Shape());
    geometry::SurfacePoint top = part.nearest_surface({1.1, 40, 0}, 1);
    ASSERT_TRUE(top.found);
    EXPECT_NEAR(part.edge_distance(top.face, {1.1, 40, 0}), 1.1, 1e-9) << far_holes << " far holes";
    EXPECT_NEAR(part.edge_distance(top.face, {4.2, 47.5, 0}), 1.4, 1e-9) << far_holes << " far holes";
  }
}

// A plate 100 × 60 × 3 (top face at z = 0) written as two boxes side by side, split at
// x = 50: its top, bottom, front and back are each two coplanar faces.
TopoDS_Shape split_plate() {
  return BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -3), gp_Pnt(50, 60, 0)).Shape(),
                          BRepPrimAPI_MakeBox(gp_Pnt(50, 0, -3), gp_Pnt(100, 60, 0)).Shape())
      .Shape();
}

// A cylinder of radius 10 and height 20 on the xy plane written as two halves: its side is
// two faces of one cylinder, split along y = 0; its ends two half discs each.
TopoDS_Shape split_cylinder() {
  return BRepAlgoAPI_Fuse(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ(), gp::DX()), 10, 20, M_PI).Shape(),
                          BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ(), -gp::DX()), 10, 20, M_PI).Shape())
      .Shape();
}

// A plate 3 thick, flat (top at z = 0) for x from 0 to 50, then bent down about the line
// x = 50, z = -100 by 20° (its top a cylinder of radius 100 tangent to the flat top), 100
// wide along y.
TopoDS_Shape bent_plate() {
  double bend = 20 * M_PI / 180;
  gp_Pnt centre(50, 0, -100);
  auto on_arc = [&](double radius, double angle) {
    return gp_Pnt(50 + radius * std::sin(angle), 0, -100 + radius * std::cos(angle));
  };
  gp_Ax2 axis(centre, gp::DY(), gp::DZ());
  BRepBuilderAPI_MakeWire wire;
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(50, 0, 0)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(gp_Circ(axis, 100), 0, bend, true).Value()).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(on_arc(100, bend), on_arc(97, bend)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(gp_Circ(axis, 97), 0, bend, true).Value()).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(50, 0, -3), gp_Pnt(0, 0, -3)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, -3), gp_Pnt(0, 0, 0)).Edge());
  TopoDS_Face profile = BRepBuilderAPI_MakeFace(wire.Wire(), true).Face();
  return BRepPrimAPI_MakePrism(profile, gp_Vec(0, 100, 0)).Shape();
}

// The face of a part that holds a point of its surface.
int face_at(const Part& part, const Vec3& point) {
  geometry::SurfacePoint s = part.nearest_surface(point, 0.01);
  EXPECT_TRUE(s.found) << point[0] << " " << point[1] << " " << point[2];
  EXPECT_NEAR(s.distance, 0, 1e-9);
  return s.face;
}

// A boundary between faces of one surface is no edge, nor is one across which the surface
// goes on tangent within the smooth angle: the distance is to the nearest edge where the
// material ends, wherever on the smooth surface the face lies.
TEST(Part, EdgeDistanceSkipsBoundariesWhereTheSurfaceGoesOn) {
  Part plate = geometry::part_of_shape(split_plate());
  Part cylinder = geometry::part_of_shape(split_cylinder());
  Part bent = geometry::part_of_shape(bent_plate());
  struct Case {
    const char* name;
    const Part& part;
    Vec3 point;
    double smooth_angle, distance;
  } cases[] = {
      {"on the plate's split line", plate, {50, 30, 0}, 0.5, 30},
      {"3 mm beside it", plate, {53, 30, 0}, 0.5, 30},
      {"beside it on the other face", plate, {47, 20, 0}, 0.5, 20},
      {"on the split line of its lower face", plate, {50, 10, -3}, 0.5, 10},
      {"on the split line of its front", plate, {50, 0, -1}, 0.5, 1},
      {"split faces are one even at an angle of 0", plate, {50, 30, 0}, 0, 30},
      {"on the cylinder's split line", cylinder, {10, 0, 7}, 0.5, 7},
      {"3 mm beside it round the side", cylinder, {10 * std::cos(0.3), 10 * std::sin(0.3), 7}, 0.5, 7},
      {"on the split line of its top", cylinder, {4, 0, 20}, 0.5, 6},
      {"the flat before the bend", bent, {40, 50, 0}, 0.5, 40},
      {"on the bend, nearer its side than its far end",
       bent,
       {50 + 100 * std::sin(0.1), 20, -100 + 100 * std::cos(0.1)},
       0.5,
       20},
      {"the bend's tangent line is an edge at an angle of 0", bent, {40, 50, 0}, 0, 10},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.part.edge_distance(face_at(c.part, c.point), c.point, c.smooth_angle), c.distance, 1e-9) << c.name;
}

// The page's edge outline holds the edges where the material ends, not the split lines:
// the plate's 12 edges, of which the 4 along x are each two, split at x = 50.
TEST(Part, TessellationOutlinesTheTrueEdgesOnly) {
  EXPECT_EQ(geometry::part_of_shape(split_plate()).tessellate(0.1).edge_starts.size(), 16u + 1);
  // The cylinder's two circles, each two halves; no seam, no split line.
  EXPECT_EQ(geometry::part_of_shape(split_cylinder()).tessellate(0.1).edge_starts.size(), 4u + 1);
  // The bent plate's 18 edges but the two lines where its flat turns tangent into the bend,
  // which a smooth angle of 0 keeps.
  Part bent = geometry::part_of_shape(bent_plate());
  EXPECT_EQ(bent.tessellate(0.1).edge_starts.size(), 16u + 1);
  EXPECT_EQ(bent.tessellate(0.1, 0).edge_starts.size(), 18u + 1);
}

// A circle's polyline runs on the circle, strays from it by no more than the polylines'
// deflection between its points, turns by at most a tenth of a radian at each and goes
// all the way round: for a circle smaller than the deflection, a hole's and a large one.
TEST(Part, CirclesPolylinesFollowTheirCircles) {
  for (double radius : {0.001, 2.5, 500.0}) {
    SCOPED_TRACE(radius);
    Part part = geometry::part_of_shape(BRepPrimAPI_MakeCylinder(radius, 1).Shape());
    geometry::Mesh mesh = part.tessellate(0.1);
    ASSERT_EQ(mesh.edge_starts.size(), 2u + 1);  // the two ends' circles
    const double slack = 1e-4 + radius * 1e-6;   // the outline's points are floats
    for (std::size_t e = 0; e + 1 < mesh.edge_starts.size(); ++e) {
      double turned = 0;
      for (std::uint32_t k = mesh.edge_starts[e]; k + 1 < mesh.edge_starts[e + 1]; ++k) {
        const float* a = &mesh.edge_points[3 * k];
        const float* b = a + 3;
        EXPECT_NEAR(std::hypot(a[0], a[1]), radius, slack);
        double sagitta = radius - std::hypot((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0);
        EXPECT_LE(sagitta, 0.002 + slack);  // the polylines' deflection
        double angle = std::remainder(std::atan2(b[1], b[0]) - std::atan2(a[1], a[0]), 2 * M_PI);
        EXPECT_LE(std::abs(angle), 0.1 + 1e-6);
        turned += angle;
      }
      EXPECT_NEAR(std::abs(turned), 2 * M_PI, 1e-3);
    }
  }
}

// An edge of one face only, as a surface model has, is where the material ends; a
// boundary the sheet's two faces share is not.
TEST(Part, EdgeDistanceOnASurfaceModelCountsItsFreeEdges) {
  BRepBuilderAPI_Sewing sewing;
  sewing.Add(BRepBuilderAPI_MakeFace(gp_Pln(gp::XOY()), 0, 50, 0, 60).Face());
  sewing.Add(BRepBuilderAPI_MakeFace(gp_Pln(gp::XOY()), 50, 100, 0, 60).Face());
  sewing.Perform();
  Part sheet = geometry::part_of_shape(sewing.SewedShape());
  ASSERT_EQ(sheet.face_count(), 2u);
  ASSERT_EQ(sheet.solid_count(), 0u);
  struct Case {
    Vec3 point;
    double distance;
  } cases[] = {{{50, 30, 0}, 30}, {{52, 4, 0}, 4}, {{97, 30, 0}, 3}, {{10, 30, 0}, 10}};
  for (const Case& c : cases)
    EXPECT_NEAR(sheet.edge_distance(face_at(sheet, c.point), c.point), c.distance, 1e-9) << c.point[0];
}

// Curved edges are measured on the curve, not a polyline: a circle by hand, an ellipse
// and a free-form curve against the kernel's own distance between shapes.
TEST(Part, CurvedEdgesAreMeasuredExactly) {
  // A plate 100 × 60 × 2 with a round hole of radius 2 at (25, 30), an elliptic one of
  // semi-axes 6 and 3 at (75, 30) and, cut from its side at x = 100, a notch bounded by a
  // B-spline through (100, 10), (92, 20), (95, 30), (100, 40).
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -2), gp_Pnt(100, 60, 0)).Shape();
  TopoDS_Shape round = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(25, 30, -5), gp::DZ()), 2, 10).Shape();
  gp_Elips ellipse(gp_Ax2(gp_Pnt(75, 30, -5), gp::DZ()), 6, 3);
  TopoDS_Face elliptic_face =
      BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(ellipse).Edge()).Wire()).Face();
  TopoDS_Shape elliptic = BRepPrimAPI_MakePrism(elliptic_face, gp_Vec(0, 0, 10)).Shape();
  TColgp_Array1OfPnt through(1, 4);
  through.SetValue(1, gp_Pnt(100, 10, -5));
  through.SetValue(2, gp_Pnt(92, 20, -5));
  through.SetValue(3, gp_Pnt(95, 30, -5));
  through.SetValue(4, gp_Pnt(100, 40, -5));
  Handle(Geom_BSplineCurve) spline = GeomAPI_PointsToBSpline(through).Curve();
  BRepBuilderAPI_MakeWire notch_wire;
  notch_wire.Add(BRepBuilderAPI_MakeEdge(spline).Edge());
  notch_wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(100, 40, -5), gp_Pnt(110, 40, -5)).Edge());
  notch_wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(110, 40, -5), gp_Pnt(110, 10, -5)).Edge());
  notch_wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(110, 10, -5), gp_Pnt(100, 10, -5)).Edge());
  TopoDS_Shape notch =
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(notch_wire.Wire(), true).Face(), gp_Vec(0, 0, 10)).Shape();
  TopTools_ListOfShape plates, tools;
  plates.Append(plate);
  tools.Append(round);
  tools.Append(elliptic);
  tools.Append(notch);
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(plates);
  cut.SetTools(tools);
  cut.Build();
  ASSERT_TRUE(cut.IsDone());
  Part part = geometry::part_of_shape(cut.Shape());
  int top = face_at(part, {50, 30, 0});

  // By hand: 5.0015 from the round hole's centre at every degree is 3.0015 from its rim (a
  // polyline of the circle, within 0.002 of it, was up to that much too far).
  for (int degree = 0; degree < 360; ++degree) {
    double a = degree * M_PI / 180, r = 2 + 3.0015;
    EXPECT_NEAR(part.edge_distance(top, {25 + r * std::cos(a), 30 + r * std::sin(a), 0}), 3.0015, 1e-9) << degree;
  }
  // Against the kernel: the top face's edges as one shape, a vertex at each point.
  TopoDS_Compound top_edges;
  BRep_Builder builder;
  builder.MakeCompound(top_edges);
  TopExp_Explorer faces(cut.Shape(), TopAbs_FACE);
  for (; faces.More(); faces.Next()) {
    BRepAdaptor_Surface surface(TopoDS::Face(faces.Current()));
    if (surface.GetType() == GeomAbs_Plane && std::abs(surface.Plane().Location().Z()) < 1e-9 &&
        surface.Plane().Axis().Direction().IsParallel(gp::DZ(), 1e-9))
      for (TopExp_Explorer e(faces.Current(), TopAbs_EDGE); e.More(); e.Next()) builder.Add(top_edges, e.Current());
  }
  const Vec3 points[] = {{75, 35, 0}, {83, 31, 0}, {70, 24, 0}, {75, 30, 0},   {88, 22, 0}, {90, 31, 0},
                         {96, 42, 0}, {80, 10, 0}, {86, 30, 0}, {25.5, 30, 0}, {50, 55, 0}};
  for (const Vec3& p : points) {
    BRepExtrema_DistShapeShape kernel(BRepBuilderAPI_MakeVertex(gp_Pnt(p[0], p[1], p[2])).Vertex(), top_edges);
    ASSERT_TRUE(kernel.IsDone());
    EXPECT_NEAR(part.edge_distance(top, p), kernel.Value(), 1e-6) << p[0] << " " << p[1];
  }
}

// The nearest point of the part is found wherever it lies: inside a face, on an edge or at
// a vertex. At an edge the normal is of the face most nearly along the axis given, else of
// the face the point lies most squarely in front of.
TEST(Part, NearestSurfaceFindsEdgesAndVertices) {
  TopTools_ListOfShape plates, holes;
  plates.Append(split_plate());
  holes.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(75, 30, -5), gp::DZ()), 2, 10).Shape());
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(plates);
  cut.SetTools(holes);
  cut.Build();
  Part plate = geometry::part_of_shape(cut.Shape());
  Part cylinder = geometry::part_of_shape(split_cylinder());
  // 0.03 inside the hole's rim and 0.06 above the plate: sqrt(0.03² + 0.06²) from the rim.
  double rim = std::hypot(0.03, 0.06);
  struct Case {
    const char* name;
    const Part& part;
    Vec3 point;
    double distance;
    Vec3 foot, normal;
    Vec3 axis = {};
  } cases[] = {
      {"5 mm beyond the plate's end, in its top's plane", plate, {105, 30, 0}, 5, {100, 30, 0}, {1, 0, 0}},
      {"the same with an axis along z", plate, {105, 30, 0}, 5, {100, 30, 0}, {0, 0, 1}, {0, 0, 1}},
      {"5 mm off its top edge, 3 out and 4 up", plate, {103, 30, 4}, 5, {100, 30, 0}, {0, 0, 1}},
      {"4 up and 3 out under its end", plate, {103, 30, -3 - 4}, 5, {100, 30, -3}, {0, 0, -1}},
      {"5 mm off its corner", plate, {103, -4, 0}, 5, {100, 0, 0}, {0, -1, 0}},
      {"off its corner the other way", plate, {104, -3, 0}, 5, {100, 0, 0}, {1, 0, 0}},
      {"over the split line", plate, {50, 30, 1}, 1, {50, 30, 0}, {0, 0, 1}},
      {"by the hole's rim, outside the material", plate, {75, 30 + 2 - 0.03, 0.06}, rim, {75, 32, 0}, {0, 0, 1}},
      {"in the hole's plane by its rim", plate, {75, 31.93, 0}, 0.07, {75, 32, 0}, {0, -1, 0}},
      {"the same with an axis along z, either way", plate, {75, 31.93, 0}, 0.07, {75, 32, 0}, {0, 0, 1}, {0, 0, -2}},
      {"in the hole, nearer its wall", plate, {75, 31.9, -1}, 0.1, {75, 32, -1}, {0, -1, 0}},
      {"off the cylinder's rim", cylinder, {0, 13, 24}, 5, {0, 10, 20}, {0, 0, 1}},
      {"beside it, above its rim", cylinder, {0, 14, 23}, 5, {0, 10, 20}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    geometry::SurfacePoint s = c.part.nearest_surface(c.point, 10, c.axis);
    ASSERT_TRUE(s.found) << c.name;
    EXPECT_NEAR(s.distance, c.distance, 1e-9) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.foot[k], c.foot[k], 1e-9) << c.name;
    EXPECT_LT(degrees_between(s.normal, c.normal), 1e-6) << c.name;
  }
  EXPECT_FALSE(plate.nearest_surface({105, 30, 0}, 4.9).found);  // beyond the reach
}

TEST(Part, StepRoundTripIsExactAndDeterministic) {
  std::filesystem::path first = temporary("one/plate.stp"), second = temporary("two/plate.stp");
  testing::internal::CaptureStdout();
  geometry::write_step(plate_with_flange(), first.string(), "2005-03-07T10:15:00");
  geometry::write_step(plate_with_flange(), second.string(), "2005-03-07T10:15:00");
  Part part = Part::read_step(first.string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the kernel keeps quiet
  std::string a = geometry_tests::read_text(first), b = geometry_tests::read_text(second);
  EXPECT_TRUE(a == b);
  EXPECT_NE(a.find("PRODUCT('plate'"), std::string::npos);
  EXPECT_NE(a.find("2005-03-07T10:15:00"), std::string::npos);

  EXPECT_EQ(part.file_unit(), "millimetre");
  EXPECT_EQ(part.face_count(), 11u);  // coplanar sides of plate and flange stay apart
  EXPECT_EQ(part.solid_count(), 1u);
  EXPECT_NEAR(part.stack_along({30, 10, 0}, {0, 0, 1}, 50).thickness(), 9, 1e-6);
}

TEST(Part, FileInInchesIsReadInMillimetres) {
  std::filesystem::path path = temporary("inch.stp");
  geometry::quiet_kernel_messages();
  {
    STEPControl_Writer writer;
    Interface_Static::SetCVal("write.step.unit", "INCH");
    // The writer takes the shape's numbers as the file's unit: a box of 1 × 2 × 0.1 inches.
    writer.Transfer(BRepPrimAPI_MakeBox(1, 2, 0.1).Shape(), STEPControl_AsIs);
    ASSERT_EQ(writer.Write(path.string().c_str()), IFSelect_RetDone);
    Interface_Static::SetCVal("write.step.unit", "MM");
  }
  Part part = Part::read_step(path.string());
  EXPECT_EQ(part.file_unit(), "inch");
  EXPECT_NEAR(part.bounds()[1][1] - part.bounds()[0][1], 50.8, 1e-3);
}

TEST(Part, UnreadableFilesNameTheReason) {
  std::filesystem::path empty = temporary("empty.stp"), text = temporary("text.stp");
  std::ofstream(empty).close();
  std::ofstream(text) << "ISO-10303-21;\nHEADER;\nthis is not STEP\n";
  struct Case {
    std::string path, reason;
  } cases[] = {
      {temporary("missing.stp").string(), "no such file"},
      {temporary("").parent_path().string(), "is a folder, not a file"},
      {empty.string(), "is not a STEP file that can be read"},
      {text.string(), "is not a STEP file that can be read"},
  };
  for (const Case& c : cases) {
    try {
      Part::read_step(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const geometry::ReadError& e) {
      EXPECT_EQ(e.what(), c.reason) << c.path;
    }
  }
}

TEST(Part, TessellationHasTrianglesAndEdges) {
  Part part = geometry::part_of_shape(BRepPrimAPI_MakeBox(10, 20, 30).Shape());
  geometry::Mesh mesh = part.tessellate(0.1);
  EXPECT_EQ(mesh.triangles.size(), 12u * 3);
  EXPECT_EQ(mesh.positions.size(), 24u * 3);
  EXPECT_EQ(mesh.edge_starts.size(), 12u + 1);
  EXPECT_EQ(mesh.edge_points.size(), 24u * 3);
  for (std::uint32_t index : mesh.triangles) EXPECT_LT(index, mesh.positions.size() / 3);
  // Seen from outside, each triangle turns counter-clockwise: its normal points away
  // from the box's centre.
  for (std::size_t t = 0; t < mesh.triangles.size(); t += 3) {
    auto at = [&](int k, int c) {
      return mesh.positions[3 * mesh.triangles[t + static_cast<std::size_t>(k)] + static_cast<std::size_t>(c)];
    };
    double e1[3], e2[3], centre[3];
    for (int c = 0; c < 3; ++c) {
      e1[c] = at(1, c) - at(0, c);
      e2[c] = at(2, c) - at(0, c);
      centre[c] = (at(0, c) + at(1, c) + at(2, c)) / 3 - (c == 0 ? 5 : c == 1 ? 10 : 15);
    }
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0);
  }
}

}  // namespace
