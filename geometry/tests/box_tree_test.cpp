/*
 * Checks a box tree's point and segment queries against a plain scan of the same random boxes. The
 * segment scan relies on BoxTree::meets itself, so hand-worked cases on a unit box pin that
 * predicate separately.
 */
#include "geometry/kernel/box_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using geometry::Box;
using geometry::BoxTree;

std::vector<Box> random_boxes(int count, std::mt19937& random) {
  std::uniform_real_distribution<double> place(-100, 100), size(0, 10);
  std::vector<Box> boxes(static_cast<std::size_t>(count));
  for (Box& b : boxes)
    for (int k = 0; k < 3; ++k) {
      b.low[k] = place(random);
      // The size drawn is never negative, so low <= high holds on each axis.
      b.high[k] = b.low[k] + size(random);
    }
  return boxes;
}

// The tree finds exactly what looking at every box finds, for points and segments.
TEST(BoxTree, FindsWhatEveryBoxGives) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(-110, 110);
  for (int count : {0, 1, 5, 300}) {
    std::vector<Box> boxes = random_boxes(count, random);
    BoxTree tree(boxes);
    for (int query = 0; query < 200; ++query) {
      std::array<double, 3> p{place(random), place(random), place(random)};
      std::array<double, 3> q{place(random), place(random), place(random)};
      std::vector<std::uint32_t> near, along, near_expected, along_expected;
      // The radius 15 pairs with the scan's squared limit, 15 * 15 = 225; change both together.
      tree.near(p, 15.0, [&](std::uint32_t i, double) { near.push_back(i); });
      tree.along(p, q, [&](std::uint32_t i) { along.push_back(i); });
      for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].squared_distance(p) <= 225.0) near_expected.push_back(i);
        if (BoxTree::meets(boxes[i], p, q)) along_expected.push_back(i);
      }
      // The scan lists indices in ascending order, so sorting takes the tree's visiting order out
      // of the comparison; an index reported twice still fails it.
      std::sort(near.begin(), near.end());
      std::sort(along.begin(), along.end());
      ASSERT_EQ(near, near_expected) << count << " boxes, query " << query;
      ASSERT_EQ(along, along_expected) << count << " boxes, query " << query;
    }
  }
}

TEST(BoxTree, SegmentMeetsBoxOnlyWhereItPasses) {
  Box box{{0, 0, 0}, {1, 1, 1}};
  EXPECT_TRUE(BoxTree::meets(box, {-1, 0.5, 0.5}, {2, 0.5, 0.5}));
  EXPECT_TRUE(BoxTree::meets(box, {0.5, 0.5, 0.5}, {0.6, 0.5, 0.5}));  // inside
  EXPECT_FALSE(BoxTree::meets(box, {-2, 0.5, 0.5}, {-1, 0.5, 0.5}));   // stops short
  EXPECT_FALSE(BoxTree::meets(box, {-1, 2, 0.5}, {2, 2, 0.5}));        // parallel, beside
  // The ranges overlap on every axis, yet y reaches 1 at x = -0.125 and is about 1.14 by x = 0.
  EXPECT_FALSE(BoxTree::meets(box, {-1, 0, 0.5}, {0.4, 1.6, 0.5}));    // passes the corner
}

}  // namespace
