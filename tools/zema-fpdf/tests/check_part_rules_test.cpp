// The rules of check --part, one test each, through the command (zema-fpdf check --json)
// on a small part made here: a plate with a flange under one side. Each case is a block
// of its own (one route, far from the others), so that one run of check judges a table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Pln.hxx>

#include "fpdf_samples.h"
#include "geometry/kernel/shape.h"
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
        "3404579W35": {"diameter": 3.5, "grip_allowance": 2},
        "3404680D40": {"diameter": 4, "grip_allowance": 2.5},
        "163768D40": {"diameter": 4, "grip_allowance": 2.75},
        "3004787D50": {"diameter": 5},
        "3404680D35": {"diameter": 3.5, "grip_allowance": 6},
        "3404480D40": {"diameter": 4, "grip_allowance": 5.9}}})");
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

// What check --part said of a file of blocks: its standard output and error.
struct Said {
  std::string out, err;
};

Said check_blocks(const std::string& part, const std::string& name, const std::vector<Block>& blocks,
                  std::vector<std::vector<int>>& lines, bool json = true) {
  fs::path dir = fs::path(plate_with_flange()).parent_path();
  fs::path file = dir / (name + ".fpdf"), err = dir / (name + ".err");
  samples::write_bytes(file, fpdf_text(blocks, lines));
  Said said;
  int status = samples::run("'" + std::string(ZEMA_FPDF_PATH) + "' check '" + file.string() + "' --part '" + part +
                                "' --wcs 0 0 0 1 0 0 0 1 0 --rules '" + (dir / "rules.json").string() + "'" +
                                (json ? " --json" : "") + " 2>'" + err.string() + "'",
                            &said.out);
  said.err = samples::read_bytes(err);
  EXPECT_TRUE(status == 0 || status == 1) << status << said.out << said.err;
  return said;
}

// The report of a file checked against `part`, as --json gives it.
nlohmann::json report_of(const std::string& part, const std::string& name, const std::vector<Block>& blocks,
                         std::vector<std::vector<int>>& lines, std::string* err = nullptr) {
  Said said = check_blocks(part, name, blocks, lines);
  if (err) *err = said.err;
  nlohmann::json report = nlohmann::json::parse(said.out, nullptr, false);
  if (!report.is_array() || report.size() != 1) {
    ADD_FAILURE() << said.out;
    return nlohmann::json::object();
  }
  EXPECT_TRUE(report[0]["form"].empty()) << report[0]["form"].dump();
  return report[0];
}

// check --part of the blocks: the findings of one rule, by line.
std::map<int, Finding> findings_of(const std::string& rule, const std::vector<Block>& blocks,
                                   std::vector<std::vector<int>>& lines,
                                   const std::string& part = plate_with_flange()) {
  nlohmann::json report = report_of(part, rule, blocks, lines);
  std::map<int, Finding> found;
  for (const nlohmann::json& f : report["findings"])
    if (f["rule"] == rule) found[f["line"].get<int>()] = {f["measured"].get<double>(), f["limit"].get<double>()};
  return found;
}

std::string rule_words_fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// A table of cases of one fastener each, a block of its own: the finding each gets of
// `rule`, or none.
struct Case {
  const char* name;
  Fastener fastener;
  std::optional<Finding> expected;
};

void expect_findings(const std::string& rule, const std::vector<Case>& cases,
                     const std::string& part = plate_with_flange(), double tolerance = 2e-3) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < cases.size(); ++i)
    blocks.push_back({"03R" + std::to_string(i + 10), {cases[i].fastener}});
  std::vector<std::vector<int>> lines;
  std::map<int, Finding> found = findings_of(rule, blocks, lines, part);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto it = found.find(lines[i][0]);
    EXPECT_EQ(it != found.end(), c.expected.has_value()) << c.name;
    if (it == found.end() || !c.expected) continue;
    EXPECT_NEAR(it->second.measured, c.expected->measured, tolerance) << c.name;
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

