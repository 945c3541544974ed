// The routes as an SVG picture: two views on one scale with their horizontal axis lined
// up, chosen so that the data spreads (the horizontal axis is the coordinate of the
// largest extent, the first view's vertical the next, the second view's the least: a
// route along Y is drawn along Y). Each block is a polyline in pick order in its own
// colour with a direction mark on each segment and its point numbers, each fastener a dot
// with a short arrow along its axis (an axis seen end on gets a mark: a dot in a ring
// toward the viewer, a cross away), the route's name at its first point, axes with ticks
// in each view, a scale bar and a legend of the blocks.
//
// Everything is bounded: positions are worked in long double (so that ±1e308 gives a
// picture, not NaN), tick loops count ticks, and labels are placed against grids of
// cells (linear in blocks and points, where comparing every pair was quadratic).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/drawing.h"

namespace zema_fpdf {
namespace {

// Colours that stay apart from each other and readable on white.
constexpr const char* PALETTE[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                   "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};
constexpr int PALETTE_SIZE = sizeof PALETTE / sizeof PALETTE[0];

// Page layout, in pixels.
constexpr double LEFT = 80;              // room for the vertical tick labels
constexpr double TOP = 78;               // title and subtitle
constexpr double VIEW_WIDTH = 780;       // frame of a view
constexpr double INSET = 34;             // between a view's frame and its data
constexpr double PLAN_MAX_HEIGHT = 480;  // data area of the plan view at most
constexpr double SIDE_MAX_HEIGHT = 260;  // data area of the side view at most
constexpr double MIN_HEIGHT = 70;        // data area of a view at least
constexpr double VIEW_GAP = 78;          // between the views: tick labels and the next title
constexpr double LEGEND_GAP = 36;        // between the views and the legend
constexpr double LEGEND_WIDTH = 330;
constexpr double BOTTOM = 96;  // tick labels and the scale bar under the side view
constexpr double ARROW = 26;   // an axis of unit length seen face on
constexpr double DOT = 3.6;

// A coordinate with two decimals, as printf's "%.2f" writes it (to_chars rounds alike,
// at a fraction of printf's cost: most of a large picture is its numbers).
std::string num(long double value) {
  double v = static_cast<double>(value);
  if (std::fabs(v) < 0.005 || !std::isfinite(v)) v = 0.0;
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
  if (error != std::errc()) return "0.00";
  return std::string(text, end);
}

}  // namespace

std::string markup_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

namespace {

// Width of a label in pixels, roughly, for placing labels apart.
double text_width(const std::string& utf8_text, double size) {
  std::size_t n = 0;
  for (unsigned char c : utf8_text)
    if ((c & 0xC0) != 0x80) ++n;
  return static_cast<double>(n) * size * 0.72;  // bold DejaVu Sans, digits and capitals
}

// A step of 1, 2 or 5 times a power of ten giving about `wanted` ticks over `range`.
long double nice_step(long double range, long double wanted) {
  long double raw = range / wanted;
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  long double power = std::pow(10.0L, std::floor(std::log10(raw)));
  for (long double m : {1.0L, 2.0L, 5.0L, 10.0L})
    if (m * power >= raw) return m * power;
  return 10.0L * power;
}

std::string tick_text(long double value, long double step) {
  char text[48];
  if (step >= 1e6L || std::fabs(value) >= 1e9L) {  // big numbers in short form: 2e+07
    std::snprintf(text, sizeof text, "%.6Lg", value);
    return text;
  }
  double v = static_cast<double>(value);
  int decimals =
      step >= 1 ? 0 : std::min(12, static_cast<int>(std::ceil(-std::log10(static_cast<double>(step)) - 1e-9)));
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < static_cast<double>(step) * 1e-6 ? 0.0 : v);
  return text;
}

// The multiples of `step` between lo and hi, at most `limit` of them, each given once by
// its text: near 1e17 a step can be smaller than the numbers' own spacing.
template <class Visit>
void each_tick(long double lo, long double hi, long double step, Visit visit, int limit = 200) {
  long double first = std::ceil(lo / step);
  std::string last_text;
  for (int k = 0; k < limit; ++k) {
    long double t = (first + k) * step;
    if (t > hi + step * 1e-9L) break;
    std::string text = tick_text(t, step);
    if (text == last_text) continue;
    last_text = text;
    visit(t, text);
  }
}

std::string colour_of(std::size_t block) {
  if (block < PALETTE_SIZE) return PALETTE[block];
  char text[32];  // past the palette: hues a golden angle apart
  std::snprintf(text, sizeof text, "hsl(%d, 65%%, 40%%)", static_cast<int>(std::fmod(block * 137.508, 360.0)));
  return text;
}

struct Box {
  double x0, y0, x1, y1;
};

// Counts over a grid of square cells laid over a view's frame, for placing labels in
// time linear in what is drawn: the marks (dots and arrows) are counted once into a
// summed-area table, so that what a box covers is four look-ups; placed labels mark
// their cells, so that a box meets a label only where it shares a cell with one.
class CellGrid {
 public:
  static constexpr double CELL = 8;

  CellGrid(double left, double top, double width, double height)
      : left_(left),
        top_(top),
        columns_(static_cast<int>(width / CELL) + 1),
        rows_(static_cast<int>(height / CELL) + 1),
        marks_((columns_ + 1) * (rows_ + 1), 0),
        labels_(columns_ * rows_, 0) {}

