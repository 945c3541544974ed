#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "plugin/fpdf/fpdf_records.h"
#include "plugin/text/cp1251.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/drawing.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"

namespace {

namespace fs = std::filesystem;

// Enough of an XML reader to check that the picture is well-formed and to walk it:
// elements, attributes in quotes, text, the five named entities and character
// references, comments and the declaration.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<Element>> children;
  std::string text;  // all text inside, entities resolved

  // An absent attribute and an empty one both give "", so a caller that must tell them apart has
  // to look in the map.
  std::string attr(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? "" : it->second;
  }
  // std::stod throws on an absent or non-numeric value, which fails the running test. It ignores
  // what follows the number, and it accepts "nan" and "inf", so tests that need a finite value ask
  // std::isfinite as well.
  double number(const std::string& key) const { return std::stod(attr(key)); }
  // Walks depth first, a parent before its children, so the result is in document order. Nested
  // elements of the same tag are included, the element it is called on is not.
  void all(const std::string& tag, std::vector<const Element*>& found) const {
    for (const auto& child : children) {
      if (child->name == tag) found.push_back(child.get());
      child->all(tag, found);
    }
  }
  std::vector<const Element*> all(const std::string& tag) const {
    std::vector<const Element*> found;
    all(tag, found);
    return found;
  }
  // Both sides are padded with spaces so that only whole class names match: "point" is not found
  // in "point-number", since " point-number " does not contain " point ".
  bool has_class(const std::string& c) const {
    return (" " + attr("class") + " ").find(" " + c + " ") != std::string::npos;
  }
};

// A recursive descent over the bytes, with i_ at the next unread one. Any rule broken throws a
// std::string, which document() turns into a message, so the parsing methods need no error
// returns.
class XmlReader {
 public:
  // Keeps a reference, so the string must outlive the reader. A temporary will do when document()
  // is called in the same full expression, as picture() does.
  explicit XmlReader(const std::string& text) : s_(text) {}

  // Returns the root, or null with `problem` filled in. On success `problem` is left as it was, so
  // the caller passes an empty string and can test it afterwards.
  std::unique_ptr<Element> document(std::string& problem) {
    try {
      skip_space();
      if (s_.compare(i_, 5, "<?xml") == 0) i_ = s_.find("?>", i_) + 2;
      skip_misc();
      auto root = element();
      skip_misc();
      if (i_ != s_.size()) fail("text after the root element");
      return root;
    } catch (const std::string& what) {
      // resolve() does not move i_, so for a bad character or entity the position is the start of
      // the text run or the opening quote of the value, not the offending byte.
      problem = what + " at byte " + std::to_string(i_);
      return nullptr;
    }
  }

 private:
  const std::string& s_;
  std::size_t i_ = 0;

