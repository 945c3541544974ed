// duplicate: two fasteners anywhere in the file that stand closer than the larger
// tolerance of the two are one hole recorded twice; two blocks of one route are that
// route recorded again, not duplicates.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "formats/vec3.h"
#include "tools/zema-fpdf/rules/duplicate.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/runs.h"
#include "tools/zema-fpdf/rules/words.h"

namespace zema_fpdf {

namespace {

using namespace rule_words;

const Limit DUPLICATE{"duplicate", 0.5, false, "× D: two fasteners closer than this are one recorded twice"};

// The fasteners in a grid of cubic cells, those at one place as one group: each fastener
// is compared with the groups of the cells around it that hold fasteners before it in the
// file, ring after ring of cells, until the ring lies farther than the nearest twin found
// or than any tolerance. The cell is the largest tolerance, or less where the fasteners
// stand closer than it (about one a cell), and never so small that a cell's number could
// overflow; the groups keep fasteners at one point (a file of them all at one place) to
// one comparison. The grid is made once for all the fasteners and only read after, so
// that any number of threads look for twins in it at once.
class Twins {
 public:
  static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

  // `measured`: the fasteners looked at, in file order; `route_of_block`: each block's
  // route by number.
  Twins(std::span<const Fastener> fasteners, std::span<const std::uint32_t> measured,
        std::span<const std::size_t> route_of_block, double factor, double reach)
      : fasteners_(fasteners), route_of_block_(route_of_block), factor_(factor), reach_(reach) {
    geometry::Vec3 low{}, high{};
    for (int a = 0; a < 3; ++a) {
      low[a] = std::numeric_limits<double>::max();
      high[a] = std::numeric_limits<double>::lowest();
    }
    for (std::uint32_t i : measured)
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
    index(measured);
  }

  struct Twin {
    std::uint32_t index;
    double distance;
  };

  // The nearest fastener before fastener `i` in the file that is its twin: nearer than
  // the factor times the larger diameter of the two, and of another route than i's or of
  // its very block (another block of its route is the route recorded again). Of twins as
  // near, the first. `looks` counts the cells and groups looked at.
  std::optional<Twin> twin_of(std::uint32_t i, std::uint64_t& looks) const {
    const Fastener& q = fasteners_[i];
    auto within = [&](std::uint32_t o) { return factor_ * std::max(q.diameter(), fasteners_[o].diameter()) - SLACK; };
    std::optional<Twin> best;
    Key at = key(q.position);
    for (int r = 0; r <= rings_; ++r) {
      double ring_distance = (r - 1) * cell_;
      if (r > 1 && ring_distance >= std::min(best ? best->distance : reach_, reach_)) break;
      for_ring(at, r, [&](const Key& k) {
        const Slot* cell = find(k, looks);
        if (!cell) return;
        for (std::uint32_t g = cell->first_group; g < cell->first_group + cell->groups; ++g) {
          ++looks;
          const Group& group = groups_[g];
          if (group.first >= i) continue;  // all of it after i
          double d = formats::length(formats::plus(q.position, formats::scaled(group.position, -1)));
          if (best && (d > best->distance)) continue;
          std::uint32_t member = counted(group, i);
          if (member == NONE || !(d < within(member))) continue;
          if (!best || d < best->distance || member < best->index) best = Twin{member, d};
        }
      });
    }
    return best;
  }

 private:
  struct Key {
    std::int64_t x, y, z;
  };
  // A cell of the grid as its table holds it: its numbers, and its groups.
  struct Slot {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint32_t first_group = 0, groups = 0;
    std::uint32_t cell = NONE;  // none: the slot is free
  };
  // The fasteners at one place: the first of them in the file, the first of another
  // route than the first's, and all of them (members_[first_member, end_member)) by
  // block, then by file order.
  struct Group {
    geometry::Vec3 position;
    std::uint32_t first;
    std::uint32_t other_route;
    std::uint32_t first_member, end_member;
  };

  std::size_t route_of(std::uint32_t i) const { return route_of_block_[fasteners_[i].block]; }
  std::size_t block_of(std::uint32_t i) const { return fasteners_[i].block; }

