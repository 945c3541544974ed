// The check's rules as their one list states them: the README's table, the rules file's
// schema and the example's rules file say the same; and the duplicate search, which
// must stay quick however the fasteners crowd and whatever cell its limit makes.
#include "tools/zema-fpdf/rules/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/zema-fpdf/rules/duplicate.h"
#include "tools/zema-fpdf/rules/rules_file.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"

namespace {

namespace fs = std::filesystem;
using namespace zema_fpdf;

const fs::path SOURCE = ZEMA_SOURCE_DIR;

const Rule& rule_named(const std::string& name, bool needs_part = true) {
  for (const Rule* rule : all_rules())
    if (rule->name == name && rule->needs_part() == needs_part) return *rule;
  throw std::runtime_error("no rule " + name);
}

// The rows of the README's table of rules, as the list gives them.
TEST(Rules, ReadmeTableIsTheRegistrys) {
  std::string readme = samples::read_bytes(SOURCE / "README.md");
  const std::string head = "| rule | finding when | default | what it means |\n|---|---|---|---|\n";
  std::size_t at = readme.find(head);
  ASSERT_NE(at, std::string::npos);
  std::size_t from = at + head.size();
  std::string table = readme.substr(from, readme.find("\n\n", from) + 1 - from);
  std::string expected;
  for (const Rule* rule : all_rules())
    expected += std::string("| ") + rule->row.rule + " | " + rule->row.finding_when + " | " + rule->row.default_limit +
                " | " + rule->row.meaning + " |\n";
  EXPECT_EQ(table, expected);
}

std::string shortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The schema's limits and the example's rules file hold every limit of the list, each
// with its words, its default and whether 0 is one.
TEST(Rules, SchemaAndExampleHoldEveryLimit) {
  nlohmann::json schema = nlohmann::json::parse(samples::read_bytes(SOURCE / "docs/schemas/part-rules.schema.json"));
  const nlohmann::json& properties = schema["properties"]["limits"]["properties"];
  nlohmann::json example = nlohmann::json::parse(samples::read_bytes(SOURCE / "examples/parts/rules.json"));
  std::vector<std::string> keys, schema_keys, example_keys;
  for (const Rule* rule : all_rules())
    for (const Limit* limit : rule->limits) {
      keys.push_back(limit->key);
      SCOPED_TRACE(limit->key);
      ASSERT_TRUE(properties.contains(limit->key));
      const nlohmann::json& entry = properties[limit->key];
      EXPECT_EQ(entry["description"],
                std::string(limit->description) + " (default " + shortest(limit->default_value) + ")");
      EXPECT_EQ(entry["type"], "number");
      EXPECT_EQ(entry.contains("minimum"), limit->zero_allowed);
      EXPECT_EQ(entry.contains("exclusiveMinimum"), !limit->zero_allowed);
    }
  for (const auto& [key, value] : properties.items()) schema_keys.push_back(key);
  for (const auto& [key, value] : example["limits"].items()) example_keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  std::sort(schema_keys.begin(), schema_keys.end());
  std::sort(example_keys.begin(), example_keys.end());
  EXPECT_EQ(schema_keys, keys);
  EXPECT_EQ(example_keys, keys);
}

// Each limit is read from a rules file by its key and judged by its own bound; limits
// that don't go together are refused by the rule that takes them.
TEST(Rules, RulesFileSetsEachLimitAndRefusesWhatItsRuleRefuses) {
  fs::path dir = samples::scratch("rules_file_limits");
  for (const Rule* rule : all_rules())
    for (const Limit* limit : rule->limits) {
      SCOPED_TRACE(limit->key);
      fs::path file = dir / (std::string(limit->key) + ".json");
      double value = limit->default_value * 1.25;
      samples::write_bytes(file, std::string("{\"limits\": {\"") + limit->key + "\": " + shortest(value) + "}}");
      PartRules read;
      std::string error;
      ASSERT_TRUE(read_part_rules(file.string(), read, error)) << error;
      EXPECT_EQ(read[*limit], value);
      samples::write_bytes(file, std::string("{\"limits\": {\"") + limit->key + "\": 0}}");
      EXPECT_EQ(read_part_rules(file.string(), read, error), limit->zero_allowed) << error;
    }
  fs::path crossed = dir / "crossed.json";
  samples::write_bytes(crossed, R"({"limits": {"pitch_min": 9}})");
  PartRules read;
  std::string error;
  EXPECT_FALSE(read_part_rules(crossed.string(), read, error));
  EXPECT_EQ(error, crossed.string() + ": line 1, column 2: /limits: pitch_min is above pitch_max");
}

// Fasteners of one diameter where a test puts them, each a block of its own route
// unless a route is given.
struct Crowd {
  fpdf::Recording recording;
  std::vector<Fastener> fasteners;
  FastenerRule rule{4.0, 0};

