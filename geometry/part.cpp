/*
 * Reads STEP into a kernel shape and answers geometric queries about it. part_of_shape flattens
 * the shape into numbered faces and edges and puts the faces' boxes in a tree; the number the tree
 * reports is the face's place in the array and in the results. Queries take candidates from that
 * tree, then measure planar faces with plain arithmetic and other faces with kernel helpers made
 * at first use and kept in FaceData. Edges are sampled once as polylines, which serve the planar
 * boundary test, the edge distances and the drawn outlines alike.
 */
#include "geometry/part.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_Plane.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Lin.hxx>

#include "geometry/box_tree.h"
#include "geometry/shape.h"

namespace geometry {

namespace {

constexpr double LINEAR_TOLERANCE = 1e-7;  // the kernel's own confusion distance
constexpr double TOUCHING = 1e-3;          // layers this close along a line are one stack

gp_Pnt point_of(const Vec3& v) { return gp_Pnt(v[0], v[1], v[2]); }
Vec3 vec_of(const gp_XYZ& p) { return {p.X(), p.Y(), p.Z()}; }

// A void kernel box has no corners to get, so it comes back as a default Box. Otherwise the
// corners include the kernel box's gap, which is how the enlargement of the face boxes reaches the
// tree.
Box box_of(const Bnd_Box& b) {
  Box box;
  if (b.IsVoid()) return box;
  b.Get(box.low[0], box.low[1], box.low[2], box.high[0], box.high[1], box.high[2]);
  return box;
}

// The projection onto the segment's line is clamped to its ends: for a = (0, 0, 0), b = (10, 0, 0)
// and p = (13, 4, 0), t is 1.3, held at 1, and the result is 9 + 16 = 25. A segment of no length
// is measured as the point a.
double squared_segment_distance(const gp_XYZ& p, const gp_XYZ& a, const gp_XYZ& b) {
  gp_XYZ ab = b - a, ap = p - a;
  double length2 = ab.SquareModulus();
  double t = length2 > 0 ? std::clamp(ap.Dot(ab) / length2, 0.0, 1.0) : 0.0;
  return (ap - ab * t).SquareModulus();
}

// A STEP file's length unit as a reader would say it.
std::string unit_name(const std::string& file_name) {
  // Matching is done in lower case. A name outside the list is returned in lower case, and a file
  // that names no unit counts as millimetres. This is only a label: the coordinates are converted
  // by the reader.
  std::string u = file_name;
  std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (u == "mm" || u == "millimetre" || u == "millimeter") return "millimetre";
  if (u == "m" || u == "metre" || u == "meter") return "metre";
  if (u == "cm" || u == "centimetre" || u == "centimeter") return "centimetre";
  if (u == "inch" || u == "in") return "inch";
  if (u == "ft" || u == "foot") return "foot";
  if (u == "um" || u == "micrometre" || u == "micrometer") return "micrometre";
  return u.empty() ? "millimetre" : u;
}

}  // namespace

// One face with what the queries need of it. The first fields are filled by part_of_shape; the
// pointers below start null, and the query that first needs one creates it.
struct FaceData {
  TopoDS_Face face;
  Handle(Geom_Surface) surface;
  double u_low = 0, u_high = 0, v_low = 0, v_high = 0;
  bool reversed = false;
  int solid = -1;          // the solid that bounds it, or -1 for a loose face
  std::vector<int> edges;  // its boundary edges, seams and degenerate edges left out
  // A face of many edges (a skin with hundreds of cut-outs) finds the nearest through a
  // tree of its edges' boxes, built at its first query.
  std::unique_ptr<BoxTree> edge_tree;
  // Built at a face's first query: most faces of a large part are never asked about.
  std::unique_ptr<GeomAPI_ProjectPointOnSurf> projector;
  // Tells whether surface parameters (u, v) fall within the face's trimmed outline; shared by
  // nearest_surface and stack_along.
  std::unique_ptr<BRepTopAdaptor_FClass2d> classifier;
  std::unique_ptr<IntCurvesFace_Intersector> intersector;

