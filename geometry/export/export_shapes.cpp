/*
 * Turns a fastener's description into a kernel shape or a part to mesh, from its STEP reading
 * where it has one and from two fused cylinders otherwise, and a placement into a transformation.
 */
#include "geometry/export/export_shapes.h"

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>

#include "geometry/kernel/shape.h"

namespace geometry::kernel {

TopoDS_Shape fastener_shape(const FastenerShape& shape) {
  if (shape.part) return shape_of(*shape.part);
  double d = shape.diameter;
  // Written this way round, the test refuses NaN too.
  if (!(d > 0)) throw ExportError(shape.name + ": a plain fastener needs a diameter above 0");
  double shank = shape.grip > 0 ? shape.grip : d;
  try {
    // Diameter 6 and grip 10 give a shank of radius 3 from z = -10 to 0 and a head of radius 6
    // from 0 to 3.
    TopoDS_Shape body = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -shank), gp::DZ()), d / 2, shank).Shape();
    TopoDS_Shape head = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), d, d / 2).Shape();
    BRepAlgoAPI_Fuse fused(body, head);
    if (!fused.IsDone()) throw ExportError(shape.name + ": its plain shape can't be made");
    return fused.Shape();
  } catch (const Standard_Failure& failure) {
    throw ExportError(shape.name + ": its plain shape can't be made: " + failure.GetMessageString());
  }
}

Part fastener_part(const FastenerShape& shape) {
  if (shape.part) return *shape.part;
  return part_of_shape(fastener_shape(shape));
}

gp_Trsf placement_transform(const Placement& p) {
  // gp_Ax3 takes its main direction before its X direction, hence z ahead of x.
  gp_Ax3 placed(gp_Pnt(p.origin[0], p.origin[1], p.origin[2]), gp_Dir(p.z[0], p.z[1], p.z[2]),
                gp_Dir(p.x[0], p.x[1], p.x[2]));
  gp_Trsf transform;
  transform.SetDisplacement(gp_Ax3(), placed);
  return transform;
}

}  // namespace geometry::kernel