// A grip finding names the grip code to choose: of the lengths the grip-length dialog
// offers the fastener (3404579D35: 8.0 to 14.0; 3404680D40 and 163768D40: 9.5 to 15.5;
// 3004787D50: 37.0, 40.0, 42.0), the one whose length less the allowance is nearest the
// stack (9 mm at y = 10, 3 mm at y = 30), within the tolerance; of two as near, the longer.
TEST(CheckPartRules, grip_finding_names_the_grip_code_that_fits) {
  struct GripCase {
    const char* name;
    Fastener fastener;
    const char* suggested;  // nullptr: none fits
    const char* says;       // how the message ends
  } cases[] = {
      {"9.5 on 9",
       {{20, 10, 0}, {0, 0, 1}, "3404579D35", "080"},
       "095",
       ": grip code 095 (9.5 mm) fits; 080 was recorded"},
      {"none of 8.0 to 14.0 on 3",
       {{30, 30, 0}, {0, 0, 1}, "3404579D35", "095"},
       nullptr,
       "; no grip length the dialog offers for 3404579D35 fits it (8.0 to 14.0 mm)"},
      {"11.0 less 2.5 on 9",
       {{40, 10, 0}, {0, 0, 1}, "3404680D40", "080"},
       "011",
       ": grip code 011 (11.0 mm) fits; 080 was recorded"},
      {"11.0 and 12.5 less 2.75 as near to 9: the longer",
       {{50, 10, 0}, {0, 0, 1}, "163768D40", "080"},
       "125",
       ": grip code 125 (12.5 mm) fits; 080 was recorded"},
      {"none of 37.0 to 42.0 on 9",
       {{60, 10, 0}, {0, 0, 1}, "3004787D50", "020"},
       nullptr,
       "; no grip length the dialog offers for 3004787D50 fits it (37.0 to 42.0 mm)"},
      {"a code the dialog has no list for",
       {{70, 10, 0}, {0, 0, 1}, "3404579W35", "095"},
       nullptr,
       "; the grip-length dialog offers no grip lengths for fastener code 3404579W35"},
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    blocks.push_back({"03R" + std::to_string(i + 10), {cases[i].fastener}});
  std::vector<std::vector<int>> lines;
  nlohmann::json report = report_of(plate_with_flange(), "grip-code", blocks, lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const GripCase& c = cases[i];
    const nlohmann::json* grip = nullptr;
    for (const nlohmann::json& f : report["findings"])
      if (f["rule"] == "grip" && f["line"] == lines[i][0]) grip = &f;
    if (!grip) {
      ADD_FAILURE() << c.name << ": no grip finding";
      continue;
    }
    ASSERT_TRUE(grip->contains("suggested_grip_code")) << c.name;
    if (c.suggested)
      EXPECT_EQ((*grip)["suggested_grip_code"], c.suggested) << c.name;
    else
      EXPECT_TRUE((*grip)["suggested_grip_code"].is_null()) << c.name;
    std::string message = (*grip)["message"];
    EXPECT_TRUE(message.ends_with(c.says)) << c.name << ": " << message;
  }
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

// An axis that crosses no material stands in no hole: no edge distance is measured, though
// the nearest surface lies on the plate's end (on-surface and grip tell the fault).
TEST(CheckPartRules, edge_distance_not_measured_where_the_axis_misses_the_material) {
  expect_findings("edge-distance",
                  {
                      {"1 mm beyond the plate's end", {{101, 30, 0}}, std::nullopt},
                      {"50 mm beyond it", {{150, 30, 0}}, std::nullopt},
                      {"beyond its side, tilted", {{50, 52, 0}, {0, 0.3, std::sqrt(0.91)}}, std::nullopt},
                  });
}

// Parts of faces written in pieces, as real files are, each written once: a panel 100 × 60
// × 3 (top face at z = 0) of two boxes side by side, split at x = 50, with a hole of Ø4 at
// (75, 30); a tube along z, radius 50 outside and 47 inside, 100 long, of two halves split
// along y = 0; a sheet 100 × 60 without thickness, of two faces sharing the line x = 50.
const std::string& part_file(const std::string& name, const std::function<TopoDS_Shape()>& make) {
  static std::map<std::string, std::string> written;
  auto [it, fresh] = written.try_emplace(name);
  if (fresh) {
    it->second = (fs::path(plate_with_flange()).parent_path() / (name + ".stp")).string();
    geometry::write_step(make(), it->second, "2005-03-07T10:15:00");
  }
  return it->second;
}

const std::string& split_panel() {
  return part_file("split-panel", [] {
    TopoDS_Shape halves = BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -3), gp_Pnt(50, 60, 0)).Shape(),
                                           BRepPrimAPI_MakeBox(gp_Pnt(50, 0, -3), gp_Pnt(100, 60, 0)).Shape())
                              .Shape();
    return BRepAlgoAPI_Cut(halves, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(75, 30, -5), gp::DZ()), 2, 10).Shape())
        .Shape();
  });
}

