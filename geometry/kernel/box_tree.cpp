#include "geometry/kernel/box_tree.h"

#include <algorithm>
#include <numeric>

namespace geometry {

namespace {

constexpr std::uint32_t LEAF_ITEMS = 4;
constexpr int MAX_DEPTH = 40;  // the queries' stacks hold one path down and its siblings

Box merged(const Box& a, const Box& b) {
  Box m;
  for (int k = 0; k < 3; ++k) {
    m.low[k] = std::min(a.low[k], b.low[k]);
    m.high[k] = std::max(a.high[k], b.high[k]);
  }
  return m;
}

}  // namespace

double Box::squared_distance(const std::array<double, 3>& p) const {
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    double d = p[k] < low[k] ? low[k] - p[k] : p[k] > high[k] ? p[k] - high[k] : 0.0;
    sum += d * d;
  }
  return sum;
}

bool BoxTree::meets(const Box& box, const std::array<double, 3>& a, const std::array<double, 3>& b) {
  // Slabs: the part of the segment's parameter range [0, 1] inside each pair of planes.
  double t0 = 0, t1 = 1;
  for (int k = 0; k < 3; ++k) {
    double d = b[k] - a[k];
    if (d == 0) {
      if (a[k] < box.low[k] || a[k] > box.high[k]) return false;
      continue;
    }
    double ta = (box.low[k] - a[k]) / d, tb = (box.high[k] - a[k]) / d;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  return true;
}

BoxTree::BoxTree(std::vector<Box> boxes) : boxes_(std::move(boxes)) {
  if (boxes_.empty()) return;
  items_.resize(boxes_.size());
  std::iota(items_.begin(), items_.end(), 0u);
  nodes_.reserve(2 * boxes_.size() / LEAF_ITEMS + 2);
  nodes_.emplace_back();
  build(0, 0, static_cast<std::uint32_t>(items_.size()), 0);
}

// Fills node `node` with items [first, first + count); an inner node's two children sit
// side by side, so that it needs only the first one's index.
void BoxTree::build(std::uint32_t node, std::uint32_t first, std::uint32_t count, int depth) {
  Box box = boxes_[items_[first]];
  for (std::uint32_t i = first + 1; i < first + count; ++i) box = merged(box, boxes_[items_[i]]);
  nodes_[node].box = box;
  if (count <= LEAF_ITEMS || depth >= MAX_DEPTH) {
    nodes_[node].first = first;
    nodes_[node].count = count;
    return;
  }
  // Split at the median of the box centres along the box's longest side.
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (box.high[k] - box.low[k] > box.high[axis] - box.low[axis]) axis = k;
  auto centre = [&](std::uint32_t item) { return boxes_[item].low[axis] + boxes_[item].high[axis]; };
  std::uint32_t half = count / 2;
  std::nth_element(items_.begin() + first, items_.begin() + first + half, items_.begin() + first + count,
                   [&](std::uint32_t a, std::uint32_t b) { return centre(a) < centre(b); });
  auto children = static_cast<std::uint32_t>(nodes_.size());
  nodes_.emplace_back();
  nodes_.emplace_back();
  nodes_[node].first = children;
  nodes_[node].count = 0;
  build(children, first, half, depth + 1);
  build(children + 1, first + half, count - half, depth + 1);
}

}  // namespace geometry
