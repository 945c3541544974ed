// The nearest known name by edit distance (insertions, deletions, substitutions and swaps
// of neighbours), letter case ignored.
#include "formats/suggest.h"

#include <algorithm>

#include "plugin/text/cp1251.h"

namespace formats {

namespace {

constexpr auto lower = cp1251::ascii_lower;

std::size_t distance(std::string_view a, std::string_view b) {
  // Three rows of the table suffice for the swap of neighbours.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

std::string_view closest_name(std::string_view name, const std::vector<std::string_view>& known) {
  if (name.size() > 256) return {};
  std::string_view best;
  std::size_t best_distance = SIZE_MAX;
  for (std::string_view candidate : known) {
    std::size_t d = distance(name, candidate);
    if (d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  // Near enough: a third of the name's letters at most, and at least one.
  std::size_t allowed = std::max<std::size_t>(1, std::min(name.size(), best.size()) / 3);
  return best_distance <= allowed ? best : std::string_view{};
}

std::string did_you_mean(std::string_view name, const std::vector<std::string_view>& known) {
  std::string_view best = closest_name(name, known);
  return best.empty() ? std::string() : " (did you mean \"" + std::string(best) + "\"?)";
}

}  // namespace formats