const std::string& split_tube() {
  return part_file("split-tube", [] {
    auto half = [](const gp_Dir& start) {
      gp_Ax2 axis(gp::Origin(), gp::DZ(), start);
      return BRepAlgoAPI_Cut(BRepPrimAPI_MakeCylinder(axis, 50, 100, M_PI).Shape(),
                             BRepPrimAPI_MakeCylinder(axis, 47, 100, M_PI).Shape())
          .Shape();
    };
    return BRepAlgoAPI_Fuse(half(gp::DX()), half(-gp::DX())).Shape();
  });
}

const std::string& split_sheet() {
  return part_file("split-sheet", [] {
    BRepBuilderAPI_Sewing sewing;
    sewing.Add(BRepBuilderAPI_MakeFace(gp_Pln(gp::XOY()), 0, 50, 0, 60).Face());
    sewing.Add(BRepBuilderAPI_MakeFace(gp_Pln(gp::XOY()), 50, 100, 0, 60).Face());
    sewing.Perform();
    return sewing.SewedShape();
  });
}

// Only an edge where the material ends counts (2 D = 7 mm here): on a split line, or 3 mm
// beside it, the distance is the true edge's, not 0 or 3. On the tube the axis crosses its
// outer and inner faces, both split, their edges the end circles. On the sheet, a surface
// model, the edges of one face only count.
TEST(CheckPartRules, edge_distance_to_edges_where_the_material_ends) {
  const std::pair<const std::string&, std::vector<Case>> parts[] = {
      {split_panel(),
       {
           {"on the split line, 5 from the side", {{50, 5, 0}}, Finding{5, 7}},
           {"3 mm beside it", {{53, 5, 0}}, Finding{5, 7}},
           {"3 mm beside it the other way, from below", {{47, 5, -3}, {0, 0, -1}}, Finding{5, 7}},
           {"on the split line, clear", {{50, 30, 0}}, std::nullopt},
           {"3 mm beside it, clear", {{47, 30, 0}}, std::nullopt},
           {"4.5 from the hole's rim", {{75, 36.5, 0}}, Finding{4.5, 7}},
       }},
      {split_tube(),
       {
           {"on the split line, 5 from the end", {{50, 0, 5}, {1, 0, 0}}, Finding{5, 7}},
           {"3 mm beside it round the tube",
            {{50 * std::cos(0.06), 50 * std::sin(0.06), 5}, {std::cos(0.06), std::sin(0.06), 0}},
            Finding{5, 7}},
           {"on the split line, clear", {{50, 0, 50}, {1, 0, 0}}, std::nullopt},
           {"3 mm beside it, clear",
            {{50 * std::cos(0.06), 50 * std::sin(0.06), 50}, {std::cos(0.06), std::sin(0.06), 0}},
            std::nullopt},
       }},
      {split_sheet(),
       {
           {"on the shared line", {{50, 30, 0}}, std::nullopt},
           {"by the free edge beside it", {{52, 4, 0}}, Finding{4, 7}},
           {"by its end", {{97, 30, 0}}, Finding{3, 7}},
       }},
  };
  for (const auto& [part, cases] : parts) expect_findings("edge-distance", cases, part, 1e-9);
}

// A curved edge is measured on its curve: 2 D − 0.0015 from the hole's rim is a finding at
// every degree round it, 2 D − 0.0005 none (within the file's slack of the limit).
TEST(CheckPartRules, edge_distance_round_a_hole_at_every_degree) {
  std::vector<Case> cases;
  std::vector<std::string> names;
  for (int degree = 0; degree < 360; ++degree) names.push_back("at " + std::to_string(degree) + "°");
  for (double short_of : {0.0015, 0.0005})
    for (int degree = 0; degree < 360; ++degree) {
      double a = degree * M_PI / 180, r = 2 + 7 - short_of;
      std::optional<Finding> expected;
      if (short_of > 1e-3) expected = Finding{7 - short_of, 7};
      cases.push_back({names[static_cast<std::size_t>(degree)].c_str(),
                       {{75 + r * std::cos(a), 30 + r * std::sin(a), 0}},
                       expected});
    }
  // The file carries five decimals: the measure is of the point the file holds.
  expect_findings("edge-distance", cases, split_panel(), 1e-5);
}