  [[noreturn]] void fail(const std::string& what) { throw what; }
  // The cast matters: std::isspace is undefined for negative values, and the bytes of UTF-8 text
  // are negative where char is signed.
  void skip_space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Stops at the first byte that is neither space nor the start of a comment. At the end of the
  // text compare() sees an empty remainder and the loop ends.
  void skip_misc() {
    for (skip_space(); s_.compare(i_, 4, "<!--") == 0; skip_space()) {
      std::size_t end = s_.find("-->", i_);
      if (end == std::string::npos) fail("an unclosed comment");
      i_ = end + 3;
    }
  }
  std::string name() {
    std::size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == '_' ||
                              s_[i_] == ':' || s_[i_] == '.'))
      ++i_;
    if (start == i_) fail("a name expected");
    return s_.substr(start, i_ - start);
  }
  // Takes the raw bytes of one text run or attribute value and checks them as it decodes. A '<'
  // can reach it only from an attribute value, because text runs are cut at the next '<'.
  std::string resolve(const std::string& raw) {
    std::string out;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(raw[k]);
      if (c == '<') fail("'<' in text");
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') fail("a control character");
      if (c != '&') {
        out += raw[k];
        continue;
      }
      std::size_t end = raw.find(';', k);
      if (end == std::string::npos) fail("an unended entity");
      std::string entity = raw.substr(k + 1, end - k - 1);
      static const std::map<std::string, std::string> named = {
          {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
      if (named.count(entity)) {
        out += named.at(entity);
      } else if (entity.size() > 1 && entity[0] == '#') {
        // Character references are accepted but not decoded: each one becomes a single "?", so a
        // test that compares text exactly will not match a character written that way.
        out += "?";
      } else {
        fail("an unknown entity &" + entity + ";");
      }
      // Resumes after the ';', so decoded text is not decoded again: for "&amp;lt;" the entity
      // ends at 4, "&" is added, and "lt;" follows as plain characters, giving "&lt;".
      k = end;
    }
    return out;
  }
  // Expects i_ at the '<' of a start tag and leaves it just past the element's end, whether that
  // is "/>" or the matching end tag. It calls itself for children, so the nesting of tags is
  // checked by the call stack.
  std::unique_ptr<Element> element() {
    // Reading s_[i_] at the very end yields the terminating NUL, so a picture cut short fails this
    // comparison and the similar ones below instead of reading past the text.
    if (s_[i_] != '<') fail("'<' expected");
    ++i_;
    auto e = std::make_unique<Element>();
    e->name = name();
    for (;;) {
      skip_space();
      if (s_.compare(i_, 2, "/>") == 0) {
        i_ += 2;
        return e;
      }
      if (s_[i_] == '>') break;
      std::string key = name();
      skip_space();
      if (s_[i_] != '=') fail("'=' expected");
      ++i_;
      skip_space();
      char quote = s_[i_];
      if (quote != '"' && quote != '\'') fail("a quoted value expected");
      // Searches for the same quote that opened the value, so the other kind may stand inside it.
      std::size_t end = s_.find(quote, i_ + 1);
      if (end == std::string::npos) fail("an unclosed value");
      // XML forbids a repeated attribute, and the map would otherwise silently keep the later
      // value.
      if (e->attributes.count(key)) fail("attribute " + key + " twice");
      e->attributes[key] = resolve(s_.substr(i_ + 1, end - i_ - 1));
      i_ = end + 1;
    }
    ++i_;
    for (;;) {
      std::size_t lt = s_.find('<', i_);
      if (lt == std::string::npos) fail("</" + e->name + "> missing");
      // Resolved before i_ moves, so that an error is reported from where this run of text begins.
      e->text += resolve(s_.substr(i_, lt - i_));
      i_ = lt;
      if (s_.compare(i_, 2, "</") == 0) {
        i_ += 2;
        if (name() != e->name) fail("</" + e->name + "> expected");
        skip_space();
        if (s_[i_] != '>') fail("'>' expected");
        ++i_;
        return e;
      }
      // skip_misc() also takes the space after the comment, which therefore does not appear in the
      // element's text.
      if (s_.compare(i_, 4, "<!--") == 0) {
        skip_misc();
        continue;
      }
      e->children.push_back(element());
      // The child's text is added at its place between the parent's own runs:
      // "<text>a<tspan>b</tspan>c</text>" gives "abc" for the outer element.
      e->text += e->children.back()->text;
    }
  }
};

// A picture that is not well-formed is recorded as a failure here with its message, and null is
// returned; callers assert on the root before using it. The tree holds copies of its strings, so
// it does not depend on the SVG text.
std::unique_ptr<Element> picture(const fpdf::Recording& recording, std::string* svg_out = nullptr) {
  std::ostringstream svg;
  zema_fpdf::write_svg(recording, "zema.fpdf", svg);
  if (svg_out) *svg_out = svg.str();
  std::string problem;
  auto root = XmlReader(svg.str()).document(problem);
  EXPECT_EQ(problem, "");
  return root;
}

// Finds a group by id anywhere below the root, or gives null. The scale bar and the legend are
// looked up this way too.
const Element* view(const Element& root, const std::string& id) {
  for (const Element* g : root.all("g"))
    if (g->attr("id") == id) return g;
  return nullptr;
}

// Splits at white space, then at the comma: "10,20 30,40" gives (10, 20) and (30, 40). A space
// beside a comma would break a pair in two.
std::vector<std::pair<double, double>> polyline_points(const Element& polyline) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(polyline.attr("points"));
  for (std::string pair; in >> pair;) {
    std::size_t comma = pair.find(',');
    points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
  }
  return points;
}

