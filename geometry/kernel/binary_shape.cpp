// The shape's binary form, which crosses from the reader program to the program that
// asked and is kept in the cache, and the reader's settings as the cache's key names them:
// the module's side of step_reading.h, which needs none of the kernel's STEP reader.
#include <istream>
#include <sstream>

#include <BinTools.hxx>
#include <Standard_Failure.hxx>
#include <Standard_Version.hxx>

#include "geometry/kernel/healing_settings.h"
#include "geometry/kernel/step_reading.h"
#include "geometry/kernel/view_buffer.h"
#include "geometry/part.h"

namespace geometry {

std::string reader_settings() {
  std::string settings = "reader " + std::to_string(READER_VERSION) + ", kernel " OCC_VERSION_COMPLETE ", healing";
  for (const auto& [setting, value] : KERNEL_HEALING) settings += std::string(" ") + setting + "=" + value;
  settings += ", off:";
  for (const char* mode : HEALING_OFF) settings += std::string(" ") + mode;
  return settings + ", unit MM";
}

std::string to_binary(const TopoDS_Shape& shape) {
  std::ostringstream out(std::ios::binary);
  BinTools::Write(shape, out, false, false, BinTools_FormatVersion_CURRENT);
  return std::move(out).str();
}

TopoDS_Shape from_binary(std::string_view bytes) {
  TopoDS_Shape shape;
  try {
    ViewBuffer buffer(bytes);
    std::istream in(&buffer);
    BinTools::Read(shape, in);
  } catch (const Standard_Failure& failure) {
    throw ReadError(std::string("its binary form can't be read: ") + failure.GetMessageString());
  }
  if (shape.IsNull()) throw ReadError("its binary form holds no shape");
  return shape;
}

}  // namespace geometry