// The distance off the part is to its nearest point, inside a face, on an edge or at a
// vertex: beyond the panel's end, off its edge, by the hole's rim (in the panel's plane,
// 0.07 into the hole: within the limit, and the normal there the top face's, along the
// axis; 0.12 in and 0.16 up: 0.2).
TEST(CheckPartRules, on_surface_measures_to_the_nearest_point_of_the_part) {
  std::vector<Case> off = {
      {"5 mm beyond the panel's end", {{105, 30, 0}}, Finding{5, 0.1}},
      {"5 mm off its edge, 3 out and 4 up", {{103, 30, 4}}, Finding{5, 0.1}},
      {"5 mm off its corner", {{103, -4, 0}}, Finding{5, 0.1}},
      {"90 mm beyond its end", {{190, 30, 0}}, Finding{90, 0.1}},
      {"0.07 off the hole's rim", {{75, 32 - 0.07, 0}}, std::nullopt},
      {"0.2 off the hole's rim", {{75, 32 - 0.12, 0.16}}, Finding{0.2, 0.1}},
  };
  expect_findings("on-surface", off, split_panel());
  for (Case& c : off) c.expected = std::nullopt;
  expect_findings("normal", off, split_panel());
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

// When more than half the fasteners measured lie off the part, check says so before
// their lines, and what to look at first; half of them is not most. Off: 5 mm above the
// plate's top face.
TEST(CheckPartRules, most_fasteners_off_the_part_told_first) {
  struct Case {
    const char* name;
    int on, off;
    bool mostly_off;
  } cases[] = {
      {"all on", 4, 0, false},
      {"half off", 2, 2, false},
      {"three of four off", 1, 3, true},
      {"all off", 0, 4, true},
  };
  for (const Case& c : cases) {
    Block block{"03R10", {}};
    for (int k = 0; k < c.on + c.off; ++k) block.fasteners.push_back({{40 + 14.0 * k, 10, k < c.on ? 0.0 : 5.0}});
    std::vector<std::vector<int>> lines;
    nlohmann::json summary = report_of(plate_with_flange(), "off", {block}, lines)["summary"];
    EXPECT_EQ(summary["fasteners_measured"], c.on + c.off) << c.name;
    EXPECT_EQ(summary["off_part"], c.off) << c.name;
    EXPECT_EQ(summary["mostly_off_part"], c.mostly_off) << c.name;
  }

  // The words: the line before the fasteners' lines, the summary by rule after them.
  Block block{"03R10", {{{40, 10, 5}}, {{54, 10, 5}}, {{68, 10, 0}}}};
  std::vector<std::vector<int>> lines;
  std::string out = check_blocks(plate_with_flange(), "off-text", {block}, lines, false).out;
  std::string file = (fs::path(plate_with_flange()).parent_path() / "off-text.fpdf").string();
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            file +
                ": 2 of 3 fasteners lie off the part plate.stp: check first the work coordinate system "
                "(--session or --wcs), then that the part is the one the file was recorded on, then its unit (its "
                "STEP file gives lengths in millimetres)\n")
      << out;
  EXPECT_NE(out.find(file + ":3: 03R10_01: on-surface: "), std::string::npos) << out;
  std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
  EXPECT_EQ(last, file + ": 2 findings: on-surface 2\n") << out;
}

// A surface model (a part without solids) has no material along an axis: check says so
// once, and no fastener gets a grip finding for it; the surface's rules still judge.
TEST(CheckPartRules, a_part_without_solids_is_told_once) {
  fs::path file = fs::path(plate_with_flange()).parent_path() / "skin.stp";
  TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -3), gp_Pnt(100, 50, 0)).Shape();
  TopExp_Explorer shell(box, TopAbs_SHELL);
  geometry::write_step(shell.Current(), file.string(), "2005-03-07T10:15:00");
  std::vector<Block> blocks = {{"03R10", {{{30, 30, 0}}, {{50, 30, 0}}}}, {"03R11", {{{70, 30, 0.5}}}}};
  std::vector<std::vector<int>> lines;
  std::string err;
  nlohmann::json report = report_of(file.string(), "skin", blocks, lines, &err);
  EXPECT_EQ(report["part"]["solids"], 0);
  EXPECT_EQ(err, file.string() +
                     ": the part has no solids (a surface model): the material along each axis is unknown, so no "
                     "grip is checked\n");
  ASSERT_EQ(report["findings"].size(), 1u) << report["findings"].dump(1);
  EXPECT_EQ(report["findings"][0]["rule"], "on-surface");
  EXPECT_EQ(report["findings"][0]["line"], lines[1][0]);
  EXPECT_NEAR(report["findings"][0]["measured"].get<double>(), 0.5, 1e-9);
}

