// The kernel's part: the shape's topology indexed once (faces, their boundary edges with
// their exact curves and polylines, which edges are where the surface breaks, the solids
// the faces bound, a tree of the faces' boxes), never changed after, and the queries on it. What a query builds as it
// goes sits in a working set of the calling thread's (Workspace), so that any number of threads may query one part.
//
// Once indexed, the part is written only where a query makes what it keeps for the next,
// each behind its own guard: a planar face's boundary (FaceData::Boundary, made once by
// the first thread to test the face), the faces' smooth surfaces for an angle (behind
// smooth_mutex_) and the working sets given back (spare_mutex_). The shape itself is never
// written: a tessellation meshes a copy of it. So the queries take no lock on the shape.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Plane.hxx>
#include <Geom_Surface.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <Precision.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Circ.hxx>
#include <gp_Lin.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_XYZ.hxx>

#include "geometry/kernel.h"
#include "geometry/kernel/box_tree.h"

namespace geometry {

// The distance under which the kernel takes two points for one: a point on a boundary
// lies on it within this.
inline double linear_tolerance() { return Precision::Confusion(); }

inline gp_Pnt point_of(const Vec3& v) { return gp_Pnt(v[0], v[1], v[2]); }
inline Vec3 vec_of(const gp_XYZ& p) { return {p.X(), p.Y(), p.Z()}; }

// How far an edge's polyline may stray from its curve: the polyline draws the edge, closes
// a planar face's boundary for the even-odd test, and finds where on the curve to measure.
inline constexpr double POLYLINE_DEFLECTION = 0.002;

struct EdgeData {
  TopoDS_Edge edge;
  // Lines and circles are measured in closed form, other curves on the kernel's curve.
  enum class Kind { degenerate, line, circle, curve } kind = Kind::degenerate;
  gp_Circ circle;
  double first = 0, last = 0;  // the curve's parameters at the edge's ends
  // The polyline, within POLYLINE_DEFLECTION of the curve, and the curve's parameter at
  // each of its points; none kept for a circle, whose polyline is made from it (polyline).
  std::vector<gp_XYZ> points;
  std::vector<double> parameters;
  Box box;  // holds the curve, not only its polyline
  // Where the surface breaks across it: the largest angle, in degrees, between the outward
  // normals of the two faces it joins; 0 where both are faces of one surface (or it is a
  // face's seam); infinity where the material ends whatever the angle: an edge of one face
  // only (a surface model's free edge) or of more than two.
  double break_angle = 0;
  std::array<int, 2> faces{-1, -1};  // the two faces it joins, when it joins two
  bool material_ends(double smooth_angle) const { return break_angle > smooth_angle; }
};

struct FaceData {
  TopoDS_Face face;
  Handle(Geom_Surface) surface;
  double u_low = 0, u_high = 0, v_low = 0, v_high = 0;  // a curved face's parameters' bounds
  bool reversed = false;
  bool analytic = false;   // a plane, cylinder, cone, sphere or torus
  int solid = -1;          // the solid that bounds it, or -1 for a loose face
  std::vector<int> edges;  // its boundary edges, seams and degenerate edges left out

  // A planar face is measured by the project's own code: the plane's equation and the
  // face's boundary as segments in the plane's coordinates, for an even-odd test of
  // whether a point lies on it (the kernel's tests walk every wire of the face, which on
  // a skin of hundreds of cut-outs costs a quarter of a millisecond a point).
  bool planar = false;
  gp_Pln plane;
  gp_Dir outward;               // the plane's normal out of the material
  std::vector<int> loop_edges;  // every edge of its wires, seams and degenerate edges too
  // A point of the plane; `edges` are the part's, whose polylines close the boundary.
  bool contains(const gp_XYZ& point, std::span<const EdgeData> edges) const;

