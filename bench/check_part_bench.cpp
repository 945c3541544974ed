// zema-check-part-bench: check --part on a large case, against the bare limit.
//
// The part: a skin 2000 × 2000 × 3 mm with 400 pads 40 × 40 × 5 under it (about 2,000
// faces, the skin's lower face cut by all 400). The recording: 100,000 fasteners on a
// lattice over the skin, 1,000 routes of 100, grip 8.0 (skin and pad). The check runs
// every rule on one core; the bare loop does only what no check can do without, with
// Open CASCADE directly: a projection onto the skin's outer face and the axis cast
// through the whole shape. Prints the times, their ratio and the peak memory. With
// `--step FILE` it writes the part as STEP instead.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>

#include "geometry/kernel/shape.h"
#include "tools/zema-fpdf/check_part.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TopoDS_Shape skin_with_pads() {
  TopTools_ListOfShape skin, pads;
  skin.Append(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -3), gp_Pnt(2000, 2000, 0)).Shape());
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j)
      pads.Append(
          BRepPrimAPI_MakeBox(gp_Pnt(30 + 100 * i, 30 + 100 * j, -8), gp_Pnt(70 + 100 * i, 70 + 100 * j, -3)).Shape());
  BRepAlgoAPI_Fuse fuse;
  fuse.SetArguments(skin);
  fuse.SetTools(pads);
  fuse.Build();
  return fuse.Shape();
}

// 1,000 routes of 100 fasteners, 6.3 mm apart, on a lattice over the skin's outer face.
fpdf::Recording lattice(int count) {
  fpdf::Recording r;
  const int per_route = 100, columns = 316;
  for (int k = 0; k < count; ++k) {
    if (k % per_route == 0) {
      fpdf::Block b;
      b.route = "03R" + std::to_string(k / per_route);
      r.blocks.push_back(b);
    }
    fpdf::Point p;
    p.line = k + 2 + k / per_route;
    p.codes = "SA 163768D40";
    p.grip_code = "080";
    p.label = r.blocks.back().route + "_" + std::to_string(k % per_route + 1);
    p.position[0] = 2.0 + 6.3 * (k % columns);
    p.position[1] = 2.0 + 6.3 * (k / columns);
    p.axis[2] = 1;
    r.blocks.back().points.push_back(p);
    ++r.blocks.back().points_read;
  }
  return r;
}

double peak_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  // --step FILE: the part written as STEP, for the view page's benchmark (web/bench/view-part-bench.mjs).
  if (argc == 3 && std::string(argv[1]) == "--step") {
    geometry::write_step(skin_with_pads(), argv[2], "2026-01-01T00:00:00");
    return 0;
  }
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  auto start = Clock::now();
  TopoDS_Shape shape = skin_with_pads();
  double built = seconds_since(start);

  start = Clock::now();
  geometry::Part part = geometry::part_of_shape(shape);
  double indexed = seconds_since(start);
  fpdf::Recording recording = lattice(count);

  zema_fpdf::PartRules rules;
  rules.has_fasteners = true;
  rules.fasteners["163768D40"] = {2.0, 0};  // pitch 6.3 mm: within 3 D – 8 D
  zema_fpdf::WorkCoordinates wcs;
  start = Clock::now();
  std::vector<zema_fpdf::PartFinding> findings = zema_fpdf::check_against_part(recording, part, wcs, rules);
  double checked = seconds_since(start);

  // The bare loop: the skin's outer face (its highest plane) for the projection, the
  // kernel's own intersector over the whole shape for the axis.
  TopoDS_Face outer;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    Bnd_Box box;
    TopoDS_Face f = TopoDS::Face(e.Current());
    GeomAPI_ProjectPointOnSurf probe(gp_Pnt(1000, 1000, 0), BRep_Tool::Surface(f));
    if (probe.NbPoints() > 0 && probe.LowerDistance() < 1e-9) outer = f;
  }
  Handle(Geom_Surface) surface = BRep_Tool::Surface(outer);
  GeomAPI_ProjectPointOnSurf projector;
  projector.Init(surface, 0, 2000, 0, 2000);
  IntCurvesFace_ShapeIntersector intersector;
  intersector.Load(shape, 1e-7);
  start = Clock::now();
  double checksum = 0;
  for (const fpdf::Block& b : recording.blocks)
    for (const fpdf::Point& p : b.points) {
      gp_Pnt at(p.position[0], p.position[1], p.position[2]);
      projector.Perform(at);
      if (projector.NbPoints() > 0) checksum += projector.LowerDistance();
      intersector.Perform(gp_Lin(at, gp_Dir(p.axis[0], p.axis[1], p.axis[2])), -100, 100);
      checksum += intersector.NbPnt();
    }
  double bare = seconds_since(start);

  std::printf("part: %zu faces, built in %.2f s, indexed in %.3f s\n", part.face_count(), built, indexed);
  std::printf("check --part of %d fasteners: %.3f s (%.2f us a fastener), %zu findings\n", count, checked,
              1e6 * checked / count, findings.size());
  std::printf("bare loop (projection + axis ray): %.3f s (%.2f us a fastener; checksum %.0f)\n", bare,
              1e6 * bare / count, checksum);
  std::printf("check / bare loop: %.2f\n", checked / bare);
  std::printf("peak memory: %.0f MB\n", peak_megabytes());
  return 0;
}
