// duplicate: two fasteners anywhere in the file that stand closer than the larger
// tolerance of the two are one hole recorded twice; two blocks of one route are that
// route recorded again, not duplicates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "formats/vec3.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit DUPLICATE{"duplicate", 0.5, false, "× D: two fasteners closer than this are one recorded twice"};

// The fasteners seen so far, in a grid of cubic cells, those at one place as one group:
// each fastener is compared with the groups of the cells around it, ring after ring of
// cells, until the ring lies farther than the nearest twin found or than any tolerance.
// The cell is the largest tolerance, or less where the fasteners stand closer than it
// (about one a cell), and never so small that a cell's number could overflow; the groups
// keep fasteners at one point (a file of them all at one place) to one comparison.
class Twins {
 public:
  Twins(std::span<const Fastener> fasteners, std::span<const std::size_t> measured, double reach) : reach_(reach) {
    geometry::Vec3 low{}, high{};
    for (int a = 0; a < 3; ++a) {
      low[a] = std::numeric_limits<double>::max();
      high[a] = std::numeric_limits<double>::lowest();
    }
    for (std::size_t i : measured)
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], fasteners[i].position[a]);
        high[a] = std::max(high[a], fasteners[i].position[a]);
      }
    origin_ = low;
    double extents[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    std::sort(extents, extents + 3, std::greater<>());
    double widest = std::min(extents[0], std::numeric_limits<double>::max() / 4);
    int dimensions = 0;
    for (double e : extents) dimensions += e > widest * 1e-3;
    double spacing =
        dimensions == 0 ? reach : widest / std::pow(static_cast<double>(measured.size()), 1.0 / dimensions);
    cell_ = std::max({std::min(reach, spacing), widest / (1 << 30), std::numeric_limits<double>::min() * 4});
    rings_ = static_cast<int>(std::min(widest / cell_, double{1 << 30})) + 2;
    most_ = key(high);
  }

  struct Twin {
    std::size_t index;
    double distance;
  };

  // The nearest fastener seen within `within(other)` of `position` that `counts(other)`.
  template <class Within, class Counts>
  std::optional<Twin> nearest(const geometry::Vec3& position, Within within, Counts counts) const {
    std::optional<Twin> best;
    Key at = key(position);
    for (int r = 0; r <= rings_; ++r) {
      double ring_distance = (r - 1) * cell_;
      if (r > 1 && ring_distance >= std::min(best ? best->distance : reach_, reach_)) break;
      for_ring(at, r, [&](const Key& k) {
        auto cell = cells_.find(k);
        if (cell == cells_.end()) return;
        for (std::size_t g : cell->second) {
          const Group& group = groups_[g];
          double d = formats::length(formats::plus(position, formats::scaled(group.position, -1)));
          if (best && (d > best->distance)) continue;
          std::optional<std::size_t> member = counts(group);
          if (!member || !(d < within(*member))) continue;
          if (!best || d < best->distance || *member < best->index) best = Twin{*member, d};
        }
      });
    }
    return best;
  }

  // A group: the fasteners at one place, by when they were seen.
  struct Group {
    geometry::Vec3 position;
    std::size_t first;                                            // the first fastener seen there
    std::size_t other_route = SIZE_MAX;                           // the first of another route than the first's
    std::unordered_map<std::size_t, std::size_t> first_of_block;  // by block, after the first's block
  };

  template <class RouteOf, class BlockOf>
  void add(std::size_t index, const geometry::Vec3& position, RouteOf route_of, BlockOf block_of) {
    Key k = key(position);
    std::vector<std::size_t>& cell = cells_[k];
    for (std::size_t g : cell) {
      Group& group = groups_[g];
      if (group.position != position) continue;
      if (group.other_route == SIZE_MAX && route_of(index) != route_of(group.first)) group.other_route = index;
      if (block_of(index) != block_of(group.first)) group.first_of_block.try_emplace(block_of(index), index);
      return;
    }
    cell.push_back(groups_.size());
    groups_.push_back({position, index, SIZE_MAX, {}});
  }

 private:
  struct Key {
    std::int64_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return static_cast<std::size_t>(static_cast<std::uint64_t>(k.x) * 73856093u ^
                                      static_cast<std::uint64_t>(k.y) * 19349663u ^
                                      static_cast<std::uint64_t>(k.z) * 83492791u);
    }
  };

  Key key(const geometry::Vec3& p) const {
    auto k = [&](int a) {
      double c = std::floor((p[a] - origin_[a]) / cell_);
      return static_cast<std::int64_t>(std::clamp(c, 0.0, double{1 << 30}));
    };
    return {k(0), k(1), k(2)};
  }

  // The cells at Chebyshev distance r from `at` that lie within the fasteners' bounds.
  template <class Visit>
  void for_ring(const Key& at, int r, Visit visit) const {
    auto from = [&](std::int64_t c) { return std::max<std::int64_t>(-r, -c); };
    auto to = [&](std::int64_t c, std::int64_t most) { return std::min<std::int64_t>(r, most - c); };
    for (std::int64_t dx = from(at.x); dx <= to(at.x, most_.x); ++dx)
      for (std::int64_t dy = from(at.y); dy <= to(at.y, most_.y); ++dy) {
        if (dx == -r || dx == r || dy == -r || dy == r) {
          for (std::int64_t dz = from(at.z); dz <= to(at.z, most_.z); ++dz) visit(Key{at.x + dx, at.y + dy, at.z + dz});
        } else {
          if (at.z - r >= 0) visit(Key{at.x + dx, at.y + dy, at.z - r});
          if (r > 0 && at.z + r <= most_.z) visit(Key{at.x + dx, at.y + dy, at.z + r});
        }
      }
  }

  double reach_, cell_;
  int rings_;
  Key most_{};  // the largest cell numbers
  geometry::Vec3 origin_;
  std::unordered_map<Key, std::vector<std::size_t>, KeyHash> cells_;
  std::vector<Group> groups_;
};