  // Marks are all added before the first query.
  void add_mark(const Box& b) {
    int c0, r0, c1, r1;
    if (!cells(b, c0, r0, c1, r1)) return;
    // A difference table now, summed into coverage and then into areas by seal().
    at(c0, r0) += 1;
    at(c1 + 1, r0) -= 1;
    at(c0, r1 + 1) -= 1;
    at(c1 + 1, r1 + 1) += 1;
  }
  void seal() {
    for (int r = 0; r <= rows_; ++r)
      for (int c = 0; c <= columns_; ++c)
        at(c, r) += (c > 0 ? at(c - 1, r) : 0) + (r > 0 ? at(c, r - 1) : 0) - (c > 0 && r > 0 ? at(c - 1, r - 1) : 0);
    // Coverage per cell is now at(c, r); sum it once more for areas.
    for (int r = 0; r <= rows_; ++r)
      for (int c = 0; c <= columns_; ++c)
        at(c, r) += (c > 0 ? at(c - 1, r) : 0) + (r > 0 ? at(c, r - 1) : 0) - (c > 0 && r > 0 ? at(c - 1, r - 1) : 0);
  }
  // How many mark-cells the box covers.
  long long marks_in(const Box& b) const {
    int c0, r0, c1, r1;
    if (!cells(b, c0, r0, c1, r1)) return 0;
    return area(c1, r1) - (c0 > 0 ? area(c0 - 1, r1) : 0) - (r0 > 0 ? area(c1, r0 - 1) : 0) +
           (c0 > 0 && r0 > 0 ? area(c0 - 1, r0 - 1) : 0);
  }
  int labels_in(const Box& b) const {
    int c0, r0, c1, r1, n = 0;
    if (!cells(b, c0, r0, c1, r1)) return 0;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) n += labels_[r * columns_ + c];
    return n;
  }
  void add_label(const Box& b) {
    int c0, r0, c1, r1;
    if (!cells(b, c0, r0, c1, r1)) return;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) labels_[r * columns_ + c] = 1;
  }

 private:
  double left_, top_;
  int columns_, rows_;
  std::vector<long long> marks_;  // (columns + 1) × (rows + 1)
  std::vector<unsigned char> labels_;

  long long& at(int c, int r) { return marks_[r * (columns_ + 1) + c]; }
  long long area(int c, int r) const { return marks_[r * (columns_ + 1) + c]; }
  bool cells(const Box& b, int& c0, int& r0, int& c1, int& r1) const {
    auto column = [&](double x) { return static_cast<int>(std::clamp((x - left_) / CELL, -1.0, columns_ + 0.0)); };
    auto row = [&](double y) { return static_cast<int>(std::clamp((y - top_) / CELL, -1.0, rows_ + 0.0)); };
    c0 = std::max(0, column(b.x0));
    c1 = std::min(columns_ - 1, column(b.x1));
    r0 = std::max(0, row(b.y0));
    r1 = std::min(rows_ - 1, row(b.y1));
    return c0 <= c1 && r0 <= r1;
  }
};

// Which cells of a view's frame a kind of mark already stands in, so that, once a view is
// crowded, a mark is drawn only where the picture can tell it from those before it: a
// fastener's dot and arrow in cells of 6 pixels (its dot is 7 across), a direction mark
// in cells of 8 for each of eight directions, a block's start ring in cells of 4. A
// picture thus holds at most a few tens of thousands of each, however many fasteners the
// file holds; one that is not crowded draws every mark.
class SeenCells {
 public:
  SeenCells(double left, double top, double width, double height, double cell)
      : left_(left),
        top_(top),
        cell_(cell),
        columns_(static_cast<int>(width / cell) + 1),
        rows_(static_cast<int>(height / cell) + 1),
        seen_(static_cast<std::size_t>(columns_) * rows_, false) {}
  // True, and the cell taken, when (x, y) lies in a cell of the frame not yet taken.
  bool take(double x, double y) {
    double c = std::floor((x - left_) / cell_), r = std::floor((y - top_) / cell_);
    if (!(c >= 0 && c < columns_ && r >= 0 && r < rows_)) return false;
    std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
    if (seen_[at]) return false;
    seen_[at] = true;
    return true;
  }

 private:
  double left_, top_, cell_;
  int columns_, rows_;
  std::vector<bool> seen_;
};

// What a view has drawn, for drawing only what can be told apart.
// A route's repeated pick is drawn beside its first (its numbers on the other side), so
// that its fasteners have cells of their own.
struct Seen {
  SeenCells first_picks, repeats, starts, lines;
  std::vector<SeenCells> directions;  // by the eighth of the turn the mark points to
  std::size_t fasteners = 0;          // drawn so far
  Seen(double top, double height)
      : first_picks(LEFT, top, VIEW_WIDTH, height, 6),
        repeats(LEFT, top, VIEW_WIDTH, height, 6),
        starts(LEFT, top, VIEW_WIDTH, height, 4),
        lines(LEFT, top, VIEW_WIDTH, height, 2),
        directions(8, SeenCells(LEFT, top, VIEW_WIDTH, height, 8)) {}
  // Past this many fasteners a view is crowded: marks are drawn only where none stands.
  bool crowded() const { return fasteners >= 20000; }
  // Whether a mark whose cell `free` tells is drawn.
  bool drawn(bool free) const { return free || !crowded(); }
};

// A polyline's points closer than this (in pixels) to the last one written are merged
// into it: the line looks the same, and a route of a million picks is not a million
// numbers.
constexpr double THINNED = 0.25;

// The most bytes the picture's routes take: past it the blocks left are counted, not
// drawn (a browser opens a picture of this size in about a second).
constexpr std::size_t ROUTES_BUDGET = 12u << 20;

constexpr const char* AXIS_NAMES[3] = {"X", "Y", "Z"};

// One view: coordinate `h` across to the right, `v` upwards.
struct View {
  const char* id;
  int h, v;
  double frame_top, frame_height;
  long double h_min, h_max;  // the data range the frame shows
  long double v_min, v_max;
  long double scale;  // pixels per unit

  double px(double value) const { return static_cast<double>(LEFT + (value - h_min) * scale); }
  double py(double value) const { return static_cast<double>(frame_top + (v_max - value) * scale); }
  // The axis toward the viewer: h × v, +1 or -1 times the remaining coordinate.
  int depth() const { return 3 - h - v; }
  int toward() const { return (v - h + 3) % 3 == 1 ? 1 : -1; }
  std::string title() const {
    return std::string(id[0] == 'p' ? "First" : "Second") + " view (" + AXIS_NAMES[h] + "–" + AXIS_NAMES[v] +
           ", seen from " + (toward() > 0 ? "+" : "−") + AXIS_NAMES[depth()] + ")";
  }
};

