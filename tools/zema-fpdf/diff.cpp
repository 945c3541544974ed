// diff: the matching of two recordings' fasteners, the classification of each pair, the
// rigid fit of --fit, and the three forms of the result (diff.h).
#include "tools/zema-fpdf/diff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <queue>
#include <string_view>

#include "formats/vec3.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/json_stream.h"
#include "tools/zema-fpdf/sort_in_place.h"

namespace zema_fpdf {

// The position in NAMES is the bit number in a change's kinds, so bit 2 (mask 4) is "moved". The
// order must follow the kind masks. The names are also the keys of the JSON counts and the words
// in the CSV, so renaming one changes those outputs. A bit outside 0 to CHANGE_KINDS - 1 gives an
// empty text.
const char* change_name(int bit) {
  static constexpr const char* NAMES[CHANGE_KINDS] = {"added",    "removed",   "moved",    "turned",
                                                      "re-coded", "relabeled", "rerouted", "reordered"};
  return bit >= 0 && bit < CHANGE_KINDS ? NAMES[bit] : "";
}

namespace {

using Vec = std::array<double, 3>;

using formats::dot;
using formats::length;

double distance(const Vec& a, const Vec& b) {
  return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

Vec laid(const RigidFit& fit, const Vec& p, bool shifted) {
  Vec out;
  for (int r = 0; r < 3; ++r)
    out[r] = fit.rotation[r][0] * p[0] + fit.rotation[r][1] * p[1] + fit.rotation[r][2] * p[2] +
             (shifted ? fit.translation[r] : 0);
  return out;
}

// A point of NEW laid on OLD by the fit, made again wherever it is asked for (the same
// arithmetic each time), so that a fitted file costs the matching no copy of its points
// and a change's detail made when it is written is what its kinds were judged by.
Vec laid_position(const RigidFit& fit, const DrawnPoint& p) {
  return laid(fit, {p.position[0], p.position[1], p.position[2]}, true);
}
Vec laid_axis(const RigidFit& fit, const DrawnPoint& p) { return laid(fit, {p.axis[0], p.axis[1], p.axis[2]}, false); }

// One recording as the matching sees it: each point's block, and, for NEW when fitted,
// the fit that lays it on OLD. Everything else is read from the drawing, so that a point
// costs the matching some 20 bytes beside its drawing's 64.
struct Side {
  const Drawing* drawing;
  std::vector<std::uint32_t> block_of;
  const RigidFit* fit = nullptr;

  std::size_t size() const { return drawing->points.size(); }
  Vec position(std::size_t i) const {
    const DrawnPoint& point = drawing->points[i];
    if (fit) return laid_position(*fit, point);
    return {point.position[0], point.position[1], point.position[2]};
  }
  Vec axis(std::size_t i) const {
    const DrawnPoint& point = drawing->points[i];
    if (fit) return laid_axis(*fit, point);
    return {point.axis[0], point.axis[1], point.axis[2]};
  }
  std::uint32_t place(std::size_t i) const {
    return static_cast<std::uint32_t>(i - drawing->blocks[block_of[i]].first);
  }
  std::string label(std::size_t i) const { return drawing->label(drawing->blocks[block_of[i]], drawing->points[i]); }
};

Side side_of(const Drawing& d) {
  Side s;
  s.drawing = &d;
  s.block_of.resize(d.points.size());
  for (std::size_t b = 0; b < d.blocks.size(); ++b)
    for (std::size_t i = d.blocks[b].first; i < d.blocks[b].first + d.blocks[b].size; ++i)
      s.block_of[i] = static_cast<std::uint32_t>(b);
  return s;
}

constexpr std::int32_t NONE = -1;

// The k-th point of a label in NEW with the k-th of it in OLD, or NONE. The labels are
// looked up by hashes of 32 bits (8 bytes a point of both files while this runs, the
// most diff holds beside the drawings), the texts compared where two hashes meet.
std::vector<std::int32_t> label_partners(const Side& old_side, const Side& new_side) {
  auto hashed = [](const Side& s) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> h(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      std::uint64_t full = std::hash<std::string>{}(s.label(i));
      h[i] = {static_cast<std::uint32_t>(full ^ full >> 32), static_cast<std::uint32_t>(i)};
    }
    std::sort(h.begin(), h.end());
    return h;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> olds = hashed(old_side), news = hashed(new_side);
  std::vector<std::int32_t> partner(new_side.size(), NONE);
  std::size_t o = 0;
  for (std::size_t n = 0; n < news.size();) {
    std::size_t n_end = n;
    while (n_end < news.size() && news[n_end].first == news[n].first) ++n_end;
    while (o < olds.size() && olds[o].first < news[n].first) ++o;
    std::size_t o_end = o;
    while (o_end < olds.size() && olds[o_end].first == news[n].first) ++o_end;
    if (o < o_end) {
      // Within one hash, in file order on both sides: the k-th of each text with the k-th
      // of it (texts that share a hash are rare; they are told apart one by one).
      std::vector<std::pair<std::string, std::size_t>> seen;  // text, how many of OLD's taken
      for (std::size_t k = n; k < n_end; ++k) {
        std::string text = new_side.label(news[k].second);
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == text; });
        if (it == seen.end()) it = seen.insert(seen.end(), {text, 0});
        for (std::size_t j = it->second; j < o_end - o; ++j) {
          // OLD's of this hash in file order: the next of the same text.
          if (old_side.label(olds[o + j].second) != text) continue;
          partner[news[k].second] = static_cast<std::int32_t>(olds[o + j].second);
          it->second = j + 1;
          break;
        }
        if (partner[news[k].second] == NONE) it->second = o_end - o;
      }
    }
    n = n_end;
  }
  return partner;
}

// The pairs: old_of_new[n] and new_of_old[o], or NONE. While the matching by place runs,
// a fastener of NEW whose label partner lies beyond the tolerance holds it as
// LABEL_PARTNER - partner, so that the partners take no room of their own.
constexpr std::int32_t LABEL_PARTNER = -2;

struct Matching {
  std::vector<std::int32_t> old_of_new, new_of_old;
  bool new_free(std::size_t n) const { return old_of_new[n] < 0; }
  bool old_free(std::size_t o) const { return new_of_old[o] < 0; }
  void pair(std::size_t n, std::size_t o) {
    old_of_new[n] = static_cast<std::int32_t>(o);
    new_of_old[o] = static_cast<std::int32_t>(n);
  }
};

// The order that breaks ties between places at the same distance: by route, the pick of
// the route (its first block, its second...), and place in it; the same for both files,
// so that a route's k-th point in NEW meets the k-th of the same route in OLD first.
// A point's key is its block's rank over both files and its place.
struct TieOrder {
  std::vector<std::uint32_t> old_rank, new_rank;  // by block
};

std::uint64_t tie_key(const Side& s, const std::vector<std::uint32_t>& rank, std::size_t i) {
  return static_cast<std::uint64_t>(rank[s.block_of[i]]) << 32 | s.place(i);
}

// A drawing's blocks sorted by route, and in file order within a route: each block's
// pick of its route is its rank in its run. Some 8 bytes a block, where a map by route
// took some 200.
struct RouteOrder {
  std::vector<std::uint32_t> sorted;  // blocks
  std::vector<std::uint32_t> pick;    // of each block: 0 for its route's first, 1 for the second…
};

RouteOrder route_order(const Drawing& d) {
  RouteOrder order{std::vector<std::uint32_t>(d.blocks.size()), std::vector<std::uint32_t>(d.blocks.size(), 0)};
  for (std::size_t b = 0; b < d.blocks.size(); ++b) order.sorted[b] = static_cast<std::uint32_t>(b);
  std::stable_sort(order.sorted.begin(), order.sorted.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return d.blocks[a].route < d.blocks[b].route; });
  for (std::size_t k = 1; k < order.sorted.size(); ++k)
    if (d.blocks[order.sorted[k]].route == d.blocks[order.sorted[k - 1]].route)
      order.pick[order.sorted[k]] = order.pick[order.sorted[k - 1]] + 1;
  return order;
}