  // A planar face is measured by the project's own code: the plane's equation and the
  // face's boundary as segments in the plane's coordinates, for an even-odd test of
  // whether a point lies on it (the kernel's tests walk every wire of the face, which on
  // a skin of hundreds of cut-outs costs a quarter of a millisecond a point).
  bool planar = false;
  gp_Pln plane;
  gp_Dir outward;                               // the plane's normal out of the material
  std::vector<std::array<double, 4>> boundary;  // u0 v0 u1 v1
  std::unique_ptr<BoxTree> boundary_tree;       // for many segments
  bool contains(const gp_XYZ& point) const;     // a point of the plane
};

// An edge as sampled points in the part's coordinates. A degenerate edge keeps its entry but has
// no points, so that the numbering still matches the kernel's map.
struct EdgeData {
  std::vector<gp_XYZ> points;
  Box box;
};

// What a Part owns. Faces, tree boxes and edges are numbered from 0 in the order of the kernel's
// maps, and that order must stay fixed because FaceData::edges and the tree refer to it by number.
struct Part::Impl {
  TopoDS_Shape shape;
  std::string file_unit;
  std::size_t solids = 0;
  // The const queries write here when they build a face's helpers, so calls on one Part must not
  // overlap between threads.
  mutable std::vector<FaceData> faces;
  std::vector<EdgeData> edges;
  std::vector<bool> edge_drawn;  // bounds some face other than as its seam
  Box bounds;
  BoxTree tree{{}};
};

void quiet_kernel_messages() {
  // The initializer of a function's static runs once in a process, so later calls cost only a
  // check.
  static const bool quiet = [] {
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    return true;
  }();
  (void)quiet;
}

Part::Part(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header, because moving or destroying the unique_ptr needs
// Impl's full definition.
Part::Part(Part&&) noexcept = default;
Part& Part::operator=(Part&&) noexcept = default;
Part::~Part() = default;

const std::string& Part::file_unit() const { return impl_->file_unit; }
std::size_t Part::face_count() const { return impl_->faces.size(); }
std::size_t Part::solid_count() const { return impl_->solids; }
std::array<Vec3, 2> Part::bounds() const { return {impl_->bounds.low, impl_->bounds.high}; }

namespace {

// A point's coordinates in a plane's frame, the point taken along the normal onto it.
std::array<double, 2> in_plane(const gp_Ax3& frame, const gp_XYZ& point) {
  // X and Y are perpendicular to the normal, so the point's height above the plane drops out of
  // both products. Callers can pass a point off the plane without projecting it first.
  gp_XYZ d = point - frame.Location().XYZ();
  return {d.Dot(frame.XDirection().XYZ()), d.Dot(frame.YDirection().XYZ())};
}

}  // namespace

// Even-odd: the boundary's segments crossed by the ray from the point (u, v) along +u; a
// point within the kernel's tolerance of the boundary lies on the face.
bool FaceData::contains(const gp_XYZ& point) const {
  const auto [u, v] = in_plane(plane.Position(), point);
  int crossings = 0;
  bool on_boundary = false;
  // Handles one segment: first the distance from the point to the segment, for the boundary case,
  // then the ray's crossing for the parity.
  auto visit = [&](const std::array<double, 4>& seg) {
    double u0 = seg[0], v0 = seg[1], u1 = seg[2], v1 = seg[3];
    double du = u1 - u0, dv = v1 - v0, length2 = du * du + dv * dv;
    double t = length2 > 0 ? std::clamp(((u - u0) * du + (v - v0) * dv) / length2, 0.0, 1.0) : 0.0;
    double eu = u0 + t * du - u, ev = v0 + t * dv - v;
    if (eu * eu + ev * ev <= LINEAR_TOLERANCE * LINEAR_TOLERANCE) on_boundary = true;
    // Comparing both ends with the same strict test counts a corner shared by two segments once
    // when the outline passes through v there, and leaves out level segments, so dv is never zero
    // in the division. For v = 2, a segment from (5, 0) to (5, 4) crosses at u = 5 and counts for
    // a point at u = 1.
    if ((v0 > v) != (v1 > v) && u0 + (v - v0) * du / dv > u) ++crossings;
  };
  if (boundary_tree) {
    // The ray ends beyond the face's largest u, so no crossing to the right is cut off. It starts
    // a tolerance to the left of the point, to reach segments that pass just beside it.
    double far = std::max(u_high, u) + 1;
    boundary_tree->along({u - LINEAR_TOLERANCE, v, 0}, {far, v, 0}, [&](std::uint32_t i) { visit(boundary[i]); });
    // A level segment, or one that ends just short of the ray's height, may lie within tolerance
    // without straddling the ray. Only such segments are visited here: a straddling one visited
    // twice would add two crossings and undo its effect on the parity.
    if (!on_boundary)
      boundary_tree->near({u, v, 0}, LINEAR_TOLERANCE, [&](std::uint32_t i, double) {
        const auto& seg = boundary[i];
        if ((seg[1] > v) == (seg[3] > v)) visit(seg);  // not counted by the ray already
      });
  } else {
    for (const auto& seg : boundary) visit(seg);
  }
  return on_boundary || crossings % 2 == 1;
}

// Builds everything the queries rely on. Edges come first, since the planar faces copy their
// boundary from the edges' points; the solids come after the faces, since they are written into
// them.
Part part_of_shape(const TopoDS_Shape& shape, const std::string& file_unit) {
  auto impl = std::make_unique<Part::Impl>();
  impl->shape = shape;
  impl->file_unit = file_unit;

  // These maps hold a sub-shape once whatever its orientation, so an edge between two faces is one
  // entry with one number. They count from 1 and FindIndex gives 0 for a shape not held, hence the
  // subtractions and the tests for a negative index below.
  TopTools_IndexedMapOfShape face_map, edge_map, solid_map;
  TopExp::MapShapes(shape, TopAbs_FACE, face_map);
  TopExp::MapShapes(shape, TopAbs_EDGE, edge_map);
  TopExp::MapShapes(shape, TopAbs_SOLID, solid_map);
  impl->solids = static_cast<std::size_t>(solid_map.Extent());

  impl->edges.resize(static_cast<std::size_t>(edge_map.Extent()));
  impl->edge_drawn.assign(impl->edges.size(), false);
  for (int i = 1; i <= edge_map.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(edge_map(i));
    EdgeData& data = impl->edges[static_cast<std::size_t>(i - 1)];
    // A degenerate edge has no curve in space to sample, such as the one at a sphere's pole.
    if (BRep_Tool::Degenerated(edge)) continue;
    BRepAdaptor_Curve curve(edge);
    // Samples are added where the curve turns by more than 0.1 radian or strays from its chord by
    // more than EDGE_DEFLECTION.
    GCPnts_TangentialDeflection discretized(curve, 0.1, Part::EDGE_DEFLECTION);
    Bnd_Box box;
    for (int k = 1; k <= discretized.NbPoints(); ++k) {
      data.points.push_back(discretized.Value(k).XYZ());
      box.Add(discretized.Value(k));
    }
    // The box holds the sampled points, so the distance to it is never more than the distance to
    // the polyline. edge_distance skips edges on that ground.
    data.box = box_of(box);
  }

  impl->faces.resize(static_cast<std::size_t>(face_map.Extent()));
  std::vector<Box> boxes(impl->faces.size());
  for (int i = 1; i <= face_map.Extent(); ++i) {
    FaceData& data = impl->faces[static_cast<std::size_t>(i - 1)];
    data.face = TopoDS::Face(face_map(i));
    data.reversed = data.face.Orientation() == TopAbs_REVERSED;
    data.surface = BRep_Tool::Surface(data.face);
    BRepTools::UVBounds(data.face, data.u_low, data.u_high, data.v_low, data.v_high);
    for (TopExp_Explorer e(data.face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
      // An edge that is closed on the face is its seam, where the surface meets itself, as along a
      // cylinder. It bounds nothing, so it counts neither for the edge distance nor for drawing.
      if (BRep_Tool::Degenerated(edge) || BRep_Tool::IsClosed(edge, data.face)) continue;
      int index = edge_map.FindIndex(edge) - 1;
      // The explorer can meet an edge more than once in a face; it is listed once.
      if (index < 0 || std::find(data.edges.begin(), data.edges.end(), index) != data.edges.end()) continue;
      data.edges.push_back(index);
      impl->edge_drawn[static_cast<std::size_t>(index)] = true;
    }
    // The cast gives null for a surface of another class, and such a face is measured with the
    // kernel's projector and intersector instead.
    if (Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(data.surface); !plane.IsNull()) {
      data.planar = true;
      data.plane = plane->Pln();
      data.outward = data.plane.Axis().Direction();
      // A reversed face has its material on the side its surface normal points to, so the normal
      // is turned round.
      if (data.reversed) data.outward.Reverse();
      const gp_Ax3& frame = data.plane.Position();
      // Every edge of its wires, seams and degenerate edges too: they close the loops.
      for (TopExp_Explorer e(data.face, TopAbs_EDGE); e.More(); e.Next()) {
        int index = edge_map.FindIndex(e.Current()) - 1;
        if (index < 0) continue;
        const std::vector<gp_XYZ>& points = impl->edges[static_cast<std::size_t>(index)].points;
        // An edge that the wires run along twice adds its segments twice. That is wanted: a ray
        // crossing them gains two, and the parity in contains stays as it was. An edge without
        // points adds nothing.
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
          const auto [u0, v0] = in_plane(frame, points[k]);
          const auto [u1, v1] = in_plane(frame, points[k + 1]);
          data.boundary.push_back({u0, v0, u1, v1});
        }
      }
      // With 16 segments or fewer contains simply walks them all. The boxes lie in the plane's
      // coordinates with a third coordinate of 0, and contains passes its ray and point in the
      // same form.
      if (data.boundary.size() > 16) {
        std::vector<Box> segment_boxes;
        segment_boxes.reserve(data.boundary.size());
        for (const auto& seg : data.boundary)
          segment_boxes.push_back(Box{{std::min(seg[0], seg[2]), std::min(seg[1], seg[3]), 0},
                                      {std::max(seg[0], seg[2]), std::max(seg[1], seg[3]), 0}});
        data.boundary_tree = std::make_unique<BoxTree>(std::move(segment_boxes));
      }
    }
    Bnd_Box box;
    BRepBndLib::AddOptimal(data.face, box, false, false);
    // A flat face square to an axis has a box of no thickness. The margin keeps rounding from
    // making a ray or a nearby point miss it.
    box.Enlarge(1e-6);
    boxes[static_cast<std::size_t>(i - 1)] = box_of(box);
  }
  for (int s = 1; s <= solid_map.Extent(); ++s)
    for (TopExp_Explorer e(solid_map(s), TopAbs_FACE); e.More(); e.Next()) {
      // The first solid that holds a face keeps it. Faces in no solid stay at -1: nearest_surface
      // still finds them, while stack_along passes over them.
      int index = face_map.FindIndex(e.Current()) - 1;
      if (index >= 0 && impl->faces[static_cast<std::size_t>(index)].solid < 0)
        impl->faces[static_cast<std::size_t>(index)].solid = s - 1;
    }

  Bnd_Box all;
  BRepBndLib::Add(shape, all, false);
  impl->bounds = box_of(all);
  // The boxes are in face order, so the number the tree hands to a visitor is an index into faces.
  impl->tree = BoxTree(std::move(boxes));
  return Part(std::move(impl));
}

namespace {

// The shape a reader has read, in millimetres whatever the file's unit.
Part part_of_reading(STEPControl_Reader& reader, IFSelect_ReturnStatus status) {
  // The order matters: the units belong to the file that was read, and the shape exists only once
  // its roots are transferred. Each step that yields nothing ends in a ReadError of its own.
  if (status != IFSelect_RetDone) throw ReadError("is not a STEP file that can be read");
  TColStd_SequenceOfAsciiString lengths, angles, solid_angles;
  reader.FileUnits(lengths, angles, solid_angles);
  std::string unit = lengths.IsEmpty() ? "" : lengths.First().ToCString();
  if (reader.TransferRoots() == 0) throw ReadError("holds no shape that can be read");
  TopoDS_Shape shape = reader.OneShape();
  // A file of curves or points alone does transfer, but has no surface to measure, so it is
  // refused too.
  if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_FACE).More()) throw ReadError("holds no faces");
  return part_of_shape(shape, unit_name(unit));
}

}  // namespace