  // The boundary's segments (u0 v0 u1 v1), and many of them looked up in a tree of their
  // boxes, made at the face's first test (by whichever thread asks first): most faces of
  // a part are never asked about, and a skin's of two thousand holes takes tens of
  // milliseconds to make.
  struct Boundary {
    std::once_flag made;
    std::vector<std::array<double, 4>> segments;
    std::array<double, 2> low{}, high{};  // the segments' box: lowest and highest u and v
    std::unique_ptr<BoxTree> tree;        // for many segments
  };
  std::unique_ptr<Boundary> boundary_made;  // a planar face's
  const Boundary& boundary(std::span<const EdgeData> edges) const;
};

// An edge's curve, its polyline and box (edges.cpp).
void index_edge(const TopoDS_Edge& edge, EdgeData& data);
// A circle's polyline, in even steps of its angle: the same points each time it is made.
void circle_polyline(const EdgeData& edge, std::vector<gp_XYZ>& points);
// An edge's polyline: its points, or a circle's made into `made`; and its count of points.
std::span<const gp_XYZ> polyline(const EdgeData& edge, std::vector<gp_XYZ>& made);
std::size_t polyline_size(const EdgeData& edge);
// How far the surface breaks across an edge between two faces (EdgeData::break_angle).
double break_angle(const EdgeData& edge, const FaceData& a, const FaceData& b);
// A face's own handles, as the shape holds them: the face, its orientation, its surface
// and whether that is analytic (a plane, cylinder, cone, sphere or torus).
void take_face(FaceData& data, const TopoDS_Shape& face);
// A planar face's plane and outward normal, from its plane (its `reversed` set).
void set_plane(FaceData& face, const Handle(Geom_Plane) & plane);

// The part's index, for the cache to keep beside its shape (part_index.cpp), and a part of
// a shape and the index of a part of that shape: the same part as part_of_shape makes,
// without its indexing. part_of_index throws ReadError for an index that is not one of
// the shape's, cut short or altered.
std::string index_of(const Part& part);
Part part_of_index(const TopoDS_Shape& shape, const std::string& file_unit, std::string_view index);

// The faces of a part gathered into smooth surfaces for one smooth angle: faces whose
// boundary breaks by no more than it are one surface, and a surface's edges are those
// where it breaks by more.
struct SmoothSurfaces {
  double smooth_angle = 0;
  std::vector<int> surface_of_face;
  struct Surface {
    std::vector<int> edges;
    std::unique_ptr<BoxTree> edge_tree;  // for many edges
  };
  std::vector<Surface> surfaces;
};

// What a face's queries build at its first one, kept for the next: most faces of a large
// part are never asked about. The kernel's projector and intersector keep their last
// answer inside them, so each thread has its own.
struct FaceTools {
  std::unique_ptr<GeomAPI_ProjectPointOnSurf> projector;
  std::unique_ptr<BRepTopAdaptor_FClass2d> classifier;
  std::unique_ptr<IntCurvesFace_Intersector> intersector;
  // A face of many edges (a skin with hundreds of cut-outs) finds the nearest through a
  // tree of its edges' boxes.
  std::unique_ptr<BoxTree> edge_tree;
};

struct Workspace {
  std::vector<FaceTools> faces;
  // Each edge's exact curve, for those neither line nor circle: the kernel's curve keeps a
  // cache of the span it evaluated last.
  std::vector<std::unique_ptr<BRepAdaptor_Curve>> curves;
  std::shared_ptr<const SmoothSurfaces> smooth;  // the last asked for, kept to spare a lock
};

// The point of an edge nearest to a point.
struct EdgeFoot {
  double squared = std::numeric_limits<double>::infinity();
  int edge = -1;
  gp_XYZ foot;
};

class KernelPart final : public Part::Impl {
 public:
  const std::string& file_unit() const override { return file_unit_; }
  std::size_t face_count() const override { return faces_.size(); }
  std::size_t solid_count() const override { return solids_; }
  std::array<Vec3, 2> bounds() const override { return {bounds_.low, bounds_.high}; }
  SurfacePoint nearest_surface(const Vec3& point, double reach, const Vec3& axis) const override;
  LayersAlong layers_along(const Vec3& point, const Vec3& axis, double reach, double hole_diameter) const override;
  double edge_distance(int face, const Vec3& point, double smooth_angle, std::span<const int> beside) const override;
  Mesh tessellate(double deflection, double smooth_angle) const override;

  friend Part part_of_shape(const TopoDS_Shape& shape, const std::string& file_unit);
  friend std::string index_of(const Part& part);
  friend Part part_of_index(const TopoDS_Shape& shape, const std::string& file_unit, std::string_view index);

  // A face the line runs inside as the hole a fastener of `diameter` sits in: its extent
  // along the line added to `hole` as a layer of its solid, its axis in `hole_axis`.
  bool is_hole(const FaceData& f, const gp_Lin& line, double diameter, double reach, std::vector<Layer>& hole,
               Vec3& hole_axis) const;
  // The hole's layers, a solid's faces joined, and the faces it opens into as crossings.
  void add_hole(LayersAlong& along, std::vector<Layer>& hole, const gp_Lin& line) const;
  friend const TopoDS_Shape& shape_of(const Part& part);

 private:
  // A working set lent to one call and given back at its end: at most as many exist as
  // threads have queried the part at once.
  class Lease {
   public:
    explicit Lease(const KernelPart& part);
    ~Lease();
    Workspace& operator*() const { return *workspace_; }
    Workspace* operator->() const { return workspace_.get(); }

   private:
    const KernelPart& part_;
    std::unique_ptr<Workspace> workspace_;
  };

  // The point nearest to `p` of the edges given (by index into edges_; `tree` over their
  // boxes, or none for a few), measured on the exact curves.
  // The edges shared with a face of `beside` left out.
  EdgeFoot nearest_edge(Workspace& workspace, std::span<const int> edges, const BoxTree* tree, const gp_XYZ& p,
                        std::span<const int> beside = {}) const;
  double squared_edge_distance(Workspace& workspace, int edge, const gp_XYZ& p, gp_XYZ& foot) const;
  // The faces gathered into smooth surfaces for an angle, made at its first use and kept.
  // The working set holds them for as long as it uses them.
  const SmoothSurfaces& smooth_surfaces(Workspace& workspace, double smooth_angle) const;

  TopoDS_Shape shape_;
  std::string file_unit_;
  std::size_t solids_ = 0;
  std::vector<FaceData> faces_;
  std::vector<EdgeData> edges_;
  Box bounds_;
  std::vector<Box> face_boxes_;  // the faces' boxes, which tree_ holds in its own order
  BoxTree tree_{{}};

  mutable std::mutex smooth_mutex_;
  mutable std::vector<std::shared_ptr<const SmoothSurfaces>> smooth_;

  // The working sets not lent: each thread keeps the one it used last for the part it
  // asked about last, and gives the others back here.
  static std::uint64_t next_id();
  const std::uint64_t id_ = next_id();  // never the same for two parts of one process
  mutable std::mutex spare_mutex_;
  mutable std::vector<std::unique_ptr<Workspace>> spare_;
};

}  // namespace geometry