TieOrder tie_order(const Drawing& old_drawing, const RouteOrder& old_routes, const Drawing& new_drawing,
                   const RouteOrder& new_routes) {
  TieOrder order{std::vector<std::uint32_t>(old_drawing.blocks.size()),
                 std::vector<std::uint32_t>(new_drawing.blocks.size())};
  // Both sorted lists merged by (route, pick), a rank for each (route, pick) of either.
  const auto &olds = old_routes.sorted, &news = new_routes.sorted;
  auto route_of = [&](bool is_new, std::uint32_t b) -> const std::string& {
    return (is_new ? new_drawing : old_drawing).blocks[b].route;
  };
  auto pick_of = [&](bool is_new, std::uint32_t b) { return (is_new ? new_routes : old_routes).pick[b]; };
  std::size_t o = 0, n = 0;
  std::uint32_t rank = 0;
  bool any = false;
  const std::string* last_route = nullptr;
  std::uint32_t last_pick = 0;
  while (o < olds.size() || n < news.size()) {
    bool take_new;
    if (o == olds.size())
      take_new = true;
    else if (n == news.size())
      take_new = false;
    else {
      int c = route_of(false, olds[o]).compare(route_of(true, news[n]));
      take_new = c > 0 || (c == 0 && pick_of(true, news[n]) < pick_of(false, olds[o]));
    }
    std::uint32_t b = take_new ? news[n++] : olds[o++];
    const std::string& route = route_of(take_new, b);
    std::uint32_t pick = pick_of(take_new, b);
    if (any && (route != *last_route || pick != last_pick)) ++rank;
    any = true;
    last_route = &route;
    last_pick = pick;
    (take_new ? order.new_rank : order.old_rank)[b] = rank;
  }
  return order;
}

// Points left unmatched, in groups of one exact position, each group's points in the
// tie order: fasteners that share a place (a route recorded twice, a crowd at one point)
// are one group, matched with another group at once. A group is its points' run in
// `members` and its cursor, the first of them not yet paired (the run's end once all
// are): 12 bytes a point, each point's tie key made again from its block when asked.
struct Groups {
  const Side* side = nullptr;
  const std::vector<std::uint32_t>* rank = nullptr;  // the tie order's, by block
  std::vector<std::uint32_t> members;                // points, group after group
  std::vector<std::uint32_t> start;                  // of each group in members, and the end
  std::vector<std::uint32_t> cursor;                 // of each group

  std::size_t size() const { return start.size() - 1; }
  std::uint32_t end(std::uint32_t g) const { return start[g + 1]; }
  bool used_up(std::uint32_t g) const { return cursor[g] == start[g + 1]; }
  Vec place(std::uint32_t g) const { return side->position(members[start[g]]); }
  std::uint64_t key(std::size_t k) const { return tie_key(*side, *rank, members[k]); }
};

Groups groups_of(const Side& side, const std::vector<std::uint32_t>& rank, const std::vector<std::int32_t>& paired) {
  Groups g;
  g.side = &side;
  g.rank = &rank;
  g.members.reserve(
      static_cast<std::size_t>(std::count_if(paired.begin(), paired.end(), [](std::int32_t p) { return p < 0; })));
  for (std::size_t i = 0; i < side.size(); ++i)
    if (paired[i] < 0) g.members.push_back(static_cast<std::uint32_t>(i));
  std::sort(g.members.begin(), g.members.end(), [&](std::uint32_t a, std::uint32_t b) {
    Vec pa = side.position(a), pb = side.position(b);
    if (pa != pb) return pa < pb;
    return tie_key(side, rank, a) < tie_key(side, rank, b);
  });
  auto starts = [&](std::size_t k) { return k == 0 || side.position(g.members[k]) != side.position(g.members[k - 1]); };
  std::size_t groups = 0;
  for (std::size_t k = 0; k < g.members.size(); ++k) groups += starts(k);
  g.start.reserve(groups + 1);
  for (std::size_t k = 0; k < g.members.size(); ++k)
    if (starts(k)) g.start.push_back(static_cast<std::uint32_t>(k));
  g.start.push_back(static_cast<std::uint32_t>(g.members.size()));
  g.cursor.assign(g.start.begin(), g.start.end() - 1);
  return g;
}

// A k-d tree over OLD's groups that finds the nearest one still holding unpaired points:
// a balanced tree laid out in one array (each node the middle of its range), with the
// count of live groups under each node, so that what is used up is passed over whole.
// The groups' places are read from the groups: the tree holds 13 bytes a group.
class NearestGroup {
 public:
  explicit NearestGroup(const Groups& groups)
      : groups_(groups), order_(groups.size()), axis_(groups.size()), live_(groups.size()), where_(groups.size()) {
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    build(0, order_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) where_[order_[k]] = static_cast<std::uint32_t>(k);
  }