// Every block with points is drawn in both views: a polyline through its dots in pick
// order, one dot per fastener with its number, its name at its first point, all inside
// the view's frame; the coordinates each view names run to the right and upwards, on
// one scale.
TEST(plot, every_block_is_drawn_in_pick_order_in_both_views_of_every_file) {
  for (const samples::Sample& sample : samples::well_formed()) {
    SCOPED_TRACE(sample.name);
    fpdf::Recording recording = fpdf::read_recording(sample.bytes);
    auto root = picture(recording);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "svg");
    EXPECT_EQ(root->attr("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_GT(root->number("width"), 0);
    EXPECT_GT(root->number("height"), 0);
    std::vector<const fpdf::Block*> drawn;
    for (const fpdf::Block& b : recording.blocks)
      if (!b.points.empty()) drawn.push_back(&b);

    double scale[2] = {0, 0};
    for (int v = 0; v < 2; ++v) {
      const Element* g = view(*root, v == 0 ? "plan-view" : "side-view");
      ASSERT_TRUE(g);
      std::vector<const Element*> frames;
      for (const Element* r : g->all("rect"))
        if (r->has_class("frame")) frames.push_back(r);
      ASSERT_EQ(frames.size(), 1u);
      double fx = frames[0]->number("x"), fy = frames[0]->number("y");
      double fw = frames[0]->number("width"), fh = frames[0]->number("height");
      auto inside = [&](double x, double y) { return x >= fx && x <= fx + fw && y >= fy && y <= fy + fh; };

      std::vector<const Element*> routes;
      for (const Element* e : g->all("g"))
        if (e->has_class("route")) routes.push_back(e);
      ASSERT_EQ(routes.size(), drawn.size());
      std::vector<std::pair<double, double>> all_dots;
      std::vector<const fpdf::Point*> all_points;
      for (std::size_t k = 0; k < drawn.size(); ++k) {
        const fpdf::Block& b = *drawn[k];
        const Element& route = *routes[k];
        EXPECT_EQ(route.attr("data-route"), cp1251::to_utf8(b.route));
        auto polylines = route.all("polyline");
        ASSERT_EQ(polylines.size(), 1u);
        auto line = polyline_points(*polylines[0]);
        std::vector<const Element*> dots;
        for (const Element* c : route.all("circle"))
          if (c->has_class("fastener")) dots.push_back(c);
        ASSERT_EQ(dots.size(), b.points.size());
        // The line runs through every dot in pick order, from the first to the last; a dot
        // within a quarter pixel of the vertex before it is merged into that vertex.
        ASSERT_LE(line.size(), b.points.size());
        ASSERT_FALSE(line.empty());
        std::size_t vertex = 0;
        for (std::size_t i = 0; i < dots.size(); ++i) {
          double cx = dots[i]->number("cx"), cy = dots[i]->number("cy");
          while (vertex < line.size() && std::hypot(line[vertex].first - cx, line[vertex].second - cy) > 0.26) ++vertex;
          ASSERT_LT(vertex, line.size()) << "dot " << i << " is on no vertex after the one before";
          if (i + 1 == dots.size()) {
            EXPECT_NEAR(line.back().first, cx, 0.01);
            EXPECT_NEAR(line.back().second, cy, 0.01);
          }
          EXPECT_TRUE(inside(cx, cy)) << cx << "," << cy;
          all_dots.emplace_back(cx, cy);
          all_points.push_back(&b.points[i]);
        }
        std::vector<const Element*> texts, numbers;
        for (const Element* t : route.all("text")) (t->has_class("point-number") ? numbers : texts).push_back(t);
        ASSERT_EQ(texts.size(), 1u);
        ASSERT_EQ(numbers.size(), b.points.size());
        for (std::size_t i = 0; i < numbers.size(); ++i)
          EXPECT_EQ(numbers[i]->text, std::to_string(b.points[i].number));
        EXPECT_EQ(texts[0]->text.rfind(cp1251::to_utf8(b.route), 0), 0u) << texts[0]->text;
        double lx = texts[0]->number("x"), ly = texts[0]->number("y");
        EXPECT_TRUE(inside(lx, ly)) << lx << "," << ly;
        EXPECT_LT(std::hypot(lx - dots[0]->number("cx"), ly - dots[0]->number("cy")), 160);
      }
      // Directions and one scale: every dot lies from the first as its point does, the
      // view's first coordinate to the right and its second upwards, on the scale of the
      // pair farthest apart across.
      int a = g->attr("data-across")[0] - 'X', c = g->attr("data-up")[0] - 'X';
      ASSERT_TRUE(a >= 0 && a < 3 && c >= 0 && c < 3 && a != c);
      std::size_t far = 0;
      for (std::size_t i = 0; i < all_points.size(); ++i)
        if (std::fabs(all_points[i]->position[a] - all_points[0]->position[a]) >
            std::fabs(all_points[far]->position[a] - all_points[0]->position[a]))
          far = i;
      double dx_far = all_points[far]->position[a] - all_points[0]->position[a];
      if (dx_far == 0) continue;
      scale[v] = (all_dots[far].first - all_dots[0].first) / dx_far;
      EXPECT_GT(scale[v], 0);
      for (std::size_t i = 0; i < all_dots.size(); ++i) {
        double dx = all_points[i]->position[a] - all_points[0]->position[a];
        double dv = all_points[i]->position[c] - all_points[0]->position[c];
        EXPECT_NEAR(all_dots[i].first - all_dots[0].first, dx * scale[v], 0.02);
        EXPECT_NEAR(all_dots[0].second - all_dots[i].second, dv * scale[v], 0.02);
      }
    }
    if (scale[0] != 0 && scale[1] != 0) {
      EXPECT_DOUBLE_EQ(scale[0], scale[1]);
    }
    ASSERT_TRUE(view(*root, "scale-bar"));
    ASSERT_TRUE(view(*root, "legend"));
  }
}

TEST(plot, a_repeated_route_is_told_apart_by_its_label) {
  auto root = picture(fpdf::read_recording(samples::example().bytes));
  ASSERT_TRUE(root);
  std::vector<std::string> labels;
  for (const Element* t : view(*root, "plan-view")->all("text"))
    if (t->has_class("route-label")) labels.push_back(t->text);
  EXPECT_EQ(labels, (std::vector<std::string>{"03KL27M01", "03KL27M01 (2)", "04KL27B02"}));
}

TEST(plot, texts_of_the_file_cannot_change_the_pictures_structure) {
  std::string route = "03<script>alert(1)</script>&\"'\x01";
  fpdf::Recording recording = fpdf::read_recording(
      "$$HEAD, <svg onload=x>, 01, ZEMA,  7-3-2005\r\n"
      "$$PATH, " +
      route +
      ",  1\r\n"
      "SA \"&<, 095, " +
      route +
      "_01, 0,   1250.50000,    -40.25000,    312.00000,      0.00000,      0.00000,      "
      "1.00000, 1, 0, 0\r\n");
  std::string svg;
  auto root = picture(recording, &svg);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->all("script").empty());
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("<svg onload"), std::string::npos);
  std::vector<const Element*> routes;
  for (const Element* e : root->all("g"))
    if (e->has_class("route")) routes.push_back(e);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0]->attr("data-route"), "03<script>alert(1)</script>&\"'\xEF\xBF\xBD");
  // XML holds no control character but tab and the line ends, and a picture must stay
  // XML whatever a name holds: each becomes U+FFFD; DEL and the rest stay.
  for (int c = 0x01; c < 0x20; ++c)
    EXPECT_EQ(zema_fpdf::markup_text(std::string("a") + static_cast<char>(c)), "a\xEF\xBF\xBD") << c;
  EXPECT_EQ(zema_fpdf::markup_text("a\x7F b"), "a\x7F b");
}