struct Extent {
  long double lo = 0, hi = 0;
  long double mid() const { return (lo + hi) / 2; }
  long double size() const { return hi - lo; }
};

void axes(const View& view, std::ostream& out) {
  double right = LEFT + VIEW_WIDTH, bottom = view.frame_top + view.frame_height;
  out << "  <text class=\"view-title\" x=\"" << LEFT << "\" y=\"" << num(view.frame_top - 12)
      << "\" font-size=\"15\" font-weight=\"bold\" fill=\"#222\">" << view.title() << "</text>\n";
  out << "  <rect class=\"frame\" x=\"" << LEFT << "\" y=\"" << num(view.frame_top) << "\" width=\"" << VIEW_WIDTH
      << "\" height=\"" << num(view.frame_height) << "\" fill=\"#fbfbfb\" stroke=\"#888\" stroke-width=\"1\"/>\n";

  // Grid, ticks and tick labels along X (under the frame) and along the vertical axis.
  // Ticks about every 80 pixels along X and every 45 up, at round values.
  long double step = nice_step(view.h_max - view.h_min, VIEW_WIDTH / 80);
  out << "  <g class=\"ticks\" font-size=\"11\" fill=\"#444\">\n";
  each_tick(view.h_min, view.h_max, step, [&](long double t, const std::string& text) {
    double x = static_cast<double>(LEFT + (t - view.h_min) * view.scale);
    out << "   <line x1=\"" << num(x) << "\" y1=\"" << num(view.frame_top) << "\" x2=\"" << num(x) << "\" y2=\""
        << num(bottom) << "\" stroke=\"#e6e6e6\"/>\n";
    out << "   <line x1=\"" << num(x) << "\" y1=\"" << num(bottom) << "\" x2=\"" << num(x) << "\" y2=\""
        << num(bottom + 5) << "\" stroke=\"#888\"/>\n";
    out << "   <text x=\"" << num(x) << "\" y=\"" << num(bottom + 18) << "\" text-anchor=\"middle\">" << text
        << "</text>\n";
  });
  step = nice_step(view.v_max - view.v_min, std::max(2.0, view.frame_height / 45));
  each_tick(view.v_min, view.v_max, step, [&](long double t, const std::string& text) {
    double y = static_cast<double>(view.frame_top + (view.v_max - t) * view.scale);
    out << "   <line x1=\"" << LEFT << "\" y1=\"" << num(y) << "\" x2=\"" << right << "\" y2=\"" << num(y)
        << "\" stroke=\"#e6e6e6\"/>\n";
    out << "   <line x1=\"" << LEFT - 5 << "\" y1=\"" << num(y) << "\" x2=\"" << LEFT << "\" y2=\"" << num(y)
        << "\" stroke=\"#888\"/>\n";
    out << "   <text x=\"" << LEFT - 8 << "\" y=\"" << num(y + 4) << "\" text-anchor=\"end\">" << text << "</text>\n";
  });
  out << "  </g>\n";
  // The axis names, with arrows in their direction, at the frame's lower left corner.
  out << "  <g class=\"axis-names\" font-size=\"13\" font-weight=\"bold\" fill=\"#222\" stroke=\"#222\">\n";
  out << "   <line x1=\"" << right - 56 << "\" y1=\"" << num(bottom + 30) << "\" x2=\"" << right - 14 << "\" y2=\""
      << num(bottom + 30) << "\" stroke-width=\"1.4\"/>\n";
  out << "   <path d=\"M" << right - 8 << "," << num(bottom + 30) << " l-8,-4 v8 z\" stroke=\"none\"/>\n";
  out << "   <text x=\"" << right - 64 << "\" y=\"" << num(bottom + 34) << "\" text-anchor=\"end\" stroke=\"none\">"
      << AXIS_NAMES[view.h] << "</text>\n";
  out << "   <line x1=\"" << LEFT - 62 << "\" y1=\"" << num(view.frame_top + 58) << "\" x2=\"" << LEFT - 62
      << "\" y2=\"" << num(view.frame_top + 16) << "\" stroke-width=\"1.4\"/>\n";
  out << "   <path d=\"M" << LEFT - 62 << "," << num(view.frame_top + 10) << " l-4,8 h8 z\" stroke=\"none\"/>\n";
  out << "   <text x=\"" << LEFT - 62 << "\" y=\"" << num(view.frame_top + 74)
      << "\" text-anchor=\"middle\" stroke=\"none\">" << AXIS_NAMES[view.v] << "</text>\n";
  out << "  </g>\n";
}

struct Drawn {
  std::string route;  // UTF-8
  std::string colour;
  bool repeat;  // the same route drawn before: dashed, so that both show
  int ordinal;  // 1 for a route's first block, 2 for its second…
};

// Where a fastener's arrow ends, or the dot itself when its axis is seen end on.
void arrow_of(const View& view, const DrawnPoint& p, double& dx, double& dy) {
  dx = dy = 0;
  double length = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
  if (!(length > 0) || !std::isfinite(length)) return;
  dx = p.axis[view.h] / length * ARROW;
  dy = -p.axis[view.v] / length * ARROW;
  if (std::hypot(dx, dy) < 3) dx = dy = 0;
}

// Point numbers are written while a picture holds at most this many points, where they
// can still be read; past it the legend and `zema-fpdf show` tell them.
constexpr std::size_t NUMBERED_POINTS = 2000;
// Direction marks on segments at least this long on screen.
constexpr double MARKED_SEGMENT = 16;

// A run of a block's points, as a picture is drawn from them: a block as the plug-in
// writes them is one piece, a block of more than PIECE_POINTS points several (each drawn
// as a group of its own, its line going on from the piece before), so that a reading
// holds one piece whatever the file holds.
constexpr std::size_t PIECE_POINTS = 1 << 14;

struct Piece {
  std::size_t index;        // the block's among the blocks taken, from 0
  const Drawing* drawing;   // which holds the points' kinds and texts
  const DrawnBlock* block;  // its route and line
  std::span<const DrawnPoint> points;
  bool first;  // of its block
};

