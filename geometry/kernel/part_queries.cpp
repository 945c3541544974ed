// The part's queries: the nearest point of its surface, the layers along a line (the
// distance to the edges is in edges.cpp). Each borrows a working set for the faces' tools
// it builds.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <GeomAdaptor_Surface.hxx>
#include <GeomLProp_SLProps.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>

#include "geometry/kernel/kernel_part.h"

namespace geometry {

namespace {

// Two crossings of one solid's faces this close along a line, both entering or both
// leaving, are the one crossing of a line through an edge or a vertex.
constexpr double REPEATED = 1e-3;
constexpr std::size_t FEW_EDGES = 16;  // a face of more finds its nearest edge through a tree

}  // namespace

namespace {

// The working set a thread used last, and the part it was made for: a query on the part
// the thread asked about before takes it without a lock. A pool behind one mutex, taken
// twice by each query of a few microseconds, held fifteen threads measuring side by side
// to the work of two.
struct KeptWorkspace {
  std::uint64_t part = 0;
  std::unique_ptr<Workspace> workspace;
};
thread_local KeptWorkspace kept;

std::atomic<std::uint64_t> parts_made{0};

}  // namespace

std::uint64_t KernelPart::next_id() { return ++parts_made; }

KernelPart::Lease::Lease(const KernelPart& part) : part_(part) {
  if (kept.workspace && kept.part == part.id_) {
    workspace_ = std::move(kept.workspace);
    return;
  }
  {
    std::lock_guard lock(part.spare_mutex_);
    if (!part.spare_.empty()) {
      workspace_ = std::move(part.spare_.back());
      part.spare_.pop_back();
    }
  }
  if (!workspace_) {
    workspace_ = std::make_unique<Workspace>();
    workspace_->faces.resize(part.faces_.size());
    workspace_->curves.resize(part.edges_.size());
  }
}

KernelPart::Lease::~Lease() {
  if (!kept.workspace || kept.part != part_.id_) {
    kept.part = part_.id_;
    kept.workspace = std::move(workspace_);  // another part's, if the thread kept one, is let go
    return;
  }
  std::lock_guard lock(part_.spare_mutex_);
  part_.spare_.push_back(std::move(workspace_));
}

// The nearest point of each face near enough is either where the perpendicular from the
// point lands inside it or on its boundary: its edges (split lines too, which bound it as
// much as edges where the material ends), measured on their exact curves. Of feet as near
// (a point nearest to an edge is as near to each face that meets there), the normal is of
// the face most nearly along the axis, or without one of the face that turns most squarely
// towards the point.
SurfacePoint KernelPart::nearest_surface(const Vec3& point, double reach, const Vec3& axis) const {
  Lease workspace(*this);
  struct Candidate {
    int face;
    double squared;
  };
  std::vector<Candidate> candidates;
  tree_.near(point, reach, [&](std::uint32_t face, double squared) {
    candidates.push_back({static_cast<int>(face), squared});
  });
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.squared < b.squared; });
  constexpr double AS_NEAR = 1e-9;
  SurfacePoint best;
  double best_distance = reach, best_facing = -2;
  gp_Pnt p = point_of(point);
  gp_XYZ along(axis[0], axis[1], axis[2]);
  double along_length = along.Modulus();
  auto offer = [&](int face, double distance, const gp_XYZ& foot, const gp_Dir& normal) {
    if (distance > reach || distance > best_distance + AS_NEAR) return;
    gp_XYZ away = p.XYZ() - foot;
    double length = away.Modulus();
    double facing = along_length > 0   ? std::abs(normal.XYZ().Dot(along)) / along_length
                    : length > AS_NEAR ? normal.XYZ().Dot(away) / length
                                       : 1.0;  // on the face: square to it
    if (best.found && distance > best_distance - AS_NEAR && facing <= best_facing) return;
    best.found = true;
    best.distance = distance;
    best_distance = std::min(best_distance, distance);
    best_facing = facing;
    best.foot = vec_of(foot);
    best.normal = vec_of(normal.XYZ());
    best.face = face;
  };
  for (const Candidate& c : candidates) {
    if (std::sqrt(c.squared) > best_distance + AS_NEAR) break;
    const FaceData& f = faces_[static_cast<std::size_t>(c.face)];
    FaceTools& t = workspace->faces[static_cast<std::size_t>(c.face)];
    auto on_boundary = [&] {
      if (!t.edge_tree && f.edges.size() > FEW_EDGES) {
        std::vector<Box> boxes;
        boxes.reserve(f.edges.size());
        for (int e : f.edges) boxes.push_back(edges_[static_cast<std::size_t>(e)].box);
        t.edge_tree = std::make_unique<BoxTree>(std::move(boxes));
      }
      return nearest_edge(*workspace, f.edges, t.edge_tree.get(), p.XYZ());
    };
    if (f.planar) {
      const gp_Ax3& frame = f.plane.Position();
      gp_XYZ d = p.XYZ() - frame.Location().XYZ();
      double height = d.Dot(frame.Direction().XYZ());
      if (std::abs(height) > best_distance + AS_NEAR) continue;
      if (f.contains(p.XYZ(), edges_)) {
        offer(c.face, std::abs(height), p.XYZ() - frame.Direction().XYZ() * height, f.outward);
        continue;
      }
      EdgeFoot edge = on_boundary();
      if (edge.edge >= 0) offer(c.face, std::sqrt(edge.squared), edge.foot, f.outward);
      continue;
    }
    if (!t.projector) {
      t.projector = std::make_unique<GeomAPI_ProjectPointOnSurf>();
      t.projector->Init(f.surface, f.u_low, f.u_high, f.v_low, f.v_high);
    }
    if (!t.classifier) t.classifier = std::make_unique<BRepTopAdaptor_FClass2d>(f.face, linear_tolerance());
    auto normal_at = [&](double u, double v, gp_Dir& normal) {
      GeomLProp_SLProps props(f.surface, u, v, 1, linear_tolerance());
      if (!props.IsNormalDefined()) return false;
      normal = props.Normal();
      if (f.reversed) normal.Reverse();
      return true;
    };
    // The perpendicular's feet inside the face; the face's nearest point is the nearest
    // of them only when it is the nearest of all its surface's.
    t.projector->Perform(p);
    double nearest_of_all = std::numeric_limits<double>::infinity(), nearest_inside = nearest_of_all;
    if (t.projector->IsDone())
      for (int i = 1; i <= t.projector->NbPoints(); ++i) {
        double distance = t.projector->Distance(i);
        nearest_of_all = std::min(nearest_of_all, distance);
        if (distance > best_distance + AS_NEAR) continue;
        double u, v;
        t.projector->Parameters(i, u, v);
        if (t.classifier->Perform(gp_Pnt2d(u, v)) == TopAbs_OUT) continue;
        gp_Dir normal;
        if (!normal_at(u, v, normal)) continue;
        nearest_inside = std::min(nearest_inside, distance);
        offer(c.face, distance, t.projector->Point(i).XYZ(), normal);
      }
    // On a plane, cylinder, cone, sphere or torus the kernel's feet are the surface's
    // every nearest point; on other surfaces the nearest may lie on the bounds of their
    // parameters, where the face's edges run.
    if (nearest_inside <= AS_NEAR) continue;  // on the face: no edge is nearer
    if (f.analytic && !std::isinf(nearest_of_all) &&
        (nearest_inside <= nearest_of_all || nearest_of_all > best_distance + AS_NEAR))
      continue;
    EdgeFoot edge = on_boundary();
    if (edge.edge < 0 || std::sqrt(edge.squared) > best_distance + AS_NEAR) continue;
    t.projector->Perform(gp_Pnt(edge.foot));
    gp_Dir normal;
    double u, v;
    if (!t.projector->IsDone() || t.projector->NbPoints() == 0) continue;
    t.projector->LowerDistanceParameters(u, v);
    if (normal_at(u, v, normal)) offer(c.face, std::sqrt(edge.squared), edge.foot, normal);
  }
  return best;
}

