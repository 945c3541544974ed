// The kernel's side of the exports, built into the module that zema-fpdf loads only when
// it exports (export_module.h): the shapes they place, read or made, and the writers.
#pragma once

#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

#include "geometry/export/assembly_export.h"

namespace geometry::kernel {

// The kernel's default message printers removed, so that reading and writing keep out of
// a program's own output; harmless twice.
void quiet_messages();

// A STEP file's shape in millimetres; throws ExportError naming the file and the reason.
TopoDS_Shape read_export_shape(const std::string& path);

// The fastener's shape: its STEP file read, or the plain head and shank made.
TopoDS_Shape fastener_shape(const FastenerShape& shape);

// The transformation that carries a fastener's own space to its placement.
gp_Trsf placement_transform(const Placement& placement);

// What assembly_export.h declares, done by the kernel.
void write_step_assembly(const Assembly& assembly, const std::string& path);
ReadAssembly read_step_assembly(const std::string& path);
void write_glb(const Assembly& assembly, const std::string& path, double deflection);

}  // namespace geometry::kernel
