#include "geometry/kernel/box_tree.h"

#include <algorithm>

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

BoxTree::BoxTree(std::vector<Box> boxes) {
  if (boxes.empty()) return;
  // The items are ordered by their boxes' centres alone, 16 bytes an item, so that the
  // building reads and moves memory in runs (a part's face of many holes has a hundred
  // thousand boundary segments); the boxes are then put in the tree's order, a leaf's
  // side by side for the queries, and the nodes' boxes made from them, leaves first.
  std::vector<Entry> entries(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (int k = 0; k < 3; ++k) entries[i].centre[k] = static_cast<float>((boxes[i].low[k] + boxes[i].high[k]) / 2);
    entries[i].item = static_cast<std::uint32_t>(i);
  }
  nodes_.reserve(2 * entries.size() / LEAF_ITEMS + 2);
  nodes_.emplace_back();
  build(entries, 0, 0, static_cast<std::uint32_t>(entries.size()), 0);
  boxes_.reserve(entries.size());
  items_.reserve(entries.size());
  for (const Entry& e : entries) {
    boxes_.push_back(boxes[e.item]);
    items_.push_back(e.item);
  }
  // A node's children come after it.
  for (std::size_t n = nodes_.size(); n-- > 0;) {
    Node& node = nodes_[n];
    if (node.count > 0) {
      node.box = boxes_[node.first];
      for (std::uint32_t i = node.first + 1; i < node.first + node.count; ++i) node.box = merged(node.box, boxes_[i]);
    } else {
      node.box = merged(nodes_[node.first].box, nodes_[node.first + 1].box);
    }
  }
}

// Makes node `node` of entries [first, first + count); an inner node's two children sit
// side by side, so that it needs only the first one's index.
void BoxTree::build(std::vector<Entry>& entries, std::uint32_t node, std::uint32_t first, std::uint32_t count,
                    int depth) {
  if (count <= LEAF_ITEMS || depth >= MAX_DEPTH) {
    nodes_[node].first = first;
    nodes_[node].count = count;
    return;
  }
  // Split at the median of the centres along the longest side of the box that holds them.
  std::array<float, 3> low = entries[first].centre, high = low;
  for (std::uint32_t i = first + 1; i < first + count; ++i)
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], entries[i].centre[k]);
      high[k] = std::max(high[k], entries[i].centre[k]);
    }
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (high[k] - low[k] > high[axis] - low[axis]) axis = k;
  std::uint32_t half = count / 2;
  auto begin = entries.begin() + first;
  std::nth_element(begin, begin + half, begin + count,
                   [axis](const Entry& a, const Entry& b) { return a.centre[axis] < b.centre[axis]; });
  auto children = static_cast<std::uint32_t>(nodes_.size());
  nodes_.emplace_back();
  nodes_.emplace_back();
  nodes_[node].first = children;
  nodes_[node].count = 0;
  build(entries, children, first, half, depth + 1);
  build(entries, children + 1, first + half, count - half, depth + 1);
}

}  // namespace geometry
