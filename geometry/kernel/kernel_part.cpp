// A shape's topology indexed for the queries, and its tessellation.
#include "geometry/kernel/kernel_part.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Plane.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>

#include "geometry/kernel/shape.h"

namespace geometry {

namespace {

// A void Bnd_Box has no corners to give and its Get throws, so it comes back as a default Box. For
// any other box, Get includes the gap set by Enlarge.
Box box_of(const Bnd_Box& b) {
  Box box;
  if (b.IsVoid()) return box;
  b.Get(box.low[0], box.low[1], box.low[2], box.high[0], box.high[1], box.high[2]);
  return box;
}

// A point's coordinates in a plane's frame, the point taken along the normal onto it.
std::array<double, 2> in_plane(const gp_Ax3& frame, const gp_XYZ& point) {
  // The frame's directions are unit vectors, so the two dot products are lengths in the plane. The
  // part of d along the normal is dropped, so a point off the plane gets the coordinates of its
  // foot.
  gp_XYZ d = point - frame.Location().XYZ();
  return {d.Dot(frame.XDirection().XYZ()), d.Dot(frame.YDirection().XYZ())};
}

}  // namespace
void quiet_kernel_messages() {
  // A local static's initializer runs once even when several threads arrive together, so any
  // caller may call this before using the kernel. The printers go from the default messenger,
  // which the whole process shares.
  static const bool quiet = [] {
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    return true;
  }();
  (void)quiet;
}

// Builds a planar face's outline in its plane on first use and returns the same one afterwards.
// The once-flag lets const queries on several threads share it: one builds and the others wait.
// `edges` must be the part's own edge array, since loop_edges holds indices into it. Only planar
// faces may ask, because set_plane is what allocates boundary_made.
const FaceData::Boundary& FaceData::boundary(std::span<const EdgeData> edges) const {
  Boundary& made = *boundary_made;
  std::call_once(made.made, [&] {
    const gp_Ax3& frame = plane.Position();
    std::vector<gp_XYZ> circle;
    std::size_t count = 0;
    // A polyline of n points gives n - 1 segments. The max keeps an edge without points from
    // wrapping the unsigned count: 0 points become 1, then 0 segments.
    for (int e : loop_edges) count += std::max<std::size_t>(polyline_size(edges[static_cast<std::size_t>(e)]), 1) - 1;
    made.segments.reserve(count);
    for (int e : loop_edges) {
      // For a circle the span looks into `circle`, which the next circle overwrites, so its points
      // must be used up within this pass.
      std::span<const gp_XYZ> points = polyline(edges[static_cast<std::size_t>(e)], circle);
      for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto [u0, v0] = in_plane(frame, points[k]);
        const auto [u1, v1] = in_plane(frame, points[k + 1]);
        made.segments.push_back({u0, v0, u1, v1});
      }
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The box starts inside out so that the first segment sets both ends. With no segments it
    // stays so, and contains then finds no crossing and answers false.
    made.low = {inf, inf};
    made.high = {-inf, -inf};
    for (const auto& seg : made.segments)
      for (int k = 0; k < 2; ++k) {
        made.low[k] = std::min({made.low[k], seg[k], seg[2 + k]});
        made.high[k] = std::max({made.high[k], seg[k], seg[2 + k]});
      }
    // Few segments are quicker to test one by one. This return ends only the lambda, so the
    // outline counts as made, with a null tree that contains checks for.
    if (made.segments.size() <= 16) return;
    std::vector<Box> segment_boxes;
    segment_boxes.reserve(made.segments.size());
    // The tree works in three dimensions, so the outline lies at height 0, as do the queries in
    // contains. Boxes keep the order of the segments, which makes a tree index a segment index.
    for (const auto& seg : made.segments)
      segment_boxes.push_back(Box{{std::min(seg[0], seg[2]), std::min(seg[1], seg[3]), 0},
                                  {std::max(seg[0], seg[2]), std::max(seg[1], seg[3]), 0}});
    made.tree = std::make_unique<BoxTree>(std::move(segment_boxes));
  });
  return made;
}

// Even-odd: the boundary's segments crossed by a ray from the point (u, v); a point within
// the kernel's tolerance of the boundary lies on the face. The ray runs to the nearest side
// of the boundary's box, along +u, -u, +v or -v, so that it crosses few of the segments:
// on a skin of two thousand holes a ray to the far side meets a row of them.
bool FaceData::contains(const gp_XYZ& point, std::span<const EdgeData> edges) const {
  const Boundary& made = boundary(edges);
  const std::vector<std::array<double, 4>>& segments = made.segments;
  const auto [u, v] = in_plane(plane.Position(), point);
  // A distance is negative where the point lies outside the box on that side, and the smallest
  // wins. With the box's high u at 10 and u = 12, +u gives -2, so the ray leads away from the
  // outline and crosses nothing.
  const double to_side[4] = {made.high[0] - u, u - made.low[0], made.high[1] - v, v - made.low[1]};  // +u -u +v -v
  const int side = static_cast<int>(std::min_element(std::begin(to_side), std::end(to_side)) - std::begin(to_side));
  const int along = side < 2 ? 0 : 1;              // the coordinate the ray runs along: u 0, v 1
  const double sign = side % 2 == 0 ? 1.0 : -1.0;  // and which way
  const double at[2] = {u, v};
  const double s = at[along], c = at[1 - along];  // the point along the ray and across it
  int crossings = 0;
  bool on_boundary = false;
  // One end must be above the ray's line and the other not. A corner exactly on the line is thus
  // counted once where the outline passes through it, and a segment parallel to the ray never
  // counts, which keeps c1 - c0 from being zero in the division below.
  auto straddles = [&](const std::array<double, 4>& seg) { return (seg[1 - along] > c) != (seg[3 - along] > c); };
  auto visit = [&](const std::array<double, 4>& seg) {
    double u0 = seg[0], v0 = seg[1], u1 = seg[2], v1 = seg[3];
    double du = u1 - u0, dv = v1 - v0, length2 = du * du + dv * dv;
    double t = length2 > 0 ? std::clamp(((u - u0) * du + (v - v0) * dv) / length2, 0.0, 1.0) : 0.0;
    double eu = u0 + t * du - u, ev = v0 + t * dv - v;
    if (eu * eu + ev * ev <= linear_tolerance() * linear_tolerance()) on_boundary = true;
    if (straddles(seg)) {
      double s0 = seg[along], c0 = seg[1 - along], s1 = seg[2 + along], c1 = seg[3 - along];
      // Where the segment meets the ray's line. For the point (2, 1), a ray along +u and a segment
      // from (5, 0) to (7, 4), this is 5 + 1 * 2 / 4 = 5.5, ahead of 2, so it counts.
      double crossed = s0 + (c - c0) * (s1 - s0) / (c1 - c0);
      if ((crossed - s) * sign > 0) ++crossings;
    }
  };
  if (const BoxTree* tree = made.tree.get()) {
    // From just behind the point to beyond the boundary's box on the ray's side.
    std::array<double, 3> from{u, v, 0}, to{u, v, 0};
    // Starting one tolerance behind the point lets the ray also meet the box of a straddling
    // segment that passes just behind it, which the second search leaves out.
    from[along] = s - sign * linear_tolerance();
    to[along] = s + sign * (std::max(to_side[side], 0.0) + 1);
    tree->along(from, to, [&](std::uint32_t i) { visit(segments[i]); });
    if (!on_boundary)
      tree->near({u, v, 0}, linear_tolerance(), [&](std::uint32_t i, double) {
        // Visiting a straddling segment again would count its crossing twice and turn the answer
        // round. The others add no crossing and are visited only for their distance.
        if (!straddles(segments[i])) visit(segments[i]);  // not counted by the ray already
      });
  } else {
    for (const auto& seg : segments) visit(seg);
  }
  return on_boundary || crossings % 2 == 1;
}

namespace {

// The adaptor looks through a trimmed surface to its basis, so a trimmed cylinder counts as
// analytic too.
bool is_analytic(const Handle(Geom_Surface) & surface) {
  switch (GeomAdaptor_Surface(surface).GetType()) {
    case GeomAbs_Plane:
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
    case GeomAbs_Sphere:
    case GeomAbs_Torus:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Must run before set_plane, which reads `reversed`. The surface is fetched with the face's
// location applied, so it is in the part's coordinates, but it knows nothing of the face's
// orientation, hence the separate flag.
void take_face(FaceData& data, const TopoDS_Shape& face) {
  data.face = TopoDS::Face(face);
  data.reversed = data.face.Orientation() == TopAbs_REVERSED;
  data.surface = BRep_Tool::Surface(data.face);
  data.analytic = is_analytic(data.surface);
}

void set_plane(FaceData& face, const Handle(Geom_Plane) & plane) {
  face.planar = true;
  face.plane = plane->Pln();
  face.outward = face.plane.Axis().Direction();
  if (face.reversed) face.outward.Reverse();
  face.boundary_made = std::make_unique<FaceData::Boundary>();
}

// Indexes the shape in an order the steps depend on: edges, then faces that refer to them, then
// solids, then the breaks across edges, which need both. The kernel's maps count from 1 and the
// part's arrays from 0, hence each - 1. The maps ignore orientation, so an edge shared by two
// faces is one entry.
Part part_of_shape(const TopoDS_Shape& shape, const std::string& file_unit) {
  auto impl = std::make_shared<KernelPart>();
  impl->shape_ = shape;
  impl->file_unit_ = file_unit;

  TopTools_IndexedMapOfShape face_map, edge_map, solid_map;
  TopExp::MapShapes(shape, TopAbs_FACE, face_map);
  TopExp::MapShapes(shape, TopAbs_EDGE, edge_map);
  TopExp::MapShapes(shape, TopAbs_SOLID, solid_map);
  impl->solids_ = static_cast<std::size_t>(solid_map.Extent());

  impl->edges_.resize(static_cast<std::size_t>(edge_map.Extent()));
  for (int i = 1; i <= edge_map.Extent(); ++i)
    index_edge(TopoDS::Edge(edge_map(i)), impl->edges_[static_cast<std::size_t>(i - 1)]);

  impl->faces_.resize(static_cast<std::size_t>(face_map.Extent()));
  std::vector<Box>& boxes = impl->face_boxes_;
  boxes.resize(impl->faces_.size());
  for (int i = 1; i <= face_map.Extent(); ++i) {
    FaceData& data = impl->faces_[static_cast<std::size_t>(i - 1)];
    take_face(data, face_map(i));
    for (TopExp_Explorer e(data.face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
      // Seams and degenerated edges are left out because the face doesn't end there, and an edge
      // met twice is listed once.
      if (BRep_Tool::Degenerated(edge) || BRep_Tool::IsClosed(edge, data.face)) continue;
      int index = edge_map.FindIndex(edge) - 1;
      if (index < 0 || std::find(data.edges.begin(), data.edges.end(), index) != data.edges.end()) continue;
      data.edges.push_back(index);
    }
    if (Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(data.surface); !plane.IsNull()) {
      set_plane(data, plane);
      // Unlike `edges`, this list keeps repeats: an edge the loops run along twice must be crossed
      // twice, so that the even-odd count in contains is unchanged by it.
      for (TopExp_Explorer e(data.face, TopAbs_EDGE); e.More(); e.Next())
        if (int index = edge_map.FindIndex(e.Current()) - 1; index >= 0) data.loop_edges.push_back(index);
    } else {
      BRepTools::UVBounds(data.face, data.u_low, data.u_high, data.v_low, data.v_high);
    }
    Bnd_Box box;
    // The box is fitted to the geometry, without triangulation or the shape's tolerances. The
    // small enlargement below leaves room for rounding.
    BRepBndLib::AddOptimal(data.face, box, false, false);
    box.Enlarge(1e-6);
    boxes[static_cast<std::size_t>(i - 1)] = box_of(box);
  }
  for (int s = 1; s <= solid_map.Extent(); ++s)
    for (TopExp_Explorer e(solid_map(s), TopAbs_FACE); e.More(); e.Next()) {
      int index = face_map.FindIndex(e.Current()) - 1;
      // A face shared by two solids stays with the first one met. A face in no solid keeps its
      // negative number.
      if (index >= 0 && impl->faces_[static_cast<std::size_t>(index)].solid < 0)
        impl->faces_[static_cast<std::size_t>(index)].solid = s - 1;
    }

  // Where the surface breaks across each edge, from the faces it bounds.
  TopTools_IndexedDataMapOfShapeListOfShape faces_of_edge;
  // Each face is listed once for an edge even if it meets the edge twice, so a seam shows up below
  // as an edge with a single face.
  TopExp::MapShapesAndUniqueAncestors(shape, TopAbs_EDGE, TopAbs_FACE, faces_of_edge);
  for (int i = 1; i <= edge_map.Extent(); ++i) {
    EdgeData& edge = impl->edges_[static_cast<std::size_t>(i - 1)];
    if (edge.kind == EdgeData::Kind::degenerate) continue;
    std::vector<int> faces;
    if (const TopTools_ListOfShape* found = faces_of_edge.Seek(edge_map(i)))
      for (const TopoDS_Shape& face : *found)
        if (int index = face_map.FindIndex(face) - 1;
            index >= 0 && std::find(faces.begin(), faces.end(), index) == faces.end())
          faces.push_back(index);
    if (faces.size() == 1 && BRep_Tool::IsClosed(edge.edge, impl->faces_[static_cast<std::size_t>(faces[0])].face))
      edge.break_angle = 0;  // a seam: the face goes on across it
    else if (faces.size() == 2)
      edge.break_angle = break_angle(edge, impl->faces_[static_cast<std::size_t>(faces[0])],
                                     impl->faces_[static_cast<std::size_t>(faces[1])]);
    else
      edge.break_angle = std::numeric_limits<double>::infinity();
    // Only an edge between exactly two faces records them, and smooth_surfaces joins faces only
    // across such edges. A free border, or an edge where three faces meet, has an infinite break
    // and so separates them at any smooth angle.
    if (faces.size() == 2) edge.faces = {faces[0], faces[1]};
  }

  Bnd_Box all;
  BRepBndLib::Add(shape, all, false);
  impl->bounds_ = box_of(all);
  // The tree is built in face order, so its indices are face indices.
  impl->tree_ = BoxTree(boxes);
  return Part(std::shared_ptr<const Part::Impl>(std::move(impl)));
}

// The reference points into the part's implementation and lasts only as long as that does. A part
// of another implementation makes the cast null and throws.
const TopoDS_Shape& shape_of(const Part& part) {
  const auto* kernel_part = dynamic_cast<const KernelPart*>(&part.impl());
  if (!kernel_part) throw ReadError("the part is not the geometry kernel's");
  return kernel_part->shape_;
}

// The mesher writes its triangles into the shape it meshes: it meshes a copy of the
// part's faces and edges (their curves and surfaces shared, which it only reads), so that
// the part's own shape is never written after it is indexed and the queries on other
// threads read it without a lock.
Mesh KernelPart::tessellate(double deflection, double smooth_angle) const {
  BRepBuilderAPI_Copy copy(shape_, false, true);
  // The deflection is an absolute length, not relative to each edge's size. 0.3 is the angular
  // limit in radians, and the last argument keeps the meshing on this thread.
  BRepMesh_IncrementalMesh mesher(copy.Shape(), deflection, false, 0.3, false);
  Mesh mesh;
  for (const FaceData& f : faces_) {
    TopLoc_Location location;
    const TopoDS_Face meshed = TopoDS::Face(copy.ModifiedShape(f.face));
    const Handle(Poly_Triangulation)& triangulation = BRep_Tool::Triangulation(meshed, location);
    // A face the mesher gave no triangles is skipped, so the mesh can lack it without an error.
    if (triangulation.IsNull()) continue;
    // Each face numbers its nodes from 1, so its triangles are shifted by the points already
    // written: after 24 floats, base is 8 and node 1 becomes 8. Points on a shared edge are
    // repeated for each face.
    auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
    const gp_Trsf& placement = location.Transformation();
    for (int i = 1; i <= triangulation->NbNodes(); ++i) {
      gp_Pnt node = triangulation->Node(i).Transformed(placement);
      mesh.positions.insert(mesh.positions.end(),
                            {static_cast<float>(node.X()), static_cast<float>(node.Y()), static_cast<float>(node.Z())});
    }
    for (int i = 1; i <= triangulation->NbTriangles(); ++i) {
      int n1, n2, n3;
      triangulation->Triangle(i).Get(n1, n2, n3);
      // Triangles are wound by the surface, so a reversed face has two corners swapped to turn
      // them the other way.
      if (f.reversed) std::swap(n2, n3);
      mesh.triangles.insert(mesh.triangles.end(),
                            {base + static_cast<std::uint32_t>(n1 - 1), base + static_cast<std::uint32_t>(n2 - 1),
                             base + static_cast<std::uint32_t>(n3 - 1)});
    }
  }
  std::vector<gp_XYZ> circle;
  for (std::size_t e = 0; e < edges_.size(); ++e) {
    if (edges_[e].kind == EdgeData::Kind::degenerate || !edges_[e].material_ends(smooth_angle)) continue;
    // Starts count points, not floats. Skipped edges leave no entry, so a position in this list is
    // not an edge index of the part.
    mesh.edge_starts.push_back(static_cast<std::uint32_t>(mesh.edge_points.size() / 3));
    for (const gp_XYZ& p : polyline(edges_[e], circle))
      mesh.edge_points.insert(mesh.edge_points.end(),
                              {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())});
  }
  // The closing entry lets a reader take polyline i from start i to start i + 1. Edges of 2 and 5
  // points give 0, 2, 7, and no edges give a single 0.
  mesh.edge_starts.push_back(static_cast<std::uint32_t>(mesh.edge_points.size() / 3));
  return mesh;
}

}  // namespace geometry
