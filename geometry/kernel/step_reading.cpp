/*
 * Turns the bytes of a STEP file into one shape and the name of its length unit, or throws
 * ReadError with the reason. read_step_shape puts the healing settings and an algorithm container
 * in place, parses the text into a model of entities, checks the numbers and units of that model,
 * and only then has the kernel transfer and heal the shapes. During the transfer the container
 * switches one fix off or on in the same resource object that set_healing filled. Settings and
 * container belong to the process, not to one reading, so readings must not overlap, and each sets
 * them afresh.
 */
#include "geometry/kernel/step_reading.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>
#include <utility>

#include <Interface_Static.hxx>
#include <Resource_Manager.hxx>
#include <STEPControl_Reader.hxx>
#include <ShapeProcess_ShapeContext.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <StepBasic_ConversionBasedUnitAndLengthUnit.hxx>
#include <StepBasic_MeasureWithUnit.hxx>
#include <StepBasic_SiUnitAndLengthUnit.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_BSplineCurveWithKnots.hxx>
#include <StepGeom_BSplineCurveWithKnotsAndRationalBSplineCurve.hxx>
#include <StepGeom_BSplineSurfaceWithKnots.hxx>
#include <StepGeom_BSplineSurfaceWithKnotsAndRationalBSplineSurface.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepGeom_Direction.hxx>
#include <StepGeom_RationalBSplineCurve.hxx>
#include <StepGeom_RationalBSplineSurface.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColStd_HArray2OfReal.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TopExp_Explorer.hxx>
#include <XSAlgo.hxx>
#include <XSAlgo_AlgoContainer.hxx>

#include "geometry/kernel/healing_settings.h"
#include "geometry/kernel/shape.h"
#include "geometry/kernel/step_text_feed.h"
#include "geometry/kernel/view_buffer.h"
#include "geometry/kernel/wire_orientation.h"
#include "geometry/part.h"

namespace geometry {

namespace {

// The kernel keeps the settings it heals by in one object for the process, made at the
// first reading and found again by every later one: they are set in it before each.
Handle(Resource_Manager) set_healing(Healing healing) {
  // The transfer finds its resource file and its list of fixes by these two settings. They must
  // name the same resources and the same prefix as the values written below, or the kernel would
  // heal by a sequence those values don't reach.
  Interface_Static::SetCVal("read.step.resource.name", "STEP");
  Interface_Static::SetCVal("read.step.sequence", HEALING_SEQUENCE);
  // The context is made for its resource manager alone. The name below is a reference into it, and
  // the return by value takes a counted handle, so the manager outlives the context.
  Handle(ShapeProcess_ShapeContext) context = new ShapeProcess_ShapeContext("STEP");
  const Handle(Resource_Manager)& resources = context->ResourceManager();
  if (resources.IsNull()) throw ReadError("the reader's healing settings can't be loaded");
  auto name = [](const char* setting) { return std::string(HEALING_SEQUENCE) + "." + setting; };
  for (const auto& [setting, value] : KERNEL_HEALING) resources->SetResource(name(setting).c_str(), value);
  // The zeros go on top of KERNEL_HEALING: with the two loops swapped, a mode named in both tables
  // would end at its kernel value.
  if (healing != Healing::kernel_default)
    for (const char* mode : HEALING_OFF) resources->SetResource(name(mode).c_str(), "0");
  return resources;
}

// The kernel's healing of each shape the reader transfers (each solid, shell or face set
// of the file), with the fix of the wires' orientation left out where the shape's wires
// are seen to be oriented already (wire_orientation.h): the same shape, without the fix's
// classing of every wire of a face against every other.
class OrientingWhereNeeded : public XSAlgo_AlgoContainer {
 public:
  explicit OrientingWhereNeeded(Handle(Resource_Manager) resources) : resources_(std::move(resources)) {}

