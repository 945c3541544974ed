// Writing a shape as STEP with a fixed time stamp, for the parts the project makes.
#include <filesystem>

#include <APIHeaderSection_MakeHeader.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StepBasic_Product.hxx>
#include <StepData_StepModel.hxx>
#include <TCollection_HAsciiString.hxx>

#include "geometry/kernel/shape.h"

namespace geometry {

void write_step(const TopoDS_Shape& shape, const std::string& path, const std::string& time_stamp) {
  quiet_kernel_messages();
  try {
    STEPControl_Writer writer;
    Interface_Static::SetCVal("write.step.unit", "MM");
    if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) throw ReadError("the shape can't be written");
    // The header names the file by its base name and carries the given time, so that the
    // bytes depend on the shape only.
    APIHeaderSection_MakeHeader header(writer.Model());
    // The product is named after the file, not by the writer's count of its own runs.
    Handle(TCollection_HAsciiString) product =
        new TCollection_HAsciiString(std::filesystem::path(path).stem().string().c_str());
    for (int i = 1; i <= writer.Model()->NbEntities(); ++i)
      if (Handle(StepBasic_Product) p = Handle(StepBasic_Product)::DownCast(writer.Model()->Value(i)); !p.IsNull()) {
        p->SetId(product);
        p->SetName(product);
      }
    header.SetName(new TCollection_HAsciiString(std::filesystem::path(path).filename().string().c_str()));
    header.SetTimeStamp(new TCollection_HAsciiString(time_stamp.c_str()));
    if (writer.Write(path.c_str()) != IFSelect_RetDone) throw ReadError("can't be written");
  } catch (const Standard_Failure& failure) {
    throw ReadError(std::string("can't be written: ") + failure.GetMessageString());
  }
}

}  // namespace geometry