LayersAlong KernelPart::layers_along(const Vec3& point, const Vec3& axis, double reach, double hole_diameter) const {
  Lease workspace(*this);
  gp_Dir direction(axis[0], axis[1], axis[2]);
  gp_Pnt p = point_of(point);
  gp_Lin line(p, direction);
  Vec3 a = vec_of(p.XYZ() - direction.XYZ() * reach), b = vec_of(p.XYZ() + direction.XYZ() * reach);

  struct Meeting {
    double t;
    bool entering;
    int face;
    int solid;
    gp_XYZ at;
  };
  std::vector<Meeting> crossings;
  LayersAlong along;
  std::vector<Layer> hole;  // the hole's faces' extents along the line, by face
  tree_.along(a, b, [&](std::uint32_t face) {
    const FaceData& f = faces_[face];
    FaceTools& t = workspace->faces[face];
    if (f.solid < 0) return;
    if (hole_diameter > 0 && !f.planar && is_hole(f, line, hole_diameter, reach, hole, along.hole_axis)) {
      along.hole_faces.push_back(static_cast<int>(face));
      return;
    }
    if (f.planar) {
      const gp_Ax3& frame = f.plane.Position();
      double across = direction.XYZ().Dot(frame.Direction().XYZ());
      if (std::abs(across) < 1e-12) return;  // along the plane: no crossing
      gp_XYZ d = frame.Location().XYZ() - p.XYZ();
      double t = d.Dot(frame.Direction().XYZ()) / across;
      if (t < -reach || t > reach) return;
      gp_XYZ at = p.XYZ() + direction.XYZ() * t;
      if (!f.contains(at, edges_)) return;
      crossings.push_back({t, direction.XYZ().Dot(f.outward.XYZ()) < 0, static_cast<int>(face), f.solid, at});
      return;
    }
    // The line meets the face's whole surface; whether a point lies on the face is told
    // by the face's polygons in its parameter plane, as for the projection: the kernel's
    // own test walks the exact edges, which on a face of many cut-outs costs a
    // millisecond a point.
    if (!t.intersector) t.intersector = std::make_unique<IntCurvesFace_Intersector>(f.face, linear_tolerance(), false);
    if (!t.classifier) t.classifier = std::make_unique<BRepTopAdaptor_FClass2d>(f.face, linear_tolerance());
    t.intersector->Perform(line, -reach, reach);
    if (!t.intersector->IsDone()) return;
    for (int i = 1; i <= t.intersector->NbPnt(); ++i) {
      IntCurveSurface_TransitionOnCurve transition = t.intersector->Transition(i);
      if (transition == IntCurveSurface_Tangent) continue;
      gp_Pnt2d uv(t.intersector->UParameter(i), t.intersector->VParameter(i));
      if (t.classifier->Perform(uv) == TopAbs_OUT) continue;
      crossings.push_back({t.intersector->WParameter(i), transition == IntCurveSurface_In, static_cast<int>(face),
                           f.solid, t.intersector->Pnt(i).XYZ()});
    }
  });
  std::sort(crossings.begin(), crossings.end(),
            [](const Meeting& x, const Meeting& y) { return x.solid != y.solid ? x.solid < y.solid : x.t < y.t; });

  // Each solid's runs of material along the line: a line through an edge or a vertex
  // meets each face there, so a crossing that repeats the one before it is one crossing.
  for (std::size_t i = 0; i < crossings.size();) {
    std::size_t end = i;
    while (end < crossings.size() && crossings[end].solid == crossings[i].solid) ++end;
    bool inside = !crossings[i].entering;  // a line that first leaves began inside
    double entry = -reach;
    const Meeting* last = nullptr;
    for (std::size_t k = i; k < end; ++k) {
      const Meeting& c = crossings[k];
      if (last && last->entering == c.entering && c.t - last->t < REPEATED) continue;
      last = &c;
      if (c.entering && !inside) {
        entry = c.t;
        inside = true;
      } else if (!c.entering && inside) {
        along.layers.push_back({entry, c.t, 0, c.solid});
        inside = false;
      }
    }
    if (inside) along.layers.push_back({entry, reach, 0, crossings[i].solid});
    i = end;
  }
  along.crossings.reserve(crossings.size());
  for (const Meeting& c : crossings) along.crossings.push_back({c.t, c.face, vec_of(c.at)});
  if (!hole.empty()) add_hole(along, hole, line);
  return along;
}

