#include "geometry/part.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>

#include "geometry/kernel/shape.h"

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

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
  for (const Case& c : cases) EXPECT_NEAR(part.edge_distance(top.face, c.point), c.distance, 3e-3);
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
    EXPECT_NEAR(part.edge_distance(top.face, {4.2, 47.5, 0}), 1.4, 3e-3) << far_holes << " far holes";
  }
}

TEST(Part, StepRoundTripIsExactAndDeterministic) {
  std::filesystem::path first = temporary("one/plate.stp"), second = temporary("two/plate.stp");
  testing::internal::CaptureStdout();
  geometry::write_step(plate_with_flange(), first.string(), "2005-03-07T10:15:00");
  geometry::write_step(plate_with_flange(), second.string(), "2005-03-07T10:15:00");
  Part part = Part::read_step(first.string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the kernel keeps quiet
  std::string a = bytes_of(first), b = bytes_of(second);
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
