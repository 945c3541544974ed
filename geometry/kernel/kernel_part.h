// The kernel's part: the shape's topology indexed once (faces, their boundary edges as
// polylines, the solids they bound, a tree of the faces' boxes), never changed after, and
// the queries on it. What a query builds as it goes sits in a working set of the calling
// thread's (Workspace), so that any number of threads may query one part.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <BRepTopAdaptor_FClass2d.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <Precision.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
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

struct FaceData {
  TopoDS_Face face;
  Handle(Geom_Surface) surface;
  double u_low = 0, u_high = 0, v_low = 0, v_high = 0;
  bool reversed = false;
  int solid = -1;          // the solid that bounds it, or -1 for a loose face
  std::vector<int> edges;  // its boundary edges, seams and degenerate edges left out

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

struct EdgeData {
  std::vector<gp_XYZ> points;
  Box box;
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
};

class KernelPart final : public Part::Impl {
 public:
  const std::string& file_unit() const override { return file_unit_; }
  std::size_t face_count() const override { return faces_.size(); }
  std::size_t solid_count() const override { return solids_; }
  std::array<Vec3, 2> bounds() const override { return {bounds_.low, bounds_.high}; }
  SurfacePoint nearest_surface(const Vec3& point, double reach) const override;
  Stack stack_along(const Vec3& point, const Vec3& axis, double reach) const override;
  double edge_distance(int face, const Vec3& point) const override;
  Mesh tessellate(double deflection) const override;

  friend Part part_of_shape(const TopoDS_Shape& shape, const std::string& file_unit);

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

  TopoDS_Shape shape_;
  std::string file_unit_;
  std::size_t solids_ = 0;
  std::vector<FaceData> faces_;
  std::vector<EdgeData> edges_;
  std::vector<bool> edge_drawn_;  // bounds some face other than as its seam
  Box bounds_;
  BoxTree tree_{{}};

  mutable std::mutex spare_mutex_;
  mutable std::vector<std::unique_ptr<Workspace>> spare_;
  // The mesher writes its triangles into the shape: a tessellation runs alone, the
  // queries (which read the shape's edges and faces) side by side.
  mutable std::shared_mutex shape_mutex_;
};

}  // namespace geometry