class Duplicate : public Rule {
 public:
  Duplicate()
      : Rule("duplicate", {&DUPLICATE},
             {"`duplicate`",
              "two fasteners anywhere in the file are nearer than `duplicate` × D (the larger D of the two); two "
              "blocks of one route are that route recorded again, not duplicates",
              "0.5 D", "one hole recorded twice"}) {}

  void measure_all(std::span<const Fastener> fasteners, const fpdf::Recording& recording, const PartRules& rules,
                   Findings& findings) const override {
    double factor = rules[DUPLICATE];
    std::vector<std::size_t> measured;
    double reach = 0;
    for (std::size_t i = 0; i < fasteners.size(); ++i)
      if (fasteners[i].rule && fasteners[i].has_axis) {
        measured.push_back(i);
        reach = std::max(reach, factor * fasteners[i].diameter());
      }
    if (!(reach > 0)) return;

    // The routes by number, so that a comparison of two is one of two numbers.
    std::unordered_map<std::string, std::size_t> route_numbers;
    std::vector<std::size_t> route_of_block(recording.blocks.size());
    for (std::size_t b = 0; b < recording.blocks.size(); ++b)
      route_of_block[b] = route_numbers.try_emplace(recording.blocks[b].route, route_numbers.size()).first->second;
    auto block_of = [&](std::size_t i) { return fasteners[i].block; };
    auto route_of = [&](std::size_t i) { return route_of_block[fasteners[i].block]; };

    Twins twins(fasteners, measured, reach);
    for (std::size_t i : measured) {
      const Fastener& q = fasteners[i];
      // The first fastener of a group that is no other block of q's route.
      auto counts = [&](const Twins::Group& g) -> std::optional<std::size_t> {
        if (route_of(g.first) != route_of(i) || block_of(g.first) == q.block) return g.first;
        std::size_t first = g.other_route;
        if (auto same = g.first_of_block.find(q.block); same != g.first_of_block.end())
          first = std::min(first, same->second);
        return first == SIZE_MAX ? std::nullopt : std::optional<std::size_t>(first);
      };
      auto within = [&](std::size_t o) { return factor * std::max(q.diameter(), fasteners[o].diameter()) - SLACK; };
      if (std::optional<Twins::Twin> twin = twins.nearest(q.position, within, counts)) {
        const Fastener& o = fasteners[twin->index];
        findings.push_back(measured_at(*q.point, *this,
                                       fixed(twin->distance) + " mm from " + utf8_of(o.point->label) + " (line " +
                                           std::to_string(o.point->line) + "): one fastener recorded twice",
                                       twin->distance, factor * std::max(q.diameter(), o.diameter()), "at least",
                                       "mm"));
      }
      twins.add(i, q.position, route_of, block_of);
    }
  }
};

}  // namespace

const Rule& duplicate_rule() {
  static const Duplicate rule;
  return rule;
}

}  // namespace zema_fpdf