TEST(plot, a_file_without_points_still_gives_a_picture) {
  for (const char* bytes : {"", "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n$$PATH, 02KL27M05,  0\r\n"}) {
    auto root = picture(fpdf::read_recording(bytes));
    ASSERT_TRUE(root);
    EXPECT_NE(root->text.find("no point lines to draw"), std::string::npos);
  }
}

TEST(plot, one_fastener_or_a_straight_route_still_gets_views_of_some_size) {
  // One point, and two points apart along X only: the extents that are 0 still give views.
  auto point = [](int n, double x) {
    char line[256];
    std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, "SA", "", "FX100", "095", "02R", "", n, x, 2.0, 3.0, 0.0, 0.0,
                  1.0);
    std::string text = line;
    return text.substr(0, text.size() - 1) + "\r\n";
  };
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    std::string bytes = "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n$$PATH, 02R,  " + std::to_string(count) + "\r\n";
    for (int n = 1; n <= count; ++n) bytes += point(n, 1.0 + 100.0 * (n - 1));
    fpdf::Recording recording = fpdf::read_recording(bytes);
    ASSERT_TRUE(recording.findings.empty());
    auto root = picture(recording);
    ASSERT_TRUE(root);
    for (const char* id : {"plan-view", "side-view"}) {
      const Element* g = view(*root, id);
      ASSERT_TRUE(g);
      for (const Element* r : g->all("rect"))
        if (r->has_class("frame")) {
          EXPECT_GE(r->number("height"), 100);
        }
      std::vector<const Element*> dots;
      for (const Element* c : g->all("circle"))
        if (c->has_class("fastener")) dots.push_back(c);
      ASSERT_EQ(dots.size(), static_cast<std::size_t>(count));
      for (const Element* c : dots) EXPECT_TRUE(std::isfinite(c->number("cx")) && std::isfinite(c->number("cy")));
    }
  }
}

