// The kernel's side of the exports, built into the module that zema-fpdf loads only when
// it exports (export_module.h): the shapes they place, read or made, and the writers.
#pragma once

#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

#include "geometry/export/assembly_export.h"
#include "geometry/kernel/shape.h"

namespace geometry::kernel {

// The fastener's shape: its STEP file's, as read, or the plain head and shank made.
TopoDS_Shape fastener_shape(const FastenerShape& shape);
// The same as a part, for its tessellation.
Part fastener_part(const FastenerShape& shape);

// The transformation that carries a fastener's own space to its placement.
gp_Trsf placement_transform(const Placement& placement);

// What assembly_export.h declares, done by the kernel.
void write_step_assembly(const Assembly& assembly, const std::string& path);
ReadAssembly read_step_assembly(const std::string& path);
void write_gltf(const Assembly& assembly, std::ostream& out, GltfFile file, double deflection);

}  // namespace geometry::kernel