  // The first fastener of a group before i that counts as i's twin: of another route than
  // i's, or of i's block; NONE for none.
  std::uint32_t counted(const Group& g, std::uint32_t i) const {
    if (route_of(g.first) != route_of(i) || block_of(g.first) == block_of(i)) return g.first;
    std::uint32_t first = g.other_route < i ? g.other_route : NONE;
    const std::uint32_t *from = members_.data() + g.first_member, *to = members_.data() + g.end_member;
    const std::uint32_t* same = std::lower_bound(
        from, to, block_of(i), [&](std::uint32_t m, std::size_t block) { return block_of(m) < block; });
    if (same != to && block_of(*same) == block_of(i) && *same < i) first = std::min(first, *same);
    return first;
  }

  Key key(const geometry::Vec3& p) const {
    auto k = [&](int a) {
      double c = std::floor((p[a] - origin_[a]) / cell_);
      return static_cast<std::int64_t>(std::clamp(c, 0.0, double{1 << 30}));
    };
    return {k(0), k(1), k(2)};
  }

  static std::uint64_t hash(const Key& k) {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
  }
  static bool holds(const Slot& s, const Key& k) { return s.x == k.x && s.y == k.y && s.z == k.z; }

  const Slot* find(const Key& k, std::uint64_t& looks) const {
    for (std::size_t s = hash(k) & mask_;; s = (s + 1) & mask_) {
      ++looks;
      const Slot& slot = slots_[s];
      if (slot.cell == NONE) return nullptr;
      if (holds(slot, k)) return &slot;
    }
  }

  // The table of cells (open addressing, at most half full), then each cell's fasteners
  // gathered into groups by place.
  void index(std::span<const std::uint32_t> measured) {
    std::size_t capacity = 16;
    while (capacity < 2 * measured.size()) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    std::vector<std::uint32_t> cell_of(measured.size()), slot_of_cell, count;
    for (std::size_t m = 0; m < measured.size(); ++m) {
      Key k = key(fasteners_[measured[m]].position);
      std::size_t s = hash(k) & mask_;
      while (slots_[s].cell != NONE && !holds(slots_[s], k)) s = (s + 1) & mask_;
      Slot& slot = slots_[s];
      if (slot.cell == NONE) {
        slot.x = static_cast<std::int32_t>(k.x);
        slot.y = static_cast<std::int32_t>(k.y);
        slot.z = static_cast<std::int32_t>(k.z);
        slot.cell = static_cast<std::uint32_t>(slot_of_cell.size());
        slot_of_cell.push_back(static_cast<std::uint32_t>(s));
        count.push_back(0);
      }
      cell_of[m] = slot.cell;
      ++count[slot.cell];
    }
    // The fasteners by cell, each cell's in file order.
    std::vector<std::uint32_t> start(count.size() + 1, 0), by_cell(measured.size());
    for (std::size_t c = 0; c < count.size(); ++c) start[c + 1] = start[c] + count[c];
    std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
    for (std::size_t m = 0; m < measured.size(); ++m) by_cell[filled[cell_of[m]]++] = measured[m];
    cell_of = {};
    filled = {};

    groups_.reserve(measured.size());
    auto before = [&](std::uint32_t a, std::uint32_t b) {  // by place, then file order
      const geometry::Vec3 &pa = fasteners_[a].position, &pb = fasteners_[b].position;
      return pa != pb ? pa < pb : a < b;
    };
    auto by_block = [&](std::uint32_t a, std::uint32_t b) {
      return block_of(a) != block_of(b) ? block_of(a) < block_of(b) : a < b;
    };
    for (std::size_t c = 0; c < count.size(); ++c) {
      Slot& slot = slots_[slot_of_cell[c]];
      slot.first_group = static_cast<std::uint32_t>(groups_.size());
      std::uint32_t *from = by_cell.data() + start[c], *to = by_cell.data() + start[c + 1];
      if (to - from > 1) std::sort(from, to, before);
      for (std::uint32_t* g = from; g != to;) {
        std::uint32_t* end = g + 1;
        while (end != to && fasteners_[*end].position == fasteners_[*g].position) ++end;
        Group group{fasteners_[*g].position, *g, NONE, 0, 0};
        if (end - g > 1) {
          for (std::uint32_t* m = g + 1; m != end; ++m)
            if (route_of(*m) != route_of(group.first)) group.other_route = std::min(group.other_route, *m);
          group.first_member = static_cast<std::uint32_t>(members_.size());
          members_.insert(members_.end(), g, end);
          std::sort(members_.begin() + group.first_member, members_.end(), by_block);
          group.end_member = static_cast<std::uint32_t>(members_.size());
        }
        groups_.push_back(group);
        g = end;
      }
      slot.groups = static_cast<std::uint32_t>(groups_.size()) - slot.first_group;
    }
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

  std::span<const Fastener> fasteners_;
  std::span<const std::size_t> route_of_block_;
  double factor_, reach_, cell_ = 0;
  int rings_ = 0;
  Key most_{};  // the largest cell numbers
  geometry::Vec3 origin_{};
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<Group> groups_;
  std::vector<std::uint32_t> members_;
};

// Fasteners a thread looks for twins of at a time: their findings are put together in
// file order.
constexpr std::size_t RUN = 4096;

std::atomic<std::uint64_t> looks_made{0};

class Duplicate : public Rule {
 public:
  Duplicate()
      : Rule("duplicate", {&DUPLICATE},
             {"`duplicate`",
              "two fasteners anywhere in the file are nearer than `duplicate` × D (the larger D of the two); two "
              "blocks of one route are that route recorded again, not duplicates",
              "0.5 D", "one hole recorded twice"}) {}

