#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "commands.h"
#include "fpdf/fpdf_records.h"
#include "fpdf_samples.h"
#include "text/cp1251.h"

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

  std::string attr(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? "" : it->second;
  }
  double number(const std::string& key) const { return std::stod(attr(key)); }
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
  bool has_class(const std::string& c) const {
    return (" " + attr("class") + " ").find(" " + c + " ") != std::string::npos;
  }
};

class XmlReader {
 public:
  explicit XmlReader(const std::string& text) : s_(text) {}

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
      problem = what + " at byte " + std::to_string(i_);
      return nullptr;
    }
  }

 private:
  const std::string& s_;
  std::size_t i_ = 0;

  [[noreturn]] void fail(const std::string& what) { throw what; }
  void skip_space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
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
        out += "?";
      } else {
        fail("an unknown entity &" + entity + ";");
      }
      k = end;
    }
    return out;
  }
  std::unique_ptr<Element> element() {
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
      std::size_t end = s_.find(quote, i_ + 1);
      if (end == std::string::npos) fail("an unclosed value");
      if (e->attributes.count(key)) fail("attribute " + key + " twice");
      e->attributes[key] = resolve(s_.substr(i_ + 1, end - i_ - 1));
      i_ = end + 1;
    }
    ++i_;
    for (;;) {
      std::size_t lt = s_.find('<', i_);
      if (lt == std::string::npos) fail("</" + e->name + "> missing");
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
      if (s_.compare(i_, 4, "<!--") == 0) {
        skip_misc();
        continue;
      }
      e->children.push_back(element());
      e->text += e->children.back()->text;
    }
  }
};

std::unique_ptr<Element> picture(const fpdf::Recording& recording, std::string* svg_out = nullptr) {
  std::ostringstream svg;
  zema_fpdf::write_svg(recording, "zema.fpdf", svg);
  if (svg_out) *svg_out = svg.str();
  std::string problem;
  auto root = XmlReader(svg.str()).document(problem);
  EXPECT_EQ(problem, "");
  return root;
}

const Element* view(const Element& root, const std::string& id) {
  for (const Element* g : root.all("g"))
    if (g->attr("id") == id) return g;
  return nullptr;
}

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
// order, one dot per fastener, its name at its first point, all inside the view's frame;
// X runs to the right in both views, Y and Z upwards, on one scale.
TEST(fpdf_plot, every_block_is_drawn_in_pick_order_in_both_views_of_every_file) {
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
        ASSERT_EQ(line.size(), b.points.size());
        for (std::size_t i = 0; i < dots.size(); ++i) {
          double cx = dots[i]->number("cx"), cy = dots[i]->number("cy");
          EXPECT_NEAR(line[i].first, cx, 0.01);
          EXPECT_NEAR(line[i].second, cy, 0.01);
          EXPECT_TRUE(inside(cx, cy)) << cx << "," << cy;
          all_dots.emplace_back(cx, cy);
          all_points.push_back(&b.points[i]);
        }
        auto texts = route.all("text");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->text.rfind(cp1251::to_utf8(b.route), 0), 0u) << texts[0]->text;
        double lx = texts[0]->number("x"), ly = texts[0]->number("y");
        EXPECT_TRUE(inside(lx, ly)) << lx << "," << ly;
        EXPECT_LT(std::hypot(lx - dots[0]->number("cx"), ly - dots[0]->number("cy")), 160);
      }
      // Directions and one scale: every dot lies from the first as its point does, X to
      // the right and Y or Z upwards, on the scale of the pair farthest apart in X.
      int c = v == 0 ? 1 : 2;
      std::size_t far = 0;
      for (std::size_t i = 0; i < all_points.size(); ++i)
        if (std::fabs(all_points[i]->position[0] - all_points[0]->position[0]) >
            std::fabs(all_points[far]->position[0] - all_points[0]->position[0]))
          far = i;
      double dx_far = all_points[far]->position[0] - all_points[0]->position[0];
      if (dx_far == 0) continue;
      scale[v] = (all_dots[far].first - all_dots[0].first) / dx_far;
      EXPECT_GT(scale[v], 0);
      for (std::size_t i = 0; i < all_dots.size(); ++i) {
        double dx = all_points[i]->position[0] - all_points[0]->position[0];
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

TEST(fpdf_plot, a_repeated_route_is_told_apart_by_its_label) {
  auto root = picture(fpdf::read_recording(samples::example().bytes));
  ASSERT_TRUE(root);
  std::vector<std::string> labels;
  for (const Element* t : view(*root, "plan-view")->all("text"))
    if (t->has_class("route-label")) labels.push_back(t->text);
  EXPECT_EQ(labels, (std::vector<std::string>{"03KL27M01", "03KL27M01 (2)", "04KL27B02"}));
}

TEST(fpdf_plot, texts_of_the_file_cannot_change_the_pictures_structure) {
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
}

TEST(fpdf_plot, a_file_without_points_still_gives_a_picture) {
  for (const char* bytes : {"", "$$HEAD, KL27.010, 01, ZEMA,  7-3-2005\r\n$$PATH, 02KL27M05,  0\r\n"}) {
    auto root = picture(fpdf::read_recording(bytes));
    ASSERT_TRUE(root);
    EXPECT_NE(root->text.find("no point lines to draw"), std::string::npos);
  }
}

TEST(fpdf_plot, one_fastener_or_a_straight_route_still_gets_views_of_some_size) {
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

// Rendered by Chromium, when it is installed: every route label lies inside its view
// and no two labels of a view overlap.
TEST(fpdf_plot, chromium_renders_the_example_with_every_label_inside_and_apart) {
  if (samples::run("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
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
