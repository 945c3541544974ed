// The part's queries: the nearest point of its surface, the material along a line, the
// distance to a face's edges. Each borrows a working set for the faces' tools it builds.
#include <algorithm>
#include <cmath>
#include <limits>

#include <GeomLProp_SLProps.hxx>
#include <gp_Lin.hxx>

#include "geometry/kernel/kernel_part.h"

namespace geometry {

namespace {

constexpr double TOUCHING = 1e-3;  // layers this close along a line are one stack

double squared_segment_distance(const gp_XYZ& p, const gp_XYZ& a, const gp_XYZ& b) {
  gp_XYZ ab = b - a, ap = p - a;
  double length2 = ab.SquareModulus();
  double t = length2 > 0 ? std::clamp(ap.Dot(ab) / length2, 0.0, 1.0) : 0.0;
  return (ap - ab * t).SquareModulus();
}

}  // namespace

KernelPart::Lease::Lease(const KernelPart& part) : part_(part) {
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
  }
}

KernelPart::Lease::~Lease() {
  std::lock_guard lock(part_.spare_mutex_);
  part_.spare_.push_back(std::move(workspace_));
}

SurfacePoint KernelPart::nearest_surface(const Vec3& point, double reach) const {
  std::shared_lock beside_others(shape_mutex_);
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
  SurfacePoint best;
  double best_distance = reach;
  gp_Pnt p = point_of(point);
  for (const Candidate& c : candidates) {
    if (std::sqrt(c.squared) > best_distance) break;
    const FaceData& f = faces_[static_cast<std::size_t>(c.face)];
    FaceTools& t = workspace->faces[static_cast<std::size_t>(c.face)];
    if (f.planar) {
      const gp_Ax3& frame = f.plane.Position();
      gp_XYZ d = p.XYZ() - frame.Location().XYZ();
      double height = d.Dot(frame.Direction().XYZ());
      double distance = std::abs(height);
      if (distance > best_distance || !f.contains(p.XYZ())) continue;
      best.found = true;
      best.distance = best_distance = distance;
      best.foot = vec_of(p.XYZ() - frame.Direction().XYZ() * height);
      best.normal = vec_of(f.outward.XYZ());
      best.face = c.face;
      continue;
    }
    if (!t.projector) {
      t.projector = std::make_unique<GeomAPI_ProjectPointOnSurf>();
      t.projector->Init(f.surface, f.u_low, f.u_high, f.v_low, f.v_high);
    }
    if (!t.classifier) t.classifier = std::make_unique<BRepTopAdaptor_FClass2d>(f.face, linear_tolerance());
    t.projector->Perform(p);
    if (!t.projector->IsDone()) continue;
    for (int i = 1; i <= t.projector->NbPoints(); ++i) {
      double distance = t.projector->Distance(i);
      if (distance > best_distance) continue;
      double u, v;
      t.projector->Parameters(i, u, v);
      if (t.classifier->Perform(gp_Pnt2d(u, v)) == TopAbs_OUT) continue;
      GeomLProp_SLProps props(f.surface, u, v, 1, linear_tolerance());
      if (!props.IsNormalDefined()) continue;
      gp_Dir normal = props.Normal();
      if (f.reversed) normal.Reverse();
      best.found = true;
      best.distance = best_distance = distance;
      best.foot = vec_of(t.projector->Point(i).XYZ());
      best.normal = vec_of(normal.XYZ());
      best.face = c.face;
    }
  }
  return best;
}