Part Part::read_step(const std::string& path) {
  quiet_kernel_messages();
  std::error_code error;
  // The overload with an error code doesn't throw, so a path that can't be looked up ends as a
  // ReadError like the other cases.
  auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) throw ReadError("no such file");
  if (std::filesystem::is_directory(status)) throw ReadError("is a folder, not a file");
  if (!std::filesystem::is_regular_file(status)) throw ReadError("is no regular file");
  if (!std::ifstream(path, std::ios::binary)) throw ReadError("can't be opened");
  try {
    STEPControl_Reader reader;
    // Set after the reader is made, since that loads the kernel's STEP parameters, and before the
    // read, so that one inch arrives as 25.4. The setting holds for the whole process.
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    return part_of_reading(reader, reader.ReadFile(path.c_str()));
  } catch (const Standard_Failure& failure) {
    // Kernel exceptions leave as ReadError, so callers need not know the kernel's types. The
    // ReadErrors from part_of_reading are no Standard_Failure and pass through unchanged.
    throw ReadError(std::string("can't be read: ") + failure.GetMessageString());
  }
}

Part Part::read_step_bytes(const std::string& name, const std::string& bytes) {
  quiet_kernel_messages();
  try {
    STEPControl_Reader reader;
    Interface_Static::SetCVal("xstep.cascade.unit", "MM");
    std::istringstream stream(bytes);
    return part_of_reading(reader, reader.ReadStream(name.c_str(), stream));
  } catch (const Standard_Failure& failure) {
    throw ReadError(std::string("can't be read: ") + failure.GetMessageString());
  }
}