// A piece of a block in a view, written to `out` only when something of it can be seen: a
// line longer than a pixel, or a mark where no other stands. Its number of bytes, 0 for
// none. `before`: the last point of the piece before, where the line comes from.
std::size_t route_in_view(const View& view, const Piece& piece, const DrawnPoint* before, const Drawn& d, bool numbered,
                          CellGrid& grid, Seen& seen, std::ostream& to) {
  const Drawing& drawing = *piece.drawing;
  std::size_t index = piece.index;
  std::span<const DrawnPoint> points = piece.points, path = points;
  std::vector<DrawnPoint> joined;
  if (before) {
    joined.push_back(*before);
    joined.insert(joined.end(), points.begin(), points.end());
    path = joined;
  }
  std::ostringstream out;
  bool visible = false;
  std::string line;
  std::size_t vertices = 0;
  bool new_ink = false;  // a vertex where no line has passed (in a crowded view, else drawn anyway)
  double last_x = 0, last_y = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const DrawnPoint& p = path[i];
    double x = view.px(p.position[view.h]), y = view.py(p.position[view.v]);
    bool last = i + 1 == path.size();
    if (vertices > 0 && std::hypot(x - last_x, y - last_y) < THINNED && !(last && vertices == 1)) continue;
    line += (vertices ? " " : "") + num(x) + "," + num(y);
    new_ink = seen.lines.take(x, y) || new_ink;
    ++vertices;
    last_x = x;
    last_y = y;
  }
  visible = vertices > 1 && seen.drawn(new_ink);
  out << "  <g class=\"route\" data-block=\"" << index + 1 << "\" data-route=\"" << markup_text(d.route)
      << "\" data-points=\"" << points.size() << "\">\n";
  out << "   <polyline class=\"path\" fill=\"none\" stroke=\"" << d.colour << "\" stroke-width=\"2.2\""
      << " stroke-linejoin=\"round\" stroke-linecap=\"round\" stroke-opacity=\"0.85\"";
  if (d.repeat) out << " stroke-dasharray=\"9 6\"";
  out << " points=\"" << line << "\"/>\n";

  // A direction mark, an arrowhead toward the next pick, at the middle of each segment
  // long enough to carry one.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const DrawnPoint &a = path[i], &b = path[i + 1];
    double ax = view.px(a.position[view.h]), ay = view.py(a.position[view.v]);
    double bx = view.px(b.position[view.h]), by = view.py(b.position[view.v]);
    double length = std::hypot(bx - ax, by - ay);
    if (!(length >= MARKED_SEGMENT)) continue;
    double ux = (bx - ax) / length, uy = (by - ay) / length, mx = (ax + bx) / 2, my = (ay + by) / 2;
    int eighth = static_cast<int>(std::lround(std::atan2(uy, ux) / (M_PI / 4))) & 7;
    if (!seen.drawn(seen.directions[static_cast<std::size_t>(eighth)].take(mx, my))) continue;
    out << "   <path class=\"direction\" fill=\"" << d.colour << "\" d=\"M" << num(mx + ux * 5) << ","
        << num(my + uy * 5) << " L" << num(mx - ux * 4 - uy * 4) << "," << num(my - uy * 4 + ux * 4) << " L"
        << num(mx - ux * 4 + uy * 4) << "," << num(my - uy * 4 - ux * 4) << " Z\"/>\n";
  }

  if (piece.first && !points.empty() &&
      seen.drawn(seen.starts.take(view.px(points[0].position[view.h]), view.py(points[0].position[view.v]))))
    out << "   <circle class=\"start\" cx=\"" << num(view.px(points[0].position[view.h])) << "\" cy=\""
        << num(view.py(points[0].position[view.v])) << "\" r=\"7\" fill=\"none\" stroke=\"" << d.colour
        << "\" stroke-width=\"1.6\"/>\n";
  for (const DrawnPoint& p : points) {
    double x = view.px(p.position[view.h]), y = view.py(p.position[view.v]);
    // A fastener where another is drawn already can't be told from it: its dot, arrow and
    // number are left out (the legend and `zema-fpdf show` tell every one).
    if (!seen.drawn((d.repeat ? seen.repeats : seen.first_picks).take(x, y))) continue;
    visible = true;
    ++seen.fasteners;
    // The axis's direction in the view's plane; an axis seen end on gets a mark instead.
    double dx, dy;
    arrow_of(view, p, dx, dy);
    double seen = std::hypot(dx, dy);
    if (seen > 0) {
      double ux = dx / seen, uy = dy / seen, head = std::min(7.0, seen * 0.6);
      double bx = x + dx - ux * head, by = y + dy - uy * head;
      out << "   <path class=\"axis-arrow\" stroke=\"" << d.colour << "\" stroke-width=\"1.3\" fill=\"" << d.colour
          << "\" d=\"M" << num(x) << "," << num(y) << " L" << num(bx) << "," << num(by) << " M" << num(x + dx) << ","
          << num(y + dy) << " L" << num(bx - uy * head * 0.45) << "," << num(by + ux * head * 0.45) << " L"
          << num(bx + uy * head * 0.45) << "," << num(by - ux * head * 0.45) << " Z\"/>\n";
    } else {
      double depth = p.axis[view.depth()] * view.toward();
      if (depth != 0) {
        // End on: a dot in a ring when the axis points at the viewer, a cross away.
        bool toward = depth > 0;
        out << "   <g class=\"end-on " << (toward ? "toward" : "away") << "\" stroke=\"" << d.colour
            << "\" stroke-width=\"1.2\" fill=\"none\"><circle cx=\"" << num(x) << "\" cy=\"" << num(y)
            << "\" r=\"7.5\"/>";
        if (!toward)
          out << "<path d=\"M" << num(x - 5.3) << "," << num(y - 5.3) << " L" << num(x + 5.3) << "," << num(y + 5.3)
              << " M" << num(x - 5.3) << "," << num(y + 5.3) << " L" << num(x + 5.3) << "," << num(y - 5.3) << "\"/>";
        out << "</g>\n";
      }
    }
    out << "   <circle class=\"fastener\" cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"" << DOT << "\" fill=\""
        << d.colour << "\" stroke=\"#fff\" stroke-width=\"1\"><title>" << markup_text(d.route) << " point " << p.number
        << ": " << markup_text(drawing.position_text(p, 0)) << ", " << markup_text(drawing.position_text(p, 1)) << ", "
        << markup_text(drawing.position_text(p, 2)) << "</title></circle>\n";
    if (numbered) {
      // A repeated pick writes its numbers on the other side, so that both stay legible
      // where the picks coincide.
      double nx = d.repeat ? x - 6 : x + 6, ny = d.repeat ? y + 14 : y - 6;
      out << "   <text class=\"point-number\" x=\"" << num(nx) << "\" y=\"" << num(ny) << "\" font-size=\"9\" fill=\""
          << d.colour << "\"" << (d.repeat ? " text-anchor=\"end\"" : "") << ">" << p.number << "</text>\n";
    }
  }

  if (piece.first && !points.empty() && visible) {
    // The label at the first point: the place nearest to it that stays inside the
    // frame, meets no other label and covers the fewest dots and arrows. A label that
    // had to move away gets a thin line to its point.
    const DrawnPoint& first = points.front();
    double x = view.px(first.position[view.h]), y = view.py(first.position[view.v]);
    std::string text = d.route + (d.ordinal > 1 ? " (" + std::to_string(d.ordinal) + ")" : "");
    double size = 13, w = text_width(text, size), h = size + 3;
    Box best{};
    double best_score = -1;
    for (double ring : {0.0, 20.0, 40.0, 60.0, 80.0}) {
      const double offsets[][2] = {{10, -10 - ring},         {10, 10 + h + ring},   {-10 - w, -10 - ring},
                                   {-10 - w, 10 + h + ring}, {-w / 2, -12 - ring},  {-w / 2, 14 + h + ring},
                                   {10 + ring, -10},         {-10 - w - ring, -10}, {10 + ring, 10 + h},
                                   {-10 - w - ring, 10 + h}};
      for (std::size_t i = 0; i < std::size(offsets); ++i) {
        Box box{x + offsets[i][0], y + offsets[i][1] - h, x + offsets[i][0] + w, y + offsets[i][1]};
        bool inside = box.x0 >= LEFT + 2 && box.x1 <= LEFT + VIEW_WIDTH - 2 && box.y0 >= view.frame_top + 2 &&
                      box.y1 <= view.frame_top + view.frame_height - 2;
        double score = (inside ? 0 : 1e9) + grid.labels_in(box) * 1e6 + static_cast<double>(grid.marks_in(box)) * 15 +
                       ring + static_cast<double>(i) * 0.1;
        if (best_score < 0 || score < best_score) {
          best_score = score;
          best = box;
        }
      }
    }
    // In a crowded view a label that would stand on another, or outside the frame, is left
    // out: the legend names the block.
    if (best_score >= 1e6 && seen.crowded()) {
      out << "  </g>\n";
      std::string text = out.str();
      to.write(text.data(), static_cast<std::streamsize>(text.size()));
      return text.size();
    }
    grid.add_label(best);
    double nx = std::clamp(x, best.x0, best.x1), ny = std::clamp(y, best.y0, best.y1);
    if (std::hypot(nx - x, ny - y) > 24)
      out << "   <line class=\"leader\" x1=\"" << num(x) << "\" y1=\"" << num(y) << "\" x2=\"" << num(nx) << "\" y2=\""
          << num(ny) << "\" stroke=\"" << d.colour << "\" stroke-width=\"0.8\" stroke-dasharray=\"2 2\"/>\n";
    out << "   <text class=\"route-label\" x=\"" << num(best.x0) << "\" y=\"" << num(best.y1 - 4) << "\" font-size=\""
        << size << "\" font-weight=\"bold\" fill=\"" << d.colour
        << "\" stroke=\"#fff\" stroke-width=\"3.5\" stroke-linejoin=\"round\" paint-order=\"stroke\">"
        << markup_text(text) << "</text>\n";
  }
  out << "  </g>\n";
  if (!visible) return 0;
  std::string text = out.str();
  to.write(text.data(), static_cast<std::streamsize>(text.size()));
  return text.size();
}

