// The routes as an SVG picture: a plan view (X–Y) above a side view (X–Z), both on one
// scale and with X lined up, each block a polyline in pick order in its own colour, each
// fastener a dot with a short arrow along its axis, the route's name at its first point,
// axes with ticks in each view, a scale bar and a legend of the blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "commands.h"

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

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
  return text;
}

// Text for XML: markup characters escaped, and the control characters that XML does
// not admit replaced, so that no text of the file can change the picture's structure.
std::string xml(const std::string& text) {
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

// Width of a label in pixels, roughly, for placing labels apart.
double text_width(const std::string& utf8_text, double size) {
  std::size_t n = 0;
  for (unsigned char c : utf8_text)
    if ((c & 0xC0) != 0x80) ++n;
  return static_cast<double>(n) * size * 0.72;  // bold DejaVu Sans, digits and capitals
}

// A step of 1, 2 or 5 times a power of ten giving about `wanted` ticks over `range`.
double nice_step(double range, double wanted) {
  double raw = range / wanted;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10.0 * power;
}

std::string tick_text(double v, double step) {
  if (step >= 1e6) {  // big numbers in short form: 2e+07
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < step * 1e-6 ? 0.0 : v);
  return text;
}

std::string colour_of(std::size_t block) {
  if (block < PALETTE_SIZE) return PALETTE[block];
  char text[32];  // past the palette: hues a golden angle apart
  std::snprintf(text, sizeof text, "hsl(%d, 65%%, 40%%)", static_cast<int>(std::fmod(block * 137.508, 360.0)));
  return text;
}

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// One view: X across, `v` (1 for Y, 2 for Z) up.
struct View {
  const char* id;
  const char* title;
  const char* vertical;
  int v;
  double frame_top, frame_height;
  double x_min, x_max;  // the data range the frame shows
  double v_min, v_max;
  double scale;  // pixels per unit

  double px(double x) const { return LEFT + (x - x_min) * scale; }
  double py(double value) const { return frame_top + (v_max - value) * scale; }
};

struct Extent {
  double lo = 0, hi = 0;
  double mid() const { return (lo + hi) / 2; }
  double size() const { return hi - lo; }
};

void axes(const View& view, std::ostream& out) {
  double right = LEFT + VIEW_WIDTH, bottom = view.frame_top + view.frame_height;
  out << "  <text class=\"view-title\" x=\"" << LEFT << "\" y=\"" << num(view.frame_top - 12)
      << "\" font-size=\"15\" font-weight=\"bold\" fill=\"#222\">" << view.title << "</text>\n";
  out << "  <rect class=\"frame\" x=\"" << LEFT << "\" y=\"" << num(view.frame_top) << "\" width=\"" << VIEW_WIDTH
      << "\" height=\"" << num(view.frame_height) << "\" fill=\"#fbfbfb\" stroke=\"#888\" stroke-width=\"1\"/>\n";

  // Grid, ticks and tick labels along X (under the frame) and along the vertical axis.
  // Ticks about every 80 pixels along X and every 45 up, at round values.
  double step = nice_step(view.x_max - view.x_min, VIEW_WIDTH / 80);
  out << "  <g class=\"ticks\" font-size=\"11\" fill=\"#444\">\n";
  for (double t = std::ceil(view.x_min / step) * step; t <= view.x_max + step * 1e-9; t += step) {
    double x = view.px(t);
    out << "   <line x1=\"" << num(x) << "\" y1=\"" << num(view.frame_top) << "\" x2=\"" << num(x) << "\" y2=\""
        << num(bottom) << "\" stroke=\"#e6e6e6\"/>\n";
    out << "   <line x1=\"" << num(x) << "\" y1=\"" << num(bottom) << "\" x2=\"" << num(x) << "\" y2=\""
        << num(bottom + 5) << "\" stroke=\"#888\"/>\n";
    out << "   <text x=\"" << num(x) << "\" y=\"" << num(bottom + 18) << "\" text-anchor=\"middle\">"
        << tick_text(t, step) << "</text>\n";
  }
  step = nice_step(view.v_max - view.v_min, std::max(2.0, view.frame_height / 45));
  for (double t = std::ceil(view.v_min / step) * step; t <= view.v_max + step * 1e-9; t += step) {
    double y = view.py(t);
    out << "   <line x1=\"" << LEFT << "\" y1=\"" << num(y) << "\" x2=\"" << right << "\" y2=\"" << num(y)
        << "\" stroke=\"#e6e6e6\"/>\n";
    out << "   <line x1=\"" << LEFT - 5 << "\" y1=\"" << num(y) << "\" x2=\"" << LEFT << "\" y2=\"" << num(y)
        << "\" stroke=\"#888\"/>\n";
    out << "   <text x=\"" << LEFT - 8 << "\" y=\"" << num(y + 4) << "\" text-anchor=\"end\">" << tick_text(t, step)
        << "</text>\n";
  }
  out << "  </g>\n";
  // The axis names, with arrows in their direction, at the frame's lower left corner.
  out << "  <g class=\"axis-names\" font-size=\"13\" font-weight=\"bold\" fill=\"#222\" stroke=\"#222\">\n";
  out << "   <line x1=\"" << right - 56 << "\" y1=\"" << num(bottom + 30) << "\" x2=\"" << right - 14 << "\" y2=\""
      << num(bottom + 30) << "\" stroke-width=\"1.4\"/>\n";
  out << "   <path d=\"M" << right - 8 << "," << num(bottom + 30) << " l-8,-4 v8 z\" stroke=\"none\"/>\n";
  out << "   <text x=\"" << right - 64 << "\" y=\"" << num(bottom + 34) << "\" text-anchor=\"end\" stroke=\"none\">X"
      << "</text>\n";
  out << "   <line x1=\"" << LEFT - 62 << "\" y1=\"" << num(view.frame_top + 58) << "\" x2=\"" << LEFT - 62
      << "\" y2=\"" << num(view.frame_top + 16) << "\" stroke-width=\"1.4\"/>\n";
  out << "   <path d=\"M" << LEFT - 62 << "," << num(view.frame_top + 10) << " l-4,8 h8 z\" stroke=\"none\"/>\n";
  out << "   <text x=\"" << LEFT - 62 << "\" y=\"" << num(view.frame_top + 74)
      << "\" text-anchor=\"middle\" stroke=\"none\">" << view.vertical << "</text>\n";
  out << "  </g>\n";
}

struct Drawn {
  std::string route;  // UTF-8
  std::string colour;
  bool repeat;  // the same route drawn before: dashed, so that both show
  int ordinal;  // 1 for a route's first block, 2 for its second…
};

// Where a fastener's arrow ends, or the dot itself when its axis is seen end on.
void arrow_of(const View& view, const fpdf::Point& p, double& dx, double& dy) {
  dx = dy = 0;
  double length = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
  if (length == 0) return;
  dx = p.axis[0] / length * ARROW;
  dy = -p.axis[view.v] / length * ARROW;
  if (std::hypot(dx, dy) < 3) dx = dy = 0;
}

// The dots and arrows of a view, which no label should cover.
std::vector<Box> marks_of(const View& view, const fpdf::Recording& recording, const std::vector<std::size_t>& shown) {
  std::vector<Box> marks;
  for (std::size_t i : shown)
    for (const fpdf::Point& p : recording.blocks[i].points) {
      double x = view.px(p.position[0]), y = view.py(p.position[view.v]), dx, dy;
      arrow_of(view, p, dx, dy);
      marks.push_back(
          {std::min(x, x + dx) - 5, std::min(y, y + dy) - 5, std::max(x, x + dx) + 5, std::max(y, y + dy) + 5});
    }
  return marks;
}

void route_in_view(const View& view, const fpdf::Block& block, const Drawn& d, std::size_t index,
                   const std::vector<Box>& marks, std::vector<Box>& labels, std::ostream& out) {
  out << "  <g class=\"route\" data-block=\"" << index + 1 << "\" data-route=\"" << xml(d.route) << "\" data-points=\""
      << block.points.size() << "\">\n";
  out << "   <polyline class=\"path\" fill=\"none\" stroke=\"" << d.colour << "\" stroke-width=\"2.2\""
      << " stroke-linejoin=\"round\" stroke-linecap=\"round\" stroke-opacity=\"0.85\"";
  if (d.repeat) out << " stroke-dasharray=\"9 6\"";
  out << " points=\"";
  for (std::size_t i = 0; i < block.points.size(); ++i) {
    const fpdf::Point& p = block.points[i];
    out << (i ? " " : "") << num(view.px(p.position[0])) << "," << num(view.py(p.position[view.v]));
  }
  out << "\"/>\n";

  if (!block.points.empty())  // a ring marks where the pick began
    out << "   <circle class=\"start\" cx=\"" << num(view.px(block.points[0].position[0])) << "\" cy=\""
        << num(view.py(block.points[0].position[view.v])) << "\" r=\"7\" fill=\"none\" stroke=\"" << d.colour
        << "\" stroke-width=\"1.6\"/>\n";
  for (const fpdf::Point& p : block.points) {
    double x = view.px(p.position[0]), y = view.py(p.position[view.v]);
    // The axis's direction in the view's plane; an axis seen end on gets no arrow.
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
    }
    out << "   <circle class=\"fastener\" cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"" << DOT << "\" fill=\""
        << d.colour << "\" stroke=\"#fff\" stroke-width=\"1\"><title>" << xml(d.route) << " point " << p.number << ": "
        << xml(p.position_text[0]) << ", " << xml(p.position_text[1]) << ", " << xml(p.position_text[2])
        << "</title></circle>\n";
  }

  if (!block.points.empty()) {
    // The label at the first point: the place nearest to it that stays inside the
    // frame, meets no other label and covers the fewest dots and arrows. A label that
    // had to move away gets a thin line to its point.
    const fpdf::Point& first = block.points.front();
    double x = view.px(first.position[0]), y = view.py(first.position[view.v]);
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
        int meets = 0, covers = 0;
        for (const Box& o : labels) meets += o.overlaps(box) ? 1 : 0;
        for (const Box& o : marks) covers += o.overlaps(box) ? 1 : 0;
        double score = (inside ? 0 : 1e6) + meets * 1e4 + covers * 60 + ring + static_cast<double>(i) * 0.1;
        if (best_score < 0 || score < best_score) {
          best_score = score;
          best = box;
        }
      }
    }
    labels.push_back(best);
    double nx = std::clamp(x, best.x0, best.x1), ny = std::clamp(y, best.y0, best.y1);
    if (std::hypot(nx - x, ny - y) > 24)
      out << "   <line class=\"leader\" x1=\"" << num(x) << "\" y1=\"" << num(y) << "\" x2=\"" << num(nx) << "\" y2=\""
          << num(ny) << "\" stroke=\"" << d.colour << "\" stroke-width=\"0.8\" stroke-dasharray=\"2 2\"/>\n";
    out << "   <text class=\"route-label\" x=\"" << num(best.x0) << "\" y=\"" << num(best.y1 - 4) << "\" font-size=\""
        << size << "\" font-weight=\"bold\" fill=\"" << d.colour
        << "\" stroke=\"#fff\" stroke-width=\"3.5\" stroke-linejoin=\"round\" paint-order=\"stroke\">" << xml(text)
        << "</text>\n";
  }
  out << "  </g>\n";
}

}  // namespace

