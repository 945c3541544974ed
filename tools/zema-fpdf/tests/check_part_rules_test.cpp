// The rules of check --part, one test each, through the command (zema-fpdf check --json)
// on a small part made here: a plate with a flange under one side. Each case is a block
// of its own (one route, far from the others), so that one run of check judges a table.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include "fpdf_samples.h"
#include "geometry/shape.h"
#include "plugin/fpdf/fpdf_records.h"

namespace {

namespace fs = std::filesystem;

struct Vec {
  double x, y, z;
};

// A fastener as the file records it: in the work coordinate system, which is the part's
// own here (--wcs of the identity).
struct Fastener {
  Vec at, axis = {0, 0, 1};
  const char* fastener_code = "3404579D35";
  const char* grip_code = "095";  // 9.5 mm: the 9 mm through plate and flange
};

struct Block {
  std::string route;  // path zone and route name
  std::vector<Fastener> fasteners;
};

// The plate 100 × 50 × 3, its top face at z = 0, and under it a flange 100 × 20 × 6 along
// y from 0 to 20: 3 mm of material at y from 20 to 50, 9 mm below y = 20. Written once.
const std::string& plate_with_flange() {
  static const std::string path = [] {
    fs::path file = samples::scratch("check_part_rules") / "plate.stp";
    TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -3), gp_Pnt(100, 50, 0)).Shape();
    TopoDS_Shape flange = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -9), gp_Pnt(100, 20, -3)).Shape();
    geometry::write_step(BRepAlgoAPI_Fuse(plate, flange).Shape(), file.string(), "2005-03-07T10:15:00");
    samples::write_bytes(file.parent_path() / "rules.json", R"({"fasteners": {
        "3404579D35": {"diameter": 3.5},
        "3404579W35": {"diameter": 3.5, "grip_allowance": 2}}})");
    return file.string();
  }();
  return path;
}

// The file's text as the plug-in writes it; `lines` gets each fastener's line number.
std::string fpdf_text(const std::vector<Block>& blocks, std::vector<std::vector<int>>& lines) {
  char line[512];
  std::string text;
  int number = 0;
  auto crlf = [&](int n) {
    text.append(line, static_cast<std::size_t>(n - 1));
    text += "\r\n";
    ++number;
  };
  std::snprintf(line, sizeof line, fpdf::HEAD_FORMAT, "PLATE", "02", fpdf::SYSTEM_WORD);
  text += line;
  crlf(std::snprintf(line, sizeof line, fpdf::HEAD_DATE_FORMAT, 7, 3, 2005));
  lines.clear();
  for (const Block& b : blocks) {
    crlf(
        std::snprintf(line, sizeof line, fpdf::PATH_FORMAT, b.route.c_str(), "", static_cast<int>(b.fasteners.size())));
    lines.emplace_back();
    int k = 0;
    for (const Fastener& f : b.fasteners) {
      crlf(std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, "S", "A", f.fastener_code, f.grip_code, b.route.c_str(),
                         "", ++k, f.at.x, f.at.y, f.at.z, f.axis.x, f.axis.y, f.axis.z));
      lines.back().push_back(number);
    }
  }
  return text;
}

struct Finding {
  double measured, limit;
};

// check --part of the blocks: the findings of one rule, by line.
std::map<int, Finding> findings_of(const std::string& rule, const std::vector<Block>& blocks,
                                   std::vector<std::vector<int>>& lines) {
  const std::string& part = plate_with_flange();
  fs::path dir = fs::path(part).parent_path();
  fs::path file = dir / (rule + ".fpdf");
  samples::write_bytes(file, fpdf_text(blocks, lines));
  std::string out;
  int status = samples::run("'" + std::string(ZEMA_FPDF_PATH) + "' check '" + file.string() + "' --part '" + part +
                                "' --wcs 0 0 0 1 0 0 0 1 0 --rules '" + (dir / "rules.json").string() + "' --json",
                            &out);
  EXPECT_TRUE(status == 0 || status == 1) << status << out;
  nlohmann::json report = nlohmann::json::parse(out, nullptr, false);
  std::map<int, Finding> found;
  if (!report.is_array() || report.size() != 1) {
    ADD_FAILURE() << out;
    return found;
  }
  EXPECT_TRUE(report[0]["form"].empty()) << report[0]["form"].dump();
  for (const nlohmann::json& f : report[0]["findings"])
    if (f["rule"] == rule) found[f["line"].get<int>()] = {f["measured"].get<double>(), f["limit"].get<double>()};
  return found;
}

// A table of cases of one fastener each, a block of its own: the finding each gets of
// `rule`, or none.
struct Case {
  const char* name;
  Fastener fastener;
  std::optional<Finding> expected;
};

void expect_findings(const std::string& rule, const std::vector<Case>& cases) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < cases.size(); ++i)
    blocks.push_back({"03R" + std::to_string(i + 10), {cases[i].fastener}});
  std::vector<std::vector<int>> lines;
  std::map<int, Finding> found = findings_of(rule, blocks, lines);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto it = found.find(lines[i][0]);
    EXPECT_EQ(it != found.end(), c.expected.has_value()) << c.name;
    if (it == found.end() || !c.expected) continue;
    EXPECT_NEAR(it->second.measured, c.expected->measured, 2e-3) << c.name;
    EXPECT_NEAR(it->second.limit, c.expected->limit, 1e-9) << c.name;
  }
}

const double TILT = 2 * M_PI / 180;