  TopoDS_Shape ProcessShape(const TopoDS_Shape& shape, const Standard_Real precision,
                            const Standard_Real most_tolerance, const Standard_CString resource_file,
                            const Standard_CString sequence, Handle(Standard_Transient) & info,
                            const Message_ProgressRange& progress, const Standard_Boolean non_manifold) const override {
    const std::string mode = std::string(HEALING_SEQUENCE) + ".FixShape.FixOrientationMode";
    // Puts "-1" back however ProcessShape is left, by an exception too, so that no shape's "0"
    // stays for the next. It refers to mode, which is declared before it and so destroyed after
    // it.
    struct Restored {
      const Resource_Manager& resources;
      const std::string& mode;
      ~Restored() { const_cast<Resource_Manager&>(resources).SetResource(mode.c_str(), "-1"); }
    } restored{*resources_, mode};
    // Must come before the base call, which heals by what the resources hold at that moment. "0"
    // leaves the fix out; "-1" leaves the choice to the kernel.
    resources_->SetResource(mode.c_str(), wires_oriented_as_fixed(shape) ? "0" : "-1");
    return XSAlgo_AlgoContainer::ProcessShape(shape, precision, most_tolerance, resource_file, sequence, info, progress,
                                              non_manifold);
  }

 private:
  // A counted handle: the container stays installed after the reading that made it, and the
  // settings must live as long.
  Handle(Resource_Manager) resources_;
};

// A STEP file's length unit as a reader would say it.
std::string unit_name(const std::string& file_name) {
  std::string u = file_name;
  // The cast to unsigned char is needed, since tolower is undefined for a negative char, as a byte
  // above 127 may be.
  std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (u == "mm" || u == "millimetre" || u == "millimeter") return "millimetre";
  if (u == "m" || u == "metre" || u == "meter") return "metre";
  if (u == "cm" || u == "centimetre" || u == "centimeter") return "centimetre";
  if (u == "inch" || u == "in") return "inch";
  if (u == "ft" || u == "foot") return "foot";
  if (u == "um" || u == "micrometre" || u == "micrometer") return "micrometre";
  // A unit not listed keeps its lower-case name: "YARD" gives "yard". An empty name gives
  // "millimetre".
  return u.empty() ? "millimetre" : u;
}

// Serves the text of a refusal, for a length unit built on another SI quantity.
const char* si_name(StepBasic_SiUnitName name) {
  switch (name) {
    case StepBasic_sunMetre:
      return "METRE";
    case StepBasic_sunGram:
      return "GRAM";
    case StepBasic_sunSecond:
      return "SECOND";
    case StepBasic_sunAmpere:
      return "AMPERE";
    case StepBasic_sunKelvin:
      return "KELVIN";
    case StepBasic_sunRadian:
      return "RADIAN";
    case StepBasic_sunSteradian:
      return "STERADIAN";
    default:
      return "a unit of no length";
  }
}

// A list that is absent has nothing to refuse and passes. The loop goes by the array's own bounds,
// which need not start at 0.
bool all_finite(const Handle(TColStd_HArray1OfReal) & values) {
  if (values.IsNull()) return true;
  for (int i = values->Lower(); i <= values->Upper(); ++i)
    if (!std::isfinite(values->Value(i))) return false;
  return true;
}

bool all_finite(const Handle(TColStd_HArray2OfReal) & values) {
  if (values.IsNull()) return true;
  for (int i = values->LowerRow(); i <= values->UpperRow(); ++i)
    for (int j = values->LowerCol(); j <= values->UpperCol(); ++j)
      if (!std::isfinite(values->Value(i, j))) return false;
  return true;
}

// The kinds of entity looked at, each type's kind found once: a file has hundreds of
// thousands of entities of a few dozen types.
enum class Looked {
  not_at,
  si_unit,
  converted_unit,
  point,
  direction,
  curve,
  rational_curve,
  surface,
  rational_surface
};

Looked looked_at_as(const Handle(Standard_Type) & type) {
  // In this order: a type that is two of these is looked at as the first.
  const std::pair<Handle(Standard_Type), Looked> kinds[] = {
      {STANDARD_TYPE(StepBasic_SiUnitAndLengthUnit), Looked::si_unit},
      {STANDARD_TYPE(StepBasic_ConversionBasedUnitAndLengthUnit), Looked::converted_unit},
      {STANDARD_TYPE(StepGeom_CartesianPoint), Looked::point},
      {STANDARD_TYPE(StepGeom_Direction), Looked::direction},
      {STANDARD_TYPE(StepGeom_BSplineCurveWithKnots), Looked::curve},
      {STANDARD_TYPE(StepGeom_BSplineCurveWithKnotsAndRationalBSplineCurve), Looked::rational_curve},
      {STANDARD_TYPE(StepGeom_BSplineSurfaceWithKnots), Looked::surface},
      {STANDARD_TYPE(StepGeom_BSplineSurfaceWithKnotsAndRationalBSplineSurface), Looked::rational_surface},
  };
  // SubType holds for the type itself and for types derived from it, which is what makes the
  // static casts by kind valid.
  for (const auto& [kind_type, kind] : kinds)
    if (type->SubType(kind_type)) return kind;
  return Looked::not_at;
}

// What the kernel would turn into a shape without a word, and then heal for ever or scale
// wrongly: a length unit that is none, a factor that is no size, numbers that are none.
void refuse_what_is_no_geometry(const Handle(StepData_StepModel) & model) {
  if (model.IsNull()) return;
  std::unordered_map<const Standard_Type*, Looked> looked;
  // The model counts its entities from 1, so the last one is at NbEntities itself.
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(Standard_Transient)& entity = model->Value(i);
    if (entity.IsNull()) continue;
    const Handle(Standard_Type)& type = entity->DynamicType();
    // One lookup both finds and inserts. The not_at put in for a new type is a placeholder,
    // replaced on the next line: for 300000 points looked_at_as runs once.
    auto [known, is_new] = looked.try_emplace(type.get(), Looked::not_at);
    if (is_new) known->second = looked_at_as(type);
    // A lambda, so that the text with the entity's number in the file is built only when something
    // is refused.
    auto where = [&] { return " (#" + std::to_string(model->IdentLabel(entity)) + ")"; };
    // The kind says the type: the casts below are to it or to a type it derives from.
    const Standard_Transient* e = entity.get();
    switch (known->second) {
      case Looked::not_at:
        break;
      case Looked::si_unit: {
        auto si = static_cast<const StepBasic_SiUnitAndLengthUnit*>(e);
        // The prefix is apart from the name: a millimetre is a metre with the prefix milli, and
        // passes.
        if (si->Name() != StepBasic_sunMetre)
          throw ReadError(std::string("has a length unit of ") + si_name(si->Name()) + ", which is no length" +
                          where());
        break;
      }
      case Looked::converted_unit: {
        Handle(StepBasic_MeasureWithUnit) factor =
            static_cast<const StepBasic_ConversionBasedUnitAndLengthUnit*>(e)->ConversionFactor();
        // A missing factor becomes NAN so that the one test below refuses it too. That test needs
        // isfinite, as NAN <= 0 is false. An inch's 25.4 passes; 0 and -1 don't.
        double value = factor.IsNull() ? NAN : factor->ValueComponent();
        if (!std::isfinite(value) || value <= 0)
          throw ReadError("has a length unit whose factor is not a finite number above 0" + where());
        break;
      }
      case Looked::point: {
        auto point = static_cast<const StepGeom_CartesianPoint*>(e);
        for (int k = 1; k <= point->NbCoordinates(); ++k)
          if (!std::isfinite(point->CoordinatesValue(k)))
            throw ReadError("has a point that is not a finite number" + where());
        break;
      }
      case Looked::direction: {
        auto direction = static_cast<const StepGeom_Direction*>(e);
        for (int k = 1; k <= direction->NbDirectionRatios(); ++k)
          if (!std::isfinite(direction->DirectionRatiosValue(k)))
            throw ReadError("has a direction that is not a finite number" + where());
        break;
      }
      // Only the knots are looked at here: the control points are entities of their own, checked
      // as points.
      case Looked::curve:
        if (!all_finite(static_cast<const StepGeom_BSplineCurveWithKnots*>(e)->Knots()))
          throw ReadError("has a curve knot that is not a finite number" + where());
        break;
      case Looked::rational_curve: {
        auto rational = static_cast<const StepGeom_BSplineCurveWithKnotsAndRationalBSplineCurve*>(e);
        if (!all_finite(rational->Knots()) || !all_finite(rational->WeightsData()))
          throw ReadError("has a curve knot or weight that is not a finite number" + where());
        break;
      }
      case Looked::surface: {
        auto surface = static_cast<const StepGeom_BSplineSurfaceWithKnots*>(e);
        if (!all_finite(surface->UKnots()) || !all_finite(surface->VKnots()))
          throw ReadError("has a surface knot that is not a finite number" + where());
        break;
      }
      case Looked::rational_surface: {
        auto rational = static_cast<const StepGeom_BSplineSurfaceWithKnotsAndRationalBSplineSurface*>(e);
        if (!all_finite(rational->UKnots()) || !all_finite(rational->VKnots()) || !all_finite(rational->WeightsData()))
          throw ReadError("has a surface knot or weight that is not a finite number" + where());
        break;
      }
    }
  }
}

}  // namespace