// A recording of blocks of points, each point a position and an axis, as the plug-in
// writes it.
struct PlotPoint {
  double x, y, z, ax, ay, az;
};
// Writes one head line, then for each block a path line with its number of points and the points
// themselves. The count is taken from the vector, so the two cannot disagree.
std::string recording_of(const std::vector<std::pair<std::string, std::vector<PlotPoint>>>& blocks) {
  std::string bytes = "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n";
  // A coordinate of 1e308 in fixed notation takes 309 digits before the point, so three of them
  // need about a thousand characters; snprintf cuts off what does not fit.
  char line[4096];
  for (const auto& [route, points] : blocks) {
    std::snprintf(line, sizeof line, fpdf::PATH_FORMAT, route.c_str(), "", static_cast<int>(points.size()));
    bytes += std::string(line, std::strlen(line) - 1) + "\r\n";
    // Numbering starts again at 1 in each block.
    int n = 0;
    for (const PlotPoint& p : points) {
      std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, "SA", "", "FX100", "095", route.c_str(), "", ++n, p.x, p.y,
                    p.z, p.ax, p.ay, p.az);
      bytes += std::string(line, std::strlen(line) - 1) + "\r\n";
    }
  }
  return bytes;
}

std::vector<const Element*> with_class(const Element& root, const std::string& tag, const std::string& c) {
  std::vector<const Element*> found;
  for (const Element* e : root.all(tag))
    if (e->has_class(c)) found.push_back(e);
  return found;
}

// The views follow the data: across, the coordinate along which it spreads most; up, the
// next in the first view and the least in the second. A route along Y is drawn along Y.
TEST(plot, the_views_are_chosen_so_that_the_data_spreads) {
  struct Case {
    const char* name;
    double step[3];  // between consecutive points
    double drift[3];
    const char* first_view;  // across, up
    const char* second_view;
    const char* first_title;
  };
  const Case cases[] = {
      {"along X", {100, 0, 0}, {0, 10, 3}, "XY", "XZ", "First view (X–Y, seen from +Z)"},
      {"along Y", {0, 100, 0}, {10, 0, 3}, "YX", "YZ", "First view (Y–X, seen from −Z)"},
      {"along Z", {0, 0, 100}, {3, 30, 0}, "ZY", "ZX", "First view (Z–Y, seen from −X)"},
      {"along Y, deep in Z", {0, 100, 0}, {3, 0, 40}, "YZ", "YX", "First view (Y–Z, seen from +X)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlotPoint> points;
    for (int i = 0; i < 5; ++i)
      points.push_back({c.step[0] * i + c.drift[0] * (i % 2), c.step[1] * i + c.drift[1] * (i % 2),
                        c.step[2] * i + c.drift[2] * (i % 2), 0, 0, 1});
    fpdf::Recording recording = fpdf::read_recording(recording_of({{"02R", points}}));
    ASSERT_TRUE(recording.findings.empty());
    auto root = picture(recording);
    ASSERT_TRUE(root);
    const Element* first = view(*root, "plan-view");
    const Element* second = view(*root, "side-view");
    EXPECT_EQ(first->attr("data-across") + first->attr("data-up"), c.first_view);
    EXPECT_EQ(second->attr("data-across") + second->attr("data-up"), c.second_view);
    EXPECT_EQ(with_class(*first, "text", "view-title")[0]->text, c.first_title);
    // The dots spread across the first view: no two share a place.
    auto dots = with_class(*first, "circle", "fastener");
    ASSERT_EQ(dots.size(), 5u);
    for (std::size_t i = 1; i < dots.size(); ++i) EXPECT_GT(dots[i]->number("cx") - dots[i - 1]->number("cx"), 50);
  }
}

// Each segment long enough on screen carries an arrowhead toward the next pick, so that a
// route picked again in reverse shows its direction where it lies on its first pick.
TEST(plot, direction_marks_point_from_each_pick_to_the_next) {
  std::vector<PlotPoint> forward, back;
  for (int i = 0; i < 4; ++i) forward.push_back({100.0 * i, 20.0 * (i % 2), 0, 0, 0, 1});
  back.assign(forward.rbegin(), forward.rend());
  auto root = picture(fpdf::read_recording(recording_of({{"02R", forward}, {"02R", back}})));
  ASSERT_TRUE(root);
  auto routes = with_class(*view(*root, "plan-view"), "g", "route");
  ASSERT_EQ(routes.size(), 2u);
  for (const Element* route : routes) {
    auto dots = with_class(*route, "circle", "fastener");
    auto marks = with_class(*route, "path", "direction");
    ASSERT_EQ(marks.size(), dots.size() - 1);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      // The path begins at the arrow's tip: it lies nearer the next dot than the middle does.
      std::string d = marks[i]->attr("d");
      double tx = std::stod(d.substr(1)), ty = std::stod(d.substr(d.find(',') + 1));
      double ax = dots[i]->number("cx"), ay = dots[i]->number("cy");
      double bx = dots[i + 1]->number("cx"), by = dots[i + 1]->number("cy");
      double mx = (ax + bx) / 2, my = (ay + by) / 2;
      EXPECT_LT(std::hypot(bx - tx, by - ty), std::hypot(bx - mx, by - my));
    }
  }
  // The repeat's numbers stand on the other side of its dots from the first pick's.
  auto first_numbers = with_class(*routes[0], "text", "point-number");
  auto second_numbers = with_class(*routes[1], "text", "point-number");
  ASSERT_EQ(first_numbers.size(), 4u);
  ASSERT_EQ(second_numbers.size(), 4u);
  EXPECT_GT(first_numbers[0]->number("x"), with_class(*routes[0], "circle", "fastener")[0]->number("cx"));
  EXPECT_LT(second_numbers[3]->number("x"), with_class(*routes[1], "circle", "fastener")[3]->number("cx"));
}

