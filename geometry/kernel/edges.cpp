// The part's edges: each indexed with its exact curve, told where the surface breaks
// across it, and measured on its curve; the faces gathered into smooth surfaces, whose
// edges are where the material ends.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <ElCLib.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <Geom2d_Curve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomLProp_SLProps.hxx>

#include "geometry/kernel/kernel_part.h"

namespace geometry {

namespace {

// Far enough beyond a polyline to hold its curve (POLYLINE_DEFLECTION and some).
constexpr double CURVE_MARGIN = 0.01;
constexpr std::size_t FEW_EDGES = 16;
// The most a polyline turns at a point, in radians.
constexpr double ANGULAR_DEFLECTION = 0.1;

double squared_segment_distance(const gp_XYZ& p, const gp_XYZ& a, const gp_XYZ& b, double& t) {
  gp_XYZ ab = b - a, ap = p - a;
  double length2 = ab.SquareModulus();
  t = length2 > 0 ? std::clamp(ap.Dot(ab) / length2, 0.0, 1.0) : 0.0;
  return (ap - ab * t).SquareModulus();
}

// Two faces' surfaces are one where they are one object, or analytic surfaces of one
// equation: coplanar planes, coaxial cylinders of one radius, …
bool one_surface(const FaceData& a, const FaceData& b) {
  TopLoc_Location la, lb;
  const Handle(Geom_Surface)& sa = BRep_Tool::Surface(a.face, la);
  const Handle(Geom_Surface)& sb = BRep_Tool::Surface(b.face, lb);
  if (sa == sb && la.IsEqual(lb)) return true;
  GeomAdaptor_Surface ga(a.surface), gb(b.surface);
  if (ga.GetType() != gb.GetType()) return false;
  constexpr double ANGLE = 1e-9, LENGTH = 1e-6;
  auto coaxial = [&](const gp_Ax1& x, const gp_Ax1& y) {
    return x.IsParallel(y, ANGLE) && gp_Lin(x).Distance(y.Location()) < LENGTH;
  };
  auto same_point = [&](const gp_Pnt& x, const gp_Pnt& y) { return x.Distance(y) < LENGTH; };
  switch (ga.GetType()) {
    case GeomAbs_Plane: {
      gp_Pln pa = ga.Plane(), pb = gb.Plane();
      return pa.Axis().IsParallel(pb.Axis(), ANGLE) && pa.Distance(pb.Location()) < LENGTH;
    }
    case GeomAbs_Cylinder:
      return coaxial(ga.Cylinder().Axis(), gb.Cylinder().Axis()) &&
             std::abs(ga.Cylinder().Radius() - gb.Cylinder().Radius()) < LENGTH;
    case GeomAbs_Cone:
      return coaxial(ga.Cone().Axis(), gb.Cone().Axis()) && same_point(ga.Cone().Apex(), gb.Cone().Apex()) &&
             std::abs(ga.Cone().SemiAngle() - gb.Cone().SemiAngle()) < ANGLE;
    case GeomAbs_Sphere:
      return same_point(ga.Sphere().Location(), gb.Sphere().Location()) &&
             std::abs(ga.Sphere().Radius() - gb.Sphere().Radius()) < LENGTH;
    case GeomAbs_Torus:
      return coaxial(ga.Torus().Axis(), gb.Torus().Axis()) &&
             same_point(ga.Torus().Location(), gb.Torus().Location()) &&
             std::abs(ga.Torus().MajorRadius() - gb.Torus().MajorRadius()) < LENGTH &&
             std::abs(ga.Torus().MinorRadius() - gb.Torus().MinorRadius()) < LENGTH;
    default:
      return false;
  }
}

// A face's outward normal where an edge runs along it, at a fraction of the edge's length;
// false where the surface has none there (an apex, a pole).
bool outward_normal_along(const TopoDS_Edge& edge, const FaceData& face, double fraction, gp_Dir& normal) {
  // A plane's normal is one everywhere: no curve of the edge in the plane is needed, which
  // the kernel would make anew by projection at every call.
  if (face.planar) {
    const gp_Ax3& frame = face.plane.Position();
    normal = frame.XDirection().Crossed(frame.YDirection());
    if (face.reversed) normal.Reverse();
    return true;
  }
  double first = 0, last = 0;
  Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face.face, first, last);
  double u = 0, v = 0;
  if (!pcurve.IsNull()) {
    gp_Pnt2d uv = pcurve->Value(first + fraction * (last - first));
    u = uv.X();
    v = uv.Y();
  } else {
    double c0 = 0, c1 = 0;
    Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, c0, c1);
    if (curve.IsNull()) return false;
    GeomAPI_ProjectPointOnSurf projector(curve->Value(c0 + fraction * (c1 - c0)), face.surface);
    if (!projector.IsDone() || projector.NbPoints() == 0) return false;
    projector.LowerDistanceParameters(u, v);
  }
  GeomLProp_SLProps props(face.surface, u, v, 1, linear_tolerance());
  if (!props.IsNormalDefined()) return false;
  normal = props.Normal();
  if (face.reversed) normal.Reverse();
  return true;
}