// Pairs of plates, 2.0 mm over 1.6 mm, 40 × 40, side by side along x (the pair of gap
// k from x = 50 k), the gap of each between them: the touching pair, 0.0005, 0.05, 0.15
// and 0.3 mm. The top faces at z = 0.
const double GAPS[] = {0, 0.0005, 0.05, 0.15, 0.3};

const std::string& plates_with_gaps() {
  static const std::string path = [] {
    fs::path file = fs::path(plate_with_flange()).parent_path() / "plates.stp";
    TopoDS_Compound all;
    BRep_Builder builder;
    builder.MakeCompound(all);
    for (std::size_t k = 0; k < std::size(GAPS); ++k) {
      double x = 50.0 * static_cast<double>(k), gap = GAPS[k];
      builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(x, 0, -2), gp_Pnt(x + 40, 40, 0)).Shape());
      builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(x, 0, -3.6 - gap), gp_Pnt(x + 40, 40, -2 - gap)).Shape());
    }
    geometry::write_step(all, file.string(), "2005-03-07T10:15:00");
    return file.string();
  }();
  return path;
}

// The stack through both plates while the gap is at most gap_max (0.2): 3.6 mm of material
// and the gap; a gap above gap_warning (0.1) is a finding of its own; one above gap_max
// ends the stack at the top plate and says so, and a grip for the material of both plates
// is then the gap's finding, not the grip's, nor is a grip for the top plate alone
// suggested. 3404680D35 has an allowance of 6 mm: grip 8.0 fits 2.0 mm, 9.5 fits 3.5,
// 14.0 fits 8.0.
TEST(CheckPartRules, gaps_between_layers_join_the_stack_need_a_shim_or_end_it) {
  struct Case {
    std::size_t pair;  // of GAPS
    const char* grip_code;
    double z = 0;                              // of the reference point
    std::optional<double> gap = std::nullopt;  // the gap finding's measure (and its limit below)
    double gap_limit = 0;
    std::optional<double> grip = std::nullopt;    // the grip finding's stack
    const char* suggested = nullptr;              // its grip code, nullptr for null
    std::optional<double> inside = std::nullopt;  // an on-surface finding: how deep in the stack
  } cases[] = {
      {1, "095"},                                     // 3.6005: fits 9.5
      {1, "014", 0, std::nullopt, 0, 3.6005, "095"},  // 9.5 named
      {2, "095"},                                     // 3.65
      {2, "014", 0, std::nullopt, 0, 3.65, "095"},
      {3, "095", 0, 0.15, 0.1},  // a shim
      {3, "014", 0, 0.15, 0.1, 3.75, "095"},
      {4, "095", 0, 0.3, 0.2},                                      // 2.0 + 0.3 + 1.6 fits 9.5: the gap's
      {4, "080", 0, 0.3, 0.2},                                      // 2.0 fits 8.0: the gap still told
      {4, "014", 0, 0.3, 0.2, 2.0, nullptr},                        // not steered to 080
      {0, "095", -2, std::nullopt, 0, std::nullopt, nullptr, 1.6},  // on the interface
      {0, "095", -3.6},                                             // on the lower plate's lower face
  };
  // The cases of a pair 10 mm apart along y, 10 mm from the plates' edges at least.
  std::vector<Block> blocks;
  std::map<std::size_t, int> on_pair;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    double y = 10.0 + 10 * on_pair[cases[i].pair]++;
    blocks.push_back({"03R" + std::to_string(i + 10),
                      {{{50.0 * static_cast<double>(cases[i].pair) + 20, y, cases[i].z},
                        {0, 0, 1},
                        "3404680D35",
                        cases[i].grip_code}}});
  }
  std::vector<std::vector<int>> lines;
  nlohmann::json report = report_of(plates_with_gaps(), "gaps", blocks, lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("gap " + std::to_string(GAPS[c.pair]) + ", grip code " + c.grip_code + ", z " + std::to_string(c.z));
    std::map<std::string, const nlohmann::json*> found;
    for (const nlohmann::json& f : report["findings"])
      if (f["line"] == lines[i][0]) {
        EXPECT_EQ(found.count(f["rule"]), 0u) << f.dump();
        found[f["rule"]] = &f;
      }
    EXPECT_EQ(found.size(), std::size_t{c.gap.has_value()} + c.grip.has_value() + c.inside.has_value());
    if (c.gap) {
      ASSERT_TRUE(found.count("gap"));
      EXPECT_NEAR((*found["gap"])["measured"].get<double>(), *c.gap, 1e-6);
      EXPECT_NEAR((*found["gap"])["limit"].get<double>(), c.gap_limit, 1e-9);
      std::string message = (*found["gap"])["message"];
      EXPECT_EQ(message.find("ends the stack") != std::string::npos, *c.gap > 0.2) << message;
    }
    if (c.grip) {
      ASSERT_TRUE(found.count("grip"));
      const nlohmann::json& grip = *found["grip"];
      EXPECT_NEAR(grip["measured"].get<double>(), *c.grip, 1e-6);
      if (c.suggested)
        EXPECT_EQ(grip["suggested_grip_code"], c.suggested);
      else
        EXPECT_TRUE(grip["suggested_grip_code"].is_null()) << grip.dump();
      // The stack layer by layer: the lower plate, then the top one, each its own solid.
      const nlohmann::json& stack = grip["stack"];
      EXPECT_NEAR(stack["thickness"].get<double>(), *c.grip, 1e-6);
      bool ended = GAPS[c.pair] > 0.2;
      ASSERT_EQ(stack["layers"].size(), ended ? 1u : 2u) << stack.dump();
      EXPECT_NEAR(stack["layers"].back()["thickness"].get<double>(), 2.0, 1e-6);
      EXPECT_EQ(stack["layers"].back()["part"], "plates.stp");
      EXPECT_EQ(stack["layers"].back()["solid"], 2 * c.pair + 1);
      if (!ended) {
        EXPECT_NEAR(stack["layers"][0]["thickness"].get<double>(), 1.6, 1e-6);
        ASSERT_EQ(stack["gaps"].size(), 1u);
        EXPECT_NEAR(stack["gaps"][0]["width"].get<double>(), GAPS[c.pair], 1e-6);
        EXPECT_TRUE(stack["beyond"]["before"].is_null());
      } else {
        EXPECT_NEAR(stack["beyond"]["before"]["gap"].get<double>(), 0.3, 1e-6);
        EXPECT_NEAR(stack["beyond"]["before"]["thickness"].get<double>(), 1.6, 1e-6);
        std::string message = grip["message"];
        EXPECT_NE(message.find("no grip code is suggested until the gap is closed"), std::string::npos) << message;
      }
    }
    if (c.inside) {
      ASSERT_TRUE(found.count("on-surface"));
      EXPECT_NEAR((*found["on-surface"])["measured"].get<double>(), *c.inside, 1e-6);
      std::string message = (*found["on-surface"])["message"];
      EXPECT_NE(message.find("on an interface of plates.stp solid 2 and plates.stp solid 1"), std::string::npos)
          << message;
    }
  }
}