// A mark's box in a view's grid: its dot, arrow and number, which no label should cover.
Box mark_box(const View& view, const DrawnPoint& p) {
  double x = view.px(p.position[view.h]), y = view.py(p.position[view.v]), dx, dy;
  arrow_of(view, p, dx, dy);
  return {std::min(x, x + dx) - 5, std::min(y, y + dy) - 5, std::max(x, x + dx) + 5, std::max(y, y + dy) + 5};
}

// At most this many blocks are listed in the legend; the rest are counted.
constexpr std::size_t LEGEND_ENTRIES = 60;

// Where a picture's pieces come from, in file order, block after block (a block without
// points as one empty piece): a drawing held whole, or a file read again for each pass.
using PieceVisit = std::function<void(const Piece&)>;
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  virtual void each(const PieceVisit& visit) = 0;
};

class DrawingPieces : public PieceSource {
 public:
  explicit DrawingPieces(const Drawing& drawing) : drawing_(drawing) {}
  void each(const PieceVisit& visit) override {
    for (std::size_t i = 0; i < drawing_.blocks.size(); ++i) {
      const DrawnBlock& b = drawing_.blocks[i];
      std::span<const DrawnPoint> points = drawing_.points_of(b);
      std::size_t from = 0;
      do {
        visit({i, &drawing_, &b, points.subspan(from, std::min(PIECE_POINTS, points.size() - from)), from == 0});
        from += PIECE_POINTS;
      } while (from < points.size());
    }
  }

 private:
  const Drawing& drawing_;
};

// A block in the legend.
struct Entry {
  std::size_t index;  // among the blocks taken
  std::size_t points = 0;
  int line;
  std::string route;             // UTF-8
  std::string codes, grip_code;  // of its first point (file bytes)
  int ordinal = 1;
};