  // A group used up: passed over from now on.
  void remove(std::uint32_t group) {
    std::size_t at = where_[group], lo = 0, hi = order_.size();
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      --live_[mid];
      if (at == mid) break;
      if (at < mid)
        hi = mid;
      else
        lo = mid + 1;
    }
  }

  // The nearest live group within `reach` (ties by the smaller key), or NONE; `work`
  // counts the nodes looked at.
  template <class GroupKey>
  std::int32_t nearest(const Vec& q, double reach, const GroupKey& key, std::uint64_t& work, double& found) const {
    std::int32_t best = NONE;
    found = reach;
    search(0, order_.size(), q, key, work, best, found);
    return best;
  }

 private:
  const Groups& groups_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t> axis_;
  std::vector<std::uint32_t> live_, where_;

  void build(std::size_t lo, std::size_t hi) {
    if (lo >= hi) return;
    Vec low = groups_.place(order_[lo]), high = low;
    for (std::size_t k = lo; k < hi; ++k) {
      Vec p = groups_.place(order_[k]);
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min(low[c], p[c]);
        high[c] = std::max(high[c], p[c]);
      }
    }
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (high[c] - low[c] > high[axis] - low[axis]) axis = c;
    std::size_t mid = lo + (hi - lo) / 2;
    std::nth_element(order_.begin() + static_cast<long>(lo), order_.begin() + static_cast<long>(mid),
                     order_.begin() + static_cast<long>(hi), [&](std::uint32_t a, std::uint32_t b) {
                       return groups_.place(a)[static_cast<std::size_t>(axis)] <
                              groups_.place(b)[static_cast<std::size_t>(axis)];
                     });
    axis_[mid] = static_cast<std::uint8_t>(axis);
    live_[mid] = static_cast<std::uint32_t>(hi - lo);
    build(lo, mid);
    build(mid + 1, hi);
  }

  template <class GroupKey>
  void search(std::size_t lo, std::size_t hi, const Vec& q, const GroupKey& key, std::uint64_t& work,
              std::int32_t& best, double& found) const {
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (live_[mid] == 0) return;
      ++work;
      std::uint32_t g = order_[mid];
      Vec p = groups_.place(g);
      if (!groups_.used_up(g)) {
        double d = distance(q, p);
        if (d < found || (d == found && (best == NONE || key(g) < key(static_cast<std::uint32_t>(best))))) {
          found = d;
          best = static_cast<std::int32_t>(g);
        }
      }
      double side = q[axis_[mid]] - p[axis_[mid]];
      std::size_t near_lo = side < 0 ? lo : mid + 1, near_hi = side < 0 ? mid : hi;
      std::size_t far_lo = side < 0 ? mid + 1 : lo, far_hi = side < 0 ? hi : mid;
      search(near_lo, near_hi, q, key, work, best, found);
      if (!(std::fabs(side) <= found)) return;
      lo = far_lo;
      hi = far_hi;
    }
  }
};

// Pairs the free points of NEW's group with those of OLD's group, as many as the smaller
// holds: first those of the same key (the same route, pick and place; a key is a point's
// own in its file), then the rest in the tie order. The group with the shorter run left
// is the one walked, and the call uses up one of the two: every point is walked over
// about once in all. Both cursors are left at their first free point.
void pair_groups(Matching& m, Groups& news, std::uint32_t ng, Groups& olds, std::uint32_t og) {
  auto free_in = [&](const Groups& g, std::size_t k) {
    return &g == &news ? m.new_free(g.members[k]) : m.old_free(g.members[k]);
  };
  auto take = [&](std::size_t kn, std::size_t ko) { m.pair(news.members[kn], olds.members[ko]); };
  bool walk_new = news.end(ng) - news.cursor[ng] <= olds.end(og) - olds.cursor[og];
  const Groups& walked = walk_new ? news : olds;
  const Groups& searched = walk_new ? olds : news;
  std::uint32_t wg = walk_new ? ng : og, sg = walk_new ? og : ng;
  for (std::size_t k = walked.cursor[wg]; k < walked.end(wg); ++k) {
    if (!free_in(walked, k)) continue;
    std::uint64_t key = walked.key(k);
    std::size_t lo = searched.cursor[sg], hi = searched.end(sg);
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (searched.key(mid) < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == searched.end(sg) || searched.key(lo) != key || !free_in(searched, lo)) continue;
    walk_new ? take(k, lo) : take(lo, k);
  }
  std::uint32_t &cn = news.cursor[ng], &co = olds.cursor[og];
  for (;;) {
    while (cn < news.end(ng) && !m.new_free(news.members[cn])) ++cn;
    while (co < olds.end(og) && !m.old_free(olds.members[co])) ++co;
    if (cn == news.end(ng) || co == olds.end(og)) break;
    take(cn, co);
  }
}

// How many nodes of the tree the matching by place looks at before it gives up: some
// seconds of work, where any recording of fasteners at distinct places takes a few dozen
// a point.
constexpr std::uint64_t MATCHING_WORK = 2'000'000'000;

