// zema-micro: the recording's hot path, piece by piece (Google Benchmark).
//
//   point_line_format      one FPDF point line (the record format, six reals)
//   crlf_writer/line       a log line through zema_fprintf on a file of the simulated host
//   crlf_writer/block      a whole 99-point path block, as the plug-in writes it
//   pick/K/route           a selection of one fastener in an assembly of K components, the
//                          names cycling through one route's 99 (what a route keeps warm)
//   pick/K/anywhere        the same with names from anywhere in the assembly (cold memory)
//   route_pick/K           a route's selection of 99 fasteners from anywhere, each then
//                          asked for its data as the plug-in asks
//   load_session/K         reading a session file of K components
//   read_script/R          checking and reading a script of R routes, step by step
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "host/host_api.h"
#include "platform/zema_platform.h"
#include "plugin/fpdf/fpdf_records.h"
#include "sim/data/script.h"
#include "sim/data/session.h"
#include "sim/model/host.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zema-micro-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// An engineer who answers every selection with the next of its names.
class Picker : public sim::Engineer {
 public:
  std::vector<std::string> names;
  std::size_t next = 0;
  void run_dialog(sim::DialogControl& dialog) override { dialog.cancel(); }
  int answer_message_dialog(const sim::MessageDialogRequest&) override { return 0; }
  std::size_t per_selection = 1;
  sim::SelectionAnswer answer_selection(const sim::SelectionRequest& request) override {
    std::vector<std::string> picked;
    for (std::size_t k = 0; k < per_selection; ++k) {
      picked.push_back(names[next]);
      next = next + 1 == names.size() ? 0 : next + 1;
    }
    if (request.check(picked)) return {sim::SelectionAnswer::Kind::cancel, {}};
    return {sim::SelectionAnswer::Kind::picks, std::move(picked)};
  }
  sim::MenuAnswer answer_menu(const sim::MenuRequest&) override { return {sim::MenuAnswer::Kind::cancel}; }
};

// A simulated host with host access open, serving one run.
struct Hosted {
  sim::Session session;
  Picker engineer;
  sim::Transcript transcript{nullptr, nullptr};
  std::unique_ptr<sim::Host> host;

  explicit Hosted(sim::Session s) : session(std::move(s)) {
    host = std::make_unique<sim::Host>(session, engineer, transcript, scratch() / "out");
    host->begin_run(1);
    UF_initialize();
  }
  ~Hosted() {
    UF_terminate();
    host->end_run();
  }
};

// The benchmark's assembly of K components, as the simulated host holds it.
sim::Session assembly_session(int components) {
  bench::Shape shape;
  shape.components = components;
  bench::Assembly a = bench::make_assembly(shape);
  sim::Session s;
  s.work_part = bench::WORK_PART;
  s.components.reserve(a.components.size());
  for (const bench::Component& c : a.components) {
    sim::Component component;
    component.instance = c.instance;
    component.part = std::string("D:\\fasteners\\") + bench::fastener_codes[c.fastener] + ".prt";
    component.refset = "MODEL";
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) component.transform[r][k] = c.m[r][k];
    component.transform[3] = {0, 0, 0, 1};
    s.components.push_back(std::move(component));
  }
  // The index as the session reader makes it.
  s.component_by_instance.build(s.components);
  return s;
}