// A skin and the stringer riveted to it as two STEP files, the stringer made in its own
// space and placed by the session (or by --part FILE@PLACEMENT), give the stacks and
// findings of the two fused into one file; the layers name their parts. The skin is
// 100 × 60 × 2.0 under z = 0; the stringer's flange, 1.6 thick, lies under it from
// y = 20 to 40: made along its own y, turned a quarter about z and moved.
TEST(CheckPartRules, a_skin_and_a_stringer_placed_give_the_stack_of_one_fused_file) {
  fs::path dir = fs::path(plate_with_flange()).parent_path() / "assembly";
  fs::create_directories(dir);
  auto box = [](double x0, double y0, double z0, double x1, double y1, double z1) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
  };
  const char* stamp = "2005-03-07T10:15:00";
  geometry::write_step(box(0, 0, -2, 100, 60, 0), (dir / "skin.stp").string(), stamp);
  geometry::write_step(box(0, 0, 0, 20, 100, 1.6), (dir / "stringer.stp").string(), stamp);
  geometry::write_step(BRepAlgoAPI_Fuse(box(0, 0, -2, 100, 60, 0), box(0, 20, -3.6, 100, 40, -2)).Shape(),
                       (dir / "fused.stp").string(), stamp);
  // A rivet's own part, a shank through the stack at its recorded place: a fastener's
  // component is no material it clamps.
  geometry::write_step(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -6), gp::DZ()), 1.75, 7).Shape(),
                       (dir / "rivet.stp").string(), stamp);
  const std::string transform = "[[0, -1, 0, 100], [1, 0, 0, 20], [0, 0, 1, -3.6], [0, 0, 0, 1]]";
  samples::write_bytes(
      dir / "session.json",
      "{\"work_part\": \"D:\\\\parts\\\\SKIN.prt\",\n"
      " \"components\": [\n"
      "  {\"instance\": \"STRINGER-1\", \"part\": \"D:\\\\parts\\\\STRINGER.prt\", \"transform\": " +
          transform +
          "},\n"
          "  {\"instance\": \"R-1\", \"part\": \"D:\\\\fasteners\\\\RIVET.prt\", \"origin\": [40, 30, 0], "
          "\"z_axis\": [0, 0, 1]}],\n"
          " \"geometry\": {\"D:\\\\parts\\\\SKIN.prt\": \"skin.stp\", \"D:\\\\parts\\\\STRINGER.prt\": "
          "\"stringer.stp\",\n"
          "              \"D:\\\\fasteners\\\\RIVET.prt\": \"rivet.stp\"}}\n");
  // 3404680D35's allowance is 6: 8.0 fits the skin's 2.0, 9.5 the 3.6 through both, 14.0
  // neither.
  std::vector<Block> blocks = {
      {"03R10",
       {{{20, 30, 0}, {0, 0, 1}, "3404680D35", "014"},
        {{40, 30, 0}, {0, 0, 1}, "3404680D35", "095"},
        {{60, 30, 0}, {0, 0, 1}, "3404680D35", "014"}}},
      {"03R11", {{{30, 52, 0}, {0, 0, 1}, "3404680D35", "080"}, {{50, 52, 0}, {0, 0, 1}, "3404680D35", "095"}}}};
  std::vector<std::vector<int>> lines;
  fs::path file = dir / "skin.fpdf";
  samples::write_bytes(file, fpdf_text(blocks, lines));
  auto report = [&](const std::string& parts) {
    std::string out;
    int status =
        samples::run("'" + std::string(ZEMA_FPDF_PATH) + "' check '" + file.string() + "' " + parts + " --rules '" +
                         (fs::path(plate_with_flange()).parent_path() / "rules.json").string() + "' --json 2>&1",
                     &out);
    EXPECT_EQ(status, 1) << out;
    nlohmann::json r = nlohmann::json::parse(out, nullptr, false);
    if (!r.is_array() || r.size() != 1) {
      ADD_FAILURE() << out;
      return nlohmann::json::object();
    }
    return r[0];
  };
  // The findings as the rules judge them, without the words that name the parts.
  auto judged = [](const nlohmann::json& report) {
    std::vector<std::tuple<int, std::string, double, nlohmann::json>> found;
    for (const nlohmann::json& f : report["findings"])
      found.emplace_back(f["line"].get<int>(), f["rule"].get<std::string>(), f["measured"].get<double>(),
                         f.value("suggested_grip_code", nlohmann::json()));
    return found;
  };
  nlohmann::json fused = report("--part '" + (dir / "fused.stp").string() + "' --wcs 0 0 0 1 0 0 0 1 0");
  nlohmann::json session = report("--session '" + (dir / "session.json").string() + "'");
  nlohmann::json placed =
      report("--part '" + (dir / "skin.stp").string() + "' --part '" + (dir / "stringer.stp").string() +
             "@0,-1,0,100,1,0,0,20,0,0,1,-3.6' --wcs 0 0 0 1 0 0 0 1 0");
  // Hand-computed: 14.0 less 6 on 3.6 at either end of the stringer, 9.5 named; 9.5 on the
  // skin alone (2.0), 8.0 named; nothing else.
  using Judged = std::vector<std::tuple<int, std::string, double, nlohmann::json>>;
  Judged expected = {
      {lines[0][0], "grip", 3.6, "095"}, {lines[0][2], "grip", 3.6, "095"}, {lines[1][1], "grip", 2.0, "080"}};
  auto near = [](Judged a, const Judged& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::abs(std::get<2>(a[i]) - std::get<2>(b[i])) > 1e-6) return false;
      std::get<2>(a[i]) = std::get<2>(b[i]);
    }
    return a == b;
  };
  EXPECT_TRUE(near(judged(fused), expected)) << fused["findings"].dump(1);
  EXPECT_TRUE(near(judged(session), expected)) << session["findings"].dump(1);
  EXPECT_TRUE(near(judged(placed), expected)) << placed["findings"].dump(1);
  // One solid in the fused file; the placed parts' layers by their names, the
  // session's component by its instance.
  auto layers = [](const nlohmann::json& report) {
    std::vector<std::string> names;
    if (report["findings"].empty()) return names;
    for (const nlohmann::json& l : report["findings"][0]["stack"]["layers"])
      names.push_back(l["part"].get<std::string>() + " " + rule_words_fixed(l["thickness"].get<double>()));
    return names;
  };
  EXPECT_EQ(layers(fused), (std::vector<std::string>{"fused.stp 3.600"}));
  EXPECT_EQ(layers(session), (std::vector<std::string>{"STRINGER-1 1.600", "skin.stp 2.000"}));
  EXPECT_EQ(layers(placed), (std::vector<std::string>{"stringer.stp 1.600", "skin.stp 2.000"}));
  std::string message = session["findings"][0]["message"];
  EXPECT_NE(message.find("3.600 mm (1.600 mm of STRINGER-1, 2.000 mm of skin.stp)"), std::string::npos) << message;
}

