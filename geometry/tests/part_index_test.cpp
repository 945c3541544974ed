// The index the cache keeps beside a part's shape: a part made of it answers every query as
// the part indexed from the shape does, to the bit, and an index cut short or altered is
// refused or makes a part whose queries stay within it (the sanitizers' builds show any
// read beyond).
#include <gtest/gtest.h>

#include <filesystem>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopoDS_Compound.hxx>

#include "geometry/kernel/kernel_part.h"
#include "geometry/kernel/shape.h"
#include "geometry/kernel/step_reading.h"
#include "geometry/tests/test_files.h"

namespace {

using geometry::Part;
using geometry::Vec3;
using geometry_tests::example_part;

// A plate 40 × 30 × 4 with two holes, and beside it a solid of its own whose side is a
// B-spline: lines, circles, seams, a curve, two solids.
TopoDS_Shape plate_with_holes_and_a_curved_block() {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -4), gp_Pnt(40, 30, 0)).Shape();
  for (double x : {10.0, 25.0})
    plate =
        BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, 15, -5), gp::DZ()), 2.5, 10).Shape()).Shape();
  TColgp_Array1OfPnt points(1, 4);
  points.SetValue(1, gp_Pnt(50, 0, -4));
  points.SetValue(2, gp_Pnt(55, 8, -4));
  points.SetValue(3, gp_Pnt(52, 20, -4));
  points.SetValue(4, gp_Pnt(60, 30, -4));
  TopoDS_Edge side = BRepBuilderAPI_MakeEdge(GeomAPI_PointsToBSpline(points).Curve()).Edge();
  TopoDS_Edge back = BRepBuilderAPI_MakeEdge(gp_Pnt(60, 30, -4), gp_Pnt(70, 30, -4)).Edge();
  TopoDS_Edge far = BRepBuilderAPI_MakeEdge(gp_Pnt(70, 30, -4), gp_Pnt(70, 0, -4)).Edge();
  TopoDS_Edge front = BRepBuilderAPI_MakeEdge(gp_Pnt(70, 0, -4), gp_Pnt(50, 0, -4)).Edge();
  TopoDS_Face base = BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(side, back, far, front).Wire()).Face();
  TopoDS_Shape block = BRepPrimAPI_MakePrism(base, gp_Vec(0, 0, 6)).Shape();
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, plate);
  builder.Add(both, block);
  return both;
}

// What a part answers on a lattice of points over its bounds and beyond: its nearest
// surface, what a line along each axis crosses, and the edge distance on the face found,
// every number as it came.
std::vector<double> answers(const Part& part) {
  std::vector<double> all;
  auto [low, high] = part.bounds();
  const Vec3 axes[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i <= 5; ++i)
    for (int j = 0; j <= 5; ++j)
      for (int k = 0; k <= 3; ++k) {
        Vec3 p;
        const int steps[] = {i, j, k}, counts[] = {5, 5, 3};
        for (int c = 0; c < 3; ++c) {
          double margin = 0.1 * (high[c] - low[c]) + 1;
          p[c] = low[c] - margin + (high[c] - low[c] + 2 * margin) * steps[c] / counts[c];
        }
        const Vec3& axis = axes[(i + j + k) % 3];
        geometry::SurfacePoint s = part.nearest_surface(p, 1000, axis);
        all.insert(all.end(), {double(s.found), s.distance, double(s.face)});
        all.insert(all.end(), s.foot.begin(), s.foot.end());
        all.insert(all.end(), s.normal.begin(), s.normal.end());
        if (s.found) all.push_back(part.edge_distance(s.face, s.foot, 30));
        geometry::LayersAlong along = part.layers_along(p, axis, 1000, 5);
        for (const geometry::Layer& l : along.layers) all.insert(all.end(), {l.entry, l.exit, double(l.solid)});
        for (const geometry::Crossing& c : along.crossings) all.insert(all.end(), {c.t, double(c.face)});
        for (int f : along.hole_faces) all.push_back(f);
      }
  geometry::Mesh mesh = part.tessellate(0.1);
  all.insert(all.end(), mesh.positions.begin(), mesh.positions.end());
  all.insert(all.end(), mesh.triangles.begin(), mesh.triangles.end());
  all.insert(all.end(), mesh.edge_points.begin(), mesh.edge_points.end());
  all.insert(all.end(), mesh.edge_starts.begin(), mesh.edge_starts.end());
  return all;
}

