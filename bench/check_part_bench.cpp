// zema-check-part-bench: check --part on a real-size part, against the bare limit.
//
// The part is the panel of make-example-part --panel (panel.h: 2,000 × 1,000 mm, 1,960
// holes and a doubler, 1,972 faces), written as STEP. The recordings lay COUNT fasteners
// on a lattice over its outer face, in routes along x; each fastener's grip is its stack
// (8 mm, or 9.5 mm over the doubler) and its diameter a quarter of the lattice's pitch,
// so that only the fasteners beside a hole or an edge have findings. Measured:
//
//   - the panel read the first time (no cache) and from the cache, in this process;
//   - `zema-fpdf check FILE --part PANEL` from the cache, as a program: on every core
//     this process may use and on one, wall time and peak memory;
//   - the bare loop on one core: the same STEP read by the kernel's own reader, and per
//     fastener a projection onto the outer face and the axis cast through the whole shape
//     (GeomAPI_ProjectPointOnSurf, IntCurvesFace_ShapeIntersector), beside the check's
//     measuring on one thread in this process, over the same fasteners;
//   - `zema-fpdf check` of a file of one line against /bin/true, and of that file with
//     --part PANEL from the cache: a whole program reading the panel from the cache.
//
// It is a report: it fails on no figure. `--step FILE` writes the skin with 400 pads of
// the view page's benchmark instead (web/bench/view-part-bench.mjs).
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Plane.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>

#include "geometry/kernel/shape.h"
#include "plugin/fpdf/fpdf_records.h"
#include "tools/make-example-part/panel.h"
#include "tools/zema-fpdf/check_part.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The view page's part: a skin 2000 × 2000 × 3 mm with 400 pads 40 × 40 × 5 fused under it.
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

struct Lattice {
  double pitch;     // between neighbours in x and y, about
  double diameter;  // of every fastener: pitch within 3 D – 8 D
};

bool over_doubler(double x, double y) {
  return x > panel::DOUBLER_X0 && x < panel::DOUBLER_X1 && y > panel::DOUBLER_Y0 && y < panel::DOUBLER_Y1;
}

// COUNT fasteners over the panel's outer face, rows along x, routes of at most 99 within
// a row, written with the plug-in's own record formats (CR LF).
Lattice write_lattice(const fs::path& path, std::size_t count) {
  double pitch = std::sqrt(panel::LENGTH * panel::WIDTH / static_cast<double>(count));
  auto columns = static_cast<std::size_t>(panel::LENGTH / pitch);
  std::size_t rows = (count + columns - 1) / columns;
  double dx = panel::LENGTH / static_cast<double>(columns), dy = panel::WIDTH / static_cast<double>(rows);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error(path.string() + ": can't be written");
  std::string text;
  char line[512];
  auto put = [&](int n) {
    text.append(line, static_cast<std::size_t>(n - 1));
    text += "\r\n";
  };
  std::snprintf(line, sizeof line, fpdf::HEAD_FORMAT, "PANEL", "02", fpdf::SYSTEM_WORD);
  text += line;
  put(std::snprintf(line, sizeof line, fpdf::HEAD_DATE_FORMAT, 4, 1, 2027));
  std::size_t route = 0, left = count;
  for (std::size_t row = 0; row < rows && left > 0; ++row)
    for (std::size_t first = 0; first < columns && left > 0; first += 99) {
      int points = static_cast<int>(std::min({std::size_t{99}, columns - first, left}));
      std::string name = "P" + std::to_string(route++);
      put(std::snprintf(line, sizeof line, fpdf::PATH_FORMAT, "03", name.c_str(), points));
      for (int k = 0; k < points; ++k) {
        double x = (static_cast<double>(first + static_cast<std::size_t>(k)) + 0.5) * dx;
        double y = (static_cast<double>(row) + 0.5) * dy;
        put(std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, "S", "A", "3404579D35",
                          over_doubler(x, y) ? "095" : "080", "03", name.c_str(), k + 1, x, y, 0.0, 0.0, 0.0, 1.0));
      }
      left -= static_cast<std::size_t>(points);
      if (text.size() > (1u << 20)) {
        std::fwrite(text.data(), 1, text.size(), out);
        text.clear();
      }
    }
  std::fwrite(text.data(), 1, text.size(), out);
  if (std::fclose(out) != 0) throw std::runtime_error(path.string() + ": can't be written");
  return {std::min(dx, dy), std::min(dx, dy) / 4};
}