// What a first pass over the pieces finds: what the picture's layout, heading and legend
// take, and the hash of each block's route for telling its repeats (8 bytes a block).
struct Scan {
  std::size_t blocks = 0, shown = 0, points = 0;  // blocks taken; those with points; their points
  Extent extent[3];
  std::vector<Entry> entries;           // the first LEGEND_ENTRIES blocks with points
  std::vector<std::uint64_t> repeated;  // the hashes of the routes with more than one block with points, sorted
};

std::uint64_t route_hash(const std::string& route) { return std::hash<std::string>{}(route); }

Scan scan(PieceSource& source) {
  Scan found;
  std::vector<std::uint64_t> routes;
  bool any = false;
  source.each([&](const Piece& piece) {
    if (piece.first) ++found.blocks;
    if (piece.points.empty()) return;
    if (piece.first) {
      routes.push_back(route_hash(piece.block->route));
      if (found.shown < LEGEND_ENTRIES) {
        const Drawing::Kind& kind = piece.drawing->kind_of(piece.points.front());
        found.entries.push_back(
            {piece.index, 0, piece.block->line, utf8(piece.block->route), kind.codes, kind.grip_code, 1});
      }
      ++found.shown;
    }
    if (found.shown <= LEGEND_ENTRIES && found.entries.back().index == piece.index)
      found.entries.back().points += piece.points.size();
    found.points += piece.points.size();
    for (const DrawnPoint& p : piece.points) {
      for (int c = 0; c < 3; ++c) {
        if (!any || p.position[c] < found.extent[c].lo) found.extent[c].lo = p.position[c];
        if (!any || p.position[c] > found.extent[c].hi) found.extent[c].hi = p.position[c];
      }
      any = true;
    }
  });
  std::sort(routes.begin(), routes.end());
  for (std::size_t k = 1; k < routes.size(); ++k)
    if (routes[k] == routes[k - 1] && (found.repeated.empty() || found.repeated.back() != routes[k]))
      found.repeated.push_back(routes[k]);
  return found;
}

// Each block's pick of its route as the drawing meets it: 1 for its first block with
// points, 2 for its second… Only the routes picked more than once are counted.
class Picks {
 public:
  explicit Picks(const std::vector<std::uint64_t>& repeated) : repeated_(repeated) {}
  int next(const std::string& route) {
    std::uint64_t hash = route_hash(route);
    if (!std::binary_search(repeated_.begin(), repeated_.end(), hash)) return 1;
    return ++counts_[hash];
  }

 private:
  const std::vector<std::uint64_t>& repeated_;
  std::unordered_map<std::uint64_t, int> counts_;
};

// The picture's geometry: the two views on one scale and the page around them.
struct Layout {
  View plan, side;
  long double scale;
  double width, height;
  std::size_t legend_entries;
};

// The extent of the points in each coordinate, at least a twentieth of the largest
// extent, so that a flat recording still gets a readable view; then the views that
// spread the data: across, the coordinate of the largest extent; up, the next in the
// first view and the least in the second. Ties keep X, Y, Z order.
Layout layout_of(const Scan& found) {
  Extent extent[3] = {found.extent[0], found.extent[1], found.extent[2]};
  long double largest = std::max({extent[0].size(), extent[1].size(), extent[2].size()});
  long double least = largest > 0 ? largest / 20 : 10;
  for (Extent& e : extent) {
    if (e.size() < least) {
      long double mid = e.mid();
      e.lo = mid - least / 2;
      e.hi = mid + least / 2;
    }
  }
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int a, int b) { return extent[a].size() > extent[b].size(); });
  int across = order[0], up_first = order[1], up_second = order[2];

  double inner_width = VIEW_WIDTH - 2 * INSET;
  long double scale = std::min({inner_width / extent[across].size(), PLAN_MAX_HEIGHT / extent[up_first].size(),
                                SIDE_MAX_HEIGHT / extent[up_second].size()});
  double plan_height =
      static_cast<double>(std::max<long double>(extent[up_first].size() * scale, MIN_HEIGHT)) + 2 * INSET;
  double side_height =
      static_cast<double>(std::max<long double>(extent[up_second].size() * scale, MIN_HEIGHT)) + 2 * INSET;

  auto view_of = [&](const char* id, int v, double top, double height) {
    View view{id, across, v, top, height, 0, 0, 0, 0, scale};
    long double half_h = VIEW_WIDTH / scale / 2, half_v = height / scale / 2;
    view.h_min = extent[across].mid() - half_h;
    view.h_max = extent[across].mid() + half_h;
    view.v_min = extent[v].mid() - half_v;
    view.v_max = extent[v].mid() + half_v;
    return view;
  };
  View plan = view_of("plan-view", up_first, TOP + 30, plan_height);
  View side = view_of("side-view", up_second, plan.frame_top + plan_height + VIEW_GAP, side_height);
  std::size_t legend_entries = found.entries.size();
  double legend_bottom = plan.frame_top + 18 + 40 * static_cast<double>(legend_entries) + 60;
  return {plan,
          side,
          scale,
          LEFT + VIEW_WIDTH + LEGEND_GAP + LEGEND_WIDTH,
          std::max(side.frame_top + side_height + BOTTOM, legend_bottom),
          legend_entries};
}

// The SVG element, the title and the subtitle (part, work zone, date, what is drawn).
void heading(const fpdf::Header& h, const Scan& found, const std::string& title, const Layout& layout,
             std::ostream& out) {
  std::size_t points = found.points;
  std::ostringstream subtitle;
  if (h.line != 0) {
    subtitle << "Part " << utf8(h.part_number) << " · work zone " << utf8(h.work_zone);
    if (h.day != 0) subtitle << " · " << h.day << "-" << h.month << "-" << h.year;
    subtitle << " · ";
  }
  std::size_t blocks = found.blocks;
  subtitle << blocks << (blocks == 1 ? " block, " : " blocks, ") << points << (points == 1 ? " fastener" : " fasteners")
           << " · work coordinates";

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(layout.width) << "\" height=\""
      << num(layout.height) << "\" viewBox=\"0 0 " << num(layout.width) << " " << num(layout.height)
      << "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  out << " <title>" << markup_text(json_text(title)) << "</title>\n";
  out << " <rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out << " <text x=\"" << LEFT << "\" y=\"34\" font-size=\"20\" font-weight=\"bold\" fill=\"#111\">"
      << markup_text(json_text(title)) << "</text>\n";
  out << " <text x=\"" << LEFT << "\" y=\"58\" font-size=\"13\" fill=\"#555\">" << markup_text(subtitle.str())
      << "</text>\n";
}