void point_line_format(benchmark::State& state) {
  char line[512];
  double x = 1509.20054, y = -329.552, z = 783.8617;
  for (auto _ : state) {
    int n = std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, "S", "B", "3404579D40", "011", "02", "KL27R00001", 7,
                          x, y, z, -0.22948, -0.55311, 0.80088);
    benchmark::DoNotOptimize(n);
    x += 0.001;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(point_line_format);

void crlf_writer(benchmark::State& state) {
  Hosted hosted{sim::Session{}};
  zema_file* file = zema_open_for_writing("D:\\micro.txt");
  if (!file) {
    state.SkipWithError("D:\\micro.txt can't be opened");
    return;
  }
  std::string block = "$$PATH, 02KL27R00001, 99\n";
  char line[512];
  for (int i = 0; i < 99; ++i) {
    std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, "S", "B", "3404579D40", "011", "02", "KL27R00001", i + 1,
                  1509.20054, -329.552, 783.8617, -0.22948, -0.55311, 0.80088);
    block += line;
  }
  bool whole_block = state.range(0) == 1;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (whole_block) {
      bytes += zema_fprintf(file, "%s", block.c_str());
    } else {
      bytes += zema_fprintf(file, "\ninstance_name =  %s\n", "F0012345");
    }
    if (bytes > (std::int64_t{1} << 28)) {  // a fresh file now and then, so that the disk does not fill
      state.PauseTiming();
      zema_fclose(file);
      file = zema_open_for_writing("D:\\micro.txt");
      state.ResumeTiming();
      bytes = 0;
    }
  }
  zema_fclose(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(crlf_writer)->ArgName("block")->Arg(0)->Arg(1);

void pick(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const bool anywhere = state.range(1) == 1;
  Hosted hosted{assembly_session(components)};
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> which(0, components - 1);
  for (int i = 0; i < (anywhere ? 1 << 16 : 99); ++i)
    hosted.engineer.names.push_back(hosted.session.components[static_cast<std::size_t>(which(random))].instance);
  for (auto _ : state) {
    int response = 0, count = 0;
    tag_t* objects = nullptr;
    UF_UI_select_with_class_dialog("pick", "title", UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY, nullptr, nullptr, &response,
                                   &count, &objects);
    if (count != 1) {
      state.SkipWithError("the pick failed");
      break;
    }
    UF_DISP_set_highlight(objects[0], 0);
    UF_free(objects);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pick)
    ->ArgNames({"components", "anywhere"})
    ->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kNanosecond);

// A whole route's selection: 99 distinct fasteners from anywhere in the assembly, each
// then asked of the host as the plug-in asks it (its data, then its highlight off).
void route_pick(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  constexpr int per_route = 99;
  Hosted hosted{assembly_session(components)};
  std::mt19937_64 random(7);
  std::vector<int> order(static_cast<std::size_t>(components));
  for (int i = 0; i < components; ++i) order[static_cast<std::size_t>(i)] = i;
  for (int route = 0; route < 512; ++route) {
    for (int k = 0; k < per_route; ++k)
      std::swap(order[static_cast<std::size_t>(k)],
                order[static_cast<std::size_t>(k) + random() % static_cast<std::size_t>(components - k)]);
    for (int k = 0; k < per_route; ++k)
      hosted.engineer.names.push_back(
          hosted.session.components[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])].instance);
  }
  hosted.engineer.per_selection = per_route;
  for (auto _ : state) {
    int response = 0, count = 0;
    tag_t* objects = nullptr;
    UF_UI_select_with_class_dialog("pick", "title", UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY, nullptr, nullptr, &response,
                                   &count, &objects);
    if (count != per_route) {
      state.SkipWithError("the picks failed");
      break;
    }
    for (int k = 0; k < count; ++k) {
      char part[UF_PART_NAME_BUFSIZE], refset[UF_REFSET_NAME_BUFSIZE], instance[UF_INSTANCE_NAME_BUFSIZE];
      double origin[3], csys[9], transform[4][4];
      UF_ASSEM_ask_component_data(objects[k], part, refset, instance, origin, csys, transform);
      benchmark::DoNotOptimize(origin);
      UF_DISP_set_highlight(objects[k], 0);
    }
    UF_free(objects);
  }
  state.SetItemsProcessed(state.iterations() * per_route);
}
BENCHMARK(route_pick)->ArgName("components")->Arg(20000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void load_session(benchmark::State& state) {
  bench::Shape shape;
  shape.components = static_cast<int>(state.range(0));
  shape.routes = 1;
  shape.points = 1;
  fs::path folder = scratch() / ("session-" + std::to_string(shape.components));
  bench::write_case(shape, folder.string(), ZEMA_DIALOGS_DIR);
  for (auto _ : state) {
    sim::Session s = sim::load_session((folder / "session.json").string());
    benchmark::DoNotOptimize(s.components.data());
  }
  state.SetItemsProcessed(state.iterations() * shape.components);
}
BENCHMARK(load_session)->ArgName("components")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void read_script(benchmark::State& state) {
  bench::Shape shape;
  shape.components = 1000;
  shape.routes = static_cast<int>(state.range(0));
  fs::path folder = scratch() / ("script-" + std::to_string(shape.routes));
  bench::write_case(shape, folder.string(), ZEMA_DIALOGS_DIR);
  for (auto _ : state) {
    auto steps = sim::open_script((folder / "script.json").string());
    std::size_t picks = 0;
    while (steps->next()) picks += steps->take().picks.size();
    benchmark::DoNotOptimize(picks);
  }
  state.SetItemsProcessed(state.iterations() * shape.routes);
}
BENCHMARK(read_script)->ArgName("routes")->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
