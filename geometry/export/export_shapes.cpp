#include "geometry/export/export_shapes.h"

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>

namespace geometry::kernel {

void quiet_messages() {
  static const bool quiet = [] {
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    return true;
  }();
  (void)quiet;
}

TopoDS_Shape read_export_shape(const std::string& path) {
  quiet_messages();
  try {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) throw ExportError(path + ": can't be read as STEP");
    if (reader.TransferRoots() == 0) throw ExportError(path + ": holds no shape");
    TopoDS_Shape shape = reader.OneShape();
    if (shape.IsNull()) throw ExportError(path + ": holds no shape");
    return shape;
  } catch (const Standard_Failure& failure) {
    throw ExportError(path + ": can't be read: " + failure.GetMessageString());
  }
}

TopoDS_Shape fastener_shape(const FastenerShape& shape) {
  if (!shape.step_path.empty()) return read_export_shape(shape.step_path);
  double d = shape.diameter;
  if (!(d > 0)) throw ExportError(shape.name + ": a plain fastener needs a diameter above 0");
  double shank = shape.grip > 0 ? shape.grip : d;
  try {
    TopoDS_Shape body = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -shank), gp::DZ()), d / 2, shank).Shape();
    TopoDS_Shape head = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), d, d / 2).Shape();
    BRepAlgoAPI_Fuse fused(body, head);
    if (!fused.IsDone()) throw ExportError(shape.name + ": its plain shape can't be made");
    return fused.Shape();
  } catch (const Standard_Failure& failure) {
    throw ExportError(shape.name + ": its plain shape can't be made: " + failure.GetMessageString());
  }
}

gp_Trsf placement_transform(const Placement& p) {
  gp_Ax3 placed(gp_Pnt(p.origin[0], p.origin[1], p.origin[2]), gp_Dir(p.z[0], p.z[1], p.z[2]),
                gp_Dir(p.x[0], p.x[1], p.x[2]));
  gp_Trsf transform;
  transform.SetDisplacement(gp_Ax3(), placed);
  return transform;
}

}  // namespace geometry::kernel