namespace {

// A cylindrical face is the hole a fastener of diameter D sits in when its axis lies
// along the fastener's within a degree and a tenth of D (and 0.1 mm) of it, its diameter
// is D within that, and the material lies outside it.
constexpr double HOLE_ANGLE_COSINE = 0.99984769515639124;  // 1°
double hole_fit(double diameter) { return 0.1 * diameter + 0.1; }

}  // namespace

bool KernelPart::is_hole(const FaceData& f, const gp_Lin& line, double diameter, double reach, std::vector<Layer>& hole,
                         Vec3& hole_axis) const {
  GeomAdaptor_Surface surface(f.surface);
  if (surface.GetType() != GeomAbs_Cylinder) return false;
  gp_Cylinder cylinder = surface.Cylinder();
  const gp_Dir& along = cylinder.Axis().Direction();
  const gp_Dir& direction = line.Direction();
  double cosine = along.Dot(direction);
  if (std::abs(cosine) < HOLE_ANGLE_COSINE) return false;
  double fit = hole_fit(diameter);
  if (std::abs(2 * cylinder.Radius() - diameter) > fit) return false;
  gp_XYZ from_point = cylinder.Location().XYZ() - line.Location().XYZ();
  gp_XYZ across = from_point - direction.XYZ() * from_point.Dot(direction.XYZ());
  if (across.Modulus() > fit) return false;
  // A hole's face turns its outward normal towards its axis; a pin's away from it.
  double u = 0.5 * (f.u_low + f.u_high), v = 0.5 * (f.v_low + f.v_high);
  gp_Pnt on;
  gp_Vec du, dv;
  f.surface->D1(u, v, on, du, dv);
  gp_XYZ normal = du.Crossed(dv).XYZ();
  if (f.reversed) normal.Reverse();
  gp_XYZ to_axis =
      cylinder.Location().XYZ() + along.XYZ() * (on.XYZ() - cylinder.Location().XYZ()).Dot(along.XYZ()) - on.XYZ();
  if (normal.Dot(to_axis) <= 0) return false;
  // Its extent along the line: its v along the cylinder's axis.
  double t0 = from_point.Dot(direction.XYZ()) + f.v_low * cosine,
         t1 = from_point.Dot(direction.XYZ()) + f.v_high * cosine;
  if (std::max(t0, t1) < -reach || std::min(t0, t1) > reach) return false;
  hole.push_back({std::min(t0, t1), std::max(t0, t1), 0, f.solid, true});
  hole_axis = vec_of(along.XYZ() * (cosine < 0 ? -1.0 : 1.0));
  return true;
}

