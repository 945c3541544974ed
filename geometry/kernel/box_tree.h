// A bounding-volume tree over boxes: the items whose boxes lie near a point or meet a
// segment, without looking at the others.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace geometry {

struct Box {
  std::array<double, 3> low{}, high{};
  // Squared distance from a point to the box (0 inside).
  double squared_distance(const std::array<double, 3>& p) const;
};

class BoxTree {
 public:
  explicit BoxTree(std::vector<Box> boxes);

  // Every item whose box lies within `reach` of the point, with its squared distance.
  template <class Visit>
  void near(const std::array<double, 3>& p, double reach, Visit&& visit) const {
    if (nodes_.empty()) return;
    double limit = reach * reach;
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      if (node.box.squared_distance(p) > limit) continue;
      if (node.count > 0) {
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
          double d = boxes_[i].squared_distance(p);
          if (d <= limit) visit(items_[i], d);
        }
      } else {
        stack[top++] = node.first;
        stack[top++] = node.first + 1;
      }
    }
  }

  // Every item whose box meets the segment from a to b.
  template <class Visit>
  void along(const std::array<double, 3>& a, const std::array<double, 3>& b, Visit&& visit) const {
    if (nodes_.empty()) return;
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      if (!meets(node.box, a, b)) continue;
      if (node.count > 0) {
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i)
          if (meets(boxes_[i], a, b)) visit(items_[i]);
      } else {
        stack[top++] = node.first;
        stack[top++] = node.first + 1;
      }
    }
  }

  static bool meets(const Box& box, const std::array<double, 3>& a, const std::array<double, 3>& b);

 private:
  struct Node {
    Box box;
    std::uint32_t first = 0;  // a leaf's first item, or an inner node's first child
    std::uint32_t count = 0;  // items of a leaf; 0 for an inner node
  };
  struct Entry {
    std::array<float, 3> centre;
    std::uint32_t item;
  };
  void build(std::vector<Entry>& entries, std::uint32_t node, std::uint32_t first, std::uint32_t count, int depth);

  std::vector<Box> boxes_;            // in the tree's order: a leaf's are boxes_[first, first + count)
  std::vector<std::uint32_t> items_;  // the item of each
  std::vector<Node> nodes_;
};

}  // namespace geometry