// Gathers the faces whose boxes lie within the reach and measures them from the nearest box
// outwards. A face counts where a perpendicular from the point meets it within its outline; if no
// face does, found stays false and face stays -1.
SurfacePoint Part::nearest_surface(const Vec3& point, double reach) const {
  struct Candidate {
    int face;
    double squared;
  };
  std::vector<Candidate> candidates;
  impl_->tree.near(point, reach, [&](std::uint32_t face, double squared) {
    candidates.push_back({static_cast<int>(face), squared});
  });
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.squared < b.squared; });
  SurfacePoint best;
  double best_distance = reach;
  gp_Pnt p = point_of(point);
  for (const Candidate& c : candidates) {
    // The distance to a box is a lower bound for its face, so once a box lies farther than the
    // best hit, the rest of the sorted list does too. With a hit at 2, a box at 3 ends the search.
    if (std::sqrt(c.squared) > best_distance) break;
    FaceData& f = impl_->faces[static_cast<std::size_t>(c.face)];
    if (f.planar) {
      const gp_Ax3& frame = f.plane.Position();
      gp_XYZ d = p.XYZ() - frame.Location().XYZ();
      double height = d.Dot(frame.Direction().XYZ());
      double distance = std::abs(height);
      // The cheap comparison goes first, so the outline is tested only for a face that could win.
      // A distance equal to the best passes, so a face exactly at the reach counts and a later
      // equal hit replaces an earlier one.
      if (distance > best_distance || !f.contains(p.XYZ())) continue;
      best.found = true;
      best.distance = best_distance = distance;
      // The height is signed, so subtracting it along the normal lands on the plane from either
      // side: a point at -3 moves up by 3.
      best.foot = vec_of(p.XYZ() - frame.Direction().XYZ() * height);
      best.normal = vec_of(f.outward.XYZ());
      best.face = c.face;
      continue;
    }
    if (!f.projector) {
      f.projector = std::make_unique<GeomAPI_ProjectPointOnSurf>();
      // The surface and its parameter range are loaded once; later queries only pass a new point
      // to Perform.
      f.projector->Init(f.surface, f.u_low, f.u_high, f.v_low, f.v_high);
    }
    if (!f.classifier) f.classifier = std::make_unique<BRepTopAdaptor_FClass2d>(f.face, LINEAR_TOLERANCE);
    f.projector->Perform(p);
    if (!f.projector->IsDone()) continue;
    // A curved surface can have several perpendicular feet, for instance on the near and far side
    // of a cylinder, so each one is tried.
    for (int i = 1; i <= f.projector->NbPoints(); ++i) {
      double distance = f.projector->Distance(i);
      if (distance > best_distance) continue;
      double u, v;
      f.projector->Parameters(i, u, v);
      // The projector knows only the rectangle of the parameter range, so a foot in a hole or
      // beyond a slanted edge is sorted out here. A foot on the outline itself is kept.
      if (f.classifier->Perform(gp_Pnt2d(u, v)) == TopAbs_OUT) continue;
      GeomLProp_SLProps props(f.surface, u, v, 1, LINEAR_TOLERANCE);
      // Where the surface has no normal, as at a cone's tip, the foot is passed over, since a
      // result has to carry one.
      if (!props.IsNormalDefined()) continue;
      gp_Dir normal = props.Normal();
      if (f.reversed) normal.Reverse();
      best.found = true;
      best.distance = best_distance = distance;
      best.foot = vec_of(f.projector->Point(i).XYZ());
      best.normal = vec_of(normal.XYZ());
      best.face = c.face;
    }
  }
  return best;
}