Stack KernelPart::stack_along(const Vec3& point, const Vec3& axis, double reach) const {
  std::shared_lock beside_others(shape_mutex_);
  Lease workspace(*this);
  gp_Dir direction(axis[0], axis[1], axis[2]);
  gp_Pnt p = point_of(point);
  gp_Lin line(p, direction);
  Vec3 a = vec_of(p.XYZ() - direction.XYZ() * reach), b = vec_of(p.XYZ() + direction.XYZ() * reach);

  struct Crossing {
    double t;
    bool entering;
    int face;
    int solid;
    gp_XYZ at;
  };
  std::vector<Crossing> crossings;
  tree_.along(a, b, [&](std::uint32_t face) {
    const FaceData& f = faces_[face];
    FaceTools& t = workspace->faces[face];
    if (f.solid < 0) return;
    if (f.planar) {
      const gp_Ax3& frame = f.plane.Position();
      double across = direction.XYZ().Dot(frame.Direction().XYZ());
      if (std::abs(across) < 1e-12) return;  // along the plane: no crossing
      gp_XYZ d = frame.Location().XYZ() - p.XYZ();
      double t = d.Dot(frame.Direction().XYZ()) / across;
      if (t < -reach || t > reach) return;
      gp_XYZ at = p.XYZ() + direction.XYZ() * t;
      if (!f.contains(at)) return;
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
            [](const Crossing& x, const Crossing& y) { return x.solid != y.solid ? x.solid < y.solid : x.t < y.t; });

  // Each solid's runs of material along the line: a line through an edge or a vertex
  // meets each face there, so a crossing that repeats the one before it is one crossing.
  struct Run {
    double entry, exit;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < crossings.size();) {
    std::size_t end = i;
    while (end < crossings.size() && crossings[end].solid == crossings[i].solid) ++end;
    bool inside = !crossings[i].entering;  // a line that first leaves began inside
    double entry = -reach;
    const Crossing* last = nullptr;
    for (std::size_t k = i; k < end; ++k) {
      const Crossing& c = crossings[k];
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
    if (inside) runs.push_back({entry, reach});
    i = end;
  }
  std::sort(runs.begin(), runs.end(), [](const Run& x, const Run& y) { return x.entry < y.entry; });
  std::vector<Run> joined;
  for (const Run& r : runs) {
    if (!joined.empty() && r.entry <= joined.back().exit + TOUCHING)
      joined.back().exit = std::max(joined.back().exit, r.exit);
    else
      joined.push_back(r);
  }

  Stack stack;
  double nearest = std::numeric_limits<double>::infinity();
  for (const Run& r : joined) {
    double distance = r.entry <= 0 && 0 <= r.exit ? 0.0 : std::min(std::abs(r.entry), std::abs(r.exit));
    if (distance < nearest) {
      nearest = distance;
      stack.found = true;
      stack.entry = r.entry;
      stack.exit = r.exit;
    }
  }
  if (!stack.found) return stack;
  std::sort(crossings.begin(), crossings.end(), [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
  for (const Crossing& c : crossings)
    if (c.t >= stack.entry - TOUCHING && c.t <= stack.exit + TOUCHING) {
      stack.faces.push_back(c.face);
      stack.points.push_back(vec_of(c.at));
    }
  return stack;
}

namespace {

double squared_polyline_distance(const gp_XYZ& p, const std::vector<gp_XYZ>& points) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < points.size(); ++k)
    best = std::min(best, squared_segment_distance(p, points[k], points[k + 1]));
  if (points.size() == 1) best = (p - points[0]).SquareModulus();
  return best;
}

constexpr std::size_t FEW_EDGES = 16;

}  // namespace

double KernelPart::edge_distance(int face, const Vec3& point) const {
  const FaceData& f = faces_.at(static_cast<std::size_t>(face));
  Lease workspace(*this);
  FaceTools& t = workspace->faces[static_cast<std::size_t>(face)];
  gp_XYZ p(point[0], point[1], point[2]);
  double best = std::numeric_limits<double>::infinity();
  auto edge_points = [&](int e) -> const std::vector<gp_XYZ>& { return edges_[static_cast<std::size_t>(e)].points; };
  if (f.edges.size() <= FEW_EDGES) {
    for (int e : f.edges)
      if (edges_[static_cast<std::size_t>(e)].box.squared_distance(point) < best)
        best = std::min(best, squared_polyline_distance(p, edge_points(e)));
    return std::sqrt(best);
  }
  if (!t.edge_tree) {
    std::vector<Box> boxes;
    boxes.reserve(f.edges.size());
    for (int e : f.edges) boxes.push_back(edges_[static_cast<std::size_t>(e)].box);
    t.edge_tree = std::make_unique<BoxTree>(std::move(boxes));
  }
  // The edges within a reach that grows until one is found; then every edge whose box
  // lies nearer than the nearest found, which holds the nearest of all.
  auto consider = [&](std::uint32_t i, double squared) {
    if (squared < best) best = std::min(best, squared_polyline_distance(p, edge_points(f.edges[i])));
  };
  for (double reach = 1.0;; reach *= 4) {
    t.edge_tree->near(point, reach, consider);
    if (best <= reach * reach) break;
    if (!std::isinf(best)) {
      t.edge_tree->near(point, std::sqrt(best), consider);
      break;
    }
  }
  return std::sqrt(best);
}

}  // namespace geometry
