// check against the part: the fasteners measured on the part's geometry.
#include "tools/zema-fpdf/check_part.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "formats/vec3.h"
#include "tools/zema-fpdf/rules/runs.h"

namespace zema_fpdf {

namespace {

using geometry::Vec3;

using formats::cross;
using formats::dot;
using formats::length;
using formats::plus;
constexpr auto times = formats::scaled;

// The file's coordinates weigh the unit axes, and the origin is added. With origin (100, 0, 0), x
// = (0, 1, 0) and y = (-1, 0, 0), the point (5, 2, 0) becomes (98, 5, 0).
Vec3 absolute_point(const WorkCoordinates& w, const double p[3]) {
  return plus(w.origin, plus(times(w.x, p[0]), plus(times(w.y, p[1]), times(w.z, p[2]))));
}
// The origin is left out: a direction turns with the axes but does not move with them.
Vec3 absolute_direction(const WorkCoordinates& w, const double d[3]) {
  return plus(times(w.x, d[0]), plus(times(w.y, d[1]), times(w.z, d[2])));
}

// Each fastener with an axis measured by every rule, on `threads` threads sharing the
// parts, which take the fasteners in runs of RUN, each run's findings kept apart and put
// with the others as soon as the run is measured, in whatever order the runs end. The
// findings are sorted by line after (and a fastener's are all of one run, in their
// order), so that they come out the same however many threads measured them; a run that
// waited for a slower one before it would hold its findings meanwhile, some hundreds of
// runs on a loaded machine.
constexpr std::size_t RUN = 256;

void measure_each(const std::vector<Fastener>& fasteners, const geometry::PlacedParts& parts, unsigned threads,
                  const PartRules& rules, const std::vector<const Rule*>& on_part, Findings& findings,
                  std::vector<MeasuredStack>* stacks) {
  std::size_t runs = (fasteners.size() + RUN - 1) / RUN;
  std::mutex put_mutex;
  std::vector<std::vector<MeasuredStack>> measured(stacks ? runs : 0);
  auto measure_run = [&](std::size_t run) {
    Findings found(findings.keeps_stacks());
    for (std::size_t i = run * RUN; i < std::min(fasteners.size(), (run + 1) * RUN); ++i) {
      const Fastener& f = fasteners[i];
      if (!f.has_axis) continue;
      Measures measures(parts, f, rules);
      for (const Rule* rule : on_part) rule->measure(f, measures, rules, found);
      if (stacks) measured[run].push_back({f.point->line, measures.shared_stack()});
    }
    // Put in place by the thread that measured it: the memory a run's findings free is
    // taken again by the next run of the same thread (each thread allocates from its own
    // arena), where runs kept to the end and put together on one thread held them twice.
    std::lock_guard<std::mutex> lock(put_mutex);
    findings.append(std::move(found));
  };
  for_each_run(runs, threads, measure_run);
  for (std::vector<MeasuredStack>& run : measured)
    stacks->insert(stacks->end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
}

unsigned usable_cores() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

bool has_axis_length(const fpdf::Point& p) { return length({p.axis[0], p.axis[1], p.axis[2]}) >= 1e-9; }

Findings check_without_part(const fpdf::Recording& recording) {
  WithoutPart rules;
  for (std::size_t b = 0; b < recording.blocks.size(); ++b)
    for (const fpdf::Point& p : recording.blocks[b].points) rules.see(b, p);
  return std::move(rules.findings);
}

namespace {

Fastener fastener_of(const FastenerPoint& point, const fpdf::Point& p, std::size_t block, const WorkCoordinates& wcs,
                     const PartRules& rules) {
  Fastener f;
  f.point = &point;
  f.block = block;
  auto rule = rules.fasteners.find(fastener_code(p.codes));
  f.rule = rule == rules.fasteners.end() ? nullptr : &rule->second;
  f.position = absolute_point(wcs, p.position);
  Vec3 axis = absolute_direction(wcs, p.axis);
  f.has_axis = has_axis_length(p);
  if (f.has_axis) f.axis = times(axis, 1 / length(axis));
  return f;
}

// Every rule that needs the part over the fasteners, after the findings of those that
// don't; the findings by line.
void measure_all_rules(const std::vector<Fastener>& fasteners, const fpdf::Recording& recording,
                       const geometry::PlacedParts& parts, const PartRules& rules, unsigned threads, Findings& findings,
                       std::vector<MeasuredStack>* stacks) {
  std::vector<const Rule*> on_part;
  for (const Rule* rule : all_rules())
    if (rule->needs_part()) on_part.push_back(rule);
  measure_each(fasteners, parts, threads, rules, on_part, findings, stacks);
  for (const Rule* rule : on_part) rule->measure_all(fasteners, recording, rules, findings, threads);
  // By line, and at a line in the rules' order, each where it was among its equals.
  findings.sort();
}

}  // namespace

Findings check_against_part(const fpdf::Recording& recording, const geometry::Part& part, const WorkCoordinates& wcs,
                            const PartRules& rules, unsigned threads) {
  return check_against_part(recording, geometry::PlacedParts(part), wcs, rules, threads);
}
Findings check_against_part(const fpdf::Recording& recording, const geometry::PlacedParts& parts,
                            const WorkCoordinates& wcs, const PartRules& rules, unsigned threads,
                            std::vector<MeasuredStack>* stacks) {
  Findings findings = check_without_part(recording);

  // Every point where the rules see it.
  std::deque<FastenerPoint> points;
  std::vector<Fastener> fasteners;
  for (std::size_t b = 0; b < recording.blocks.size(); ++b)
    for (const fpdf::Point& p : recording.blocks[b].points)
      fasteners.push_back(fastener_of(points.emplace_back(p), p, b, wcs, rules));
  measure_all_rules(fasteners, recording, parts, rules, threads, findings, stacks);
  return findings;
}

FastenerReading::FastenerReading(const WorkCoordinates& wcs, const PartRules& rules, std::uint64_t file_bytes)
    : wcs_(wcs), rules_(rules) {
  // The plug-in writes some 130 bytes a point line; room not filled is never touched.
  fasteners.reserve(static_cast<std::size_t>(file_bytes / 100));
}

void FastenerReading::point(std::size_t block, const fpdf::Block&, const fpdf::Point& p) {
  without_part.see(block, p);
  auto shared = [&](const std::string& text) -> const std::string& { return *texts_.insert(text).first; };
  const std::string &codes = shared(p.codes), &grip_code = shared(p.grip_code);
  const FastenerPoint& point = points_.emplace_back(p.line, p.number, labels_.emplace_back(p.label), codes, grip_code);
  fasteners.push_back(fastener_of(point, p, block, wcs_, rules_));
  with_axis += fasteners.back().has_axis;
}

Findings check_against_part(FastenerReading& reading, const geometry::PlacedParts& parts, const PartRules& rules,
                            unsigned threads, std::vector<MeasuredStack>* stacks, bool with_stacks) {
  Findings findings(with_stacks);
  findings.append(std::move(reading.without_part.findings));
  measure_all_rules(reading.fasteners, reading.recording, parts, rules, threads, findings, stacks);
  return findings;
}

namespace {

// The assembly of assembly_for from the fasteners' codes and places, which `each` gives
// as (fastener code, absolute position) when the setup has components.
template <class Each>
geometry::PlacedParts assembly_of(const PartSetup& setup, Each each) {
  std::vector<std::string> codes;
  std::vector<Vec3> points;  // where the recording's fasteners are, by x
  bool components = false;
  for (const SetupPart& p : setup.placed) components |= p.component_part.has_value();
  if (components)
    each([&](std::string code, const Vec3& at) {
      codes.push_back(std::move(code));
      points.push_back(at);
    });
  std::sort(codes.begin(), codes.end());
  std::sort(points.begin(), points.end());
  // The plug-in records a fastener's component by its origin, five decimals of it.
  constexpr double SAME_PLACE = 1e-3;
  auto recorded_at = [&](const Vec3& origin) {
    auto from = std::lower_bound(points.begin(), points.end(), Vec3{origin[0] - SAME_PLACE, 0, 0});
    for (auto it = from; it != points.end() && (*it)[0] <= origin[0] + SAME_PLACE; ++it)
      if (length({(*it)[0] - origin[0], (*it)[1] - origin[1], (*it)[2] - origin[2]}) <= SAME_PLACE) return true;
    return false;
  };
  geometry::PlacedParts parts;
  for (const SetupPart& p : setup.placed) {
    if (p.component_part) {
      if (setup.rules.fasteners.count(*p.component_part) ||
          std::binary_search(codes.begin(), codes.end(), *p.component_part) || recorded_at(p.placement.translation))
        continue;
    }
    parts.add(p.name, p.part, p.placement);
  }
  return parts;
}

}  // namespace

geometry::PlacedParts assembly_for(const PartSetup& setup, const fpdf::Recording& recording) {
  return assembly_of(setup, [&](const auto& add) {
    for (const fpdf::Block& b : recording.blocks)
      for (const fpdf::Point& p : b.points) add(fastener_code(p.codes), absolute_point(setup.wcs, p.position));
  });
}

geometry::PlacedParts assembly_for(const PartSetup& setup, const FastenerReading& reading) {
  return assembly_of(setup, [&](const auto& add) {
    for (const Fastener& f : reading.fasteners) add(fastener_code(f.point->codes), f.position);
  });
}

bool parse_placed_part(const std::string& text, std::string& path, geometry::PartPlacement& placement,
                       std::string& error) {
  path = text;
  placement = {};
  std::size_t at = text.rfind('@');
  std::error_code ec;
  if (at == std::string::npos || std::filesystem::exists(text, ec)) return true;
  path = text.substr(0, at);
  std::vector<double> numbers;
  std::string rest = text.substr(at + 1);
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = std::min(rest.find(',', start), rest.size());
    std::string item = rest.substr(start, end - start);
    char* stop = nullptr;
    double value = item.empty() ? NAN : std::strtod(item.c_str(), &stop);
    if (item.empty() || *stop || !std::isfinite(value) || std::abs(value) > 1e9) {
      error = "\"" + item + "\" of its placement is no number within ±1e9";
      return false;
    }
    numbers.push_back(value);
    start = end + 1;
  }
  if (numbers.size() == 3) {
    placement.translation = {numbers[0], numbers[1], numbers[2]};
    return true;
  }
  if (numbers.size() != 12) {
    error =
        "a placement after @ is three numbers (a translation) or twelve (the transform's three rows of four), "
        "not " +
        std::to_string(numbers.size());
    return false;
  }
  std::array<std::array<double, 4>, 3> rows{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) rows[r][c] = numbers[static_cast<std::size_t>(4 * r + c)];
  if (!geometry::PartPlacement::of_rows(rows, placement, error)) {
    error = "the placement's transform: " + error;
    return false;
  }
  return true;
}

unsigned measuring_threads(std::size_t fasteners) {
  // A thread costs some tens of microseconds to start and a working set of its own that
  // fills as it meets the part's faces; a fastener takes some microseconds. Each thread
  // gets a few thousand fasteners at least, so that few fasteners stay on one.
  constexpr std::size_t FASTENERS_A_THREAD = 2048;
  std::size_t wanted = std::max<std::size_t>(1, fasteners / FASTENERS_A_THREAD);
  return static_cast<unsigned>(std::min<std::size_t>(wanted, usable_cores()));
}

}  // namespace zema_fpdf