// Works in four steps: collect where the line crosses the solids' faces, pair these into runs of
// material for each solid, join runs that touch, and choose the run that holds the point or lies
// nearest to it.
Stack Part::stack_along(const Vec3& point, const Vec3& axis, double reach) const {
  // gp_Dir scales the axis to unit length, so positions along the line are millimetres: {0, 0, 5}
  // gives the same stack as {0, 0, 1}.
  gp_Dir direction(axis[0], axis[1], axis[2]);
  gp_Pnt p = point_of(point);
  gp_Lin line(p, direction);
  Vec3 a = vec_of(p.XYZ() - direction.XYZ() * reach), b = vec_of(p.XYZ() + direction.XYZ() * reach);

  // One meeting of line and face: t is the signed distance from the point along the axis, and
  // entering is true where the line goes into the material.
  struct Crossing {
    double t;
    bool entering;
    int face;
    int solid;
    gp_XYZ at;
  };
  std::vector<Crossing> crossings;
  impl_->tree.along(a, b, [&](std::uint32_t face) {
    FaceData& f = impl_->faces[face];
    if (f.solid < 0) return;
    if (f.planar) {
      const gp_Ax3& frame = f.plane.Position();
      double across = direction.XYZ().Dot(frame.Direction().XYZ());
      if (std::abs(across) < 1e-12) return;  // along the plane: no crossing
      gp_XYZ d = frame.Location().XYZ() - p.XYZ();
      // For a plane at z = 10, a point at z = 4 and an axis along +z this gives 6 / 1 = 6; with
      // the axis along -z it gives 6 / -1 = -6, behind the point.
      double t = d.Dot(frame.Direction().XYZ()) / across;
      if (t < -reach || t > reach) return;
      gp_XYZ at = p.XYZ() + direction.XYZ() * t;
      if (!f.contains(at)) return;
      // The line enters where it runs against the normal that points out of the material.
      crossings.push_back({t, direction.XYZ().Dot(f.outward.XYZ()) < 0, static_cast<int>(face), f.solid, at});
      return;
    }
    // The line meets the face's whole surface; whether a point lies on the face is told
    // by the face's polygons in its parameter plane, as for the projection: the kernel's
    // own test walks the exact edges, which on a face of many cut-outs costs a
    // millisecond a point.
    if (!f.intersector) f.intersector = std::make_unique<IntCurvesFace_Intersector>(f.face, LINEAR_TOLERANCE, false);
    if (!f.classifier) f.classifier = std::make_unique<BRepTopAdaptor_FClass2d>(f.face, LINEAR_TOLERANCE);
    f.intersector->Perform(line, -reach, reach);
    if (!f.intersector->IsDone()) return;
    for (int i = 1; i <= f.intersector->NbPnt(); ++i) {
      IntCurveSurface_TransitionOnCurve transition = f.intersector->Transition(i);
      // A line that only touches the surface neither enters nor leaves, and would upset the
      // pairing of entries and exits.
      if (transition == IntCurveSurface_Tangent) continue;
      gp_Pnt2d uv(f.intersector->UParameter(i), f.intersector->VParameter(i));
      if (f.classifier->Perform(uv) == TopAbs_OUT) continue;
      crossings.push_back({f.intersector->WParameter(i), transition == IntCurveSurface_In, static_cast<int>(face),
                           f.solid, f.intersector->Pnt(i).XYZ()});
    }
  });
  // Sorting by solid first puts each solid's crossings side by side, in order along the line, for
  // the grouping below.
  std::sort(crossings.begin(), crossings.end(),
            [](const Crossing& x, const Crossing& y) { return x.solid != y.solid ? x.solid < y.solid : x.t < y.t; });

  // Each solid's runs of material along the line: a line through an edge or a vertex
  // meets each face there, so a crossing that repeats the one before it is one crossing.
  struct Run {
    double entry, exit;
  };
  std::vector<Run> runs;
  // Each pass takes one solid's crossings, from i up to end, and leaves i at the next solid's
  // first.
  for (std::size_t i = 0; i < crossings.size();) {
    std::size_t end = i;
    while (end < crossings.size() && crossings[end].solid == crossings[i].solid) ++end;
    bool inside = !crossings[i].entering;  // a line that first leaves began inside
    // Stands as the entry when the line is already inside at the start: with a reach of 50 and a
    // first crossing that leaves at 3, the run is -50 to 3.
    double entry = -reach;
    const Crossing* last = nullptr;
    for (std::size_t k = i; k < end; ++k) {
      const Crossing& c = crossings[k];
      // The comparison is with the last crossing kept, and only for the same sense, so an exit
      // right after an entry still closes a very thin run.
      if (last && last->entering == c.entering && c.t - last->t < TOUCHING) continue;
      last = &c;
      if (c.entering && !inside) {
        entry = c.t;
        inside = true;
      } else if (!c.entering && inside) {
        runs.push_back({entry, c.t});
        inside = false;
      }
    }
    // Material that goes on beyond the reach is cut off there, so the thickness found is limited
    // by the reach.
    if (inside) runs.push_back({entry, reach});
    i = end;
  }
  // Joining compares a run only with the last one joined, which works because the entries ascend.
  std::sort(runs.begin(), runs.end(), [](const Run& x, const Run& y) { return x.entry < y.entry; });
  std::vector<Run> joined;
  for (const Run& r : runs) {
    // Runs of 0 to 2 and 2.0005 to 5 become 0 to 5, while a second run from 2.5 stays apart. The
    // larger exit is kept because a run may lie wholly inside the one before it.
    if (!joined.empty() && r.entry <= joined.back().exit + TOUCHING)
      joined.back().exit = std::max(joined.back().exit, r.exit);
    else
      joined.push_back(r);
  }

  Stack stack;
  double nearest = std::numeric_limits<double>::infinity();
  for (const Run& r : joined) {
    // A point in a run or on its end has distance 0; otherwise the nearer end counts. In a tie, as
    // between -4 to -2 and 2 to 5, the strict comparison below keeps the earlier run.
    double distance = r.entry <= 0 && 0 <= r.exit ? 0.0 : std::min(std::abs(r.entry), std::abs(r.exit));
    if (distance < nearest) {
      nearest = distance;
      stack.found = true;
      stack.entry = r.entry;
      stack.exit = r.exit;
    }
  }
  if (!stack.found) return stack;
  // The order by solid has served its purpose; the result lists crossings along the line across
  // all solids.
  std::sort(crossings.begin(), crossings.end(), [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
  // Repeats skipped in the pairing are still in this list, so a line through an edge reports each
  // face that meets there. An end cut off by the reach has no face of its own.
  for (const Crossing& c : crossings)
    if (c.t >= stack.entry - TOUCHING && c.t <= stack.exit + TOUCHING) {
      stack.faces.push_back(c.face);
      stack.points.push_back(vec_of(c.at));
    }
  return stack;
}

namespace {

// A single point is measured as such, and an empty list gives infinity. The loop adds to k rather
// than subtracting from the size, which would wrap round for an empty list.
double squared_polyline_distance(const gp_XYZ& p, const std::vector<gp_XYZ>& points) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < points.size(); ++k)
    best = std::min(best, squared_segment_distance(p, points[k], points[k + 1]));
  if (points.size() == 1) best = (p - points[0]).SquareModulus();
  return best;
}

// Up to this many edges a face is scanned directly and no tree is built for it.
constexpr std::size_t FEW_EDGES = 16;

}  // namespace