// A rivet in its own modelled hole: plates of 2.0 and 1.6 mm, each with a Ø4 hole at
// (20, 20), a rivet 3404480D40 (D 4, allowance 5.9: grip 9.5 fits 3.6) in it. The hole's
// length is its stack, the hole's end its surface and the hole's axis its normal, and
// its own rim is no edge: set square in the hole it passes every rule; the plates' edges
// are 20 mm away. A rivet much thinner than the hole stands in none of its own: its axis
// crosses no material, which on-surface and grip tell, and the rim it lies 2 mm from all
// round gives no edge distance (its foot on the rim would make it 0).
TEST(CheckPartRules, a_rivet_in_its_modelled_hole_passes) {
  fs::path file = fs::path(plate_with_flange()).parent_path() / "holed.stp";
  TopoDS_Compound plates;
  BRep_Builder builder;
  builder.MakeCompound(plates);
  TopoDS_Shape rod = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20, 20, -10), gp::DZ()), 2, 20).Shape();
  builder.Add(plates, BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -2), gp_Pnt(40, 40, 0)).Shape(), rod).Shape());
  builder.Add(plates,
              BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -3.6), gp_Pnt(40, 40, -2)).Shape(), rod).Shape());
  geometry::write_step(plates, file.string(), "2005-03-07T10:15:00");
  const double tilt = 0.8 * M_PI / 180;
  struct HoleCase {
    const char* name;
    Fastener fastener;
    std::map<std::string, double> expected;  // rule: measured
  } cases[] = {
      {"square in its hole, from the top", {{20, 20, 0}, {0, 0, 1}, "3404480D40", "095"}, {}},
      {"from below", {{20, 20, -3.6}, {0, 0, -1}, "3404480D40", "095"}, {}},
      {"0.3 mm off its hole's axis", {{20.3, 20, 0}, {0, 0, 1}, "3404480D40", "095"}, {}},
      {"tilted 0.8° in it", {{20, 20, 0}, {std::sin(tilt), 0, std::cos(tilt)}, "3404480D40", "095"}, {{"normal", 0.8}}},
      {"at the interface inside its hole", {{20, 20, -2}, {0, 0, 1}, "3404480D40", "095"}, {{"on-surface", 1.6}}},
      {"a grip too long for its hole", {{20, 20, 0}, {0, 0, 1}, "3404480D40", "011"}, {{"grip", 3.6}}},
      // Ø3.5 in Ø4 is not its hole: the axis runs in the air, 2 mm from the rim all the way.
      {"a rivet much thinner than the hole",
       {{20, 20, 0}, {0, 0, 1}, "3404579D35", "095"},
       {{"on-surface", 2.0}, {"grip", 0}}},
  };
  for (const HoleCase& c : cases) {
    std::vector<std::vector<int>> lines;
    nlohmann::json report = report_of(file.string(), "holed", {{"03R10", {c.fastener}}}, lines);
    std::map<std::string, double> found;
    for (const nlohmann::json& f : report["findings"]) found[f["rule"]] = f.value("measured", -1.0);
    EXPECT_EQ(found.size(), c.expected.size()) << c.name << ": " << report["findings"].dump(1);
    for (const auto& [rule, measured] : c.expected) {
      ASSERT_TRUE(found.count(rule)) << c.name << ": " << rule;
      EXPECT_NEAR(found[rule], measured, 2e-3) << c.name << ": " << rule;
    }
  }
}

}  // namespace