  void measure_all(std::span<const Fastener> fasteners, const fpdf::Recording& recording, const PartRules& rules,
                   Findings& findings, unsigned threads) const override {
    // The fasteners are numbered in 32 bits, their last number kept for none: a file of
    // more would hold hundreds of gigabytes.
    if (fasteners.size() >= Twins::NONE) throw std::length_error("too many fasteners for the duplicate search");
    double factor = rules[DUPLICATE];
    std::vector<std::uint32_t> measured;
    double reach = 0;
    for (std::size_t i = 0; i < fasteners.size(); ++i)
      if (fasteners[i].rule && fasteners[i].has_axis) {
        measured.push_back(static_cast<std::uint32_t>(i));
        reach = std::max(reach, factor * fasteners[i].diameter());
      }
    if (!(reach > 0)) return;

    // The routes by number, so that a comparison of two is one of two numbers.
    std::unordered_map<std::string, std::size_t> route_numbers;
    std::vector<std::size_t> route_of_block(recording.blocks.size());
    for (std::size_t b = 0; b < recording.blocks.size(); ++b)
      route_of_block[b] = route_numbers.try_emplace(recording.blocks[b].route, route_numbers.size()).first->second;

    const Twins twins(fasteners, measured, route_of_block, factor, reach);
    std::size_t runs = (measured.size() + RUN - 1) / RUN;
    std::vector<Findings> found;
    found.reserve(runs);
    for (std::size_t run = 0; run < runs; ++run) found.emplace_back(findings.keeps_stacks());
    std::atomic<std::uint64_t> looks{0};
    for_each_run(runs, threads, [&](std::size_t run) {
      std::uint64_t looked = 0;
      for (std::size_t m = run * RUN; m < std::min(measured.size(), (run + 1) * RUN); ++m) {
        std::uint32_t i = measured[m];
        std::optional<Twins::Twin> twin = twins.twin_of(i, looked);
        if (!twin) continue;
        const Fastener &q = fasteners[i], &o = fasteners[twin->index];
        found[run].push_back(measured_at(*q.point, *this,
                                         fixed(twin->distance) + " mm from " + utf8_of(o.point->label) + " (line " +
                                             std::to_string(o.point->line) + "): one fastener recorded twice",
                                         twin->distance, factor * std::max(q.diameter(), o.diameter()), "at least",
                                         "mm"));
      }
      looks += looked;
    });
    looks_made += looks;
    for (Findings& run : found) findings.append(std::move(run));
  }
};

}  // namespace

std::uint64_t duplicate_search_looks() { return looks_made; }

const Rule& duplicate_rule() {
  static const Duplicate rule;
  return rule;
}

}  // namespace zema_fpdf
