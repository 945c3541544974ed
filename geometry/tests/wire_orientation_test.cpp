// The reader leaves the kernel's fix of the wires' orientation out of a shape only where it
// sees each face bounded as the fix would leave it; wherever it can't, the fix runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Wire.hxx>

#include "geometry/kernel/wire_orientation.h"

namespace {

// A plate 60 × 40 × 3 with holes of radius 5 through it at these centres.
TopoDS_Shape plate(const std::vector<std::array<double, 2>>& holes) {
  TopoDS_Shape shape = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(60, 40, 3)).Shape();
  for (const auto& [x, y] : holes)
    shape = BRepAlgoAPI_Cut(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, -1), gp::DZ()), 5, 5).Shape()).Shape();
  return shape;
}

// The plate's first face of several wires, made again with its last wire turned round.
TopoDS_Face face_with_a_hole_turned(const TopoDS_Shape& shape) {
  for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
    TopoDS_Face face = TopoDS::Face(f.Current());
    std::vector<TopoDS_Wire> wires;
    for (TopoDS_Iterator w(face); w.More(); w.Next()) wires.push_back(TopoDS::Wire(w.Value()));
    if (wires.size() < 2) continue;
    TopoDS_Wire outer = BRepTools::OuterWire(face);
    BRepBuilderAPI_MakeFace made(BRep_Tool::Surface(face), outer);
    for (const TopoDS_Wire& wire : wires)
      if (!wire.IsSame(outer)) made.Add(wire.IsSame(wires.back()) ? TopoDS::Wire(wire.Reversed()) : wire);
    return made.Face();
  }
  return {};
}

TopoDS_Shape cylinder_side() {
  TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), 5, 10).Shape();
  for (TopExp_Explorer f(cylinder, TopAbs_FACE); f.More(); f.Next())
    if (!Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(TopoDS::Face(f.Current())))) return f.Current();
  return {};
}

TEST(WireOrientation, IsSeenOnlyWhereTheFixWouldChangeNothing) {
  struct Case {
    const char* what;
    std::function<TopoDS_Shape()> shape;
    bool seen;
  } cases[] = {
      {"a box", [] { return BRepPrimAPI_MakeBox(10, 20, 30).Shape(); }, true},
      {"a plate with two holes apart",
       [] {
         return plate({{15, 20}, {45, 20}});
       },
       true},
      {"a plate with a hole's wire turned round",
       [] {
         return face_with_a_hole_turned(plate({{15, 20}, {45, 20}}));
       },
       false},
      {"a plate with two holes whose boxes meet",
       [] {
         return plate({{15, 20}, {23, 28}});
       },
       false},
      {"a cylinder's side, one wire over its seam", cylinder_side, true},
  };
  for (const Case& c : cases) {
    TopoDS_Shape shape = c.shape();
    ASSERT_FALSE(shape.IsNull()) << c.what;
    EXPECT_EQ(geometry::wires_oriented_as_fixed(shape), c.seen) << c.what;
  }
}

}  // namespace