// The pairs: by label where the place is the same; then by place, nearest first, for
// what is left; then by label, however far, for what is still left. The nearest-first
// pass never forms all pairs of a crowd: each group of NEW holds one candidate at a
// time (the nearest live group of OLD, in a heap with every other's), and takes the next
// only when that one is used up. `partner` (label_partners') becomes the matching's
// old_of_new.
Matching match(const Side& old_side, const Side& new_side, std::vector<std::int32_t> partner, const TieOrder& ties,
               double tolerance, std::string& stopped) {
  Matching m{std::move(partner), std::vector<std::int32_t>(old_side.size(), NONE)};
  for (std::size_t n = 0; n < new_side.size(); ++n) {
    std::int32_t o = m.old_of_new[n];
    if (o == NONE) continue;
    if (distance(new_side.position(n), old_side.position(static_cast<std::size_t>(o))) <= tolerance)
      m.pair(n, static_cast<std::size_t>(o));
    else
      m.old_of_new[n] = LABEL_PARTNER - o;
  }

  Groups olds = groups_of(old_side, ties.old_rank, m.new_of_old);
  Groups news = groups_of(new_side, ties.new_rank, m.old_of_new);
  if (olds.size() > 0 && news.size() > 0) {
    NearestGroup tree(olds);
    auto old_key = [&](std::uint32_t g) { return olds.key(olds.start[g]); };
    struct Candidate {
      double distance;
      std::uint64_t new_key, old_key;
      std::uint32_t new_group, old_group;
      bool operator>(const Candidate& o) const {
        if (distance != o.distance) return distance > o.distance;
        if (new_key != o.new_key) return new_key > o.new_key;
        return old_key > o.old_key;
      }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    std::uint64_t work = 0;
    auto look = [&](std::uint32_t ng) {
      double found;
      std::int32_t og = tree.nearest(news.place(ng), tolerance, old_key, work, found);
      if (og != NONE)
        heap.push({found, news.key(news.cursor[ng]), old_key(static_cast<std::uint32_t>(og)), ng,
                   static_cast<std::uint32_t>(og)});
    };
    for (std::uint32_t ng = 0; ng < news.size(); ++ng) look(ng);
    while (!heap.empty()) {
      if (work > MATCHING_WORK) {
        stopped = "the matching by place stopped after " + std::to_string(work) +
                  " steps: too many fasteners lie within the tolerance of one another; give a smaller --tolerance";
        break;
      }
      Candidate c = heap.top();
      heap.pop();
      if (olds.used_up(c.old_group)) {  // used up since: the next nearest
        look(c.new_group);
        continue;
      }
      pair_groups(m, news, c.new_group, olds, c.old_group);
      if (olds.used_up(c.old_group)) tree.remove(c.old_group);
      if (!news.used_up(c.new_group)) look(c.new_group);
    }
  }

  // The label partners still free on both sides, however far apart.
  for (std::size_t n = 0; n < new_side.size(); ++n) {
    std::int32_t held = m.old_of_new[n];
    if (held >= NONE) continue;
    m.old_of_new[n] = NONE;
    std::size_t o = static_cast<std::size_t>(LABEL_PARTNER - held);
    if (m.new_of_old[o] == NONE) m.pair(n, o);
  }
  return m;
}

// The largest eigenvalue's eigenvector of a symmetric 4×4 matrix, by Jacobi rotations.
std::array<double, 4> principal_eigenvector(double a[4][4]) {
  double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) {
        // An element that is already zero needs no rotation, and would be a division by zero in
        // theta.
        if (std::fabs(a[p][q]) < 1e-300) continue;
        // The smaller root for the tangent t keeps the turn within 45°, which is what makes the
        // sweeps converge. With both diagonal elements 2 and a[p][q] = 1, theta is 0, t is 1, and
        // the diagonal becomes 1 and 3.
        double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // Columns first, then rows: together they apply the rotation from both sides, which keeps
        // the matrix symmetric and its eigenvalues unchanged. The old values are saved first
        // because both new ones need them.
        for (int k = 0; k < 4; ++k) {
          double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        // The eigenvectors collect the rotation from one side, in their columns.
        for (int k = 0; k < 4; ++k) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[best][best]) best = i;
  return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

// The rotation and shift that lay the `from` points nearest the `to` points (least
// squares, Horn's unit quaternions); the axes of the pairs take part as directions, so
// that points along one line still fix the turn about it.
// Pairs of points, NEW's and OLD's.
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

RigidFit fit_pairs(const Pairs& pairs, const Side& from, const Side& to) {
  RigidFit fit{};
  fit.pairs = pairs.size();
  Vec cf{0, 0, 0}, ct{0, 0, 0};
  for (auto [f, t] : pairs)
    for (int c = 0; c < 3; ++c) cf[c] += from.position(f)[c], ct[c] += to.position(t)[c];
  double n = pairs.empty() ? 1 : static_cast<double>(pairs.size());
  for (int c = 0; c < 3; ++c) cf[c] /= n, ct[c] /= n;
  double spread = 0;
  for (auto [f, t] : pairs)
    for (int c = 0; c < 3; ++c) spread += std::pow(from.position(f)[c] - cf[c], 2);
  double axis_weight = std::max(spread / n, 1.0);
  double s[3][3] = {};
  for (auto [f, t] : pairs) {
    Vec af = from.axis(f), at = to.axis(t), pf = from.position(f), pt = to.position(t);
    double lf = length(af), lt = length(at);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        s[i][j] += (pf[i] - cf[i]) * (pt[j] - ct[j]);
        if (lf > 0 && lt > 0) s[i][j] += axis_weight * af[i] / lf * at[j] / lt;
      }
  }
  double N[4][4] = {{s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
                    {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
                    {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
                    {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
  std::array<double, 4> q = principal_eigenvector(N);
  double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  double w = q[0] / qn, x = q[1] / qn, y = q[2] / qn, z = q[3] / qn;
  if (w < 0) w = -w, x = -x, y = -y, z = -z;
  double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                    {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                    {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) fit.rotation[i][j] = r[i][j];
    fit.translation[i] = ct[i] - (r[i][0] * cf[0] + r[i][1] * cf[1] + r[i][2] * cf[2]);
  }
  double sine = std::sqrt(x * x + y * y + z * z);
  fit.angle = 2 * std::atan2(sine, w) * 180 / M_PI;
  for (int c = 0; c < 3; ++c) fit.axis[c] = sine > 1e-12 ? (c == 0 ? x : c == 1 ? y : z) / sine : 0;
  double squares = 0;
  for (auto [f, t] : pairs) {
    Vec p = from.position(f), q = to.position(t);
    for (int i = 0; i < 3; ++i) {
      double moved = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + fit.translation[i];
      squares += std::pow(moved - q[i], 2);
    }
  }
  fit.rms = std::sqrt(squares / n);
  return fit;
}

// The fit on the label pairs, refitted twice on those that lie within three times the
// median residual, so that the fasteners that really moved don't pull it.
RigidFit fit_new_on_old(const Side& old_side, const Side& new_side, const std::vector<std::int32_t>& partner) {
  Pairs pairs;
  pairs.reserve(static_cast<std::size_t>(
      std::count_if(partner.begin(), partner.end(), [](std::int32_t p) { return p != NONE; })));
  for (std::size_t n = 0; n < partner.size(); ++n)
    if (partner[n] != NONE) pairs.push_back({static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(partner[n])});
  RigidFit fit = fit_pairs(pairs, new_side, old_side);
  for (int round = 0; round < 2 && pairs.size() > 3; ++round) {
    // Each residual is made again where it is needed rather than held beside the pairs.
    auto residual = [&](const std::pair<std::uint32_t, std::uint32_t>& pair) {
      return distance(laid(fit, new_side.position(pair.first), true), old_side.position(pair.second));
    };
    double limit;
    {
      std::vector<double> sorted(pairs.size());
      for (std::size_t i = 0; i < pairs.size(); ++i) sorted[i] = residual(pairs[i]);
      std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
      limit = std::max(3 * sorted[sorted.size() / 2], 1e-9);
    }
    auto kept = static_cast<std::size_t>(
        std::count_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return residual(pair) <= limit; }));
    if (kept < 3 || kept == pairs.size()) break;
    std::erase_if(pairs, [&](const auto& pair) { return !(residual(pair) <= limit); });
    fit = fit_pairs(pairs, new_side, old_side);
  }
  return fit;
}

// The codes split into their fields: process and additional code (one character each,
// before the blank) and the fastener code (after it).
std::array<std::string, 3> code_fields(const std::string& codes) {
  std::size_t blank = codes.find(' ');
  std::string before = codes.substr(0, blank), after = blank == std::string::npos ? "" : codes.substr(blank + 1);
  if (before.size() == 2) return {before.substr(0, 1), before.substr(1), after};
  return {before, "", after};
}

// The fields that differ between two kinds, as bits of RECODED_FIELDS.
std::uint8_t recoded_fields(const Drawing::Kind& ko, const Drawing::Kind& kn) {
  std::array<std::string, 3> fo = code_fields(ko.codes), fn = code_fields(kn.codes);
  std::uint8_t bits = 0;
  for (int k = 0; k < 3; ++k)
    if (fn[k] != fo[k]) bits |= static_cast<std::uint8_t>(1u << k);
  if (kn.grip_code != ko.grip_code) bits |= 1u << 3;
  return bits;
}

// How far a pair's NEW lies from its OLD and the angle between their axes (90° where only
// one has an axis); `cosine` for a turn between two axes, else NaN.
void measure_pair(const Vec& pn, const Vec& po, const Vec& an, const Vec& ao, ChangeDetail& d, double& cosine) {
  for (int k = 0; k < 3; ++k) d.delta[k] = pn[k] - po[k];
  d.distance = length({d.delta[0], d.delta[1], d.delta[2]});
  cosine = NAN;
  double la = length(an), lb = length(ao);
  if (la > 0 && lb > 0) {
    cosine = std::clamp(dot(an, ao) / (la * lb), -1.0, 1.0);
    d.angle = std::acos(cosine) * 180 / M_PI;
  } else if ((la > 0) != (lb > 0)) {
    d.angle = 90;
  }
}

// The places in `sequence` off its longest increasing run: what moved in the order.
std::vector<bool> off_the_order(const std::vector<long>& sequence) {
  std::size_t n = sequence.size();
  std::vector<long> tails;          // positions in sequence of the smallest tails
  std::vector<long> before(n, -1);  // the element before each in its run
  for (std::size_t i = 0; i < n; ++i) {
    // tails[k] is where the smallest value that ends a run of k + 1 elements stands, so the values
    // it points to increase and can be searched by halves. The element either extends the longest
    // run or becomes a smaller end for a run of the same length.
    auto it = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                               [&](long at, long value) { return sequence[static_cast<std::size_t>(at)] < value; });
    if (it != tails.begin()) before[i] = *(it - 1);
    if (it == tails.end())
      tails.push_back(static_cast<long>(i));
    else
      *it = static_cast<long>(i);
  }
  std::vector<bool> off(n, true);
  // Follows the links back from the end of the longest run and clears the mark on its members.
  for (long i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[static_cast<std::size_t>(i)])
    off[static_cast<std::size_t>(i)] = false;
  return off;
}

// The blocks of a route paired in order: the k-th of a route with the k-th of it.
std::vector<long> block_partners(const Drawing& old_drawing, const RouteOrder& old_routes, const Drawing& new_drawing,
                                 const RouteOrder& new_routes, std::vector<BlockComparison>& blocks) {
  std::vector<long> partner(new_drawing.blocks.size(), -1);
  std::vector<bool> old_paired(old_drawing.blocks.size(), false);
  const std::vector<std::uint32_t>& olds = old_routes.sorted;
  blocks.reserve(new_drawing.blocks.size());
  for (std::size_t b = 0; b < new_drawing.blocks.size(); ++b) {
    const std::string& route = new_drawing.blocks[b].route;
    std::uint32_t k = new_routes.pick[b];
    BlockComparison c;
    c.new_block = static_cast<long>(b);
    c.route = route;
    c.ordinal = static_cast<int>(k) + 1;
    auto first = std::lower_bound(olds.begin(), olds.end(), route, [&](std::uint32_t ob, const std::string& r) {
      return old_drawing.blocks[ob].route < r;
    });
    if (static_cast<std::size_t>(olds.end() - first) > k && old_drawing.blocks[first[k]].route == route) {
      partner[b] = first[k];
      c.old_block = first[k];
      old_paired[first[k]] = true;
    }
    blocks.push_back(c);
  }
  blocks.reserve(blocks.size() + static_cast<std::size_t>(std::count(old_paired.begin(), old_paired.end(), false)));
  for (std::size_t b = 0; b < old_drawing.blocks.size(); ++b) {
    if (old_paired[b]) continue;
    BlockComparison c;
    c.old_block = static_cast<long>(b);
    c.route = old_drawing.blocks[b].route;
    c.ordinal = static_cast<int>(old_routes.pick[b]) + 1;
    blocks.push_back(c);
  }
  return partner;
}

}  // namespace

DiffResult diff(const Drawing& old_drawing, const Drawing& new_drawing, const DiffOptions& options) {
  DiffResult result;
  result.old_drawing = &old_drawing;
  result.new_drawing = &new_drawing;
  Side old_side = side_of(old_drawing), new_side = side_of(new_drawing);
  std::vector<std::int32_t> partner = label_partners(old_side, new_side);
  if (options.fit) {
    result.fit = fit_new_on_old(old_side, new_side, partner);
    new_side.fit = &*result.fit;
  }
  RouteOrder old_routes = route_order(old_drawing), new_routes = route_order(new_drawing);
  Matching m = match(old_side, new_side, std::move(partner),
                     tie_order(old_drawing, old_routes, new_drawing, new_routes), options.tolerance, result.stopped);
  if (!result.stopped.empty()) return result;

  std::vector<long> block_partner = block_partners(old_drawing, old_routes, new_drawing, new_routes, result.blocks);
  old_routes = {};
  new_routes = {};
  std::vector<std::int32_t> comparison_of_new(new_drawing.blocks.size(), NONE),
      comparison_of_old(old_drawing.blocks.size(), NONE);
  for (std::size_t i = 0; i < result.blocks.size(); ++i) {
    if (result.blocks[i].new_block >= 0)
      comparison_of_new[static_cast<std::size_t>(result.blocks[i].new_block)] = static_cast<std::int32_t>(i);
    if (result.blocks[i].old_block >= 0)
      comparison_of_old[static_cast<std::size_t>(result.blocks[i].old_block)] = static_cast<std::int32_t>(i);
  }

  // Within each NEW block, its points that came from its paired OLD block, in their OLD
  // places: those off the longest increasing run changed their place in the route.
  std::vector<bool> reordered(new_side.size(), false);
  for (std::size_t b = 0; b < new_drawing.blocks.size(); ++b) {
    const DrawnBlock& block = new_drawing.blocks[b];
    std::vector<long> sequence;
    std::vector<std::size_t> which;
    for (std::size_t n = block.first; n < block.first + block.size; ++n) {
      long o = m.old_of_new[n];
      if (o >= 0 && static_cast<long>(old_side.block_of[static_cast<std::size_t>(o)]) == block_partner[b]) {
        sequence.push_back(static_cast<long>(old_side.place(static_cast<std::size_t>(o))));
        which.push_back(n);
      }
    }
    std::vector<bool> off = off_the_order(sequence);
    for (std::size_t i = 0; i < which.size(); ++i) reordered[which[i]] = off[i];
  }

  double cos_limit = std::cos(options.angle_tolerance * M_PI / 180);
  // Room for the most changes there can be, made at once (what is not filled is never
  // touched): every fastener of NEW and those of OLD left without a partner.
  result.changes.reserve(new_side.size() +
                         static_cast<std::size_t>(std::count(m.new_of_old.begin(), m.new_of_old.end(), NONE)));
  for (std::size_t n = 0; n < new_side.size(); ++n) {
    PointChange c;
    c.new_point = static_cast<std::int32_t>(n);
    BlockComparison& block = result.blocks[static_cast<std::size_t>(comparison_of_new[new_side.block_of[n]])];
    std::int32_t o = m.old_of_new[n];
    if (o < 0) {
      c.kinds = ADDED;
      ++block.added;
      result.changes.push_back(c);
      continue;
    }
    std::size_t oi = static_cast<std::size_t>(o);
    c.old_point = o;
    unsigned kinds = 0;
    ChangeDetail d;
    double cosine;
    measure_pair(new_side.position(n), old_side.position(oi), new_side.axis(n), old_side.axis(oi), d, cosine);
    if (d.distance > options.tolerance) kinds |= MOVED;
    if (std::isnan(cosine) ? d.angle == 90 : cosine < cos_limit && d.angle > options.angle_tolerance) kinds |= TURNED;
    c.recoded = recoded_fields(old_drawing.kind_of(old_drawing.points[oi]), new_drawing.kind_of(new_drawing.points[n]));
    if (c.recoded) kinds |= RECODED;
    if (new_side.label(n) != old_side.label(oi)) kinds |= RELABELED;
    if (block_partner[new_side.block_of[n]] != static_cast<long>(old_side.block_of[oi])) {
      kinds |= REROUTED;
      ++block.added;
    } else if (reordered[n]) {
      kinds |= REORDERED;
      ++block.reordered;
      ++block.kept;
    } else {
      ++block.kept;
    }
    c.kinds = static_cast<std::uint8_t>(kinds);
    if (c.kinds == 0)
      ++result.unchanged;
    else
      result.changes.push_back(c);
  }
  for (std::size_t o = 0; o < old_side.size(); ++o) {
    bool gone = m.new_of_old[o] < 0;
    bool left = !gone && block_partner[new_side.block_of[static_cast<std::size_t>(m.new_of_old[o])]] !=
                             static_cast<long>(old_side.block_of[o]);
    if (gone || left) ++result.blocks[static_cast<std::size_t>(comparison_of_old[old_side.block_of[o]])].dropped;
    if (!gone) continue;
    PointChange c;
    c.kinds = REMOVED;
    c.old_point = static_cast<std::int32_t>(o);
    result.changes.push_back(c);
  }
  // In NEW's order, a removed fastener after the one that its last paired predecessor
  // in OLD became: where it stood in the route, not at the end. The matching is done
  // with: its new_of_old becomes each OLD point's anchor, the rest is let go.
  std::vector<std::int32_t> anchor = std::move(m.new_of_old);
  std::vector<std::int32_t>().swap(m.old_of_new);
  std::vector<std::uint32_t>().swap(old_side.block_of);
  std::vector<std::uint32_t>().swap(new_side.block_of);
  std::int32_t last = NONE;
  for (std::int32_t& at : anchor) {
    std::int32_t partner_now = at;
    at = last;
    if (partner_now != NONE) last = partner_now;
  }
  auto order = [&](const PointChange& c) {
    return c.new_point >= 0 ? std::pair<long, long>{c.new_point, -1}
                            : std::pair<long, long>{anchor[static_cast<std::size_t>(c.old_point)], c.old_point};
  };
  stable_sort_in_place(result.changes, [&](const PointChange& x, const PointChange& y) { return order(x) < order(y); });
  for (const PointChange& c : result.changes)
    for (int k = 0; k < CHANGE_KINDS; ++k)
      if (c.kinds & (1u << k)) ++result.counts[k];
  return result;
}

ChangeDetail DiffResult::detail(const PointChange& c) const {
  ChangeDetail d;
  if (c.old_point < 0 || c.new_point < 0) return d;
  const DrawnPoint &pn = new_drawing->points[static_cast<std::size_t>(c.new_point)],
                   &po = old_drawing->points[static_cast<std::size_t>(c.old_point)];
  Vec position = fit ? laid_position(*fit, pn) : Vec{pn.position[0], pn.position[1], pn.position[2]};
  Vec axis = fit ? laid_axis(*fit, pn) : Vec{pn.axis[0], pn.axis[1], pn.axis[2]};
  double cosine;
  measure_pair(position, {po.position[0], po.position[1], po.position[2]}, axis, {po.axis[0], po.axis[1], po.axis[2]},
               d, cosine);
  for (int k = 0; k < 4; ++k)
    if (c.recoded & (1u << k)) d.fields.push_back(RECODED_FIELDS[k]);
  return d;
}

bool parse_tolerances(const std::string& text, DiffOptions& options) {
  if (text.empty()) return true;
  std::size_t comma = text.find(',');
  auto number = [](const std::string& part, double& value, double most) {
    char* end = nullptr;
    value = std::strtod(part.c_str(), &end);
    return !part.empty() && end == part.c_str() + part.size() && value >= 0 && value <= most;
  };
  if (!number(text.substr(0, comma), options.tolerance, 1e6)) return false;
  return comma == std::string::npos || number(text.substr(comma + 1), options.angle_tolerance, 180);
}

namespace {

std::string fixed(double value, int decimals = 5) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < 0.5e-9 ? 0.0 : value);
  return text;
}

std::string kinds_text(unsigned kinds) {
  std::string text;
  for (int k = 0; k < CHANGE_KINDS; ++k)
    if (kinds & (1u << k)) text += (text.empty() ? "" : ", ") + std::string(change_name(k));
  return text;
}

// Borrowed pointers into a Drawing, valid while its blocks and points stay in place. For a change
// without a point on that side both are null and the index is -1.
struct Ends {
  const DrawnBlock* block = nullptr;
  const DrawnPoint* point = nullptr;
  long block_index = -1;
};

// Finds the block by binary search over the first-point indices. With blocks starting at 0, 5 and
// 9, point 7 stops at the 9 and the block before it is the answer. A negative point gives the
// empty Ends; any other must be a valid index held by some block.
Ends ends_of(const Drawing& d, long point) {
  Ends e;
  if (point < 0) return e;
  std::size_t at = static_cast<std::size_t>(point);
  e.point = &d.points[at];
  // The blocks lie in the order of their points: the last that begins at or before the
  // point and holds points holds it.
  auto it = std::upper_bound(d.blocks.begin(), d.blocks.end(), at,
                             [](std::size_t value, const DrawnBlock& b) { return value < b.first; });
  while (it != d.blocks.begin() && (it - 1)->size == 0) --it;
  e.block = &*(it - 1);
  e.block_index = static_cast<long>(it - 1 - d.blocks.begin());
  return e;
}

// What a change is, in words: by how much it moved and turned, which fields changed.
std::string detail(const DiffInputs& in, const DiffResult& r, const PointChange& c) {
  std::string text;
  ChangeDetail d = r.detail(c);
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  Ends o = ends_of(*in.old_drawing, c.old_point), n = ends_of(*in.new_drawing, c.new_point);
  if (c.kinds & MOVED)
    add("moved by " + fixed(d.distance) + " (" + fixed(d.delta[0]) + ", " + fixed(d.delta[1]) + ", " +
        fixed(d.delta[2]) + ")");
  if (c.kinds & TURNED) add("turned by " + fixed(d.angle, 3) + "°");
  if (c.kinds & RECODED) {
    std::string fields;
    for (const std::string& f : d.fields) fields += (fields.empty() ? "" : ", ") + f;
    const Drawing::Kind &ko = in.old_drawing->kind_of(*o.point), &kn = in.new_drawing->kind_of(*n.point);
    add(fields + ": " + terminal_text(ko.codes + " " + ko.grip_code) + " → " +
        terminal_text(kn.codes + " " + kn.grip_code));
  }
  if (c.kinds & REROUTED)
    add("from block " + std::to_string(o.block_index + 1) + " (" + terminal_text(o.block->route) + ") to block " +
        std::to_string(n.block_index + 1) + " (" + terminal_text(n.block->route) + ")");
  if (c.kinds & REORDERED)
    add("place in the route " + std::to_string(c.old_point - static_cast<long>(o.block->first) + 1) + " → " +
        std::to_string(c.new_point - static_cast<long>(n.block->first) + 1));
  return text;
}

// Counts the bytes that begin a UTF-8 character, so "→" with its three bytes takes one column.
// Padding by size() would misalign the rows.
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

std::string label_of(const Drawing& d, long point) {
  Ends e = ends_of(d, point);
  return e.point ? d.label(*e.block, *e.point) : "";
}

}  // namespace

