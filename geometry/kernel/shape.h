// The kernel's side of a part, for the programs that make parts (tools/make-example-part)
// and the tests that make small solids: a part from a shape, and a shape written as STEP.
#pragma once

#include <string>

#include <TopoDS_Shape.hxx>

#include "geometry/part.h"

namespace geometry {

// The kernel's default message printers removed, so that reading and writing STEP keep
// out of a program's own output. Called by every function here; harmless twice.
void quiet_kernel_messages();

// A part of a shape in millimetres.
Part part_of_shape(const TopoDS_Shape& shape, const std::string& file_unit = "millimetre");

// The shape a part is made of (of a STEP file: as the contained reader read it), for the
// kernel's code outside this module that writes parts on (the exports). To be read only,
// as the part's queries read it on other threads (a tessellation meshes a copy of it).
// Throws ReadError for a part that is not the kernel's.
const TopoDS_Shape& shape_of(const Part& part);

// Writes a shape as STEP (AP214, millimetres), its product named after the file's stem and
// this time stamp in its header, so that the same shape gives the same bytes; throws ReadError naming the reason on
// failure.
void write_step(const TopoDS_Shape& shape, const std::string& path, const std::string& time_stamp);

}  // namespace geometry