// Either way along the normal line passes: a fastener may be set from either side.
TEST(CheckPartRules, normal_either_way_along_the_normal_line) {
  expect_findings(
      "normal",
      {
          {"along the outward normal", {{20, 10, 0}, {0, 0, 1}}, std::nullopt},
          {"from the other side", {{30, 10, 0}, {0, 0, -1}}, std::nullopt},
          {"tilted", {{40, 10, 0}, {std::sin(TILT), 0, std::cos(TILT)}}, Finding{2, 0.5}},
          {"from the other side, tilted", {{50, 10, 0}, {std::sin(TILT), 0, -std::cos(TILT)}}, Finding{2, 0.5}},
          {"on the flange's lower face, from below", {{60, 10, -9}, {0, 0, 1}}, std::nullopt},
      });
}

// The grip length holds the stack and the fastener's allowance (3404579W35: 2 mm of
// washers): the stack must come within the tolerance of the grip length less it.
TEST(CheckPartRules, grip_length_less_the_allowance_against_the_stack) {
  expect_findings("grip", {
                              {"9.5 on 9, no allowance", {{20, 10, 0}}, std::nullopt},
                              {"11.0 less 2 on 9", {{30, 10, 0}, {0, 0, 1}, "3404579W35", "011"}, std::nullopt},
                              {"9.5 less 2 on 9", {{40, 10, 0}, {0, 0, 1}, "3404579W35", "095"}, Finding{9, 7.5}},
                              {"8.0 less 2 on 3", {{50, 30, 0}, {0, 0, -1}, "3404579W35", "080"}, Finding{3, 6}},
                          });
}

// Every face the axis crosses counts, whichever it crosses first: the flange's lower
// face ends at y = 20 (3 mm from y = 17), the plate's lower face beside it begins there
// (2 mm from y = 22); the top face is 17 and 22 mm from its edges. The limit is 2 D.
TEST(CheckPartRules, edge_distance_on_every_face_the_axis_crosses) {
  expect_findings(
      "edge-distance",
      {
          {"clear of every edge", {{20, 10, 0}}, std::nullopt},
          {"near the edge of the lower face", {{30, 17, 0}, {0, 0, 1}}, Finding{3, 7}},
          {"the same from the other side", {{40, 17, 0}, {0, 0, -1}}, Finding{3, 7}},
          {"beside the flange", {{50, 22, 0}, {0, 0, 1}, "3404579D35", "080"}, Finding{2, 7}},
          {"beside the flange from the other side", {{60, 22, 0}, {0, 0, -1}, "3404579D35", "080"}, Finding{2, 7}},
      });
}

// Two fasteners closer than half the larger diameter (1.75 mm here) are one recorded
// twice, the later one told, wherever a search's cells divide the space: pairs 1 mm
// apart along each axis (and some along the diagonal), the later above or below the
// earlier, each shifted by a quarter of a millimetre more than the one before over 2 mm,
// so that some pair along each axis straddles a cell boundary whatever cell of at most
// that tolerance a search takes and wherever its cells begin. Two blocks of one route
// are the route recorded again, but two fasteners of one block at one place are a
// duplicate.
TEST(CheckPartRules, duplicates_on_either_side_of_any_cell_boundary_and_within_a_block) {
  struct Pair {
    std::string name;
    Vec first, second;
    bool same_block = false, same_route = false;
    std::optional<double> distance;  // of the second's finding
  };
  std::vector<Pair> pairs;
  int slot = 0;
  auto place = [&] { return Vec{5 + 7.5 * (slot % 12), 5 + 7.0 * (slot / 12), 0}; };
  // Along x, y, z and the diagonal (0.95 along each axis: 1.65 mm).
  const Vec directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.95, 0.95, 0.95}};
  for (const Vec& d : directions)
    for (double sign : {1.0, -1.0})
      for (int shift = 0; shift < 8; ++shift, ++slot) {
        Vec first = place();
        first = {first.x + 0.25 * shift * d.x, first.y + 0.25 * shift * d.y, first.z + 0.25 * shift * d.z};
        Vec second{first.x + sign * d.x, first.y + sign * d.y, first.z + sign * d.z};
        pairs.push_back({"along (" + std::to_string(d.x) + ", " + std::to_string(d.y) + ", " + std::to_string(d.z) +
                             (sign > 0 ? "), the later above" : "), the later below") + ", shifted " +
                             std::to_string(shift),
                         first, second, false, false, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)});
      }
  Vec apart = place();
  ++slot;
  pairs.push_back({"apart", apart, {apart.x + 2, apart.y, 0}, false, false, std::nullopt});
  Vec twice = place();
  ++slot;
  pairs.push_back({"one block, one place twice", twice, twice, true, true, 0.0});
  Vec again = place();
  pairs.push_back({"the route recorded again", again, again, false, true, std::nullopt});

  std::vector<Block> blocks;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    std::string route = "03R" + std::to_string(i + 10);
    if (p.same_block) {
      blocks.push_back({route, {{p.first}, {p.second}}});
    } else {
      blocks.push_back({route, {{p.first}}});
      blocks.push_back({p.same_route ? route : route + "B", {{p.second}}});
    }
  }
  std::vector<std::vector<int>> lines;
  std::map<int, Finding> found = findings_of("duplicate", blocks, lines);
  std::size_t block = 0;
  for (const Pair& p : pairs) {
    int first = lines[block][0], second = p.same_block ? lines[block][1] : lines[block + 1][0];
    block += p.same_block ? 1 : 2;
    EXPECT_EQ(found.count(first), 0u) << p.name << ": the earlier of the two";
    auto it = found.find(second);
    EXPECT_EQ(it != found.end(), p.distance.has_value()) << p.name;
    if (it == found.end() || !p.distance) continue;
    EXPECT_NEAR(it->second.measured, *p.distance, 1e-6) << p.name;
    EXPECT_NEAR(it->second.limit, 1.75, 1e-9) << p.name;
  }
}

}  // namespace