double Part::edge_distance(int face, const Vec3& point) const {
  // A number out of range throws std::out_of_range, and so does the -1 of a SurfacePoint that
  // found nothing.
  FaceData& f = impl_->faces.at(static_cast<std::size_t>(face));
  gp_XYZ p(point[0], point[1], point[2]);
  double best = std::numeric_limits<double>::infinity();
  auto edge_points = [&](int e) -> const std::vector<gp_XYZ>& {
    return impl_->edges[static_cast<std::size_t>(e)].points;
  };
  if (f.edges.size() <= FEW_EDGES) {
    // An edge whose box is no nearer than the best so far can't improve on it and is skipped. A
    // face without listed edges leaves best at infinity, and so does the square root.
    for (int e : f.edges)
      if (impl_->edges[static_cast<std::size_t>(e)].box.squared_distance(point) < best)
        best = std::min(best, squared_polyline_distance(p, edge_points(e)));
    return std::sqrt(best);
  }
  if (!f.edge_tree) {
    std::vector<Box> boxes;
    boxes.reserve(f.edges.size());
    // This tree numbers edges by their place in f.edges, not in the part, so a visitor has to look
    // the part's number up there.
    for (int e : f.edges) boxes.push_back(impl_->edges[static_cast<std::size_t>(e)].box);
    f.edge_tree = std::make_unique<BoxTree>(std::move(boxes));
  }
  // The edges within a reach that grows until one is found; then every edge whose box
  // lies nearer than the nearest found, which holds the nearest of all.
  auto consider = [&](std::uint32_t i, double squared) {
    if (squared < best) best = std::min(best, squared_polyline_distance(p, edge_points(f.edges[i])));
  };
  // If the nearest edge is 9 away and its box is first met at reach 16, 81 <= 256 shows that no
  // nearer edge was missed. If a box lies within 1 but its polyline is 3 away, 9 > 1, and one more
  // search at reach 3 settles it.
  for (double reach = 1.0;; reach *= 4) {
    f.edge_tree->near(point, reach, consider);
    if (best <= reach * reach) break;
    if (!std::isinf(best)) {
      f.edge_tree->near(point, std::sqrt(best), consider);
      break;
    }
  }
  return std::sqrt(best);
}