// The scale bar under the side view: a round length of about a fifth of the view.
void scale_bar(const Layout& layout, std::ostream& out) {
  long double bar = nice_step(VIEW_WIDTH / layout.scale, 5);
  if (bar * layout.scale > VIEW_WIDTH / 3) bar /= 2;
  double bx = LEFT, by = layout.side.frame_top + layout.side.frame_height + 62,
         bw = static_cast<double>(bar * layout.scale);
  out << " <g id=\"scale-bar\" font-size=\"12\" fill=\"#222\">\n";
  out << "  <rect x=\"" << num(bx) << "\" y=\"" << num(by) << "\" width=\"" << num(bw / 2)
      << "\" height=\"6\" fill=\"#222\"/>\n";
  out << "  <rect x=\"" << num(bx + bw / 2) << "\" y=\"" << num(by) << "\" width=\"" << num(bw / 2)
      << "\" height=\"6\" fill=\"#fff\" stroke=\"#222\"/>\n";
  out << "  <text x=\"" << num(bx) << "\" y=\"" << num(by + 20) << "\" text-anchor=\"middle\">0</text>\n";
  out << "  <text x=\"" << num(bx + bw) << "\" y=\"" << num(by + 20) << "\" text-anchor=\"middle\">"
      << tick_text(bar, bar) << "</text>\n";
  out << "  <text x=\"" << num(bx + bw + 16) << "\" y=\"" << num(by + 7)
      << "\" fill=\"#555\">both views on one scale, in the part's units</text>\n";
  out << " </g>\n";
}

// The legend: every block with its colour, route, points and line.
void legend(const Scan& found, const Layout& layout, std::ostream& out) {
  double lx = LEFT + VIEW_WIDTH + LEGEND_GAP, ly = layout.plan.frame_top;
  out << " <g id=\"legend\" font-size=\"13\" fill=\"#222\">\n";
  out << "  <text x=\"" << num(lx) << "\" y=\"" << num(ly - 12) << "\" font-size=\"15\" font-weight=\"bold\">"
      << "Blocks in pick order</text>\n";
  for (std::size_t k = 0; k < layout.legend_entries; ++k) {
    const Entry& e = found.entries[k];
    std::string colour = colour_of(k);
    double y = ly + 18 + 40 * static_cast<double>(k);
    out << "  <g class=\"legend-entry\" data-block=\"" << e.index + 1 << "\">\n";
    out << "   <line x1=\"" << num(lx) << "\" y1=\"" << num(y - 4) << "\" x2=\"" << num(lx + 30) << "\" y2=\""
        << num(y - 4) << "\" stroke=\"" << colour << "\" stroke-width=\"3\"";
    if (e.ordinal > 1) out << " stroke-dasharray=\"9 6\"";
    out << "/>\n";
    out << "   <circle cx=\"" << num(lx + 15) << "\" cy=\"" << num(y - 4) << "\" r=\"" << DOT << "\" fill=\"" << colour
        << "\" stroke=\"#fff\"/>\n";
    out << "   <text x=\"" << num(lx + 40) << "\" y=\"" << num(y) << "\" font-weight=\"bold\">" << markup_text(e.route)
        << (e.ordinal > 1 ? " (" + std::to_string(e.ordinal) + ")" : "") << "</text>\n";
    out << "   <text x=\"" << num(lx + 40) << "\" y=\"" << num(y + 16) << "\" font-size=\"11\" fill=\"#555\">"
        << e.points << (e.points == 1 ? " point" : " points");
    out << ", " << markup_text(utf8(e.codes)) << ", grip " << markup_text(utf8(e.grip_code));
    out << ", line " << e.line << "</text>\n";
    out << "  </g>\n";
  }
  double ny = ly + 18 + 40 * static_cast<double>(layout.legend_entries) + 10;
  if (layout.legend_entries < found.shown) {
    out << "  <text class=\"legend-more\" x=\"" << num(lx) << "\" y=\"" << num(ny) << "\" font-size=\"12\">… and "
        << found.shown - layout.legend_entries << " more blocks (zema-fpdf show lists them)</text>\n";
    ny += 20;
  }
  out << "  <text x=\"" << num(lx) << "\" y=\"" << num(ny) << "\" font-size=\"11\" fill=\"#555\">"
      << "A ring and the route's name mark its first pick;</text>\n";
  out << "  <text x=\"" << num(lx) << "\" y=\"" << num(ny + 15) << "\" font-size=\"11\" fill=\"#555\">"
      << "arrows show each fastener's axis, seen end on:</text>\n";
  out << "  <text x=\"" << num(lx) << "\" y=\"" << num(ny + 30) << "\" font-size=\"11\" fill=\"#555\">"
      << "a dot in a ring toward you, a cross away.</text>\n";
  out << " </g>\n";
}