void KernelPart::add_hole(LayersAlong& along, std::vector<Layer>& hole, const gp_Lin& line) const {
  // The faces of one solid around the hole (a cylinder written as two halves) are one
  // layer of it.
  std::sort(hole.begin(), hole.end(),
            [](const Layer& x, const Layer& y) { return x.solid != y.solid ? x.solid < y.solid : x.entry < y.entry; });
  std::vector<Layer> merged;
  for (const Layer& l : hole) {
    if (!merged.empty() && merged.back().solid == l.solid && l.entry <= merged.back().exit + REPEATED)
      merged.back().exit = std::max(merged.back().exit, l.exit);
    else
      merged.push_back(l);
  }
  along.layers.insert(along.layers.end(), merged.begin(), merged.end());
  // The faces the hole opens into at its ends (a plate's faces around it), crossed where
  // the line meets their planes: where the fastener's edge distance is measured.
  const gp_XYZ& direction = line.Direction().XYZ();
  for (int hole_face : along.hole_faces)
    for (int e : faces_[static_cast<std::size_t>(hole_face)].edges)
      for (int end : edges_[static_cast<std::size_t>(e)].faces) {
        if (end < 0 || end == hole_face) continue;
        const FaceData& f = faces_[static_cast<std::size_t>(end)];
        if (!f.planar || std::find(along.hole_faces.begin(), along.hole_faces.end(), end) != along.hole_faces.end())
          continue;
        const gp_Ax3& frame = f.plane.Position();
        double across = direction.Dot(frame.Direction().XYZ());
        if (std::abs(across) < 1e-12) continue;
        double t = (frame.Location().XYZ() - line.Location().XYZ()).Dot(frame.Direction().XYZ()) / across;
        bool known = false;
        for (const Crossing& c : along.crossings) known |= c.face == end;
        if (!known) along.crossings.push_back({t, end, vec_of(line.Location().XYZ() + direction * t)});
      }
}

}  // namespace geometry