void write_diff_text(const DiffInputs& in, const DiffResult& r, std::ostream& out) {
  auto sizes = [](const Drawing& d) {
    return std::to_string(d.blocks.size()) + (d.blocks.size() == 1 ? " block, " : " blocks, ") +
           std::to_string(d.points.size()) + (d.points.size() == 1 ? " fastener" : " fasteners");
  };
  out << "Old  " << in.old_name << ": " << sizes(*in.old_drawing) << "\n";
  out << "New  " << in.new_name << ": " << sizes(*in.new_drawing) << "\n";
  out << "Tolerance " << fixed(in.options.tolerance) << " in position, " << fixed(in.options.angle_tolerance, 3)
      << "° in angle\n";
  if (r.fit) {
    const RigidFit& f = *r.fit;
    out << "Fit  new laid on old: turned " << fixed(f.angle, 3) << "° about (" << fixed(f.axis[0]) << ", "
        << fixed(f.axis[1]) << ", " << fixed(f.axis[2]) << "), shifted by (" << fixed(f.translation[0]) << ", "
        << fixed(f.translation[1]) << ", " << fixed(f.translation[2]) << "); " << f.pairs << " pairs, residual "
        << fixed(f.rms) << "\n";
  }
  if (!r.changed()) {
    out << "No change: " << r.unchanged << (r.unchanged == 1 ? " fastener" : " fasteners") << " the same\n";
    return;
  }
  out << "Changes " << r.changes.size() << ", " << r.unchanged << " the same:";
  bool first = true;
  for (int k = 0; k < CHANGE_KINDS; ++k)
    if (r.counts[k]) out << (first ? " " : ", ") << r.counts[k] << " " << change_name(k), first = false;
  out << "\n\n";

  // The table's rows are made twice, for the columns' widths and then to be written, so
  // that a diff where every fastener changed holds no row of it.
  using Row = std::array<std::string, 5>;
  const Row head = {"Change", "Old label", "New label", "Lines", "What"};
  auto row_of = [&](const PointChange& c) -> Row {
    Ends o = ends_of(*in.old_drawing, c.old_point), n = ends_of(*in.new_drawing, c.new_point);
    std::string lines =
        (o.point ? std::to_string(o.point->line) : "-") + " → " + (n.point ? std::to_string(n.point->line) : "-");
    return {kinds_text(c.kinds), terminal_text(label_of(*in.old_drawing, c.old_point)),
            terminal_text(label_of(*in.new_drawing, c.new_point)), lines, detail(in, r, c)};
  };
  std::size_t width[5] = {};
  auto widen = [&](const Row& row) {
    for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], columns(row[i]));
  };
  widen(head);
  for (const PointChange& c : r.changes) widen(row_of(c));
  auto write_row = [&](const Row& row) {
    std::string line = " ";
    for (int i = 0; i < 5; ++i) {
      line += " " + row[i];
      if (i < 4) line += std::string(width[i] - columns(row[i]) + 1, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  write_row(head);
  for (const PointChange& c : r.changes) write_row(row_of(c));
  // Only the routes that changed: a pick only in one file, or points added, dropped or
  // out of order (a moved or re-coded fastener is in the table above).
  auto changed = [](const BlockComparison& b) {
    return b.old_block < 0 || b.new_block < 0 || b.added || b.dropped || b.reordered;
  };
  std::size_t routes_changed = static_cast<std::size_t>(std::count_if(r.blocks.begin(), r.blocks.end(), changed));
  if (routes_changed == 0) {
    out << "\nRoutes: "
        << (r.blocks.size() == 1 ? "the one keeps its" : "all " + std::to_string(r.blocks.size()) + " keep their")
        << " fasteners, in order\n";
    return;
  }
  out << "\nRoutes: " << routes_changed << " of " << r.blocks.size() << " changed";
  if (routes_changed < r.blocks.size()) out << "; the others keep their fasteners, in order";
  out << "\n";
  for (const BlockComparison& b : r.blocks) {
    if (!changed(b)) continue;
    out << "  " << terminal_text(std::string(b.route)) << (b.ordinal > 1 ? " (" + std::to_string(b.ordinal) + ")" : "")
        << ": ";
    if (b.old_block < 0)
      out << "added (block " << b.new_block + 1 << "), " << b.added << (b.added == 1 ? " point" : " points");
    else if (b.new_block < 0)
      out << "removed (block " << b.old_block + 1 << "), " << b.dropped << (b.dropped == 1 ? " point" : " points");
    else
      out << "block " << b.old_block + 1 << " → " << b.new_block + 1 << ", " << b.kept << " kept, " << b.added
          << " added, " << b.dropped << " dropped, " << b.reordered << " out of order";
    out << "\n";
  }
}

namespace {

// A missing side becomes JSON null. Position and axis come from the drawing as recorded, not from
// the fitted copy, so with a fit the difference of two positions need not equal the delta of the
// change.
nlohmann::json point_json(const Drawing& d, long point) {
  Ends e = ends_of(d, point);
  if (!e.point) return nullptr;
  const Drawing::Kind& k = d.kind_of(*e.point);
  return {{"label", utf8(d.label(*e.block, *e.point))},
          {"block", e.block_index + 1},
          {"route", utf8(e.block->route)},
          {"place", point - static_cast<long>(e.block->first) + 1},
          {"line", e.point->line},
          {"codes", utf8(k.codes)},
          {"grip_code", utf8(k.grip_code)},
          {"position", {e.point->position[0], e.point->position[1], e.point->position[2]}},
          {"axis", {e.point->axis[0], e.point->axis[1], e.point->axis[2]}}};
}

}  // namespace

// Written as it is made (json_stream.h), a change and a route at a time, so that a diff
// of files of a million fasteners is not held as a document besides: the text is what
// dump(2) of the whole gives.
void write_diff_json(const DiffInputs& in, const DiffResult& r, std::ostream& out) {
  JsonStream json(out, 2);
  json.begin_object();
  json.key("changes").begin_array();
  for (const PointChange& c : r.changes) {
    nlohmann::json kinds = nlohmann::json::array();
    for (int k = 0; k < CHANGE_KINDS; ++k)
      if (c.kinds & (1u << k)) kinds.push_back(change_name(k));
    nlohmann::json change = {{"kinds", kinds},
                             {"old", point_json(*in.old_drawing, c.old_point)},
                             {"new", point_json(*in.new_drawing, c.new_point)}};
    if (c.old_point >= 0 && c.new_point >= 0) {
      ChangeDetail d = r.detail(c);
      change["moved"] = {{"distance", d.distance}, {"delta", {d.delta[0], d.delta[1], d.delta[2]}}};
      change["turned"] = d.angle;
      change["fields"] = d.fields;
    }
    json.value(change);
  }
  json.end_array();
  json.key("fit");
  if (r.fit) {
    const RigidFit& f = *r.fit;
    json.value({{"rotation",
                 {{f.rotation[0][0], f.rotation[0][1], f.rotation[0][2]},
                  {f.rotation[1][0], f.rotation[1][1], f.rotation[1][2]},
                  {f.rotation[2][0], f.rotation[2][1], f.rotation[2][2]}}},
                {"translation", {f.translation[0], f.translation[1], f.translation[2]}},
                {"angle", f.angle},
                {"axis", {f.axis[0], f.axis[1], f.axis[2]}},
                {"pairs", f.pairs},
                {"rms", f.rms}});
  } else {
    json.value(nullptr);
  }
  json.key("new").value({{"file", json_text(in.new_name)},
                         {"blocks", in.new_drawing->blocks.size()},
                         {"fasteners", in.new_drawing->points.size()}});
  json.key("old").value({{"file", json_text(in.old_name)},
                         {"blocks", in.old_drawing->blocks.size()},
                         {"fasteners", in.old_drawing->points.size()}});
  json.key("routes").begin_array();
  for (const BlockComparison& b : r.blocks)
    json.value({{"route", utf8(std::string(b.route))},
                {"ordinal", b.ordinal},
                {"old_block", b.old_block < 0 ? nlohmann::json(nullptr) : nlohmann::json(b.old_block + 1)},
                {"new_block", b.new_block < 0 ? nlohmann::json(nullptr) : nlohmann::json(b.new_block + 1)},
                {"kept", b.kept},
                {"added", b.added},
                {"dropped", b.dropped},
                {"reordered", b.reordered}});
  json.end_array();
  nlohmann::json counts = nlohmann::json::object();
  for (int k = 0; k < CHANGE_KINDS; ++k) counts[change_name(k)] = r.counts[k];
  json.key("summary").value({{"changed", r.changes.size()}, {"unchanged", r.unchanged}, {"kinds", counts}});
  json.key("tolerance").value({{"position", in.options.tolerance}, {"angle", in.options.angle_tolerance}});
  json.end_object();
  out << "\n";
}

namespace {

// A text with a comma, quote or line break is put in quotes and its own quotes are doubled: a"b
// becomes "a""b". Anything else goes in unchanged.
void csv_field(std::string& row, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    row += text;
    return;
  }
  row += '"';
  for (char ch : text) {
    if (ch == '"') row += '"';
    row += ch;
  }
  row += '"';
}

}  // namespace

void write_diff_csv(const DiffInputs& in, const DiffResult& r, std::ostream& out) {
  out << "change,old_label,new_label,old_block,new_block,old_line,new_line,distance,dx,dy,dz,angle,fields\r\n";
  for (const PointChange& c : r.changes) {
    Ends o = ends_of(*in.old_drawing, c.old_point), n = ends_of(*in.new_drawing, c.new_point);
    std::string row;
    std::string kinds;
    for (int k = 0; k < CHANGE_KINDS; ++k)
      if (c.kinds & (1u << k)) kinds += (kinds.empty() ? "" : " ") + std::string(change_name(k));
    csv_field(row, kinds);
    row += ',';
    csv_field(row, utf8(label_of(*in.old_drawing, c.old_point)));
    row += ',';
    csv_field(row, utf8(label_of(*in.new_drawing, c.new_point)));
    row += ',' + (o.point ? std::to_string(o.block_index + 1) : "") + ',' +
           (n.point ? std::to_string(n.block_index + 1) : "");
    row += ',' + (o.point ? std::to_string(o.point->line) : "") + ',' + (n.point ? std::to_string(n.point->line) : "");
    bool both = o.point && n.point;
    ChangeDetail d = r.detail(c);
    row += ',' + (both ? fixed(d.distance) : "") + ',' + (both ? fixed(d.delta[0]) : "") + ',' +
           (both ? fixed(d.delta[1]) : "") + ',' + (both ? fixed(d.delta[2]) : "") + ',' +
           (both ? fixed(d.angle, 3) : "");
    std::string fields;
    for (const std::string& f : d.fields) fields += (fields.empty() ? "" : " ") + f;
    row += ',';
    csv_field(row, fields);
    out << row << "\r\n";
  }
}

}  // namespace zema_fpdf