// The picture from three passes over the pieces: the scan (before this), the marks that
// labels keep off, and the drawing, the first view written as it is drawn and the second
// kept until then (at most its share of the routes' budget).
void write_pieces(PieceSource& source, const fpdf::Header& header, Scan& found, const std::string& title,
                  std::ostream& out) {
  Layout layout = layout_of(found);
  heading(header, found, title, layout, out);
  bool numbered = found.points <= NUMBERED_POINTS;
  const View* views[2] = {&layout.plan, &layout.side};
  CellGrid grids[2] = {CellGrid(LEFT, layout.plan.frame_top, VIEW_WIDTH, layout.plan.frame_height),
                       CellGrid(LEFT, layout.side.frame_top, VIEW_WIDTH, layout.side.frame_height)};
  source.each([&](const Piece& piece) {
    for (const DrawnPoint& p : piece.points)
      for (int v = 0; v < 2; ++v) grids[v].add_mark(mark_box(*views[v], p));
  });
  for (CellGrid& grid : grids) grid.seal();

  auto view_start = [&](const View& view, std::ostream& to) {
    to << " <g class=\"view\" id=\"" << view.id << "\" data-across=\"" << AXIS_NAMES[view.h] << "\" data-up=\""
       << AXIS_NAMES[view.v] << "\">\n";
    axes(view, to);
  };
  view_start(layout.plan, out);
  std::ostringstream second;
  std::ostream* to[2] = {&out, &second};
  Seen seen[2] = {Seen(layout.plan.frame_top, layout.plan.frame_height),
                  Seen(layout.side.frame_top, layout.side.frame_height)};
  std::size_t written[2] = {0, 0}, left_out[2] = {0, 0};
  std::size_t left_block[2] = {SIZE_MAX, SIZE_MAX};  // the block last counted as left out
  Picks picks(found.repeated);
  Drawn drawn;
  std::size_t shown = 0;
  std::optional<DrawnPoint> before;  // the last point of the block's piece before
  source.each([&](const Piece& piece) {
    if (piece.points.empty()) return;
    if (piece.first) {
      int ordinal = picks.next(piece.block->route);
      drawn = {utf8(piece.block->route), colour_of(shown), ordinal > 1, ordinal};
      if (shown < found.entries.size()) found.entries[shown].ordinal = ordinal;
      ++shown;
      before.reset();
    }
    for (int v = 0; v < 2; ++v) {
      if (written[v] > ROUTES_BUDGET / 2) {
        if (left_block[v] != piece.index) ++left_out[v];
        left_block[v] = piece.index;
        continue;
      }
      written[v] +=
          route_in_view(*views[v], piece, before ? &*before : nullptr, drawn, numbered, grids[v], seen[v], *to[v]);
    }
    before = piece.points.back();
  });
  auto view_end = [&](const View& view, std::size_t left, std::ostream& to) {
    if (left > 0)
      to << "  <text class=\"left-out\" x=\"" << LEFT + 8 << "\" y=\"" << num(view.frame_top + view.frame_height - 8)
         << "\" font-size=\"12\" fill=\"#a33\">" << left
         << " more blocks past what the picture holds are not drawn (plot --route draws one route)</text>\n";
    if (found.shown == 0)
      to << "  <text x=\"" << LEFT + VIEW_WIDTH / 2 << "\" y=\"" << num(view.frame_top + view.frame_height / 2)
         << "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#888\">no point lines to draw</text>\n";
    to << " </g>\n";
  };
  view_end(layout.plan, left_out[0], out);
  view_start(layout.side, out);
  std::string side = std::move(second).str();
  out.write(side.data(), static_cast<std::streamsize>(side.size()));
  side = {};
  view_end(layout.side, left_out[1], out);
  scale_bar(layout, out);
  legend(found, layout, out);
  out << "</svg>\n";
}

// A file's pieces, read again for each pass: one piece's points held at a time.
class FilePieces : public PieceSource {
 public:
  FilePieces(const fpdf::InputFile& file, std::string route) : file_(file), route_(std::move(route)) {}
  void each(const PieceVisit& visit) override {
    Drawing drawing;
    DrawingBuilder builder(drawing, false, route_);
    // The findings are told from the first reading; the others may leave out the checks.
    Reader reader(builder, drawing, visit, passes_++ == 0);
    fpdf::read_stream(file_, reader);
    reader.end_block();
    if (passes_ == 1) {
      header = drawing.header;
      findings = drawing.finding_count;
      other_routes = builder.other_routes;
    }
  }
  fpdf::Header header;
  std::size_t findings = 0;
  std::vector<std::string> other_routes;

 private:
  class Reader : public fpdf::Visitor {
   public:
    Reader(DrawingBuilder& builder, Drawing& drawing, const PieceVisit& visit, bool findings)
        : builder_(builder), drawing_(drawing), visit_(visit), findings_(findings) {}
    bool wants_findings() const override { return findings_; }
    void header(const fpdf::Header& h) override { builder_.header(h); }
    void block(std::size_t index, const fpdf::Block& b) override {
      end_block();
      builder_.forget_points();
      drawing_.blocks.clear();
      builder_.block(index, b);
      open_ = !drawing_.blocks.empty();
      first_ = true;
    }
    void point(std::size_t index, const fpdf::Block& b, const fpdf::Point& p) override {
      if (!open_) return;
      builder_.point(index, b, p);
      if (drawing_.points.size() >= PIECE_POINTS) hand_on();
    }
    void block_end(std::size_t, const fpdf::Block&) override { end_block(); }
    void finding(const fpdf::Finding& f) override { builder_.finding(f); }
    void end_block() {
      if (!open_) return;
      // A block whose last piece was full ends with no more points: nothing more to draw.
      if (first_ || !drawing_.points.empty()) hand_on();
      open_ = false;
      ++taken_;
    }

   private:
    DrawingBuilder& builder_;
    Drawing& drawing_;
    const PieceVisit& visit_;
    bool findings_;
    bool open_ = false, first_ = true;
    std::size_t taken_ = 0;

    void hand_on() {
      const DrawnBlock& b = drawing_.blocks.back();
      visit_({taken_, &drawing_, &b, drawing_.points_of(b), first_});
      first_ = false;
      builder_.forget_points();
    }
  };

  const fpdf::InputFile& file_;
  std::string route_;
  int passes_ = 0;
};

}  // namespace

void write_svg(const Drawing& drawing, const std::string& title, std::ostream& out) {
  DrawingPieces source(drawing);
  Scan found = scan(source);
  write_pieces(source, drawing.header, found, title, out);
}

void write_svg(const fpdf::Recording& recording, const std::string& title, std::ostream& out) {
  write_svg(drawing_of(recording), title, out);
}

bool plot_file(const fpdf::InputFile& file, const std::string& route, const std::string& title, const PlotOpen& open) {
  FilePieces source(file, route);
  Scan found = scan(source);
  std::ostream* out = open(source.findings, found.blocks, source.other_routes);
  if (!out) return false;
  write_pieces(source, source.header, found, title, *out);
  return true;
}

}  // namespace zema_fpdf