void write_rules(const fs::path& path, double diameter) {
  std::ofstream out(path);
  char text[128];
  std::snprintf(text, sizeof text, "{\"fasteners\": {\"3404579D35\": {\"diameter\": %.6f}}}\n", diameter);
  out << text;
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  int status = -1;
};

// A program run as a child of its own (posix_spawn: no copy of this process's memory),
// its output to /dev/null and its errors to `err`, on one core when `one_core` (the
// child takes the affinity this process has while it starts it): wall time from its
// start to wait4, and its peak memory.
Run run(const std::vector<std::string>& arguments, const fs::path& err, bool one_core) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  if (one_core) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto start = Clock::now();
  pid_t child = -1;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (one_core) sched_setaffinity(0, sizeof allowed, &allowed);
  Run r;
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(child, &status, 0, &usage) != child) throw std::runtime_error("can't run " + arguments[0]);
  r.seconds = seconds_since(start);
  r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The median wall time and the highest peak of `rounds` runs that must end in 0 or 1.
Run measured(const std::vector<std::string>& arguments, const fs::path& err, bool one_core, int rounds) {
  std::vector<double> times;
  Run worst;
  worst.status = 0;
  for (int i = 0; i < rounds; ++i) {
    Run r = run(arguments, err, one_core);
    if (r.status != 0 && r.status != 1) {
      std::ifstream in(err);
      std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      throw std::runtime_error(arguments[0] + " ended with " + std::to_string(r.status) + ": " + said);
    }
    times.push_back(r.seconds);
    worst.peak_mib = std::max(worst.peak_mib, r.peak_mib);
  }
  worst.seconds = median(times);
  return worst;
}

fpdf::Recording read_recording(const fs::path& path) {
  std::string bytes, error;
  if (!fpdf::read_file(path.string(), bytes, error)) throw std::runtime_error(path.string() + ": " + error);
  return fpdf::read_recording(bytes);
}

// The bare loop: the kernel's own STEP reader, then per fastener of every `step`-th the
// projection onto the outer face and the axis through the whole shape. Seconds of the
// reading, and of the loop per fastener.
struct Bare {
  double read_seconds = 0;
  double seconds_a_fastener = 0;
  double checksum = 0;
};

Bare bare_loop(const fs::path& step_file, const fpdf::Recording& recording, std::size_t step) {
  Bare bare;
  auto start = Clock::now();
  STEPControl_Reader reader;
  if (reader.ReadFile(step_file.c_str()) != IFSelect_RetDone) throw std::runtime_error("the bare loop can't read");
  reader.TransferRoots();
  TopoDS_Shape shape = reader.OneShape();
  bare.read_seconds = seconds_since(start);

  TopoDS_Face outer;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    TopoDS_Face f = TopoDS::Face(e.Current());
    Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(f));
    if (!plane.IsNull() && std::abs(plane->Location().Z()) < 1e-9) outer = f;
  }
  GeomAPI_ProjectPointOnSurf projector;
  projector.Init(BRep_Tool::Surface(outer), 0, panel::LENGTH, 0, panel::WIDTH);
  IntCurvesFace_ShapeIntersector intersector;
  intersector.Load(shape, 1e-7);
  std::size_t measured = 0, k = 0;
  start = Clock::now();
  for (const fpdf::Block& b : recording.blocks)
    for (const fpdf::Point& p : b.points) {
      if (k++ % step != 0) continue;
      gp_Pnt at(p.position[0], p.position[1], p.position[2]);
      projector.Perform(at);
      if (projector.NbPoints() > 0) bare.checksum += projector.LowerDistance();
      intersector.Perform(gp_Lin(at, gp_Dir(p.axis[0], p.axis[1], p.axis[2])), -100, 100);
      bare.checksum += intersector.NbPnt();
      ++measured;
    }
  bare.seconds_a_fastener = seconds_since(start) / static_cast<double>(measured);
  return bare;
}