  void add(const geometry::Vec3& at, const std::string& route = "") {
    fpdf::Block block;
    block.line = static_cast<int>(recording.blocks.size()) * 2 + 1;
    block.route = route.empty() ? "R" + std::to_string(recording.blocks.size()) : route;
    fpdf::Point p;
    p.line = block.line + 1;
    p.label = block.route + "_01";
    block.points.push_back(p);
    recording.blocks.push_back(block);
    positions.push_back(at);
  }
  std::vector<PartFinding> duplicates(const PartRules& rules, unsigned threads = 1) {
    fasteners.clear();
    points.clear();
    for (std::size_t b = 0; b < recording.blocks.size(); ++b) {
      Fastener f;
      f.point = &points.emplace_back(recording.blocks[b].points[0]);
      f.block = b;
      f.position = positions[b];
      f.axis = {0, 0, 1};
      f.has_axis = true;
      f.rule = &rule;
      fasteners.push_back(f);
    }
    Findings found;
    rule_named("duplicate").measure_all(fasteners, recording, rules, found, threads);
    return {found.begin(), found.end()};
  }
  std::vector<geometry::Vec3> positions;
  std::deque<zema_fpdf::FastenerPoint> points;
};

Crowd crowd(const std::vector<std::pair<geometry::Vec3, std::string>>& at) {
  Crowd c;
  for (const auto& [position, route] : at) {
    c.add(position, route);
  }
  return c;
}

// Which fastener is told as whose twin: the nearest one before it, never another block
// of its own route (the route recorded again).
TEST(Rules, DuplicateNamesTheNearestEarlierTwinOfAnotherRecording) {
  struct Case {
    const char* name;
    std::vector<std::pair<geometry::Vec3, std::string>> fasteners;
    std::vector<std::string> told;  // "LABEL~TWIN" in the order told
  } cases[] = {
      {"apart", {{{0, 0, 0}, ""}, {{10, 0, 0}, ""}}, {}},
      {"within 0.5 D", {{{0, 0, 0}, ""}, {{1.5, 0, 0}, ""}}, {"R1_01~R0_01"}},
      {"the nearest of two", {{{0, 0, 0}, ""}, {{1.0, 0, 0}, ""}, {{1.2, 0, 0}, ""}}, {"R1_01~R0_01", "R2_01~R1_01"}},
      {"one route recorded twice", {{{0, 0, 0}, "A"}, {{0, 0, 0}, "A"}}, {}},
      {"one route twice, another there too",
       {{{0, 0, 0}, "A"}, {{0, 0, 0}, "B"}, {{0, 0, 0}, "A"}},
       {"B_01~A_01", "A_01~B_01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crowd fasteners = crowd(c.fasteners);
    std::vector<std::string> told;
    for (const PartFinding& f : fasteners.duplicates(PartRules{})) {
      std::size_t from = f.message.find(" mm from ") + 9;
      told.push_back(f.label + "~" + f.message.substr(from, f.message.find(' ', from) - from));
    }
    EXPECT_EQ(told, c.told);
  }
}

// However the fasteners crowd (all at one point) and whatever cell the limit makes (a
// huge one or a tiny one), the search takes each fastener a few cells' look.
TEST(Rules, DuplicateSearchStaysQuickWhenFastenersCrowdOrTheCellIsHugeOrTiny) {
  // The search's work grows with the fasteners, not with their pairs: sixteen times the
  // fasteners take some 16 times the looks, a search of every pair 256 times. The looks
  // are counted rather than timed, so that a loaded machine's pauses don't count; a
  // ratio holds on any build and machine, where a bound in seconds holds on one only.
  const std::size_t most = 40'000, fewer = most / 16;
  struct Case {
    const char* name;
    double factor;
    bool one_point;
    bool all_told;  // every fastener but the first told a twin; or none
  } cases[] = {
      {"all at one point", 0.5, true, true},
      {"a huge cell", 1e12, false, true},
      {"a tiny cell", 1e-300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto search = [&](std::size_t count, unsigned threads) {
      std::vector<std::pair<geometry::Vec3, std::string>> at;
      std::uint64_t seed = 12345;
      auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53) * 1000;
      };
      for (std::size_t i = 0; i < count; ++i)
        at.push_back({c.one_point ? geometry::Vec3{5, 5, 5} : geometry::Vec3{next(), next(), 0}, ""});
      Crowd fasteners = crowd(at);
      PartRules rules;
      rules.set(*rule_named("duplicate").limits[0], c.factor);
      std::uint64_t before = duplicate_search_looks();
      std::vector<PartFinding> found = fasteners.duplicates(rules, threads);
      EXPECT_EQ(found.size(), c.all_told ? count - 1 : 0) << count << " fasteners";
      return static_cast<double>(duplicate_search_looks() - before);
    };
    double few = search(fewer, 1), many = search(most, 4);
    EXPECT_LT(many, 24 * few) << "sixteen times the fasteners took " << many / few << " times the looks";
  }
}

// The search shared among threads tells the same twins in the same order as on one.
TEST(Rules, DuplicateSearchOnThreadsTellsWhatOneThreadTells) {
  Crowd c;
  std::uint64_t seed = 99;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  // Many twins, some at one point, some of one route recorded again.
  for (int i = 0; i < 20'000; ++i) {
    double x = std::floor(next() * 300) * 2, y = std::floor(next() * 100) * 2;
    if (next() < 0.5) x += next();
    c.add({x, y, 0}, next() < 0.3 ? "R" + std::to_string(i % 7) : "");
  }
  auto told = [&](unsigned threads) {
    std::vector<std::string> lines;
    for (const PartFinding& f : c.duplicates(PartRules{}, threads))
      lines.push_back(std::to_string(f.line) + " " + f.message);
    return lines;
  };
  std::vector<std::string> one = told(1);
  EXPECT_GT(one.size(), 1000u);
  EXPECT_EQ(told(8), one);
}

}  // namespace
