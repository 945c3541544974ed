// check against the part: the fasteners measured on the part's geometry.
#include "tools/zema-fpdf/check_part.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "formats/vec3.h"

namespace zema_fpdf {

namespace {

using geometry::Vec3;

using formats::cross;
using formats::dot;
using formats::length;
using formats::plus;
constexpr auto times = formats::scaled;

Vec3 absolute_point(const WorkCoordinates& w, const double p[3]) {
  return plus(w.origin, plus(times(w.x, p[0]), plus(times(w.y, p[1]), times(w.z, p[2]))));
}
Vec3 absolute_direction(const WorkCoordinates& w, const double d[3]) {
  return plus(times(w.x, d[0]), plus(times(w.y, d[1]), times(w.z, d[2])));
}

// Each fastener with an axis measured by every rule, on one thread for each part, which
// take the fasteners in runs of RUN, each run's findings kept apart and then put
// together in the runs' order: the same findings in the same order however many threads
// measured them.
constexpr std::size_t RUN = 256;

void measure_each(const std::vector<Fastener>& fasteners, std::span<const geometry::Part* const> parts,
                  const PartRules& rules, const std::vector<const Rule*>& on_part, std::vector<PartFinding>& findings) {
  std::size_t runs = (fasteners.size() + RUN - 1) / RUN;
  std::vector<std::vector<PartFinding>> found(runs);
  auto measure_run = [&](const geometry::Part& part, std::size_t run) {
    for (std::size_t i = run * RUN; i < std::min(fasteners.size(), (run + 1) * RUN); ++i) {
      const Fastener& f = fasteners[i];
      if (!f.has_axis) continue;
      Measures measures(part, f);
      for (const Rule* rule : on_part) rule->measure(f, measures, rules, found[run]);
    }
  };
  std::size_t threads = std::min(parts.size(), runs);
  if (threads <= 1) {
    for (std::size_t run = 0; run < runs; ++run) measure_run(*parts[0], run);
  } else {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failed;
    std::mutex failed_mutex;
    auto work = [&](const geometry::Part* part) {
      try {
        for (std::size_t run = next++; run < runs; run = next++) measure_run(*part, run);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failed_mutex);
        if (!failed) failed = std::current_exception();
        next = runs;  // the others stop after their run
      }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work, parts[t]);
    work(parts[0]);
    for (std::thread& worker : workers) worker.join();
    if (failed) std::rethrow_exception(failed);
  }
  for (std::vector<PartFinding>& run : found)
    findings.insert(findings.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
}

}  // namespace

bool has_axis_length(const fpdf::Point& p) { return length({p.axis[0], p.axis[1], p.axis[2]}) >= 1e-9; }

std::vector<PartFinding> check_without_part(const fpdf::Recording& recording) {
  WithoutPart rules;
  for (std::size_t b = 0; b < recording.blocks.size(); ++b)
    for (const fpdf::Point& p : recording.blocks[b].points) rules.see(b, p);
  return std::move(rules.findings);
}

std::vector<PartFinding> check_against_part(const fpdf::Recording& recording, const geometry::Part& part,
                                            const WorkCoordinates& wcs, const PartRules& rules) {
  const geometry::Part* one[] = {&part};
  return check_against_part(recording, one, wcs, rules);
}

std::vector<PartFinding> check_against_part(const fpdf::Recording& recording,
                                            std::span<const geometry::Part* const> parts, const WorkCoordinates& wcs,
                                            const PartRules& rules) {
  std::vector<PartFinding> findings = check_without_part(recording);

  // Every point where the rules see it.
  std::vector<Fastener> fasteners;
  for (std::size_t b = 0; b < recording.blocks.size(); ++b)
    for (const fpdf::Point& p : recording.blocks[b].points) {
      Fastener f;
      f.point = &p;
      f.block = b;
      auto rule = rules.fasteners.find(fastener_code(p.codes));
      f.rule = rule == rules.fasteners.end() ? nullptr : &rule->second;
      f.position = absolute_point(wcs, p.position);
      Vec3 axis = absolute_direction(wcs, p.axis);
      f.has_axis = has_axis_length(p);
      if (f.has_axis) f.axis = times(axis, 1 / length(axis));
      fasteners.push_back(f);
    }

  std::vector<const Rule*> on_part;
  for (const Rule* rule : all_rules())
    if (rule->needs_part()) on_part.push_back(rule);
  measure_each(fasteners, parts, rules, on_part, findings);
  for (const Rule* rule : on_part) rule->measure_all(fasteners, recording, rules, findings);

  std::stable_sort(findings.begin(), findings.end(), told_before);
  return findings;
}

std::vector<const geometry::Part*> measuring_parts(PartSetup& setup, std::size_t fasteners) {
  // A thread measures a fastener in some 10 µs; a copy of the part costs what reading it
  // took, one copy after another (the kernel's STEP reading is not to be run on several
  // threads at once). N threads take about (N - 1) readings plus the measuring over N,
  // the least at N = sqrt(measuring / reading).
  constexpr double SECONDS_A_FASTENER = 10e-6;
  double measuring = static_cast<double>(fasteners) * SECONDS_A_FASTENER;
  double best = std::sqrt(measuring / std::max(setup.read_seconds, 1e-3));
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t wanted =
      std::clamp<std::size_t>(static_cast<std::size_t>(best), 1, std::min<std::size_t>(cores, MOST_THREADS));
  while (setup.copies.size() + 1 < wanted) {
    try {
      geometry::Part copy = geometry::Part::read_step(setup.part_path);
      if (copy.face_count() != setup.part->face_count() || copy.solid_count() != setup.part->solid_count()) break;
      setup.copies.push_back(std::move(copy));
    } catch (const geometry::ReadError&) {
      break;  // the file changed or went: the threads there are measure
    }
  }
  std::vector<const geometry::Part*> parts{&*setup.part};
  for (std::size_t i = 0; i < setup.copies.size() && parts.size() < wanted; ++i) parts.push_back(&setup.copies[i]);
  return parts;
}

}  // namespace zema_fpdf