// f(t) = |C(t) − p|² least on [a, b] (golden section: the polyline has found the span where
// the curve comes nearest, and there the distance falls and rises once).
double least_on(const BRepAdaptor_Curve& curve, const gp_XYZ& p, double a, double b, gp_XYZ& foot) {
  auto f = [&](double t) { return (curve.Value(t).XYZ() - p).SquareModulus(); };
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a), f1 = f(x1), f2 = f(x2);
  for (int i = 0; i < 60 && b - a > 1e-15 * (1 + std::abs(a)); ++i) {
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - ratio * (b - a);
      f1 = f(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + ratio * (b - a);
      f2 = f(x2);
    }
  }
  double best_t = f1 < f2 ? x1 : x2;
  for (double t : {a, b})
    if (f(t) < f(best_t)) best_t = t;
  foot = curve.Value(best_t).XYZ();
  return (foot - p).SquareModulus();
}

}  // namespace

namespace {

// The steps of a circle's polyline: even steps of the angle whose chords stray no further
// than the deflection (nor turn by more than the kernel's polylines do), as the kernel's
// own discretization gives, without its search, which a skin of thousands of holes would
// pay at every reading. A circle kilometres across stops at MOST_CIRCLE_STEPS, where its
// steps would be none (a radius of 1e200 in a file).
std::size_t circle_steps(const EdgeData& edge) {
  constexpr double MOST_CIRCLE_STEPS = 100000;
  double radius = edge.circle.Radius();
  double step = ANGULAR_DEFLECTION;
  if (radius > POLYLINE_DEFLECTION) step = std::min(step, 2 * std::acos(1 - POLYLINE_DEFLECTION / radius));
  double steps = std::ceil((edge.last - edge.first) / step);
  if (!(steps >= 1)) return 1;
  return static_cast<std::size_t>(std::min(steps, MOST_CIRCLE_STEPS));
}

}  // namespace

void circle_polyline(const EdgeData& edge, std::vector<gp_XYZ>& points) {
  const std::size_t steps = circle_steps(edge);
  const double span = edge.last - edge.first;
  points.clear();
  points.reserve(steps + 1);
  for (std::size_t k = 0; k <= steps; ++k) {
    double t = k == steps ? edge.last : edge.first + span * static_cast<double>(k) / static_cast<double>(steps);
    points.push_back(ElCLib::Value(t, edge.circle).XYZ());
  }
}

std::size_t polyline_size(const EdgeData& edge) {
  return edge.kind == EdgeData::Kind::circle ? circle_steps(edge) + 1 : edge.points.size();
}

std::span<const gp_XYZ> polyline(const EdgeData& edge, std::vector<gp_XYZ>& made) {
  if (edge.kind != EdgeData::Kind::circle) return edge.points;
  circle_polyline(edge, made);
  return made;
}

void index_edge(const TopoDS_Edge& edge, EdgeData& data) {
  data.edge = edge;
  if (BRep_Tool::Degenerated(edge)) return;
  BRepAdaptor_Curve curve(edge);
  data.first = curve.FirstParameter();
  data.last = curve.LastParameter();
  data.kind = curve.GetType() == GeomAbs_Line     ? EdgeData::Kind::line
              : curve.GetType() == GeomAbs_Circle ? EdgeData::Kind::circle
                                                  : EdgeData::Kind::curve;
  Bnd_Box box;
  auto add = [&](const gp_Pnt& point, double parameter) {
    data.points.push_back(point.XYZ());
    data.parameters.push_back(parameter);
    box.Add(point);
  };
  if (data.kind == EdgeData::Kind::circle) {
    data.circle = curve.Circle();
    // Its polyline is made where it is drawn or bounds a face (circle_polyline), not kept:
    // on a skin of thousands of holes it would be most of the part's index.
    std::vector<gp_XYZ> points;
    circle_polyline(data, points);
    for (const gp_XYZ& p : points) box.Add(gp_Pnt(p));
  } else {
    GCPnts_TangentialDeflection discretized(curve, ANGULAR_DEFLECTION, POLYLINE_DEFLECTION);
    data.points.reserve(static_cast<std::size_t>(discretized.NbPoints()));
    data.parameters.reserve(static_cast<std::size_t>(discretized.NbPoints()));
    for (int k = 1; k <= discretized.NbPoints(); ++k) add(discretized.Value(k), discretized.Parameter(k));
    if (data.points.size() < 2) {
      data.kind = EdgeData::Kind::degenerate;
      return;
    }
  }
  box.Enlarge(CURVE_MARGIN);
  box.Get(data.box.low[0], data.box.low[1], data.box.low[2], data.box.high[0], data.box.high[1], data.box.high[2]);
}

