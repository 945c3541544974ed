// A stable sort of large elements that holds no second copy of them: their indices are
// sorted (4 bytes each), then the elements moved into place along the permutation's
// cycles, where std::stable_sort of the elements themselves takes a buffer as large as
// they are while it merges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace zema_fpdf {

template <class T, class Less>
void stable_sort_in_place(std::vector<T>& items, Less less) {
  std::vector<std::uint32_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return less(items[a], items[b]); });
  std::vector<bool> placed(order.size(), false);
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (placed[start]) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      std::size_t from = order[at];
      if (from == start) {
        items[at] = std::move(held);
        break;
      }
      items[at] = std::move(items[from]);
      at = from;
    }
  }
}

}  // namespace zema_fpdf
