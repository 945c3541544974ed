// diff: the matching of two recordings' fasteners, the classification of each pair, the
// rigid fit of --fit, and the three forms of the result (diff.h).
#include "tools/zema-fpdf/diff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "formats/vec3.h"
#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

const char* change_name(int bit) {
  static constexpr const char* NAMES[CHANGE_KINDS] = {"added",    "removed",   "moved",    "turned",
                                                      "re-coded", "relabeled", "rerouted", "reordered"};
  return bit >= 0 && bit < CHANGE_KINDS ? NAMES[bit] : "";
}

namespace {

using Vec = std::array<double, 3>;

using formats::dot;
using formats::length;

// One recording as the matching sees it: each point's block, place in it, label,
// position and axis (NEW's laid on OLD when fitted).
struct Side {
  const Drawing* drawing;
  std::vector<std::uint32_t> block_of, place;
  std::vector<std::string> labels;
  std::vector<Vec> position, axis;
};

Side side_of(const Drawing& d) {
  Side s;
  s.drawing = &d;
  for (std::size_t b = 0; b < d.blocks.size(); ++b) {
    std::size_t k = 0;
    for (const DrawnPoint& p : d.points_of(d.blocks[b])) {
      s.block_of.push_back(static_cast<std::uint32_t>(b));
      s.place.push_back(static_cast<std::uint32_t>(k++));
      s.labels.push_back(d.label(d.blocks[b], p));
      s.position.push_back({p.position[0], p.position[1], p.position[2]});
      s.axis.push_back({p.axis[0], p.axis[1], p.axis[2]});
    }
  }
  return s;
}

// The k-th point of a label in NEW with the k-th of it in OLD, or -1.
std::vector<long> label_partners(const Side& old_side, const Side& new_side) {
  std::unordered_map<std::string, std::vector<long>> by_label;
  for (std::size_t i = 0; i < old_side.labels.size(); ++i) by_label[old_side.labels[i]].push_back(static_cast<long>(i));
  std::unordered_map<std::string, std::size_t> seen;
  std::vector<long> partner(new_side.labels.size(), -1);
  for (std::size_t i = 0; i < new_side.labels.size(); ++i) {
    auto it = by_label.find(new_side.labels[i]);
    std::size_t k = seen[new_side.labels[i]]++;
    if (it != by_label.end() && k < it->second.size()) partner[i] = it->second[k];
  }
  return partner;
}

double distance(const Vec& a, const Vec& b) {
  return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

// The pairs: by label where the place is the same; then by place, nearest first, for
// what is left; then by label, however far, for what is still left.
struct Matching {
  std::vector<long> old_of_new, new_of_old;
};

Matching match(const Side& old_side, const Side& new_side, const std::vector<long>& partner, double tolerance) {
  Matching m{std::vector<long>(new_side.labels.size(), -1), std::vector<long>(old_side.labels.size(), -1)};
  auto pair = [&](std::size_t n, long o) {
    m.old_of_new[n] = o;
    m.new_of_old[static_cast<std::size_t>(o)] = static_cast<long>(n);
  };
  for (std::size_t n = 0; n < partner.size(); ++n)
    if (partner[n] >= 0 &&
        distance(new_side.position[n], old_side.position[static_cast<std::size_t>(partner[n])]) <= tolerance)
      pair(n, partner[n]);

  // What is left of OLD in cells of the tolerance's size; a NEW point looks in the 27
  // cells around its own.
  double cell = tolerance > 0 ? tolerance : 1e-9;
  // Cells past ±1e18 (a tiny tolerance on huge coordinates) are the last cells: a
  // number of cells held by a long long, never cast from out of its range.
  auto index = [cell](double v) {
    double k = std::floor(v / cell);
    return static_cast<long long>(std::isfinite(k) ? std::clamp(k, -1e18, 1e18) : 0.0);
  };
  auto key = [index](const Vec& p, int dx, int dy, int dz) {
    return std::array<long long, 3>{index(p[0]) + dx, index(p[1]) + dy, index(p[2]) + dz};
  };
  std::map<std::array<long long, 3>, std::vector<long>> cells;
  for (std::size_t o = 0; o < m.new_of_old.size(); ++o)
    if (m.new_of_old[o] < 0) cells[key(old_side.position[o], 0, 0, 0)].push_back(static_cast<long>(o));
  struct Candidate {
    double distance;
    std::size_t n;
    long o;
  };
  std::vector<Candidate> candidates;
  for (std::size_t n = 0; n < m.old_of_new.size(); ++n) {
    if (m.old_of_new[n] >= 0) continue;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          auto it = cells.find(key(new_side.position[n], dx, dy, dz));
          if (it == cells.end()) continue;
          for (long o : it->second) {
            double d = distance(new_side.position[n], old_side.position[static_cast<std::size_t>(o)]);
            if (d <= tolerance) candidates.push_back({d, n, o});
          }
        }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  for (const Candidate& c : candidates)
    if (m.old_of_new[c.n] < 0 && m.new_of_old[static_cast<std::size_t>(c.o)] < 0) pair(c.n, c.o);

  for (std::size_t n = 0; n < partner.size(); ++n)
    if (m.old_of_new[n] < 0 && partner[n] >= 0 && m.new_of_old[static_cast<std::size_t>(partner[n])] < 0)
      pair(n, partner[n]);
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
        if (std::fabs(a[p][q]) < 1e-300) continue;
        double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(t * t + 1), s = t * c;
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
RigidFit fit_pairs(const std::vector<std::pair<std::size_t, std::size_t>>& pairs, const Side& from, const Side& to) {
  RigidFit fit{};
  fit.pairs = pairs.size();
  Vec cf{0, 0, 0}, ct{0, 0, 0};
  for (auto [f, t] : pairs)
    for (int c = 0; c < 3; ++c) cf[c] += from.position[f][c], ct[c] += to.position[t][c];
  double n = pairs.empty() ? 1 : static_cast<double>(pairs.size());
  for (int c = 0; c < 3; ++c) cf[c] /= n, ct[c] /= n;
  double spread = 0;
  for (auto [f, t] : pairs)
    for (int c = 0; c < 3; ++c) spread += std::pow(from.position[f][c] - cf[c], 2);
  double axis_weight = std::max(spread / n, 1.0);
  double s[3][3] = {};
  for (auto [f, t] : pairs) {
    Vec af = from.axis[f], at = to.axis[t];
    double lf = length(af), lt = length(at);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        s[i][j] += (from.position[f][i] - cf[i]) * (to.position[t][j] - ct[j]);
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
    Vec p = from.position[f];
    for (int i = 0; i < 3; ++i) {
      double moved = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + fit.translation[i];
      squares += std::pow(moved - to.position[t][i], 2);
    }
  }
  fit.rms = std::sqrt(squares / n);
  return fit;
}

void apply(const RigidFit& fit, Side& side) {
  for (std::size_t i = 0; i < side.position.size(); ++i) {
    Vec p = side.position[i], a = side.axis[i];
    for (int r = 0; r < 3; ++r) {
      side.position[i][r] =
          fit.rotation[r][0] * p[0] + fit.rotation[r][1] * p[1] + fit.rotation[r][2] * p[2] + fit.translation[r];
      side.axis[i][r] = fit.rotation[r][0] * a[0] + fit.rotation[r][1] * a[1] + fit.rotation[r][2] * a[2];
    }
  }
}

// The fit on the label pairs, refitted twice on those that lie within three times the
// median residual, so that the fasteners that really moved don't pull it.
RigidFit fit_new_on_old(const Side& old_side, const Side& new_side, const std::vector<long>& partner) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t n = 0; n < partner.size(); ++n)
    if (partner[n] >= 0) pairs.push_back({n, static_cast<std::size_t>(partner[n])});
  RigidFit fit = fit_pairs(pairs, new_side, old_side);
  for (int round = 0; round < 2 && pairs.size() > 3; ++round) {
    Side laid = new_side;
    apply(fit, laid);
    std::vector<double> residuals;
    for (auto [n, o] : pairs) residuals.push_back(distance(laid.position[n], old_side.position[o]));
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    double limit = std::max(3 * sorted[sorted.size() / 2], 1e-9);
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    for (std::size_t i = 0; i < pairs.size(); ++i)
      if (residuals[i] <= limit) kept.push_back(pairs[i]);
    if (kept.size() < 3 || kept.size() == pairs.size()) break;
    pairs = kept;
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

// The places in `sequence` off its longest increasing run: what moved in the order.
std::vector<bool> off_the_order(const std::vector<long>& sequence) {
  std::size_t n = sequence.size();
  std::vector<long> tails;          // positions in sequence of the smallest tails
  std::vector<long> before(n, -1);  // the element before each in its run
  for (std::size_t i = 0; i < n; ++i) {
    auto it = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                               [&](long at, long value) { return sequence[static_cast<std::size_t>(at)] < value; });
    if (it != tails.begin()) before[i] = *(it - 1);
    if (it == tails.end())
      tails.push_back(static_cast<long>(i));
    else
      *it = static_cast<long>(i);
  }
  std::vector<bool> off(n, true);
  for (long i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[static_cast<std::size_t>(i)])
    off[static_cast<std::size_t>(i)] = false;
  return off;
}

// The blocks of a route paired in order: the k-th of a route with the k-th of it.
std::vector<long> block_partners(const Drawing& old_drawing, const Drawing& new_drawing,
                                 std::vector<BlockComparison>& blocks) {
  std::map<std::string, std::vector<long>> old_by_route;
  for (std::size_t b = 0; b < old_drawing.blocks.size(); ++b)
    old_by_route[old_drawing.blocks[b].route].push_back(static_cast<long>(b));
  std::map<std::string, std::size_t> seen;
  std::vector<long> partner(new_drawing.blocks.size(), -1);
  std::vector<bool> old_paired(old_drawing.blocks.size(), false);
  for (std::size_t b = 0; b < new_drawing.blocks.size(); ++b) {
    const std::string& route = new_drawing.blocks[b].route;
    std::size_t k = seen[route]++;
    BlockComparison c;
    c.new_block = static_cast<long>(b);
    c.route = route;
    c.ordinal = static_cast<int>(k) + 1;
    auto it = old_by_route.find(route);
    if (it != old_by_route.end() && k < it->second.size()) {
      partner[b] = it->second[k];
      c.old_block = it->second[k];
      old_paired[static_cast<std::size_t>(it->second[k])] = true;
    }
    blocks.push_back(c);
  }
  std::map<std::string, int> ordinals;
  for (std::size_t b = 0; b < old_drawing.blocks.size(); ++b) {
    int ordinal = ++ordinals[old_drawing.blocks[b].route];
    if (old_paired[b]) continue;
    BlockComparison c;
    c.old_block = static_cast<long>(b);
    c.route = old_drawing.blocks[b].route;
    c.ordinal = ordinal;
    blocks.push_back(c);
  }
  return partner;
}

}  // namespace

DiffResult diff(const Drawing& old_drawing, const Drawing& new_drawing, const DiffOptions& options) {
  DiffResult result;
  Side old_side = side_of(old_drawing), new_side = side_of(new_drawing);
  std::vector<long> partner = label_partners(old_side, new_side);
  if (options.fit) {
    result.fit = fit_new_on_old(old_side, new_side, partner);
    apply(*result.fit, new_side);
  }
  Matching m = match(old_side, new_side, partner, options.tolerance);

  std::vector<long> block_partner = block_partners(old_drawing, new_drawing, result.blocks);
  std::vector<long> comparison_of_new(new_drawing.blocks.size(), -1), comparison_of_old(old_drawing.blocks.size(), -1);
  for (std::size_t i = 0; i < result.blocks.size(); ++i) {
    if (result.blocks[i].new_block >= 0)
      comparison_of_new[static_cast<std::size_t>(result.blocks[i].new_block)] = static_cast<long>(i);
    if (result.blocks[i].old_block >= 0)
      comparison_of_old[static_cast<std::size_t>(result.blocks[i].old_block)] = static_cast<long>(i);
  }

  // Within each NEW block, its points that came from its paired OLD block, in their OLD
  // places: those off the longest increasing run changed their place in the route.
  std::vector<bool> reordered(new_side.labels.size(), false);
  for (std::size_t b = 0; b < new_drawing.blocks.size(); ++b) {
    const DrawnBlock& block = new_drawing.blocks[b];
    std::vector<long> sequence;
    std::vector<std::size_t> which;
    for (std::size_t n = block.first; n < block.first + block.size; ++n) {
      long o = m.old_of_new[n];
      if (o >= 0 && static_cast<long>(old_side.block_of[static_cast<std::size_t>(o)]) == block_partner[b]) {
        sequence.push_back(static_cast<long>(old_side.place[static_cast<std::size_t>(o)]));
        which.push_back(n);
      }
    }
    std::vector<bool> off = off_the_order(sequence);
    for (std::size_t i = 0; i < which.size(); ++i) reordered[which[i]] = off[i];
  }

  double cos_limit = std::cos(options.angle_tolerance * M_PI / 180);
  for (std::size_t n = 0; n < new_side.labels.size(); ++n) {
    PointChange c;
    c.new_point = static_cast<long>(n);
    BlockComparison& block = result.blocks[static_cast<std::size_t>(comparison_of_new[new_side.block_of[n]])];
    long o = m.old_of_new[n];
    if (o < 0) {
      c.kinds = ADDED;
      ++block.added;
      result.changes.push_back(c);
      continue;
    }
    std::size_t oi = static_cast<std::size_t>(o);
    c.old_point = o;
    for (int k = 0; k < 3; ++k) c.delta[k] = new_side.position[n][k] - old_side.position[oi][k];
    c.distance = length({c.delta[0], c.delta[1], c.delta[2]});
    if (c.distance > options.tolerance) c.kinds |= MOVED;
    double la = length(new_side.axis[n]), lb = length(old_side.axis[oi]);
    if (la > 0 && lb > 0) {
      double cosine = std::clamp(dot(new_side.axis[n], old_side.axis[oi]) / (la * lb), -1.0, 1.0);
      c.angle = std::acos(cosine) * 180 / M_PI;
      if (cosine < cos_limit && c.angle > options.angle_tolerance) c.kinds |= TURNED;
    } else if ((la > 0) != (lb > 0)) {
      c.angle = 90;
      c.kinds |= TURNED;
    }
    const Drawing::Kind &kn = new_drawing.kind_of(new_drawing.points[n]),
                        &ko = old_drawing.kind_of(old_drawing.points[oi]);
    std::array<std::string, 3> fn = code_fields(kn.codes), fo = code_fields(ko.codes);
    static constexpr const char* CODE_NAMES[3] = {"process code", "additional code", "fastener code"};
    for (int k = 0; k < 3; ++k)
      if (fn[k] != fo[k]) c.fields.push_back(CODE_NAMES[k]);
    if (kn.grip_code != ko.grip_code) c.fields.push_back("grip code");
    if (!c.fields.empty()) c.kinds |= RECODED;
    if (new_side.labels[n] != old_side.labels[oi]) c.kinds |= RELABELED;
    if (block_partner[new_side.block_of[n]] != static_cast<long>(old_side.block_of[oi])) {
      c.kinds |= REROUTED;
      ++block.added;
    } else if (reordered[n]) {
      c.kinds |= REORDERED;
      ++block.reordered;
      ++block.kept;
    } else {
      ++block.kept;
    }
    if (c.kinds == 0)
      ++result.unchanged;
    else
      result.changes.push_back(c);
  }
  for (std::size_t o = 0; o < old_side.labels.size(); ++o) {
    bool gone = m.new_of_old[o] < 0;
    bool left = !gone && block_partner[new_side.block_of[static_cast<std::size_t>(m.new_of_old[o])]] !=
                             static_cast<long>(old_side.block_of[o]);
    if (gone || left) ++result.blocks[static_cast<std::size_t>(comparison_of_old[old_side.block_of[o]])].dropped;
    if (!gone) continue;
    PointChange c;
    c.kinds = REMOVED;
    c.old_point = static_cast<long>(o);
    result.changes.push_back(c);
  }
  for (const PointChange& c : result.changes)
    for (int k = 0; k < CHANGE_KINDS; ++k)
      if (c.kinds & (1u << k)) ++result.counts[k];
  return result;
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

struct Ends {
  const DrawnBlock* block = nullptr;
  const DrawnPoint* point = nullptr;
  long block_index = -1;
};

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
std::string detail(const DiffInputs& in, const PointChange& c) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  Ends o = ends_of(*in.old_drawing, c.old_point), n = ends_of(*in.new_drawing, c.new_point);
  if (c.kinds & MOVED)
    add("moved by " + fixed(c.distance) + " (" + fixed(c.delta[0]) + ", " + fixed(c.delta[1]) + ", " +
        fixed(c.delta[2]) + ")");
  if (c.kinds & TURNED) add("turned by " + fixed(c.angle, 3) + "°");
  if (c.kinds & RECODED) {
    std::string fields;
    for (const std::string& f : c.fields) fields += (fields.empty() ? "" : ", ") + f;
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

  std::vector<std::array<std::string, 5>> rows;
  rows.push_back({"Change", "Old label", "New label", "Lines", "What"});
  for (const PointChange& c : r.changes) {
    Ends o = ends_of(*in.old_drawing, c.old_point), n = ends_of(*in.new_drawing, c.new_point);
    std::string lines =
        (o.point ? std::to_string(o.point->line) : "-") + " → " + (n.point ? std::to_string(n.point->line) : "-");
    rows.push_back({kinds_text(c.kinds), terminal_text(label_of(*in.old_drawing, c.old_point)),
                    terminal_text(label_of(*in.new_drawing, c.new_point)), lines, detail(in, c)});
  }
  std::size_t width[5] = {};
  for (const auto& row : rows)
    for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], columns(row[i]));
  for (const auto& row : rows) {
    std::string line = " ";
    for (int i = 0; i < 5; ++i) {
      line += " " + row[i];
      if (i < 4) line += std::string(width[i] - columns(row[i]) + 1, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  out << "\nRoutes\n";
  for (const BlockComparison& b : r.blocks) {
    out << "  " << terminal_text(b.route) << (b.ordinal > 1 ? " (" + std::to_string(b.ordinal) + ")" : "") << ": ";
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

void write_diff_json(const DiffInputs& in, const DiffResult& r, std::ostream& out) {
  nlohmann::json doc;
  doc["old"] = {
      {"file", in.old_name}, {"blocks", in.old_drawing->blocks.size()}, {"fasteners", in.old_drawing->points.size()}};
  doc["new"] = {
      {"file", in.new_name}, {"blocks", in.new_drawing->blocks.size()}, {"fasteners", in.new_drawing->points.size()}};
  doc["tolerance"] = {{"position", in.options.tolerance}, {"angle", in.options.angle_tolerance}};
  if (r.fit) {
    const RigidFit& f = *r.fit;
    doc["fit"] = {{"rotation",
                   {{f.rotation[0][0], f.rotation[0][1], f.rotation[0][2]},
                    {f.rotation[1][0], f.rotation[1][1], f.rotation[1][2]},
                    {f.rotation[2][0], f.rotation[2][1], f.rotation[2][2]}}},
                  {"translation", {f.translation[0], f.translation[1], f.translation[2]}},
                  {"angle", f.angle},
                  {"axis", {f.axis[0], f.axis[1], f.axis[2]}},
                  {"pairs", f.pairs},
                  {"rms", f.rms}};
  } else {
    doc["fit"] = nullptr;
  }
  nlohmann::json counts = nlohmann::json::object();
  for (int k = 0; k < CHANGE_KINDS; ++k) counts[change_name(k)] = r.counts[k];
  doc["summary"] = {{"changed", r.changes.size()}, {"unchanged", r.unchanged}, {"kinds", counts}};
  nlohmann::json changes = nlohmann::json::array();
  for (const PointChange& c : r.changes) {
    nlohmann::json kinds = nlohmann::json::array();
    for (int k = 0; k < CHANGE_KINDS; ++k)
      if (c.kinds & (1u << k)) kinds.push_back(change_name(k));
    nlohmann::json change = {{"kinds", kinds},
                             {"old", point_json(*in.old_drawing, c.old_point)},
                             {"new", point_json(*in.new_drawing, c.new_point)}};
    if (c.old_point >= 0 && c.new_point >= 0) {
      change["moved"] = {{"distance", c.distance}, {"delta", {c.delta[0], c.delta[1], c.delta[2]}}};
      change["turned"] = c.angle;
      change["fields"] = c.fields;
    }
    changes.push_back(change);
  }
  doc["changes"] = changes;
  nlohmann::json blocks = nlohmann::json::array();
  for (const BlockComparison& b : r.blocks)
    blocks.push_back({{"route", utf8(b.route)},
                      {"ordinal", b.ordinal},
                      {"old_block", b.old_block < 0 ? nlohmann::json(nullptr) : nlohmann::json(b.old_block + 1)},
                      {"new_block", b.new_block < 0 ? nlohmann::json(nullptr) : nlohmann::json(b.new_block + 1)},
                      {"kept", b.kept},
                      {"added", b.added},
                      {"dropped", b.dropped},
                      {"reordered", b.reordered}});
  doc["routes"] = blocks;
  out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

namespace {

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
    row += ',' + (both ? fixed(c.distance) : "") + ',' + (both ? fixed(c.delta[0]) : "") + ',' +
           (both ? fixed(c.delta[1]) : "") + ',' + (both ? fixed(c.delta[2]) : "") + ',' +
           (both ? fixed(c.angle, 3) : "");
    std::string fields;
    for (const std::string& f : c.fields) fields += (fields.empty() ? "" : " ") + f;
    row += ',';
    csv_field(row, fields);
    out << row << "\r\n";
  }
}

}  // namespace zema_fpdf
