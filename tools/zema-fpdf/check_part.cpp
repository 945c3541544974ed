// check against the part: the fasteners measured on the part's geometry.
#include "tools/zema-fpdf/check_part.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "formats/vec3.h"
#include "plugin/fpdf/fpdf_records.h"
#include "plugin/fpdf/grip_codes.h"
#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

namespace {

using geometry::Vec3;

// The file's numbers carry five decimals: a measure within this of its limit passes.
constexpr double SLACK = 1e-3;
// How far from a fastener the surface is looked for: near first, then far enough to say
// how far off a stray fastener is.
constexpr double NEAR_REACH = 2.0, FAR_REACH = 100.0;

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

std::string fixed(double value, int decimals = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The fastener code of a point line's codes: the text after the blank.
std::string fastener_code(const std::string& codes) {
  std::size_t blank = codes.rfind(' ');
  return utf8(blank == std::string::npos ? codes : codes.substr(blank + 1));
}

struct Placed {
  const fpdf::Point* point;
  std::size_t block;
  Vec3 position;
  double diameter;
};

}  // namespace

std::vector<PartFinding> check_against_part(const fpdf::Recording& recording, const geometry::Part& part,
                                            const WorkCoordinates& wcs, const PartRules& rules) {
  std::vector<PartFinding> findings = check_without_part(recording);
  std::vector<Placed> placed;

  for (std::size_t bi = 0; bi < recording.blocks.size(); ++bi) {
    const fpdf::Block& block = recording.blocks[bi];
    std::size_t previous = SIZE_MAX;  // in placed: its elements move as it grows
    std::string unknown_told;
    for (const fpdf::Point& p : block.points) {
      std::string code = fastener_code(p.codes);
      auto rule = rules.fasteners.find(code);
      const FastenerRule* fastener = rule == rules.fasteners.end() ? nullptr : &rule->second;
      if (!fastener && rules.has_fasteners && unknown_told != code) {
        findings.push_back(part_finding(p, "fastener",
                                        "fastener code " + code +
                                            " is not in the rules: its diameter and grip allowance are unknown, so its "
                                            "edge distance, pitch and duplicates are not checked"));
        unknown_told = code;
      }
      double diameter = fastener ? fastener->diameter : 0;
      Vec3 position = absolute_point(wcs, p.position);
      Vec3 axis = absolute_direction(wcs, p.axis);
      if (length(axis) < 1e-9) continue;  // the form check names an axis without length
      axis = times(axis, 1 / length(axis));

      // On the surface, and along its normal line (either way along it).
      geometry::SurfacePoint surface = part.nearest_surface(position, NEAR_REACH);
      if (!surface.found) surface = part.nearest_surface(position, FAR_REACH);
      if (!surface.found) {
        findings.push_back(part_finding(p, "on-surface",
                                        "the reference point is more than " + fixed(FAR_REACH, 0) +
                                            " mm from the part's surface (limit " + fixed(rules.on_surface) + " mm)"));
      } else {
        if (surface.distance > rules.on_surface + SLACK)
          findings.push_back(measured_finding(
              p, "on-surface", "the reference point lies " + fixed(surface.distance) + " mm off the part's surface",
              surface.distance, rules.on_surface, "at most", "mm"));
        double angle = std::acos(std::min(1.0, std::abs(dot(axis, surface.normal)))) * 180 / M_PI;
        if (angle > rules.normal_deviation + SLACK)
          findings.push_back(measured_finding(p, "normal",
                                              "the axis is " + fixed(angle) + "° off the surface's normal line", angle,
                                              rules.normal_deviation, "at most", "°"));
      }

      // The grip against the stack along the axis.
      const char* grip_text = fpdf::grip_length_of(p.grip_code);
      double grip = grip_text ? std::strtod(grip_text, nullptr) : 0;
      geometry::Stack stack = part.stack_along(position, axis, std::max(FAR_REACH, 3 * grip));
      if (grip > 0) {
        double allowance = fastener ? fastener->grip_allowance : 0;
        double fits = grip - allowance;
        if (!stack.found)
          findings.push_back(measured_finding(p, "grip", "the axis passes through no material of the part", 0, fits,
                                              "within ±" + fixed(rules.grip_tolerance) + " of", "mm"));
        else if (std::abs(stack.thickness() - fits) > rules.grip_tolerance + SLACK)
          findings.push_back(measured_finding(
              p, "grip",
              "the stack along the axis is " + fixed(stack.thickness()) + " mm; grip length " + grip_text +
                  (allowance > 0 ? " less its allowance " + fixed(allowance) : std::string()) + " fits " +
                  fixed(fits - rules.grip_tolerance) + "–" + fixed(fits + rules.grip_tolerance) + " mm",
              stack.thickness(), fits, "within ±" + fixed(rules.grip_tolerance) + " of", "mm"));
      }

      if (!fastener) continue;
      // The edge distance: from the axis to the boundary of every face it crosses.
      double edge = std::numeric_limits<double>::infinity();
      if (stack.found)
        for (std::size_t k = 0; k < stack.faces.size(); ++k)
          edge = std::min(edge, part.edge_distance(stack.faces[k], stack.points[k]));
      else if (surface.found)
        edge = part.edge_distance(surface.face, surface.foot);
      double edge_limit = rules.edge_distance * diameter;
      if (edge < edge_limit - SLACK)
        findings.push_back(measured_finding(p, "edge-distance",
                                            "the axis is " + fixed(edge) + " mm from an edge of the part (" +
                                                fixed(edge / diameter, 2) + " D, D = " + fixed(diameter, 2) + " mm)",
                                            edge, edge_limit, "at least", "mm"));

      // The pitch to the neighbour before it in the route.
      placed.push_back({&p, bi, position, diameter});
      if (previous != SIZE_MAX) {
        const Placed& before = placed[previous];
        double pitch = length(plus(position, times(before.position, -1)));
        std::string from = fixed(pitch) + " mm from " + utf8(before.point->label) + " (line " +
                           std::to_string(before.point->line) + ")";
        if (pitch < rules.pitch_min * diameter - SLACK)
          findings.push_back(measured_finding(p, "pitch", "the pitch is " + from, pitch, rules.pitch_min * diameter,
                                              "at least", "mm"));
        else if (pitch > rules.pitch_max * diameter + SLACK)
          findings.push_back(
              measured_finding(p, "pitch", "the pitch is " + from, pitch, rules.pitch_max * diameter, "at most", "mm"));
      }
      previous = placed.size() - 1;
    }
  }

  // Duplicates across the file, found in a grid of cells as large as the largest
  // tolerance. Two blocks of one route are the route recorded again, not duplicates.
  double cell = 0;
  for (const Placed& q : placed) cell = std::max(cell, rules.duplicate * q.diameter);
  if (cell > 0) {
    auto key = [&](const Vec3& v, int dx, int dy, int dz) {
      auto k = [&](double c, int d) { return static_cast<std::int64_t>(std::floor(c / cell)) + d; };
      std::uint64_t h = static_cast<std::uint64_t>(k(v[0], dx)) * 73856093u ^
                        static_cast<std::uint64_t>(k(v[1], dy)) * 19349663u ^
                        static_cast<std::uint64_t>(k(v[2], dz)) * 83492791u;
      return h;
    };
    std::unordered_multimap<std::uint64_t, std::size_t> grid;
    grid.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const Placed& q = placed[i];
      const Placed* twin = nullptr;
      double nearest = 0;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            auto range = grid.equal_range(key(q.position, dx, dy, dz));
            for (auto it = range.first; it != range.second; ++it) {
              const Placed& o = placed[it->second];
              if (o.block != q.block && recording.blocks[o.block].route == recording.blocks[q.block].route) continue;
              double d = length(plus(q.position, times(o.position, -1)));
              if (d < rules.duplicate * std::max(q.diameter, o.diameter) - SLACK && (!twin || d < nearest)) {
                twin = &o;
                nearest = d;
              }
            }
          }
      if (twin)
        findings.push_back(measured_finding(*q.point, "duplicate",
                                            fixed(nearest) + " mm from " + utf8(twin->point->label) + " (line " +
                                                std::to_string(twin->point->line) + "): one fastener recorded twice",
                                            nearest, rules.duplicate * std::max(q.diameter, twin->diameter), "at least",
                                            "mm"));
      grid.emplace(key(q.position, 0, 0, 0), i);
    }
  }

  std::stable_sort(findings.begin(), findings.end(),
                   [](const PartFinding& a, const PartFinding& b) { return a.line < b.line; });
  return findings;
}

}  // namespace zema_fpdf
