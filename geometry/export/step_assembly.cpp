// The STEP assembly: an XDE document of the part, one prototype a fastener shape and one
// placed component a fastener, written with the AP242 schema.
#include <APIHeaderSection_MakeHeader.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <HeaderSection_FileSchema.hxx>
#include <Interface_HArray1OfHAsciiString.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StepData_StepModel.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_WorkSession.hxx>

#include <cerrno>
#include <cstring>
#include <map>

#include "geometry/export/export_shapes.h"

namespace geometry::kernel {

namespace {

void name(const TDF_Label& label, const std::string& text) {
  TDataStd_Name::Set(label, TCollection_ExtendedString(text.c_str(), true));
}

const Quantity_Color PART_COLOUR(0.72, 0.74, 0.78, Quantity_TOC_RGB);
const Quantity_Color FASTENER_COLOUR(0.55, 0.60, 0.70, Quantity_TOC_RGB);
const Quantity_Color FINDING_COLOUR(0.90, 0.10, 0.10, Quantity_TOC_RGB);
constexpr std::size_t INSTANCES_A_PROTOTYPE = 1000;

}  // namespace

void write_step_assembly(const Assembly& assembly, const std::string& path) {
  quiet_kernel_messages();
  try {
    // The schema takes only when set after the controller exists and before the writer is made.
    STEPCAFControl_Controller::Init();
    Interface_Static::SetCVal("write.step.schema", "AP242DIS");
    Interface_Static::SetCVal("write.step.unit", "MM");

    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
    shapes->SetAutoNaming(false);

    TDF_Label root = shapes->NewShape();
    name(root, assembly.name);
    // A part placed more than once is one product.
    std::map<const Part::Impl*, TDF_Label> products;
    for (const AssemblyPart& p : assembly.parts) {
      TDF_Label& product = products[&p.part.impl()];
      if (product.IsNull()) {
        product = shapes->AddShape(shape_of(p.part), false);
        name(product, p.name);
        colours->SetColor(product, PART_COLOUR, XCAFDoc_ColorGen);
      }
      name(shapes->AddComponent(root, product, TopLoc_Location(placement_transform(p.placement))), p.name);
    }
    // The writer finds each instance's representation by walking every instance of its
    // prototype written before it: the time grows with the square of a prototype's
    // instances. A prototype therefore places at most INSTANCES_A_PROTOTYPE fasteners,
    // and the next ones place a copy of it under the same name. The fasteners with
    // findings place a copy of their own in the findings' colour, under the same name: a
    // reader that takes the colours of shapes and not of instances (FreeCAD's import)
    // shows them so.
    struct Prototype {
      TopoDS_Shape shape;
      std::string name;
      const Quantity_Color* colour;
      TDF_Label label;
      std::size_t placed = 0;
    };
    std::vector<Prototype> prototypes;  // a shape's plain one, then its flagged one
    for (const FastenerShape& shape : assembly.shapes) {
      TopoDS_Shape made = fastener_shape(shape);
      prototypes.push_back({made, shape.name, &FASTENER_COLOUR, {}, 0});
      prototypes.push_back({made, shape.name, &FINDING_COLOUR, {}, 0});
    }
    auto prototype_of = [&](const PlacedFastener& f) {
      Prototype& p = prototypes.at(2 * f.shape + (f.flagged ? 1 : 0));
      if (p.label.IsNull() || p.placed == INSTANCES_A_PROTOTYPE) {
        bool first = p.label.IsNull() && !f.flagged;
        p.label = shapes->AddShape(first ? p.shape : BRepBuilderAPI_Copy(p.shape).Shape(), false);
        name(p.label, p.name);
        colours->SetColor(p.label, *p.colour, XCAFDoc_ColorGen);
        p.placed = 0;
      }
      ++p.placed;
      return p.label;
    };
    std::vector<TDF_Label> groups;
    for (const std::string& group : assembly.groups) {
      TDF_Label label = shapes->NewShape();
      name(label, group);
      groups.push_back(label);
    }
    // Each fastener is an assembly of its own, named by its label, in its route, that
    // places its shape's prototype where the fastener stands: a reader that names a
    // placed shape by its product (FreeCAD's plain import does) names the fastener so,
    // and one that names it by its instance finds the label there too.
    for (const PlacedFastener& f : assembly.fasteners) {
      TDF_Label fastener = shapes->NewShape();
      name(fastener, f.name);
      TDF_Label placed =
          shapes->AddComponent(fastener, prototype_of(f), TopLoc_Location(placement_transform(f.placement)));
      name(placed, f.name);
      if (f.flagged) colours->SetColor(placed, FINDING_COLOUR, XCAFDoc_ColorGen);
      name(shapes->AddComponent(groups.at(f.group), fastener, TopLoc_Location()), f.name);
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
      name(shapes->AddComponent(root, groups[g], TopLoc_Location()), assembly.groups[g]);
    shapes->UpdateAssemblies();

    STEPCAFControl_Writer writer;
    writer.SetNameMode(true);
    writer.SetColorMode(true);
    writer.SetLayerMode(true);
    if (!writer.Transfer(document, STEPControl_AsIs)) throw ExportError("the assembly can't be made into STEP");
    APIHeaderSection_MakeHeader header(writer.ChangeWriter().Model());
    header.SetName(new TCollection_HAsciiString(assembly.name.c_str()));
    header.SetDescriptionValue(1, new TCollection_HAsciiString(assembly.description.c_str()));
    header.SetOriginatingSystem(new TCollection_HAsciiString("zema-fpdf export"));
    // The writer tells only that it failed; the system's reason (a full disk, a size
    // limit) is what its last call left.
    errno = 0;
    if (writer.Write(path.c_str()) != IFSelect_RetDone) {
      int cause = errno;
      throw ExportError(cause != 0 ? std::strerror(cause) : "the STEP writer could not write all of it");
    }
    XCAFApp_Application::GetApplication()->Close(document);
  } catch (const Standard_Failure& failure) {
    throw ExportError(std::string("the STEP writer failed: ") + failure.GetMessageString());
  }
}

namespace {

std::string text_of(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  std::vector<char> bytes(static_cast<std::size_t>(name->Get().LengthOfCString()) + 1);
  Standard_PCharacter at = bytes.data();
  name->Get().ToUTF8CString(at);
  return std::string(bytes.data());
}

struct Walk {
  Handle(XCAFDoc_ShapeTool) shapes;
  Handle(XCAFDoc_ColorTool) colours;
  ReadAssembly* read;
};

bool colour_of(const Walk& walk, const TDF_Label& label, std::array<double, 3>& rgb) {
  for (XCAFDoc_ColorType type : {XCAFDoc_ColorGen, XCAFDoc_ColorSurf}) {
    Quantity_Color colour;
    if (walk.colours->GetColor(label, type, colour)) {
      rgb = {colour.Red(), colour.Green(), colour.Blue()};
      return true;
    }
  }
  return false;
}

void walk_components(const Walk& walk, const TDF_Label& assembly, const gp_Trsf& above,
                     std::vector<std::string>& path) {
  TDF_LabelSequence components;
  XCAFDoc_ShapeTool::GetComponents(assembly, components);
  for (int i = 1; i <= components.Length(); ++i) {
    const TDF_Label& component = components(i);
    TDF_Label referred;
    XCAFDoc_ShapeTool::GetReferredShape(component, referred);
    gp_Trsf placed = above * XCAFDoc_ShapeTool::GetLocation(component).Transformation();
    path.push_back(text_of(component));
    if (XCAFDoc_ShapeTool::IsAssembly(referred)) {
      walk_components(walk, referred, placed, path);
    } else {
      ReadComponent c;
      c.path = path;
      c.prototype = text_of(referred);
      gp_XYZ origin = placed.TranslationPart();
      gp_XYZ x = gp::DX().Transformed(placed).XYZ(), z = gp::DZ().Transformed(placed).XYZ();
      c.placement = {{origin.X(), origin.Y(), origin.Z()}, {x.X(), x.Y(), x.Z()}, {z.X(), z.Y(), z.Z()}};
      c.coloured = colour_of(walk, component, c.colour);
      walk.read->components.push_back(std::move(c));
    }
    path.pop_back();
  }
}

}  // namespace

ReadAssembly read_step_assembly(const std::string& path) {
  quiet_kernel_messages();
  ReadAssembly read;
  try {
    STEPCAFControl_Controller::Init();
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    STEPCAFControl_Reader reader;
    reader.SetNameMode(true);
    reader.SetColorMode(true);
    reader.SetLayerMode(true);
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) throw ExportError(path + ": can't be read as STEP");
    Handle(StepData_StepModel) model = reader.ChangeReader().StepModel();
    APIHeaderSection_MakeHeader header(model);
    if (header.NbDescription() > 0) read.description = header.DescriptionValue(1)->ToCString();
    if (header.NbSchemaIdentifiers() > 0) read.schema = header.SchemaIdentifiersValue(1)->ToCString();
    if (!reader.Transfer(document)) throw ExportError(path + ": holds no assembly");
    Walk walk{XCAFDoc_DocumentTool::ShapeTool(document->Main()), XCAFDoc_DocumentTool::ColorTool(document->Main()),
              &read};
    TDF_LabelSequence roots;
    walk.shapes->GetFreeShapes(roots);
    std::vector<std::string> names;
    for (int i = 1; i <= roots.Length(); ++i) walk_components(walk, roots(i), gp_Trsf(), names);
    XCAFApp_Application::GetApplication()->Close(document);
  } catch (const Standard_Failure& failure) {
    throw ExportError(path + ": can't be read: " + failure.GetMessageString());
  }
  return read;
}

}  // namespace geometry::kernel
