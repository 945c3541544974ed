#include "geometry/kernel/wire_orientation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <BRep_Tool.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <ShapeAnalysis.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_DataMapOfShapeInteger.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pln.hxx>

namespace geometry {

namespace {

// A wire in its plane's coordinates: its signed area (positive where it runs
// anticlockwise, the face's material on its left) and its box.
struct Loop {
  double area = 0;
  double low[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  double high[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  bool holds(const Loop& other) const {
    return low[0] < other.low[0] && low[1] < other.low[1] && other.high[0] < high[0] && other.high[1] < high[1];
  }
};

// A curved edge's points along it for the area: the loop's sign is all that is asked of
// them, and a polygon of these many sides a circle has the sign of the circle.
constexpr int CURVE_STEPS = 16;

// The face's wires as loops, or false where a wire's edges don't close, or one has no
// curve in space.
bool loops_of(const TopoDS_Face& face, const gp_Pln& plane, std::vector<Loop>& loops) {
  const gp_Ax3& frame = plane.Position();
  for (TopoDS_Iterator w(face); w.More(); w.Next()) {
    if (w.Value().ShapeType() != TopAbs_WIRE) return false;
    std::vector<TopoDS_Edge> edges;
    for (TopoDS_Iterator e(w.Value()); e.More(); e.Next()) {
      if (e.Value().ShapeType() != TopAbs_EDGE) return false;
      edges.push_back(TopoDS::Edge(e.Value()));
    }
    if (edges.empty()) return false;
    // Closed: each vertex begins as many of the edges as it ends, in whatever order the
    // wire holds them (the fixes before this one put them in order).
    TopTools_DataMapOfShapeInteger balance;
    for (const TopoDS_Edge& edge : edges) {
      TopoDS_Vertex first, last;
      TopExp::Vertices(edge, first, last, true);
      if (first.IsNull() || last.IsNull()) return false;
      for (const auto& [vertex, step] : {std::pair{first, 1}, std::pair{last, -1}})
        if (int* count = balance.ChangeSeek(vertex))
          *count += step;
        else
          balance.Bind(vertex, step);
    }
    for (TopTools_DataMapOfShapeInteger::Iterator v(balance); v.More(); v.Next())
      if (v.Value() != 0) return false;
    Loop loop;
    bool started = false;
    double u0 = 0, v0 = 0;
    for (const TopoDS_Edge& edge : edges) {
      if (BRep_Tool::Degenerated(edge)) continue;
      double first = 0, last = 0;
      TopLoc_Location location;
      Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, location, first, last);
      if (curve.IsNull() || !std::isfinite(first) || !std::isfinite(last)) return false;
      int steps = curve->IsKind(STANDARD_TYPE(Geom_Line)) ? 1 : CURVE_STEPS;
      bool reversed = edge.Orientation() == TopAbs_REVERSED;
      for (int k = 0; k <= steps; ++k) {
        double t = first + (last - first) * (reversed ? steps - k : k) / steps;
        gp_XYZ d = curve->Value(t).Transformed(location.Transformation()).XYZ() - frame.Location().XYZ();
        double u = d.Dot(frame.XDirection().XYZ()), v = d.Dot(frame.YDirection().XYZ());
        loop.low[0] = std::min(loop.low[0], u), loop.high[0] = std::max(loop.high[0], u);
        loop.low[1] = std::min(loop.low[1], v), loop.high[1] = std::max(loop.high[1], v);
        if (started) loop.area += (u0 * v - u * v0) / 2;
        u0 = u, v0 = v, started = true;
      }
    }
    // A loop of little area for its box may cross itself, and its sign says nothing.
    double box = (loop.high[0] - loop.low[0]) * (loop.high[1] - loop.low[1]);
    if (!(box > 0) || !(std::abs(loop.area) >= 0.25 * box)) return false;
    loops.push_back(loop);
  }
  return true;
}

bool planar_face_oriented(const TopoDS_Face& face) {
  TopLoc_Location location;
  Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face, location));
  if (plane.IsNull()) return false;
  std::vector<Loop> loops;
  if (!loops_of(face, plane->Pln().Transformed(location.Transformation()), loops)) return false;
  auto outer = std::find_if(loops.begin(), loops.end(), [](const Loop& l) { return l.area > 0; });
  if (outer == loops.end()) return false;
  std::vector<Loop> holes;
  for (auto l = loops.begin(); l != loops.end(); ++l) {
    if (l == outer) continue;
    if (l->area > 0 || !outer->holds(*l)) return false;
    holes.push_back(*l);
  }
  // Apart: no two holes' boxes meet (swept along u).
  std::sort(holes.begin(), holes.end(), [](const Loop& a, const Loop& b) { return a.low[0] < b.low[0]; });
  for (std::size_t i = 0; i < holes.size(); ++i)
    for (std::size_t j = i + 1; j < holes.size() && holes[j].low[0] <= holes[i].high[0]; ++j)
      if (holes[j].low[1] <= holes[i].high[1] && holes[i].low[1] <= holes[j].high[1]) return false;
  return true;
}

}  // namespace

bool wires_oriented_as_fixed(const TopoDS_Shape& shape) {
  try {
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
      // As the fix looks at it: the face forward, its wires in their order.
      TopoDS_Face face = TopoDS::Face(f.Current().Oriented(TopAbs_FORWARD));
      int wires = 0;
      for (TopoDS_Iterator w(face); w.More(); w.Next()) ++wires;
      if (wires == 0) return false;
      if (wires == 1 ? !ShapeAnalysis::IsOuterBound(face) : !planar_face_oriented(face)) return false;
    }
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace geometry