// The order of steps matters: settings and container before the transfer that heals by them, and
// the check of the model between parsing and transfer.
StepShape read_step_shape(const std::string& name, const std::string& bytes, Healing healing) {
  quiet_kernel_messages();
  try {
    // Made before the settings: constructing the reader registers the kernel's STEP parameters,
    // and SetCVal on a name not yet registered sets nothing.
    auto reading = std::make_shared<STEPControl_Reader>();
    STEPControl_Reader& reader = *reading;
    // Lengths are converted to millimetres whatever the file's unit: an edge of 1 inch comes out
    // 25.4 long.
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    Handle(Resource_Manager) resources = set_healing(healing);
    // The other modes install the plain container explicitly, since one from an earlier reading
    // would still be in place.
    if (healing == Healing::chosen)
      XSAlgo::SetAlgoContainer(new OrientingWhereNeeded(resources));
    else
      XSAlgo::SetAlgoContainer(new XSAlgo_AlgoContainer);
    // The stream the kernel's reader wants; its scanner takes the text from the feed.
    ViewBuffer buffer(bytes);
    std::istream stream(&buffer);
    // Buffer and feed both look into bytes without a copy, so bytes must stay unchanged while they
    // live. The feed must exist before ReadStream, where the scanning happens.
    StepTextFeed feed(bytes);
    if (reader.ReadStream(name.c_str(), stream) != IFSelect_RetDone)
      throw ReadError("is not a STEP file that can be read");
    refuse_what_is_no_geometry(reader.StepModel());
    TColStd_SequenceOfAsciiString lengths, angles, solid_angles;
    reader.FileUnits(lengths, angles, solid_angles);
    // Where a file has several length units, the first gives the name. The shape's size doesn't
    // depend on it.
    std::string unit = lengths.IsEmpty() ? "" : lengths.First().ToCString();
    if (reader.TransferRoots() == 0) throw ReadError("holds no shape that can be read");
    // Several transferred roots come back as one compound, so the caller has a single shape in
    // either case.
    TopoDS_Shape shape = reader.OneShape();
    // The null test comes first, to keep the explorer off a null shape. A file of curves or points
    // alone is refused here.
    if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_FACE).More()) throw ReadError("holds no faces");
    // The shared_ptr<void> still destroys the reader as a STEPControl_Reader, because the deleter
    // was fixed when it was made.
    return {shape, unit_name(unit), std::move(reading)};
  } catch (const Standard_OutOfMemory&) {
    // Standard_OutOfMemory derives from Standard_Failure, so it has to be caught first. Passed on
    // unchanged, it lets the caller tell a lack of memory from a file that can't be read.
    throw;
  } catch (const Standard_Failure& failure) {
    throw ReadError(std::string("can't be read: ") + failure.GetMessageString());
  }
}

}  // namespace geometry
