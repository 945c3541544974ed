// Whether the kernel's fix of a face's wire orientation would leave a shape as it is:
// the fix classifies every wire of a face against every other, which on a face of two
// thousand holes is a third of the reading, to find what is nearly always so already.
#pragma once

#include <TopoDS_Shape.hxx>

namespace geometry {

// True when every face of the shape is seen to be bounded as the fix leaves a face: a
// face of one wire by an outer bound (the kernel's own test of it), a plane's face of
// several by one outer bound that holds the others, each a closed loop of edges,
// the others turned the other way round and apart from each other. False wherever that
// can't be seen (a face of several wires on a curved surface, a wire whose edges don't
// close, holes whose boxes meet): the fix runs on that shape.
bool wires_oriented_as_fixed(const TopoDS_Shape& shape);

}  // namespace geometry