void write_svg(const fpdf::Recording& recording, const std::string& title, std::ostream& out) {
  // The blocks with points, their colours and names.
  std::vector<std::size_t> shown;
  std::vector<Drawn> drawn;
  for (std::size_t i = 0; i < recording.blocks.size(); ++i) {
    if (recording.blocks[i].points.empty()) continue;
    std::string route = utf8(recording.blocks[i].route);
    int ordinal = 1;
    for (const Drawn& d : drawn)
      if (d.route == route) ++ordinal;
    drawn.push_back({route, colour_of(shown.size()), ordinal > 1, ordinal});
    shown.push_back(i);
  }

  // The extent of the points in each coordinate, at least a twentieth of the largest
  // extent, so that a flat recording still gets a readable view.
  Extent extent[3];
  bool any = false;
  for (std::size_t i : shown)
    for (const fpdf::Point& p : recording.blocks[i].points)
      for (int c = 0; c < 3; ++c) {
        if (!any || p.position[c] < extent[c].lo) extent[c].lo = p.position[c];
        if (!any || p.position[c] > extent[c].hi) extent[c].hi = p.position[c];
        if (c == 2) any = true;
      }
  double largest = std::max({extent[0].size(), extent[1].size(), extent[2].size()});
  double least = largest > 0 ? largest / 20 : 10;
  for (Extent& e : extent) {
    if (e.size() < least) {
      double mid = e.mid();
      e.lo = mid - least / 2;
      e.hi = mid + least / 2;
    }
  }
  double inner_width = VIEW_WIDTH - 2 * INSET;
  double scale = std::min(
      {inner_width / extent[0].size(), PLAN_MAX_HEIGHT / extent[1].size(), SIDE_MAX_HEIGHT / extent[2].size()});
  double plan_height = std::max(extent[1].size() * scale, MIN_HEIGHT) + 2 * INSET;
  double side_height = std::max(extent[2].size() * scale, MIN_HEIGHT) + 2 * INSET;

  auto view_of = [&](const char* id, const char* name, const char* vertical, int v, double top, double height) {
    View view{id, name, vertical, v, top, height, 0, 0, 0, 0, scale};
    double half_x = VIEW_WIDTH / scale / 2, half_v = height / scale / 2;
    view.x_min = extent[0].mid() - half_x;
    view.x_max = extent[0].mid() + half_x;
    view.v_min = extent[v].mid() - half_v;
    view.v_max = extent[v].mid() + half_v;
    return view;
  };
  View plan = view_of("plan-view", "Plan view (X–Y)", "Y", 1, TOP + 30, plan_height);
  View side = view_of("side-view", "Side view (X–Z)", "Z", 2, plan.frame_top + plan_height + VIEW_GAP, side_height);
  double width = LEFT + VIEW_WIDTH + LEGEND_GAP + LEGEND_WIDTH;
  double legend_bottom = plan.frame_top + 18 + 40 * static_cast<double>(shown.size()) + 40;
  double height = std::max(side.frame_top + side_height + BOTTOM, legend_bottom);

  const fpdf::Header& h = recording.header;
  std::size_t points = 0;
  for (std::size_t i : shown) points += recording.blocks[i].points.size();
  std::ostringstream subtitle;
  if (h.line != 0) {
    subtitle << "Part " << utf8(h.part_number) << " · work zone " << utf8(h.work_zone);
    if (h.day != 0) subtitle << " · " << h.day << "-" << h.month << "-" << h.year;
    subtitle << " · ";
  }
  std::size_t blocks = recording.blocks.size();
  subtitle << blocks << (blocks == 1 ? " block, " : " blocks, ") << points << (points == 1 ? " fastener" : " fasteners")
           << " · work coordinates";

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(width) << "\" height=\""
      << num(height) << "\" viewBox=\"0 0 " << num(width) << " " << num(height)
      << "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  out << " <title>" << xml(title) << "</title>\n";
  out << " <rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out << " <text x=\"" << LEFT << "\" y=\"34\" font-size=\"20\" font-weight=\"bold\" fill=\"#111\">" << xml(title)
      << "</text>\n";
  out << " <text x=\"" << LEFT << "\" y=\"58\" font-size=\"13\" fill=\"#555\">" << xml(subtitle.str()) << "</text>\n";

  for (const View* view : {&plan, &side}) {
    out << " <g class=\"view\" id=\"" << view->id << "\">\n";
    axes(*view, out);
    std::vector<Box> marks = marks_of(*view, recording, shown), labels;
    for (std::size_t k = 0; k < shown.size(); ++k)
      route_in_view(*view, recording.blocks[shown[k]], drawn[k], shown[k], marks, labels, out);
    if (shown.empty())
      out << "  <text x=\"" << LEFT + VIEW_WIDTH / 2 << "\" y=\"" << num(view->frame_top + view->frame_height / 2)
          << "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#888\">no point lines to draw</text>\n";
    out << " </g>\n";
  }

  // The scale bar under the side view: a round length of about a fifth of the view.
  double bar = nice_step(VIEW_WIDTH / scale, 5);
  if (bar * scale > VIEW_WIDTH / 3) bar /= 2;
  double bx = LEFT, by = side.frame_top + side_height + 62, bw = bar * scale;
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

  // The legend: every block with its colour, route, points and line.
  double lx = LEFT + VIEW_WIDTH + LEGEND_GAP, ly = plan.frame_top;
  out << " <g id=\"legend\" font-size=\"13\" fill=\"#222\">\n";
  out << "  <text x=\"" << num(lx) << "\" y=\"" << num(ly - 12) << "\" font-size=\"15\" font-weight=\"bold\">"
      << "Blocks in pick order</text>\n";
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const fpdf::Block& b = recording.blocks[shown[k]];
    double y = ly + 18 + 40 * static_cast<double>(k);
    out << "  <g class=\"legend-entry\" data-block=\"" << shown[k] + 1 << "\">\n";
    out << "   <line x1=\"" << num(lx) << "\" y1=\"" << num(y - 4) << "\" x2=\"" << num(lx + 30) << "\" y2=\""
        << num(y - 4) << "\" stroke=\"" << drawn[k].colour << "\" stroke-width=\"3\"";
    if (drawn[k].repeat) out << " stroke-dasharray=\"9 6\"";
    out << "/>\n";
    out << "   <circle cx=\"" << num(lx + 15) << "\" cy=\"" << num(y - 4) << "\" r=\"" << DOT << "\" fill=\""
        << drawn[k].colour << "\" stroke=\"#fff\"/>\n";
    out << "   <text x=\"" << num(lx + 40) << "\" y=\"" << num(y) << "\" font-weight=\"bold\">" << xml(drawn[k].route)
        << (drawn[k].ordinal > 1 ? " (" + std::to_string(drawn[k].ordinal) + ")" : "") << "</text>\n";
    out << "   <text x=\"" << num(lx + 40) << "\" y=\"" << num(y + 16) << "\" font-size=\"11\" fill=\"#555\">"
        << b.points.size() << (b.points.size() == 1 ? " point" : " points");
    if (!b.points.empty())
      out << ", " << xml(utf8(b.points.front().codes)) << ", grip " << xml(utf8(b.points.front().grip_code));
    out << ", line " << b.line << "</text>\n";
    out << "  </g>\n";
  }
  double ny = ly + 18 + 40 * static_cast<double>(shown.size()) + 10;
  out << "  <text x=\"" << num(lx) << "\" y=\"" << num(ny) << "\" font-size=\"11\" fill=\"#555\">"
      << "A ring and the route's name mark its first pick;</text>\n";
  out << "  <text x=\"" << num(lx) << "\" y=\"" << num(ny + 15) << "\" font-size=\"11\" fill=\"#555\">"
      << "arrows show each fastener's axis.</text>\n";
  out << " </g>\n";
  out << "</svg>\n";
}

}  // namespace zema_fpdf