double break_angle(const EdgeData& edge, const FaceData& a, const FaceData& b) {
  double largest = 0;
  bool measured = false;
  for (double fraction : {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0}) {
    gp_Dir na, nb;
    if (!outward_normal_along(edge.edge, a, fraction, na) || !outward_normal_along(edge.edge, b, fraction, nb))
      continue;
    measured = true;
    largest = std::max(largest, na.Angle(nb) * 180 / M_PI);
  }
  if (!measured) return std::numeric_limits<double>::infinity();
  // Faces of one surface that face one way: the surface goes on. (Facing opposite ways
  // they would be the two sides of a sheet of no thickness, which ends there.)
  if (largest < 90 && one_surface(a, b)) return 0;
  // Two surfaces are a joint, however tangent: a smooth angle of 0 keeps it an edge.
  return std::max(largest, std::numeric_limits<double>::denorm_min());
}

double KernelPart::squared_edge_distance(Workspace& workspace, int index, const gp_XYZ& p, gp_XYZ& foot) const {
  const EdgeData& e = edges_[static_cast<std::size_t>(index)];
  switch (e.kind) {
    case EdgeData::Kind::degenerate:
      return std::numeric_limits<double>::infinity();
    case EdgeData::Kind::line: {
      double t;
      double squared = squared_segment_distance(p, e.points.front(), e.points.back(), t);
      foot = e.points.front() + (e.points.back() - e.points.front()) * t;
      return squared;
    }
    case EdgeData::Kind::circle: {
      // The point's angle about the circle's axis, within the edge's span or else the
      // nearer end: the distance grows with the angle away from it.
      const gp_Ax2& frame = e.circle.Position();
      gp_XYZ d = p - frame.Location().XYZ();
      double x = d.Dot(frame.XDirection().XYZ()), y = d.Dot(frame.YDirection().XYZ());
      double t = x == 0 && y == 0 ? e.first : std::atan2(y, x);
      t = e.first + std::fmod(t - e.first, 2 * M_PI);
      if (t < e.first) t += 2 * M_PI;
      if (t <= e.last) {
        foot = ElCLib::Value(t, e.circle).XYZ();
        return (foot - p).SquareModulus();
      }
      gp_XYZ at_first = ElCLib::Value(e.first, e.circle).XYZ(), at_last = ElCLib::Value(e.last, e.circle).XYZ();
      double s_first = (at_first - p).SquareModulus(), s_last = (at_last - p).SquareModulus();
      foot = s_first <= s_last ? at_first : at_last;
      return std::min(s_first, s_last);
    }
    case EdgeData::Kind::curve:
      break;
  }
  // Any other curve: the polyline's spans that may hold the nearest point, each searched
  // on the curve itself.
  std::vector<double> spans(e.points.size() - 1);
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < e.points.size(); ++k) {
    double t;
    spans[k] = squared_segment_distance(p, e.points[k], e.points[k + 1], t);
    nearest = std::min(nearest, spans[k]);
  }
  std::unique_ptr<BRepAdaptor_Curve>& curve = workspace.curves[static_cast<std::size_t>(index)];
  if (!curve) curve = std::make_unique<BRepAdaptor_Curve>(e.edge);
  double reach = std::sqrt(nearest) + 2 * CURVE_MARGIN, best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < e.points.size(); ++k) {
    if (spans[k] > reach * reach) continue;
    gp_XYZ at;
    double squared = least_on(*curve, p, e.parameters[k], e.parameters[k + 1], at);
    if (squared < best) {
      best = squared;
      foot = at;
    }
  }
  return best;
}