Mesh Part::tessellate(double deflection) const {
  // The deflection is an absolute length, and 0.3 radian limits the angle between neighbouring
  // pieces. The mesher stores its triangles in the shape's own faces, where the loop below picks
  // them up.
  BRepMesh_IncrementalMesh mesher(impl_->shape, deflection, false, 0.3, false);
  Mesh mesh;
  for (const FaceData& f : impl_->faces) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& triangulation = BRep_Tool::Triangulation(f.face, location);
    // A face the mesher gave no triangles is left out of the mesh.
    if (triangulation.IsNull()) continue;
    // Each face brings its own vertices, so those along a shared edge occur once for each face.
    // The base shifts the face's numbers: after a first face of 4 nodes, node 1 of the second
    // becomes index 4.
    auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
    const gp_Trsf& placement = location.Transformation();
    for (int i = 1; i <= triangulation->NbNodes(); ++i) {
      // Nodes are stored in the face's local coordinates, and the location moves them to the
      // part's.
      gp_Pnt node = triangulation->Node(i).Transformed(placement);
      mesh.positions.insert(mesh.positions.end(),
                            {static_cast<float>(node.X()), static_cast<float>(node.Y()), static_cast<float>(node.Z())});
    }
    for (int i = 1; i <= triangulation->NbTriangles(); ++i) {
      int n1, n2, n3;
      triangulation->Triangle(i).Get(n1, n2, n3);
      // Triangles follow the surface's own normal; swapping two corners of a reversed face keeps
      // them counter-clockwise seen from outside.
      if (f.reversed) std::swap(n2, n3);
      mesh.triangles.insert(mesh.triangles.end(),
                            {base + static_cast<std::uint32_t>(n1 - 1), base + static_cast<std::uint32_t>(n2 - 1),
                             base + static_cast<std::uint32_t>(n3 - 1)});
    }
  }
  for (std::size_t e = 0; e < impl_->edges.size(); ++e) {
    // Skips seams, edges of no face and degenerate edges. They get no start either, so the starts
    // count only the polylines drawn.
    if (!impl_->edge_drawn[e] || impl_->edges[e].points.size() < 2) continue;
    mesh.edge_starts.push_back(static_cast<std::uint32_t>(mesh.edge_points.size() / 3));
    for (const gp_XYZ& p : impl_->edges[e].points)
      mesh.edge_points.insert(mesh.edge_points.end(),
                              {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())});
  }
  // The closing total lets a reader find the end of the last polyline as it finds the others:
  // polylines of 2 and 3 points give 0, 2, 5. Without any edges the list is a single 0.
  mesh.edge_starts.push_back(static_cast<std::uint32_t>(mesh.edge_points.size() / 3));
  return mesh;
}

}  // namespace geometry
