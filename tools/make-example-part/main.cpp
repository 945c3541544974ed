// make-example-part: makes the bundled example's STEP files, the work part KL27.010 and
// the two fastener parts, with Open CASCADE; with --panel, the benchmark's large panel
// (panel.h) instead.
//
// The work part is a flat skin panel with an L stringer and, under the bolt row, a
// fitting, fused into one solid. It is built in the panel's own frame (u along the
// rows, w out of the skin's outer surface, the first rivet of KL27M01 at the origin) and
// placed where the example session's fasteners are, so that each fastener's reference
// point lies on the outer surface and its axis along the surface's normal:
//
//   rivets 3404579D35  u = 0 … 125 every 25,  v = 0     skin 3 + stringer flange 6.5 = 9.5
//   bolts  3004787D50  u = 10 … 170 every 40, v = 65    skin 3 + fitting 34          = 37
//   rivets 163768D40   u = 20, 70, 120,       v = 125   skin 3
//
// A fastener part lies in its own space: the reference point at the origin, its axis
// along z, the head outside the material (z > 0) and the shank through the stack (z < 0).
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax3.hxx>

#include "geometry/kernel/shape.h"
#include "tools/make-example-part/panel.h"

namespace {

// The time the example session's clock starts at: the files' header carries it.
constexpr const char* TIME_STAMP = "2005-03-07T10:15:00";

TopoDS_Shape box(double u0, double v0, double w0, double u1, double v1, double w1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(u0, v0, w0), gp_Pnt(u1, v1, w1)).Shape();
}

TopoDS_Shape fused(const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Fuse(a, b).Shape(); }

// Coplanar faces left by the fusions made one, so that a face's edges are real edges.
TopoDS_Shape unified(const TopoDS_Shape& shape) {
  ShapeUpgrade_UnifySameDomain unify(shape, true, true, false);
  unify.Build();
  return unify.Shape();
}

// A cylinder of radius r along z from z0 to z1.
TopoDS_Shape rod(double r, double z0, double z1) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, z0), gp::DZ()), r, z1 - z0).Shape();
}

// A hexagonal prism along z from z0 to z1, `across_flats` wide.
TopoDS_Shape hexagon(double across_flats, double z0, double z1) {
  double r = across_flats / std::sqrt(3.0);
  BRepBuilderAPI_MakePolygon outline;
  for (int k = 0; k < 6; ++k) outline.Add(gp_Pnt(r * std::cos(k * M_PI / 3), r * std::sin(k * M_PI / 3), z0));
  outline.Close();
  TopoDS_Face face = BRepBuilderAPI_MakeFace(outline.Wire(), true).Face();
  return BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, z1 - z0)).Shape();
}

TopoDS_Shape work_part() {
  TopoDS_Shape skin = box(-40, -40, -3, 210, 160, 0);
  TopoDS_Shape flange = box(-40, -12, -9.5, 210, 12, -3);
  TopoDS_Shape web = box(-40, 8, -35, 210, 12, -9.5);
  TopoDS_Shape fitting = box(-10, 45, -37, 190, 85, -3);
  TopoDS_Shape panel = unified(fused(fused(fused(skin, flange), web), fitting));

  // The panel frame in absolute coordinates: the first rivet's component of the example
  // session (origin, its x axis and its z axis, the latter the skin's outer normal).
  gp_Dir w(-0.07111, 0.334546, 0.939693);
  gp_Ax3 frame(gp_Pnt(1196.6324, -402.0544, 359.8697), w, gp_Dir(0.978148, 0.207912, 0));
  gp_Trsf placement;
  placement.SetDisplacement(gp_Ax3(), frame);
  return BRepBuilderAPI_Transform(panel, placement, true).Shape();
}

// A universal-head rivet 3.5 mm across: a domed head 7 across and 1.8 high, a shank
// through the 9.5 mm stack and 1.5 D beyond it.
TopoDS_Shape rivet() {
  TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, -2.5), 4.3).Shape();
  TopoDS_Shape head = BRepAlgoAPI_Common(sphere, box(-5, -5, 0, 5, 5, 2)).Shape();
  return unified(fused(head, rod(1.75, -9.5 - 5.25, 0)));
}

// A hexagon-head bolt 5 mm across through the 37 mm stack, with its nut.
TopoDS_Shape bolt() {
  TopoDS_Shape head = hexagon(8, 0, 3.5);
  TopoDS_Shape shank = rod(2.5, -37 - 8, 0);
  TopoDS_Shape nut = hexagon(8, -37 - 4, -37);
  return unified(fused(fused(head, shank), nut));
}

// The benchmark's panel: the skin cut by all its holes at once (one Boolean operation
// with every hole a tool), and the doubler a solid of its own beside it.
TopoDS_Shape large_panel() {
  using namespace panel;
  TopTools_ListOfShape skin, holes;
  skin.Append(box(0, 0, -SKIN, LENGTH, WIDTH, 0));
  for (int j = 0; j < HOLE_ROWS; ++j)
    for (int i = 0; i < HOLES_A_ROW; ++i) {
      gp_Pnt centre(HOLE_X0 + i * HOLE_PITCH, HOLE_Y0 + j * HOLE_ROW_PITCH, -SKIN - 1);
      holes.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(centre, gp::DZ()), HOLE_DIAMETER / 2, SKIN + 2).Shape());
    }
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(skin);
  cut.SetTools(holes);
  cut.Build();
  if (!cut.IsDone()) throw std::runtime_error("the panel's holes can't be cut");
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, cut.Shape());
  builder.Add(both, box(DOUBLER_X0, DOUBLER_Y0, -SKIN - DOUBLER, DOUBLER_X1, DOUBLER_Y1, -SKIN));
  return both;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--panel") {
    try {
      geometry::write_step(large_panel(), argv[2], TIME_STAMP);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make-example-part: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: make-example-part FOLDER\n  writes KL27.010.stp, 3404579D35.stp, 3004787D50.stp\n"
                 "       make-example-part --panel FILE\n  writes the benchmark's panel of 1,972 faces\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  try {
    std::filesystem::create_directories(folder);
    geometry::write_step(work_part(), (folder / "KL27.010.stp").string(), TIME_STAMP);
    geometry::write_step(rivet(), (folder / "3404579D35.stp").string(), TIME_STAMP);
    geometry::write_step(bolt(), (folder / "3004787D50.stp").string(), TIME_STAMP);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-example-part: %s\n", e.what());
    return 1;
  }
  return 0;
}