int cores() {
  cpu_set_t allowed;
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

std::string arg_value(int argc, char** argv, const std::string& name, const std::string& otherwise) {
  for (int i = 1; i + 1 < argc; ++i)
    if (name == argv[i]) return argv[i + 1];
  return otherwise;
}

int benchmark(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
  fs::path work = arg_value(argc, argv, "--work", ZEMA_BENCH_WORK "/check-part");
  int rounds = std::max(1, std::atoi(arg_value(argc, argv, "--rounds", "5").c_str()));
  std::size_t sample = std::max(1, std::atoi(arg_value(argc, argv, "--bare-fasteners", "2000").c_str()));
  fs::create_directories(work);
  // The cache of parts of this benchmark alone, for this process and its children.
  fs::path cache = work / "cache";
  fs::remove_all(cache);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  fs::path err = work / "stderr.txt";

  fs::path part = work / "panel.stp";
  if (!fs::exists(part)) {
    std::printf("making the panel (make-example-part --panel)...\n");
    std::fflush(stdout);
    if (run({ZEMA_MAKE_EXAMPLE_PART, "--panel", part.string()}, err, false).status != 0)
      throw std::runtime_error("make-example-part --panel failed");
  }
  std::printf("panel: %s, %.1f MB; %d cores\n", part.c_str(), static_cast<double>(fs::file_size(part)) / 1e6, cores());

  // Reading, in this process.
  geometry::ReadOptions no_cache;
  no_cache.cache = false;
  std::vector<double> first, cached;
  std::size_t faces = 0;
  for (int i = 0; i < std::min(rounds, 3); ++i) {
    auto start = Clock::now();
    faces = geometry::Part::read_step(part.string(), no_cache).face_count();
    first.push_back(seconds_since(start));
  }
  geometry::Part::read_step(part.string());  // into the cache
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    geometry::Part::read_step(part.string());
    cached.push_back(seconds_since(start));
  }
  std::printf("read: %zu faces, the first time %.3f s, from the cache %.3f s (medians)\n", faces, median(first),
              median(cached));

  fs::path tiny = work / "one-line.fpdf";
  {
    std::ofstream out(tiny, std::ios::binary);
    out << "$$HEAD, PANEL, 02, ZEMA,  4-1-2027\r\n";
  }
  const std::vector<std::string> wcs = {"--wcs", "0", "0", "0", "1", "0", "0", "0", "1", "0"};
  std::printf("\n| fasteners | check --part, every core | one core | peak MiB | findings |\n|---|---|---|---|---|\n");
  std::vector<std::size_t> counts;
  for (std::string list = arg_value(argc, argv, "--counts", "100000,1000000"); !list.empty();) {
    std::size_t comma = list.find(',');
    counts.push_back(std::max(1000ul, std::strtoul(list.substr(0, comma).c_str(), nullptr, 10)));
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
  }
  for (std::size_t count : counts) {
    fs::path fpdf_file = work / ("lattice-" + std::to_string(count) + ".fpdf");
    fs::path rules = work / ("rules-" + std::to_string(count) + ".json");
    Lattice lattice = write_lattice(fpdf_file, count);
    write_rules(rules, lattice.diameter);
    std::vector<std::string> check = {ZEMA_FPDF,     "check",   fpdf_file.string(), "--part",
                                      part.string(), "--rules", rules.string()};
    check.insert(check.end(), wcs.begin(), wcs.end());
    Run all = measured(check, err, false, rounds);
    Run one = count <= 100000 ? measured(check, err, true, std::min(rounds, 3)) : Run{};
    // The findings, and the measuring in this process on one thread beside the bare loop.
    fpdf::Recording recording = read_recording(fpdf_file);
    zema_fpdf::PartSetup setup;
    zema_fpdf::CheckOptions options;
    options.part_path = part.string();
    options.rules_path = rules.string();
    options.wcs = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    options.quiet = true;
    std::ostringstream said;
    if (zema_fpdf::read_part_setup(options, setup, said) != 0) throw std::runtime_error(said.str());
    auto start = Clock::now();
    std::size_t findings = zema_fpdf::check_against_part(recording, *setup.part, setup.wcs, setup.rules, 1).size();
    double measuring = seconds_since(start);
    unsigned threads = zema_fpdf::measuring_threads(count);
    start = Clock::now();
    zema_fpdf::check_against_part(recording, *setup.part, setup.wcs, setup.rules, threads);
    double measuring_all = seconds_since(start);
    std::printf("| %zu | %.3f s | %s | %.0f | %zu |\n", count, all.seconds,
                one.status < 0 ? "—" : (std::to_string(one.seconds).substr(0, 5) + " s").c_str(), all.peak_mib,
                findings);
    if (count == counts.front()) {
      Bare bare = bare_loop(part, recording, std::max<std::size_t>(1, count / sample));
      std::printf("\none core, %zu fasteners (pitch %.2f mm, D %.2f mm):\n", count, lattice.pitch, lattice.diameter);
      std::printf("  check's measuring, every rule, one thread: %.3f s (%.2f us a fastener); on %u threads %.3f s\n",
                  measuring, 1e6 * measuring / static_cast<double>(count), threads, measuring_all);
      std::printf("  bare loop, projection + axis ray: %.2f us a fastener (of %zu; %.1f s for all), checksum %.0f\n",
                  1e6 * bare.seconds_a_fastener, count / std::max<std::size_t>(1, count / sample),
                  bare.seconds_a_fastener * static_cast<double>(count), bare.checksum);
      std::printf("  check / bare loop, per fastener: %.3f\n",
                  measuring / (bare.seconds_a_fastener * static_cast<double>(count)));
      std::printf("  the kernel's STEP reading in the bare loop: %.3f s; check --part on one core, whole: %.3f s\n\n",
                  bare.read_seconds, one.seconds);
    }
  }

  // Start-up: a file of one line, without a part, against /bin/true, in turn.
  std::vector<double> check_times, true_times;
  for (int i = 0; i < 100; ++i) {
    check_times.push_back(run({ZEMA_FPDF, "check", tiny.string()}, err, false).seconds);
    true_times.push_back(run({"/bin/true"}, err, false).seconds);
  }
  double check_ms = 1e3 * median(check_times), true_ms = 1e3 * median(true_times);
  std::printf(
      "\nzema-fpdf check of a file of one line: %.2f ms; /bin/true %.2f ms; the difference %.2f ms "
      "(medians of 100)\n",
      check_ms, true_ms, check_ms - true_ms);

  // The panel from the cache in a program of its own: its start, the kernel's module
  // loaded, the file's key, the entry's shape and index read, against /bin/true, in turn.
  std::vector<double> hit_times;
  true_times.clear();
  std::vector<std::string> hit = {ZEMA_FPDF, "check", tiny.string(), "--part", part.string()};
  hit.insert(hit.end(), wcs.begin(), wcs.end());
  for (int i = 0; i < 20; ++i) {
    hit_times.push_back(run(hit, err, false).seconds);
    true_times.push_back(run({"/bin/true"}, err, false).seconds);
  }
  double hit_ms = 1e3 * median(hit_times);
  true_ms = 1e3 * median(true_times);
  std::printf(
      "zema-fpdf check of that file with --part PANEL from the cache: %.1f ms; /bin/true %.2f ms; the difference "
      "%.1f ms (medians of 20)\n",
      hit_ms, true_ms, hit_ms - true_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --step FILE: the view page's part written as STEP (web/bench/view-part-bench.mjs).
  if (argc == 3 && std::string(argv[1]) == "--step") {
    geometry::write_step(skin_with_pads(), argv[2], "2026-01-01T00:00:00");
    return 0;
  }
  try {
    return benchmark(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zema-check-part-bench: %s\n", e.what());
    return 1;
  }
}
