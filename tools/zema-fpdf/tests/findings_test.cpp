// The compact store check holds its findings in until it writes them: each finding reads
// back as it was put, whatever the length of its texts; the order check writes them in;
// the stacks they judged, shared or left out.
#include <gtest/gtest.h>

#include "tools/zema-fpdf/rules/registry.h"
#include "tools/zema-fpdf/rules/rule.h"

namespace {

using namespace zema_fpdf;

const Rule& rule_named(const std::string& name) {
  for (const Rule* rule : all_rules())
    if (rule->name == name && rule->needs_part()) return *rule;
  throw std::runtime_error("no rule " + name);
}

PartFinding finding(int line, const std::string& rule, std::string message = "m") {
  PartFinding f;
  f.line = line;
  f.label = "03R1_01";
  f.rule = &rule_named(rule);
  f.message = std::move(message);
  return f;
}

void expect_same(const PartFinding& got, const PartFinding& put) {
  EXPECT_EQ(got.line, put.line);
  EXPECT_EQ(got.column, put.column);
  EXPECT_EQ(got.label, put.label);
  EXPECT_EQ(got.rule, put.rule);
  EXPECT_EQ(got.has_measure, put.has_measure);
  EXPECT_EQ(got.measured, put.measured);
  EXPECT_EQ(got.limit, put.limit);
  EXPECT_EQ(got.bound, put.bound);
  EXPECT_EQ(got.unit, put.unit);
  EXPECT_EQ(got.message, put.message);
  EXPECT_EQ(got.suggested_grip_code, put.suggested_grip_code);
  EXPECT_EQ(got.stack, put.stack);
}

// A text's length is held in a byte below 255 and in full from there; a text longer than
// the store's pieces gets a piece of its own.
TEST(Findings, EachReadsBackAsItWasPutWhateverItsTextsLength) {
  const struct {
    const char* what;
    std::size_t label, message;
    bool measure;
    std::optional<std::string> grip_code;
  } cases[] = {
      {"empty texts", 0, 0, false, std::nullopt},
      {"the longest short length", 254, 254, true, "080"},
      {"the first long length", 255, 255, true, ""},
      {"long texts", 300, 70'000, false, std::nullopt},
      {"a message larger than a piece", 12, 3u << 20, true, std::nullopt},
  };
  std::vector<PartFinding> put;
  Findings findings;
  for (const auto& c : cases) {
    PartFinding f = finding(static_cast<int>(put.size()) + 3, "grip");
    f.column = c.measure ? 0 : 7;
    f.label = std::string(c.label, 'L');
    f.message = std::string(c.message, 'm') + "°";
    f.has_measure = c.measure;
    f.measured = c.measure ? 1.0 / 3 : 0;
    f.limit = c.measure ? -1e300 : 0;
    f.bound = c.measure ? "within ±0.750 of" : "";
    f.unit = c.measure ? "°" : "";
    f.suggested_grip_code = c.grip_code;
    findings.push_back(f);
    put.push_back(f);
  }
  Findings moved;
  moved.push_back(finding(1, "normal"));
  moved.append(std::move(findings));
  EXPECT_TRUE(findings.empty());
  ASSERT_EQ(moved.size(), put.size() + 1);
  for (std::size_t i = 0; i < put.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    expect_same(moved[i + 1], put[i]);
  }
  // A store moved away from, or appended, takes findings again.
  Findings taken(std::move(moved));
  for (Findings* emptied : {&moved, &findings}) {
    emptied->push_back(put.back());
    ASSERT_EQ(emptied->size(), 1u);
    expect_same((*emptied)[0], put.back());
  }
  EXPECT_EQ(taken.size(), put.size() + 1);
}

// By line, and at a line in the rules' order, each where it was among its equals; one put
// after the sort comes last.
TEST(Findings, SortedByLineThenRuleEachWhereItWasAmongItsEquals) {
  Findings findings;
  const std::pair<int, const char*> put[] = {{9, "duplicate"}, {4, "pitch"},      {4, "on-surface"},
                                             {4, "pitch"},     {2, "duplicate"},  {4, "grip"},
                                             {2, "normal"},    {9, "on-surface"}, {4, "pitch"}};
  for (std::size_t i = 0; i < std::size(put); ++i)
    findings.push_back(finding(put[i].first, put[i].second, std::to_string(i)));
  Findings run;
  run.push_back(finding(1, "gap", "in a run"));
  findings.append(std::move(run));
  findings.sort();
  findings.push_back(finding(1, "grip", "after the sort"));
  std::string told;
  for (const PartFinding& f : findings) told += std::to_string(f.line) + " " + f.rule->name + " " + f.message + "\n";
  EXPECT_EQ(told,
            "1 gap in a run\n"
            "2 normal 6\n"
            "2 duplicate 4\n"
            "4 on-surface 2\n"
            "4 grip 5\n"
            "4 pitch 1\n"
            "4 pitch 3\n"
            "4 pitch 8\n"
            "9 on-surface 7\n"
            "9 duplicate 0\n"
            "1 grip after the sort\n");
}

// The findings of one fastener share its stack, through an append too; a store that keeps
// none gives none back.
TEST(Findings, StacksAreSharedOrLeftOut) {
  auto stack = std::make_shared<const geometry::Stack>();
  auto other = std::make_shared<const geometry::Stack>();
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "left out");
    Findings run(keep), findings(keep);
    for (const auto& s : {stack, stack, other}) {
      PartFinding f = finding(3, "gap");
      f.stack = s;
      run.push_back(f);
    }
    findings.append(std::move(run));
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].stack, keep ? stack : nullptr);
    EXPECT_EQ(findings[1].stack, keep ? stack : nullptr);
    EXPECT_EQ(findings[2].stack, keep ? other : nullptr);
  }
  EXPECT_EQ(stack.use_count(), 1) << "a store's stacks go with it";
}

}  // namespace
