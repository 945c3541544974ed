// The stack around a point of what a line crosses: its layers grouped by the fit-up
// limit, the gaps between them, and what lies beyond past a wider gap.
#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/part.h"

namespace geometry {

namespace {

// A face crossed this near a stack's end along the line is one of its faces: the
// crossing of a face at the entry lies at the entry within the kernel's rounding.
constexpr double AT_THE_END = 1e-3;

// Layers [first, last) of one stack: where its material begins and ends.
struct Group {
  std::size_t first, last;
  double entry, exit;
};

}  // namespace

Stack stack_of(LayersAlong along, double gap_max) {
  std::vector<Layer>& layers = along.layers;
  std::sort(layers.begin(), layers.end(),
            [](const Layer& x, const Layer& y) { return x.entry != y.entry ? x.entry < y.entry : x.exit < y.exit; });
  std::vector<Group> groups;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const Layer& l = layers[k];
    if (!groups.empty() && l.entry - groups.back().exit <= gap_max + NO_GAP) {
      groups.back().last = k + 1;
      groups.back().exit = std::max(groups.back().exit, l.exit);
    } else {
      groups.push_back({k, k + 1, l.entry, l.exit});
    }
  }
  Stack stack;
  std::size_t chosen = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Group& r = groups[g];
    double distance = r.entry <= 0 && 0 <= r.exit ? 0.0 : std::min(std::abs(r.entry), std::abs(r.exit));
    if (distance < nearest) {
      nearest = distance;
      chosen = g;
      stack.found = true;
    }
  }
  if (!stack.found) return stack;
  const Group& group = groups[chosen];
  stack.entry = group.entry;
  stack.exit = group.exit;
  stack.layers.assign(layers.begin() + static_cast<std::ptrdiff_t>(group.first),
                      layers.begin() + static_cast<std::ptrdiff_t>(group.last));
  // The gaps: where the next layer begins past the end of all the material before it.
  double reached = stack.layers[0].exit;
  int reaching = 0;
  for (std::size_t k = 1; k < stack.layers.size(); ++k) {
    const Layer& l = stack.layers[k];
    if (l.entry - reached > NO_GAP) stack.gaps.push_back({reached, l.entry, reaching, static_cast<int>(k)});
    if (l.exit > reached) {
      reached = l.exit;
      reaching = static_cast<int>(k);
    }
  }
  auto beyond = [&](const Group& g, double gap, const Layer& first) {
    Beyond b;
    b.found = true;
    b.gap = gap;
    b.thickness = g.exit - g.entry;
    b.first = first;
    return b;
  };
  if (chosen > 0) {
    const Group& g = groups[chosen - 1];
    // The layer of the group before that reaches nearest to the stack.
    std::size_t last = g.first;
    for (std::size_t k = g.first; k < g.last; ++k)
      if (layers[k].exit > layers[last].exit) last = k;
    stack.before = beyond(g, stack.entry - g.exit, layers[last]);
  }
  if (chosen + 1 < groups.size()) {
    const Group& g = groups[chosen + 1];
    stack.after = beyond(g, g.entry - stack.exit, layers[g.first]);
  }
  for (const Layer& l : stack.layers)
    if (l.hole) {
      stack.hole_faces = along.hole_faces;
      stack.hole_axis = along.hole_axis;
      break;
    }
  std::sort(along.crossings.begin(), along.crossings.end(),
            [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
  for (const Crossing& c : along.crossings)
    if (c.t >= stack.entry - AT_THE_END && c.t <= stack.exit + AT_THE_END) {
      stack.faces.push_back(c.face);
      stack.points.push_back(c.at);
    }
  return stack;
}

}  // namespace geometry