EdgeFoot KernelPart::nearest_edge(Workspace& workspace, std::span<const int> edges, const BoxTree* tree,
                                  const gp_XYZ& p, std::span<const int> beside) const {
  EdgeFoot best;
  Vec3 point = vec_of(p);
  auto consider = [&](int e) {
    for (int face : edges_[static_cast<std::size_t>(e)].faces)
      if (face >= 0 && std::find(beside.begin(), beside.end(), face) != beside.end()) return;
    gp_XYZ foot;
    double squared = squared_edge_distance(workspace, e, p, foot);
    if (squared < best.squared) best = {squared, e, foot};
  };
  if (!tree) {
    for (int e : edges)
      if (edges_[static_cast<std::size_t>(e)].box.squared_distance(point) < best.squared) consider(e);
    return best;
  }
  // The edges within a reach that grows until one is found; then every edge whose box
  // lies nearer than the nearest found, which holds the nearest of all.
  auto visit = [&](std::uint32_t i, double squared) {
    if (squared < best.squared) consider(edges[i]);
  };
  for (double reach = 1.0; reach < 1e12; reach *= 4) {
    tree->near(point, reach, visit);
    if (best.squared <= reach * reach) break;
    if (!std::isinf(best.squared)) {
      tree->near(point, std::sqrt(best.squared), visit);
      break;
    }
  }
  return best;
}

const SmoothSurfaces& KernelPart::smooth_surfaces(Workspace& workspace, double smooth_angle) const {
  if (workspace.smooth && workspace.smooth->smooth_angle == smooth_angle) return *workspace.smooth;
  std::lock_guard lock(smooth_mutex_);
  for (const auto& made : smooth_)
    if (made->smooth_angle == smooth_angle) return *(workspace.smooth = made);

  // Faces joined across their smooth boundaries, one surface each set.
  std::vector<int> parent(faces_.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int f) {
    while (parent[static_cast<std::size_t>(f)] != f)
      f = parent[static_cast<std::size_t>(f)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(f)])];
    return f;
  };
  for (const EdgeData& e : edges_)
    if (e.faces[1] >= 0 && !e.material_ends(smooth_angle))
      parent[static_cast<std::size_t>(root(e.faces[0]))] = root(e.faces[1]);

  auto made = std::make_shared<SmoothSurfaces>();
  made->smooth_angle = smooth_angle;
  made->surface_of_face.assign(faces_.size(), -1);
  std::vector<int> surface_of_root(faces_.size(), -1);
  std::vector<int> taken_by(edges_.size(), -1);  // the surface an edge is listed for already
  for (std::size_t f = 0; f < faces_.size(); ++f) {
    int& surface = surface_of_root[static_cast<std::size_t>(root(static_cast<int>(f)))];
    if (surface < 0) {
      surface = static_cast<int>(made->surfaces.size());
      made->surfaces.emplace_back();
    }
    made->surface_of_face[f] = surface;
    for (int e : faces_[f].edges)
      if (edges_[static_cast<std::size_t>(e)].material_ends(smooth_angle) &&
          taken_by[static_cast<std::size_t>(e)] != surface) {
        taken_by[static_cast<std::size_t>(e)] = surface;
        made->surfaces[static_cast<std::size_t>(surface)].edges.push_back(e);
      }
  }
  for (SmoothSurfaces::Surface& s : made->surfaces) {
    if (s.edges.size() <= FEW_EDGES) continue;
    std::vector<Box> boxes;
    boxes.reserve(s.edges.size());
    for (int e : s.edges) boxes.push_back(edges_[static_cast<std::size_t>(e)].box);
    s.edge_tree = std::make_unique<BoxTree>(std::move(boxes));
  }
  // A program asks for one angle or two; a caller that asks for many keeps the last few.
  if (smooth_.size() >= 8) smooth_.erase(smooth_.begin());
  smooth_.push_back(made);
  return *(workspace.smooth = made);
}

double KernelPart::edge_distance(int face, const Vec3& point, double smooth_angle, std::span<const int> beside) const {
  (void)faces_.at(static_cast<std::size_t>(face));
  Lease workspace(*this);
  const SmoothSurfaces& smooth = smooth_surfaces(*workspace, smooth_angle);
  const SmoothSurfaces::Surface& surface =
      smooth.surfaces[static_cast<std::size_t>(smooth.surface_of_face[static_cast<std::size_t>(face)])];
  EdgeFoot nearest =
      nearest_edge(*workspace, surface.edges, surface.edge_tree.get(), gp_XYZ(point[0], point[1], point[2]), beside);
  return std::sqrt(nearest.squared);
}

}  // namespace geometry