struct Shaped {
  const char* name;
  TopoDS_Shape shape;
};

std::vector<Shaped> shapes() {
  std::vector<Shaped> all;
  for (const char* name : {"KL27.010.stp", "3004787D50.stp", "3404579D35.stp"})
    all.push_back({name, geometry::read_step_shape(name, example_part(name)).shape});
  all.push_back({"plate with holes and a curved block", plate_with_holes_and_a_curved_block()});
  return all;
}

TEST(PartIndex, APartOfItsIndexAnswersAsThePartIndexedFromItsShape) {
  for (const Shaped& s : shapes()) {
    SCOPED_TRACE(s.name);
    // As the cache has it: both parts of the one binary form, each its own shape.
    const std::string binary = geometry::to_binary(s.shape);
    Part indexed = geometry::part_of_shape(geometry::from_binary(binary), "inch");
    const std::string index = geometry::index_of(indexed);
    Part kept = geometry::part_of_index(geometry::from_binary(binary), "inch", index);
    EXPECT_EQ(kept.file_unit(), "inch");
    EXPECT_EQ(kept.face_count(), indexed.face_count());
    EXPECT_EQ(kept.solid_count(), indexed.solid_count());
    EXPECT_EQ(kept.bounds(), indexed.bounds());
    EXPECT_EQ(answers(kept), answers(indexed));
    EXPECT_EQ(geometry::index_of(kept), index) << "the index of a kept part is the one it was made of";
  }
}

TEST(PartIndex, AnIndexOfAnotherShapeOrFormatIsRefused) {
  std::vector<Shaped> all = shapes();
  const std::string index = geometry::index_of(geometry::part_of_shape(all[0].shape));
  EXPECT_THROW(geometry::part_of_index(all[1].shape, "millimetre", index), geometry::ReadError);
  std::string other_format = index;
  other_format[7] ^= 1;
  EXPECT_THROW(geometry::part_of_index(all[0].shape, "millimetre", other_format), geometry::ReadError);
  EXPECT_THROW(geometry::part_of_index(all[0].shape, "millimetre", index + '\0'), geometry::ReadError);
  EXPECT_THROW(geometry::part_of_index(all[0].shape, "millimetre", ""), geometry::ReadError);
}

// Every length short of the whole is refused. Each byte set to 0xff (a count or a number
// of an edge or face far too large, a real that is no number) or one bit flipped (another
// edge or face, a real a little off): refused, or a part that answers its queries without
// reading beyond what it holds.
TEST(PartIndex, AnIndexCutShortOrAlteredIsRefusedOrStaysWithinThePart) {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -4), gp_Pnt(40, 30, 0)).Shape();
  plate =
      BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10, 15, -5), gp::DZ()), 2.5, 10).Shape()).Shape();
  const std::string index = geometry::index_of(geometry::part_of_shape(plate));
  for (std::size_t n = 0; n < index.size(); ++n)
    EXPECT_THROW(geometry::part_of_index(plate, "millimetre", index.substr(0, n)), geometry::ReadError) << n;
  std::size_t refused = 0, made = 0;
  for (std::size_t at = 0; at < index.size(); ++at)
    for (int change : {0, 1}) {
      std::string altered = index;
      altered[at] = change == 0 ? '\xff' : static_cast<char>(altered[at] ^ 1);
      try {
        Part part = geometry::part_of_index(plate, "millimetre", altered);
        ++made;
        // In front of a side face: the faces' tree, the planes, a boundary's polylines, the
        // edges' numbers and boxes. (Not the top face's boundary, whose circle altered
        // may be a polyline of the most steps a circle takes, each a test's second.)
        geometry::SurfacePoint s = part.nearest_surface({41, 5, -2}, 2, {-1, 0, 0});
        if (s.found) part.edge_distance(s.face, s.foot, 30);
        part.layers_along({41, 5, -2}, {-1, 0, 0}, 10, 5);
      } catch (const geometry::ReadError&) {
        ++refused;
      } catch (const Standard_Failure& failure) {
        ADD_FAILURE() << "byte " << at << (change == 0 ? " set to 0xff: " : " a bit flipped: ")
                      << failure.GetMessageString();
      }
    }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(made, 0u);
}

}  // namespace
