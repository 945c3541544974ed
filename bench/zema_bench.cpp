// zema-bench: how fast zema-host records, against the bare limit.
//
//   zema-bench generate DIR   the session, script and dialogs of a case
//   zema-bench bare OUT       the bare loop: the case's FPDF file and log, from memory
//   zema-bench run            both, side by side: medians of wall time, CPU time and
//                             peak memory, and their ratios
//
// Each measured program runs as a child of its own; its CPU time and peak memory are what
// the kernel reports of that child (getrusage: ru_utime + ru_stime, ru_maxrss). The runner
// itself stays small while it measures, because a child's peak starts from what its parent
// held when it was forked.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_loop.h"
#include "bench/workload.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Measure {
  double wall = 0;     // seconds
  double cpu = 0;      // seconds, user and system
  double peak_mb = 0;  // MiB
};

// Runs a program to its end; throws when it can't be started or does not exit with 0.
Measure run_child(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error(args[0] + ": can't be started");
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error(args[0] + ": lost");
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
    throw std::runtime_error(command + ": ended with status " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
  }
  Measure m;
  m.wall = std::chrono::duration<double>(end - start).count();
  m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  return m;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Measure medians(const std::vector<Measure>& runs) {
  std::vector<double> wall, cpu, peak;
  for (const Measure& m : runs) {
    wall.push_back(m.wall);
    cpu.push_back(m.cpu);
    peak.push_back(m.peak_mb);
  }
  return {median(wall), median(cpu), median(peak)};
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": can't be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where two texts first differ, or npos.
std::size_t first_difference(const std::string& a, const std::string& b) {
  auto where = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (where.first == a.end() && where.second == b.end()) return std::string::npos;
  return static_cast<std::size_t>(where.first - a.begin());
}

// "line=NNN", the source line of a stamp, as "line=#": the bare loop can't know them.
std::string without_line_numbers(const std::string& log) {
  std::string out;
  out.reserve(log.size());
  for (std::size_t i = 0; i < log.size();) {
    if (log.compare(i, 5, "line=") == 0) {
      out += "line=#";
      i += 5;
      while (i < log.size() && log[i] >= '0' && log[i] <= '9') ++i;
    } else {
      out += log[i++];
    }
  }
  return out;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

std::vector<std::string> shape_args(const bench::Shape& s) {
  return {"--routes",     std::to_string(s.routes),     "--points", std::to_string(s.points),
          "--components", std::to_string(s.components), "--seed",   std::to_string(s.seed)};
}

void add_shape_options(CLI::App* app, bench::Shape& shape) {
  app->add_option("--routes", shape.routes, "routes R")->check(CLI::Range(1, 10000000))->capture_default_str();
  app->add_option("--points", shape.points, "points P per route")->check(CLI::Range(1, 99))->capture_default_str();
  app->add_option("--components", shape.components, "components K in the assembly")
      ->check(CLI::Range(1, 100000000))
      ->capture_default_str();
  app->add_option("--seed", shape.seed, "the workload's seed")->capture_default_str();
}

struct RunOptions {
  bench::Shape shape;
  int rounds = 5;
  std::string work;
  std::string zema_host = ZEMA_HOST_PATH;
  std::string plugin;
  int memory_routes = 0;  // also: zema-host's peak over this many routes of the same assembly
};

int run(const RunOptions& o) {
  const bench::Shape& s = o.shape;
  fs::path work = o.work.empty() ? fs::path(ZEMA_BENCH_WORK) : fs::path(o.work);
  fs::path case_dir = work / "case", host_out = work / "host-out", bare_out = work / "bare-out";
  fs::create_directories(work);

  std::printf("case: %d routes x %d points over %d components, seed %llu; %d rounds, alternating\n", s.routes, s.points,
              s.components, static_cast<unsigned long long>(s.seed), o.rounds);
  std::vector<std::string> generate = {self_path(), "generate", case_dir.string()};
  for (const std::string& a : shape_args(s)) generate.push_back(a);
  Measure made = run_child(generate);
  std::printf("generated in %.2f s: session %.1f MB, script %.1f MB\n", made.wall,
              static_cast<double>(fs::file_size(case_dir / "session.json")) / 1e6,
              static_cast<double>(fs::file_size(case_dir / "script.json")) / 1e6);
  std::fflush(stdout);

  std::vector<std::string> host = {o.zema_host,
                                   "run",
                                   (case_dir / "session.json").string(),
                                   "--script",
                                   (case_dir / "script.json").string(),
                                   "--out",
                                   host_out.string(),
                                   "--quiet"};
  if (!o.plugin.empty()) {
    host.push_back("--plugin");
    host.push_back(o.plugin);
  }
  std::vector<std::string> bare = {self_path(), "bare", bare_out.string()};
  for (const std::string& a : shape_args(s)) bare.push_back(a);

  // The same assembly with fewer routes: zema-host's peak memory should not differ.
  std::vector<std::string> fewer_host;
  if (o.memory_routes > 0) {
    bench::Shape fewer = s;
    fewer.routes = o.memory_routes;
    fs::path fewer_dir = work / "case-fewer-routes";
    std::vector<std::string> make = {self_path(), "generate", fewer_dir.string()};
    for (const std::string& a : shape_args(fewer)) make.push_back(a);
    run_child(make);
    fewer_host = host;
    fewer_host[2] = (fewer_dir / "session.json").string();
    fewer_host[4] = (fewer_dir / "script.json").string();
    fewer_host[6] = (work / "host-out-fewer-routes").string();
  }

  // Everything is measured before the runner reads any output: a child's peak counts what
  // its parent held when it was started.
  std::vector<Measure> host_runs, bare_runs, fewer_runs;
  for (int round = 0; round < o.rounds; ++round) {
    if (!fewer_host.empty()) fewer_runs.push_back(run_child(fewer_host));
    // Which goes first alternates, so that neither always finds the caches as the other left them.
    if (round % 2 == 0) {
      host_runs.push_back(run_child(host));
      bare_runs.push_back(run_child(bare));
    } else {
      bare_runs.push_back(run_child(bare));
      host_runs.push_back(run_child(host));
    }
    std::printf("round %d: zema-host %.3f s, %.3f s CPU, %.1f MiB; bare loop %.3f s, %.3f s CPU, %.1f MiB\n", round + 1,
                host_runs.back().wall, host_runs.back().cpu, host_runs.back().peak_mb, bare_runs.back().wall,
                bare_runs.back().cpu, bare_runs.back().peak_mb);
    std::fflush(stdout);
  }

  // What of the bare loop's time goes to making its data rather than to formatting and
  // writing (its output to /dev/null).
  std::vector<std::string> make_only = bare;
  make_only.push_back("--make-data-only");
  std::vector<Measure> make_runs;
  for (int round = 0; round < std::min(o.rounds, 3); ++round) make_runs.push_back(run_child(make_only, true));

  // The two recordings must be the same bytes before their times mean anything.
  std::string host_fpdf = read_whole(host_out / "D" / "zema.fpdf");
  std::string bare_fpdf = read_whole(bare_out / "D" / "zema.fpdf");
  if (std::size_t at = first_difference(host_fpdf, bare_fpdf); at != std::string::npos) {
    std::fprintf(stderr, "zema-bench: the FPDF files differ, from byte %zu (%zu and %zu bytes)\n", at, host_fpdf.size(),
                 bare_fpdf.size());
    return 1;
  }
  std::string host_log = without_line_numbers(read_whole(host_out / "D" / "prterr.txt"));
  std::string bare_log = without_line_numbers(read_whole(bare_out / "D" / "prterr.txt"));
  std::size_t log_at = first_difference(host_log, bare_log);
  std::printf("FPDF files identical: %.1f MB; logs %s: %.1f MB\n", static_cast<double>(host_fpdf.size()) / 1e6,
              log_at == std::string::npos ? "identical but for the stamps' line numbers" : "DIFFER",
              static_cast<double>(host_log.size()) / 1e6);
  if (log_at != std::string::npos)
    std::printf("  the logs differ from byte %zu (%zu and %zu bytes)\n", log_at, host_log.size(), bare_log.size());

  Measure h = medians(host_runs), b = medians(bare_runs);
  std::printf("\nmedians of %d rounds     wall s     CPU s   peak MiB\n", o.rounds);
  std::printf("zema-host            %9.3f %9.3f %10.1f\n", h.wall, h.cpu, h.peak_mb);
  std::printf("bare loop            %9.3f %9.3f %10.1f\n", b.wall, b.cpu, b.peak_mb);
  std::printf("ratio                %9.2f %9.2f %10.2f\n", h.wall / b.wall, h.cpu / b.cpu, h.peak_mb / b.peak_mb);
  Measure m = medians(make_runs);
  std::printf(
      "the bare loop making its data in memory and writing nothing: %.3f s; against the rest, its\n"
      "formatting and writing alone, zema-host takes %.2fx\n",
      m.wall, h.wall / (b.wall - m.wall));
  std::printf("\nzema-host within 1.3x of the bare loop's wall time: %.2fx, %s\n", h.wall / b.wall,
              h.wall / b.wall <= 1.3 ? "met" : "MISSED");
  if (!fewer_runs.empty()) {
    Measure f = medians(fewer_runs);
    double growth = h.peak_mb / f.peak_mb;
    std::printf("zema-host's peak over %d routes %.1f MiB, over %d routes %.1f MiB: %+.1f%%, %s\n", o.memory_routes,
                f.peak_mb, s.routes, h.peak_mb, (growth - 1) * 100,
                growth <= 1.1 && growth >= 1 / 1.1 ? "within 10%, met" : "MISSED");
  }
  return log_at == std::string::npos ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zema-bench: how fast zema-host records, against the bare limit"};
  // An option given twice takes the last value: bench/run's own choices come first and
  // what its caller adds (`bench/run --routes 1000`) overrides them.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.require_subcommand(1);

  bench::Shape shape;
  std::string folder;
  CLI::App* generate = app.add_subcommand("generate", "write a case: session.json, script.json, dialogs/");
  generate->add_option("DIR", folder, "the case's folder")->required();
  add_shape_options(generate, shape);

  CLI::App* bare = app.add_subcommand("bare", "the bare loop: write OUT/D/zema.fpdf and OUT/D/prterr.txt");
  bool make_only = false;
  bare->add_option("OUT", folder, "the output folder")->required();
  bare->add_flag("--make-data-only", make_only, "only make the data in memory, write nothing");
  add_shape_options(bare, shape);

  RunOptions options;
  CLI::App* run_command = app.add_subcommand("run", "zema-host and the bare loop side by side");
  add_shape_options(run_command, options.shape);
  run_command->add_option("--rounds", options.rounds, "rounds of each")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  run_command->add_option("--work", options.work, "the case and the outputs (default: in the build folder)");
  run_command->add_option("--zema-host", options.zema_host, "the zema-host program")->capture_default_str();
  run_command->add_option("--plugin", options.plugin, "the plug-in module (default: zema-host's own)");
  run_command->add_option("--memory-routes", options.memory_routes,
                          "also zema-host's peak memory over this many routes of the same assembly");

  CLI11_PARSE(app, argc, argv);
  try {
    if (generate->parsed()) {
      if (shape.points > shape.components) throw std::runtime_error("a route's points must be distinct components");
      bench::write_case(shape, folder, ZEMA_DIALOGS_DIR);
      return 0;
    }
    if (bare->parsed()) {
      if (make_only)
        std::printf("%zu\n", bench::make_data_only(shape));
      else
        bench::bare_loop(shape, folder);
      return 0;
    }
    if (options.shape.points > options.shape.components)
      throw std::runtime_error("a route's points must be distinct components");
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zema-bench: %s\n", e.what());
    return 2;
  }
}