// An axis seen end on gets a mark of its sense: a dot in a ring toward the viewer, a
// cross away; seen from the side it gets an arrow.
TEST(plot, an_axis_seen_end_on_is_marked_toward_or_away) {
  struct Case {
    double axis[3];
    const char* first_view;   // seen from +Z (X–Y)
    const char* second_view;  // X–Z, seen from −Y
  };
  const Case cases[] = {
      {{0, 0, 1}, "toward", "arrow"},
      {{0, 0, -1}, "away", "arrow"},
      {{0, 1, 0}, "arrow", "away"},
      {{0, -1, 0}, "arrow", "toward"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.axis[1]) + " " + std::to_string(c.axis[2]));
    std::vector<PlotPoint> points = {{0, 0, 0, c.axis[0], c.axis[1], c.axis[2]},
                                     {400, 60, 20, c.axis[0], c.axis[1], c.axis[2]}};
    auto root = picture(fpdf::read_recording(recording_of({{"02R", points}})));
    ASSERT_TRUE(root);
    auto seen = [&](const char* id) -> std::string {
      const Element* g = view(*root, id);
      std::size_t arrows = with_class(*g, "path", "axis-arrow").size();
      std::size_t toward = with_class(*g, "g", "toward").size(), away = with_class(*g, "g", "away").size();
      if (arrows == 2 && toward + away == 0) return "arrow";
      if (arrows == 0 && toward == 2 && away == 0) return "toward";
      if (arrows == 0 && away == 2 && toward == 0) return "away";
      return "mixed";
    };
    EXPECT_EQ(view(*root, "plan-view")->attr("data-across") + view(*root, "plan-view")->attr("data-up"), "XY");
    EXPECT_EQ(seen("plan-view"), c.first_view);
    EXPECT_EQ(seen("side-view"), c.second_view);
  }
}

// Numbers no picture can hold still give one: far from zero, where a tick step is
// smaller than the numbers' own spacing, and at the ends of the range of doubles. Every
// coordinate written is a finite number and the ticks are counted.
TEST(plot, extreme_coordinates_give_a_bounded_picture_of_finite_numbers) {
  struct Case {
    const char* name;
    double a[3], b[3];
  };
  const Case cases[] = {
      {"near 1e17, 3 apart", {1e17, 1e17, 1e17}, {1e17 + 32, 1e17 + 16, 1e17}},
      {"near -1e17", {-1e17, 0, 0}, {-1e17 + 64, 1, 0}},
      {"plus and minus 1e308", {-1e308, -1e308, -1e308}, {1e308, 1e308, 1e308}},
      {"1e308 and 0", {0, 0, 0}, {1.7e308, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fpdf::Recording recording = fpdf::read_recording(
        recording_of({{"02R", {{c.a[0], c.a[1], c.a[2], 0, 0, 1}, {c.b[0], c.b[1], c.b[2], 0, 1, 0}}}}));
    ASSERT_EQ(recording.blocks.size(), 1u);
    ASSERT_EQ(recording.blocks[0].points.size(), 2u);
    std::string svg;
    auto root = picture(recording, &svg);
    ASSERT_TRUE(root);
    EXPECT_LT(svg.size(), 200000u);
    for (const char* bad : {"nan", "inf"}) EXPECT_EQ(svg.find(bad), std::string::npos) << bad;
    for (const char* id : {"plan-view", "side-view"}) {
      const Element* g = view(*root, id);
      for (const Element* e : g->all("line"))
        for (const char* key : {"x1", "y1", "x2", "y2"}) EXPECT_TRUE(std::isfinite(e->number(key)));
      EXPECT_LE(g->all("text").size(), 500u);
    }
  }
}

// Many blocks: every block is drawn and named, the legend lists the first ones and
// counts the rest, and the numbers of the points give way to the legend.
TEST(plot, many_blocks_are_all_drawn_and_the_legend_counts_what_it_leaves_out) {
  std::vector<std::pair<std::string, std::vector<PlotPoint>>> blocks;
  for (int b = 0; b < 300; ++b) {
    std::vector<PlotPoint> points;
    for (int i = 0; i < 20; ++i) points.push_back({25.0 * i, 30.0 * b, 0.01 * i * i, 0, 0, 1});
    blocks.push_back({"02R" + std::to_string(b), points});
  }
  auto root = picture(fpdf::read_recording(recording_of(blocks)));
  ASSERT_TRUE(root);
  EXPECT_EQ(with_class(*view(*root, "plan-view"), "text", "route-label").size(), 300u);
  EXPECT_EQ(with_class(*view(*root, "plan-view"), "circle", "fastener").size(), 6000u);
  EXPECT_TRUE(with_class(*root, "text", "point-number").empty());
  auto more = with_class(*root, "text", "legend-more");
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0]->text, "… and 240 more blocks (zema-fpdf show lists them)");
  EXPECT_EQ(with_class(*root, "g", "legend-entry").size(), 60u);
}

// Rendered by Chromium (tools/install-deps installs it): every route label lies inside
// its view and no two labels of a view overlap.
TEST(plot, chromium_renders_the_example_with_every_label_inside_and_apart) {
  ASSERT_EQ(samples::run("command -v chromium >/dev/null 2>&1"), 0)
      << "chromium is not installed: tools/install-deps installs it";
  fs::path dir = samples::scratch("render");
  std::string svg;
  auto root = picture(fpdf::read_recording(samples::example().bytes), &svg);
  ASSERT_TRUE(root);
  std::string page = "<!DOCTYPE html><html><body style=\"margin:0\">" + svg.substr(svg.find("<svg")) + R"(<script>
const out = [];
for (const view of document.querySelectorAll('g.view')) {
  const f = view.querySelector('rect.frame').getBoundingClientRect();
  const labels = [...view.querySelectorAll('text.route-label')].map(t => t.getBoundingClientRect());
  labels.forEach((b, i) => {
    if (b.width < 20 || b.height < 8) out.push(`${view.id} label ${i} not drawn`);
    if (b.left < f.left || b.right > f.right || b.top < f.top || b.bottom > f.bottom) out.push(`${view.id} label ${i} outside`);
    labels.forEach((c, j) => {
      if (j > i && b.left < c.right && c.left < b.right && b.top < c.bottom && c.top < b.bottom)
        out.push(`${view.id} labels ${i} and ${j} overlap`);
    });
  });
  out.push(`${view.id}: ${labels.length} labels`);
}
const pre = document.createElement('pre');
pre.id = 'result';
pre.textContent = out.join('\n');
document.body.appendChild(pre);
</script></body></html>)";
  samples::write_bytes(dir / "page.html", page);
  std::string dom;
  std::string flags = std::string(getuid() == 0 ? " --no-sandbox" : "") +
                      " --headless --disable-gpu --disable-background-networking --no-first-run"
                      " --user-data-dir='" +
                      (dir / "profile").string() + "'";
  samples::run("timeout 120 chromium" + flags + " --dump-dom 'file://" + (dir / "page.html").string() + "' 2>/dev/null",
               &dom);
  std::size_t begin = dom.find("<pre id=\"result\">");
  ASSERT_NE(begin, std::string::npos) << "chromium gave no page";
  std::string result = dom.substr(begin + 17, dom.find("</pre>", begin) - begin - 17);
  EXPECT_EQ(result, "plan-view: 3 labels\nside-view: 3 labels");

  samples::run("timeout 120 chromium" + flags +
               " --hide-scrollbars --window-size=" + std::to_string(static_cast<int>(root->number("width")) + 1) + "," +
               std::to_string(static_cast<int>(root->number("height")) + 1) + " --screenshot='" +
               (dir / "routes.png").string() + "' 'file://" + (dir / "page.html").string() + "' >/dev/null 2>&1");
  EXPECT_GT(fs::exists(dir / "routes.png") ? fs::file_size(dir / "routes.png") : 0, 20000u);
}

}  // namespace

namespace {

// A picture of more fasteners than it can show apart stays of a size a browser opens: a
// route's points closer than a fraction of a pixel are one vertex, a fastener where
// another is drawn is left out, and past a bound the blocks left are counted, not drawn.
TEST(plot, a_crowded_picture_draws_what_can_be_seen_within_a_bounded_size) {
  const struct {
    const char* name;
    int blocks, points;
    double spacing;  // between neighbouring blocks' starts
  } cases[] = {
      {"30,000 blocks over a grid", 30000, 10, 40},
      {"one route of 200,000 picks a thousandth apart", 1, 200000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::vector<PlotPoint>>> blocks;
    for (int b = 0; b < c.blocks; ++b) {
      std::vector<PlotPoint> points;
      for (int k = 0; k < c.points && k < 99; ++k)
        points.push_back(
            {(b % 200) * c.spacing + 3.25 * k + 0.001 * k, (b / 200) * c.spacing - 1.125 * k, 0.5 * k, 0, 0, 1});
      blocks.push_back({"02R" + std::to_string(b), points});
    }
    if (c.blocks == 1) {
      blocks[0].second.clear();
      for (int k = 0; k < c.points; ++k) blocks[0].second.push_back({0.001 * k, 0.0005 * k, 0, 0, 0, 1});
    }
    zema_fpdf::Drawing drawing = zema_fpdf::drawing_of(fpdf::read_recording(recording_of(blocks)));
    std::ostringstream svg;
    zema_fpdf::write_svg(drawing, "crowded.fpdf", svg);
    std::string text = svg.str();
    EXPECT_LT(text.size(), std::size_t{16} << 20);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
    // Far fewer marks than fasteners, yet a good many: what can be told apart.
    std::size_t dots = 0;
    for (std::size_t at = text.find("class=\"fastener\""); at != std::string::npos;
         at = text.find("class=\"fastener\"", at + 1))
      ++dots;
    EXPECT_GT(dots, 100u);
    EXPECT_LT(dots, 2 * drawing.points.size() / 3);
  }
}

}  // namespace

namespace {

// plot reads a file as a stream, three times, holding one piece of a block at a time: it
// must draw what the picture of the file held whole draws, byte for byte, a block of more
// points than a piece holds too (drawn as a group a piece, the line going on, its name
// and ring once).
TEST(plot, a_file_read_as_a_stream_gives_the_picture_of_it_held_whole) {
  std::vector<PlotPoint> long_route, short_route = {{5, 5, 1, 0, 0, 1}, {9, 5, 1, 1, 0, 0}};
  // Axes without length, so that its marks stay inside the routes' budget of a view.
  for (int k = 0; k < 40000; ++k) long_route.push_back({0.01 * k, 30 * std::sin(k / 4000.0), 0.001 * k, 0, 0, 0});
  const struct {
    const char* name;
    std::string bytes;
    std::size_t long_groups;  // of the block of 40,000 points, in each view
  } cases[] = {
      {"the example", samples::read_bytes(samples::example().path), 0},
      {"a block of 40,000 points between repeated routes",
       recording_of({{"02R", short_route}, {"02L", long_route}, {"02R", short_route}, {"02E", {}}}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = samples::scratch("plot-stream") / "recording.fpdf";
    samples::write_bytes(path, c.bytes);
    fpdf::InputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path.string(), error)) << error;
    std::ostringstream streamed, whole;
    std::size_t blocks_found = 0;
    ASSERT_TRUE(zema_fpdf::plot_file(file, "", "zema.fpdf",
                                     [&](std::size_t, std::size_t blocks, const std::vector<std::string>&) {
                                       blocks_found = blocks;
                                       return &streamed;
                                     }));
    zema_fpdf::write_svg(fpdf::read_recording(c.bytes), "zema.fpdf", whole);
    EXPECT_EQ(streamed.str(), whole.str());
    EXPECT_EQ(blocks_found, fpdf::read_recording(c.bytes).blocks.size());
    if (c.long_groups == 0) continue;
    std::string problem;
    auto root = XmlReader(whole.str()).document(problem);
    ASSERT_EQ(problem, "");
    for (const char* id : {"plan-view", "side-view"}) {
      SCOPED_TRACE(id);
      std::vector<const Element*> groups;
      for (const Element* g : view(*root, id)->all("g"))
        if (g->has_class("route") && g->attr("data-block") == "2") groups.push_back(g);
      ASSERT_EQ(groups.size(), c.long_groups);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        std::size_t labels = 0, rings = 0;
        for (const Element* t : groups[k]->all("text")) labels += t->has_class("route-label");
        for (const Element* r : groups[k]->all("circle")) rings += r->has_class("start");
        EXPECT_EQ(labels, k == 0 ? 1u : 0u);
        EXPECT_EQ(rings, k == 0 ? 1u : 0u);
        if (k == 0) continue;
        // Each piece's line begins where the piece before it ended.
        auto before = polyline_points(*groups[k - 1]->all("polyline")[0]);
        auto now = polyline_points(*groups[k]->all("polyline")[0]);
        ASSERT_FALSE(before.empty());
        ASSERT_FALSE(now.empty());
        EXPECT_NEAR(now.front().first, before.back().first, 1.0);
        EXPECT_NEAR(now.front().second, before.back().second, 1.0);
      }
    }
  }
}

}  // namespace
