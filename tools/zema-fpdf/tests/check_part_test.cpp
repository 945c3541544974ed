// check against the part: the bundled example fits its part, the planted recording gives
// exactly its planted faults, and what check refuses.
#include "tools/zema-fpdf/check_part.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/zema-fpdf/tests/fpdf_samples.h"
#include "tools/zema-fpdf/tests/part_fixtures.h"

namespace {

namespace fs = std::filesystem;
using zema_fpdf::CheckOptions;

using namespace part_fixtures;

// What one run of the command leaves behind. The tests below expect status 0 when nothing is
// found, 1 when there are findings and 2 when the input is refused. Findings and the verdict go to
// out, while refusals and notices of what could not be checked go to err, so the two texts are
// kept apart.
struct Result {
  int status;
  std::string out, err;
};

// Runs the command in this process with string streams in place of the console, so a test can
// compare the whole text. The options are taken by value, and each caller can go on changing its
// own copy between runs.
Result check(const std::vector<std::string>& files, CheckOptions options) {
  std::ostringstream out, err;
  int status = zema_fpdf::check_command(files, options, out, err);
  return {status, out.str(), err.str()};
}

// The full set of inputs: part, session and rules. Tests start from it and clear or replace one
// field, so that a changed result can only come from that field.
CheckOptions with_part() {
  CheckOptions o;
  o.part_path = PART;
  o.session_path = SESSION;
  o.rules_path = RULES;
  return o;
}

TEST(CheckPart, ExampleFitsItsPart) {
  Result r = check({EXAMPLE_FPDF}, with_part());
  EXPECT_EQ(r.status, 0) << r.out;
  // The whole line is compared, so a change in the wording, the counts or the part's unit breaks
  // this test.
  EXPECT_EQ(r.out, EXAMPLE_FPDF +
                       ": well-formed, 3 blocks, 17 points; every fastener fits the part KL27.010.stp (17 faces; "
                       "its STEP file gives lengths in millimetres)\n");
  EXPECT_EQ(r.err, "");
}

// A session whose geometry maps the work part gives the part too.
TEST(CheckPart, SessionGivesThePart) {
  CheckOptions o = with_part();
  // With the path cleared, the part can come only from the session. The grip finding expected
  // below needs a stack measured on the part, so it also proves that the part was loaded.
  o.part_path.clear();
  Result r = check({PLANTED_FPDF}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(":23: 03KL27M06_01: grip: "), std::string::npos) << r.out << r.err;
}

// The work part's host path and the geometry's key are matched as zema-host matches them:
// letter case folded by the code page, Cyrillic too.
TEST(CheckPart, SessionGivesThePartWhateverTheLetterCaseOfItsName) {
  fs::path dir = samples::scratch("cyrillic_work_part");
  std::string part = PART;
  // Doubles each backslash so that the path can stand inside a JSON string. The step is 2 because
  // after the insertion both at and at + 1 hold a backslash; a step of 1 would find the inserted
  // one again and never end.
  for (std::size_t at = 0; (at = part.find('\\', at)) != std::string::npos; at += 2) part.insert(at, "\\");
  samples::write_bytes(dir / "session.json",
                       "{\"work_part\": \"D:\\\\parts\\\\Обшивка.KL27.010.prt\",\n"
                       " \"wcs\": {\"origin\": [1000.0, -500.0, 300.0], \"x_axis\": [0.866025, 0.5, 0], "
                       "\"y_axis\": [-0.5, 0.866025, 0]},\n"
                       " \"geometry\": {\"D:\\\\PARTS\\\\ОБШИВКА.kl27.010.PRT\": \"" +
                           part + "\"}}\n");
  // No part_path is set here, so the lookup of the work part in the geometry is the only way to a
  // part. The two spellings differ in the Cyrillic and the Latin letters alike, and a comparison
  // that folds only ASCII would miss.
  CheckOptions o;
  o.session_path = (dir / "session.json").string();
  o.rules_path = RULES;
  Result r = check({EXAMPLE_FPDF}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("every fastener fits the part KL27.010.stp"), std::string::npos) << r.out << r.err;
}

// The work coordinate system given as numbers is the session's.
TEST(CheckPart, WcsGivenAsNumbersIsTheSessions) {
  CheckOptions o = with_part();
  // The session is cleared so that the nine numbers are the only source of the coordinate system.
  o.session_path.clear();
  o.wcs = WCS;
  EXPECT_EQ(check({EXAMPLE_FPDF}, o).status, 0);
  o.wcs = {0, 0, 0, 1, 0, 0, 0, 1, 0};  // the absolute system: every fastener is off the part
  Result r = check({EXAMPLE_FPDF}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("on-surface"), std::string::npos);
}

TEST(CheckPart, PlantedRecordingGivesExactlyItsFaults) {
  CheckOptions o = with_part();
  o.json = true;
  Result r = check({PLANTED_FPDF}, o);
  EXPECT_EQ(r.status, 1);
  nlohmann::json report = nlohmann::json::parse(r.out);
  ASSERT_EQ(report.size(), 1u);
  // The planted faults are faults against the part only; the recording itself is well-formed, so
  // the form list must stay empty.
  EXPECT_TRUE(report[0]["form"].empty()) << report[0]["form"].dump();
  EXPECT_EQ(report[0]["part"]["limits"]["duplicate"], 0.5);  // the limits judged by, as the rules file gives them
  struct Expected {
    int line;
    const char* label;
    const char* rule;
    // The limit is an upper bound for on-surface, normal and duplicate, and a lower bound for
    // edge-distance and pitch. For grip it is the recorded length, around which a tolerance is
    // allowed. Limits that depend on the fastener are given in millimetres after scaling: the
    // duplicate limit 1.75 is the rules' 0.5 times a diameter of 3.5.
    double measured, limit;
  } expected[] = {
      {5, "03KL27M01_03", "on-surface", 0.8, 0.1},       // 0.8 mm out along the normal
      {7, "03KL27M01_05", "normal", 2.0, 0.5},           // tilted by 2°
      {16, "04KL27B03_01", "edge-distance", 6.0, 10.0},  // 6 mm from the fitting's end
      {19, "03KL27M04_02", "pitch", 7.0, 10.5},          // 7 mm after its neighbour
      {21, "03KL27M05_01", "duplicate", 0.0, 1.75},      // where 03KL27M01_02 is
      {23, "03KL27M06_01", "grip", 9.5, 12.5},           // grip 12.5 on the 9.5 mm stack
  };
  const nlohmann::json& findings = report[0]["findings"];
  // This has to be an ASSERT: the loop below indexes findings by the positions of expected, and
  // reading past the end of a const JSON array is undefined. An equal size also proves that there
  // is no finding beyond the planted ones.
  ASSERT_EQ(findings.size(), std::size(expected)) << findings.dump(1);
  // Comparing by position fixes the order too: findings come by line in the recording, here 5, 7,
  // 16, 19, 21, 23.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(findings[i]["line"], e.line);
    EXPECT_EQ(findings[i]["label"], e.label);
    EXPECT_EQ(findings[i]["rule"], e.rule);
    // Measured values come from geometry and get a tolerance of 0.002; limits come from the rules
    // and the recording and must agree almost exactly.
    EXPECT_NEAR(findings[i]["measured"].get<double>(), e.measured, 2e-3) << e.rule;
    EXPECT_NEAR(findings[i]["limit"].get<double>(), e.limit, 1e-9) << e.rule;
  }
}

TEST(CheckPart, FindingLineNamesLabelRuleMeasureAndLimit) {
  Result r = check({PLANTED_FPDF}, with_part());
  EXPECT_NE(
      r.out.find(PLANTED_FPDF + ":7: 03KL27M01_05: normal: the axis is 2.000° off the surface's normal line (measured "
                                "2.000°, at most 0.500°)\n"),
      std::string::npos)
      << r.out;
  // Grip codes count tenths of a millimetre: 125 is 12.5 mm, and with ±0.75 it takes stacks from
  // 11.75 to 13.25. The 9.5 mm stack lies below that, and the code that fits it is 095.
  EXPECT_NE(
      r.out.find(PLANTED_FPDF + ":23: 03KL27M06_01: grip: the stack along the axis is 9.500 mm, outside the "
                                "11.750–13.250 mm that grip length 12.50 takes: grip code 095 (9.5 mm) fits; 125 was "
                                "recorded (measured 9.500 mm, within ±0.750 of 12.500 mm)\n"),
      std::string::npos)
      << r.out;
  // Last, the findings by rule, in the order they are told at a line.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            PLANTED_FPDF + ": 6 findings: grip 1, on-surface 1, normal 1, edge-distance 1, pitch 1, duplicate 1\n");
  // One of its 16 fasteners off the part is not most of them.
  EXPECT_EQ(r.out.find("lie off the part"), std::string::npos) << r.out;
}

TEST(CheckPart, FastenerCodeTheRulesLackIsAFindingOfItsOwn) {
  fs::path dir = samples::scratch("fastener_code_the_rules_lack");
  fs::path rules = dir / "rules.json";
  samples::write_bytes(rules, R"({"fasteners": {"3404579D35": {"diameter": 3.5}}})");
  CheckOptions o = with_part();
  o.rules_path = rules.string();
  Result r = check({EXAMPLE_FPDF}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, EXAMPLE_FPDF +
                       ":17: 04KL27B02_01: fastener: fastener code 3004787D50 is not in the rules: its diameter and "
                       "grip allowance are unknown, so its edge distance, pitch and duplicates are not checked\n" +
                       EXAMPLE_FPDF + ": 1 finding: fastener 1\n");

  // Without a rules file no code is known and none is a finding; check says what it
  // could not check.
  o.rules_path.clear();
  // The missing rules are only a notice on err. Status 1 comes from the rules that need no
  // diameter, such as on-surface, which still run.
  r = check({PLANTED_FPDF}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "no rules file (--rules): fastener diameters are unknown, so edge distance, pitch and duplicates are "
            "not checked\n");
  EXPECT_EQ(r.out.find("fastener:"), std::string::npos);
  EXPECT_NE(r.out.find("on-surface"), std::string::npos);
  // Only out is searched, since the notice on err contains the word pitch itself.
  EXPECT_EQ(r.out.find("pitch"), std::string::npos);
}

// Without a part, a route recorded with no grip length (grip code 000) is a finding.
TEST(CheckPart, GripCodeZeroIsAFindingWithoutAPart) {
  fs::path dir = samples::scratch("grip_code_zero");
  fs::path file = dir / "zero.fpdf";
  std::string bytes = samples::read_bytes(EXAMPLE_FPDF);
  // Old and new text are both seven characters long, so nothing else in the file moves. Each
  // search starts again from the beginning, and it ends because a replaced field no longer
  // matches.
  for (std::size_t at = bytes.find(", 037, "); at != std::string::npos; at = bytes.find(", 037, "))
    bytes.replace(at, 7, ", 000, ");
  samples::write_bytes(file, bytes);
  // Default options give no part, session or rules, so this finding rests on the recording alone.
  Result r = check({file.string()}, CheckOptions{});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, file.string() +
                       ":17: 04KL27B02_01: grip: grip code 000: the route was recorded with a grip length of 0 (no "
                       "grip length was chosen) (measured 0.000 mm, more than 0.000 mm)\n");
}

// Measured on many threads at once, a recording gives the same findings in the same
// order as on one: the planted one forty times over, its copies other recordings of its
// routes, so that each is a duplicate of the first.
TEST(CheckPart, ManyThreadsFindWhatOneFinds) {
  fpdf::Recording planted = fpdf::read_recording(samples::read_bytes(PLANTED_FPDF));
  fpdf::Recording many = planted;
  // Copies 1 to 39 and the original make forty. The loop walks planted and appends to many;
  // walking many itself would invalidate the iteration as it grows.
  for (int copy = 1; copy < 40; ++copy)
    for (fpdf::Block block : planted.blocks) {
      block.route += "C" + std::to_string(copy);
      for (fpdf::Point& p : block.points) p.line += copy * 100;
      many.blocks.push_back(block);
    }
  zema_fpdf::PartSetup setup;
  std::ostringstream err;
  // Must stop the test on failure, because setup.part is dereferenced below.
  ASSERT_EQ(zema_fpdf::read_part_setup(with_part(), setup, err), 0) << err.str();
  // The threads share the one part, as check measures.
  auto told = [&](unsigned threads) {
    std::ostringstream out;
    for (const zema_fpdf::PartFinding& f :
         zema_fpdf::check_against_part(many, *setup.part, setup.wcs, setup.rules, threads))
      zema_fpdf::write_part_finding("many", f, out);
    // Findings are compared as text, so one string comparison covers their content and their
    // order.
    return out.str();
  };
  std::string one = told(1);
  // Forty times the six planted findings is 240. The duplicates among the copies must push the
  // count above that, which also rules out comparing empty results.
  EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 40 * 6);
  EXPECT_EQ(told(3), one);
  EXPECT_EQ(told(8), one);
}

// Each case spoils one input and leaves the recording good, so the refusal can come only from the
// options. The columns in the expected messages count from 1 within the texts written here, so
// changing a space in these texts changes the expectation. A number out of range is reported at
// the number; the other faults of a JSON file are reported at the key.
TEST(CheckPart, RefusedInputsGive2AndNameTheirFile) {
  fs::path dir = samples::scratch("refused_inputs");
  samples::write_bytes(dir / "not.stp", "not a part\n");
  // The key "diameter" begins at column 22, and that is the place reported, not the place of the
  // -1.
  samples::write_bytes(dir / "bad-rules.json", R"({"fasteners": {"X": {"diameter": -1}}})");
  samples::write_bytes(dir / "unknown-rules.json", R"({"limit": {}})");
  samples::write_bytes(dir / "twice-rules.json", "{\"limits\":\n {\"pitch_min\": 3, \"pitch_min\": 4}}");
  // 1e309 is valid JSON but larger than the largest double, about 1.8e308.
  samples::write_bytes(dir / "huge-rules.json", R"({"limits": {"duplicate": 1e309}})");
  // The product of the axes is 1·1 + 0·1 + 0·0 = 1, where orthogonal axes give 0.
  samples::write_bytes(dir / "skew.json", R"({"wcs": {"x_axis": [1, 0, 0], "y_axis": [1, 1, 0]}})");
  // The session is read as zema-host reads it: what zema-host refuses is refused, at its place.
  const std::pair<const char*, const char*> sessions[] = {
      {"huge.json", "{\"wcs\": {\"origin\": [1e309, 0, 0]}}"},
      {"twice.json", "{\"wcs\": {},\n \"wcs\": {}}"},
      {"no-length.json", "{\"wcs\": {\"x_axis\": [0, 0, 0]}}"},
      {"typo.json", "{\"geomtry\": {}}"},
  };
  for (const auto& [name, text] : sessions) samples::write_bytes(dir / name, text);
  auto with_session = [&](const char* name) {
    CheckOptions o = with_part();
    o.session_path = (dir / name).string();
    return o;
  };
  // One refusal: a name for the failure message, the options to run with and the exact text
  // expected on err. The options are built by lambdas called on the spot, so the files must
  // already be written to dir but nothing is run yet.
  struct Case {
    const char* name;
    CheckOptions options;
    std::string err;
  } cases[] = {
      {"part without wcs",
       [] {
         CheckOptions o;
         o.part_path = PART;
         return o;
       }(),
       "--part: the file's coordinates are in its work coordinate system: give it with --session FILE or --wcs OX "
       "OY OZ XX XY XZ YX YY YZ\n"},
      {"unreadable part",
       [&] {
         CheckOptions o = with_part();
         o.part_path = (dir / "not.stp").string();
         return o;
       }(),
       (dir / "not.stp").string() + ": is not a STEP file that can be read\n"},
      {"missing part",
       [&] {
         CheckOptions o = with_part();
         o.part_path = (dir / "none.stp").string();
         return o;
       }(),
       (dir / "none.stp").string() + ": no such file\n"},
      {"bad rules",
       [&] {
         CheckOptions o = with_part();
         o.rules_path = (dir / "bad-rules.json").string();
         return o;
       }(),
       (dir / "bad-rules.json").string() + ": line 1, column 22: /fasteners/X/diameter: is not above 0\n"},
      {"unknown key",
       [&] {
         CheckOptions o = with_part();
         o.rules_path = (dir / "unknown-rules.json").string();
         return o;
       }(),
       (dir / "unknown-rules.json").string() +
           ": line 1, column 2: /limit: unknown key \"limit\" (did you mean \"limits\"?)\n"},
      {"a rules key given twice",
       [&] {
         CheckOptions o = with_part();
         o.rules_path = (dir / "twice-rules.json").string();
         return o;
       }(),
       (dir / "twice-rules.json").string() +
           ": line 2, column 19: /limits/pitch_min: \"pitch_min\" is given twice (first at line 2, column 3)\n"},
      {"a rules number out of range",
       [&] {
         CheckOptions o = with_part();
         o.rules_path = (dir / "huge-rules.json").string();
         return o;
       }(),
       (dir / "huge-rules.json").string() +
           ": line 1, column 26: /limits/duplicate: the number 1e309 is out of range\n"},
      {"skew axes",
       [&] {
         CheckOptions o = with_part();
         o.session_path = (dir / "skew.json").string();
         return o;
       }(),
       (dir / "skew.json").string() + ": line 1, column 2: /wcs: the x and y axes are not orthogonal\n"},
      {"a number out of range", with_session("huge.json"),
       (dir / "huge.json").string() + ": line 1, column 21: /wcs/origin/0: the number 1e309 is out of range\n"},
      {"a key given twice", with_session("twice.json"),
       (dir / "twice.json").string() +
           ": line 2, column 2: /wcs: \"wcs\" is given twice (first at line 1, column 2)\n"},
      {"an axis of no length", with_session("no-length.json"),
       (dir / "no-length.json").string() +
           ": line 1, column 10: /wcs/x_axis: an axis needs a length between 1e-9 and 1e9, not 0\n"},
      {"an unknown key", with_session("typo.json"),
       (dir / "typo.json").string() +
           ": line 1, column 2: /geomtry: unknown key \"geomtry\" (did you mean \"geometry\"?)\n"},
      {"an axis of no length as numbers",
       [] {
         CheckOptions o = with_part();
         o.session_path.clear();
         o.wcs = {0, 0, 0, 0, 0, 0, 0, 1, 0};
         return o;
       }(),
       "--wcs: the x axis needs a length between 1e-9 and 1e9, not 0\n"},
      {"axes too long to be made unit",
       [] {
         CheckOptions o = with_part();
         o.session_path.clear();
         // These axes are orthogonal and differ from good ones only in size. Squaring 1e300
         // overflows a double, yet the message must still give the finite length, √2 · 1e300.
         o.wcs = {0, 0, 0, 1e300, 1e300, 0, -1e300, 1e300, 0};
         return o;
       }(),
       "--wcs: the x axis needs a length between 1e-9 and 1e9, not 1.41421e+300\n"},
      {"a placement of two numbers",
       [] {
         CheckOptions o = with_part();
         o.parts = {PART + "@1,2"};
         return o;
       }(),
       "--part " + PART +
           "@1,2: a placement after @ is three numbers (a translation) or twelve (the transform's three rows of "
           "four), not 2\n"},
      {"a placement that is no number",
       [] {
         CheckOptions o = with_part();
         o.parts = {PART + "@1,x,3"};
         return o;
       }(),
       "--part " + PART + "@1,x,3: \"x\" of its placement is no number within ±1e9\n"},
      {"a placement that scales",
       [] {
         CheckOptions o = with_part();
         // The first entry is good and the second is refused, so the message must quote the
         // second. The twelve numbers are three rows of four, and the 2 on the diagonal gives each
         // column of the 3×3 part a length of 2 instead of 1.
         o.parts = {PART, PART + "@2,0,0,0,0,2,0,0,0,0,2,0"};
         return o;
       }(),
       "--part " + PART +
           "@2,0,0,0,0,2,0,0,0,0,2,0: the placement's transform: its 3×3 part is no rotation (its columns are not "
           "unit and orthogonal within 1e-5): a part scaled or sheared is not measured\n"},
      {"eight numbers",
       [] {
         CheckOptions o = with_part();
         o.session_path.clear();
         o.wcs = {0, 0, 0, 1, 0, 0, 0, 1};
         return o;
       }(),
       "--wcs: takes nine numbers: origin, x axis, y axis\n"},
  };
  // The cases share these assertions, so the name tells which one failed. An empty out shows that
  // no verdict is printed for a refused run.
  for (const Case& c : cases) {
    Result r = check({EXAMPLE_FPDF}, c.options);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

}  // namespace

// check reads a file as a stream into a compact form (its points as the rules read them,
// the codes they share held once); it must find what the recording read whole finds, in
// the same order, with the rules that need no part, the pitch and the duplicates too.
TEST(CheckPart, TheCompactReadingFindsWhatTheWholeRecordingFinds) {
  zema_fpdf::PartSetup setup;
  std::ostringstream err;
  ASSERT_EQ(zema_fpdf::read_part_setup(with_part(), setup, err), 0) << err.str();
  const fs::path corpus = ZEMA_FPDF_CORPUS;
  std::size_t found = 0;
  for (const fs::path& path : {fs::path(PLANTED_FPDF), fs::path(EXAMPLE_FPDF), corpus / "grip_codes.fpdf",
                               corpus / "labels.fpdf", corpus / "numbering.fpdf", corpus / "point_counts.fpdf"}) {
    SCOPED_TRACE(path.filename().string());
    auto told = [](const zema_fpdf::Findings& findings) {
      std::ostringstream out;
      for (const zema_fpdf::PartFinding& f : findings) zema_fpdf::write_part_finding("file", f, out);
      return out.str();
    };
    fpdf::Recording whole = fpdf::read_recording(samples::read_bytes(path));
    // The reference result: the recording is held in memory as a whole and the coordinate system
    // is passed to the check.
    std::string expected =
        told(zema_fpdf::check_against_part(whole, zema_fpdf::assembly_for(setup, whole), setup.wcs, setup.rules, 2));

    fpdf::InputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path.string(), error)) << error;
    // Here the coordinate system and the rules go in before reading starts, and the check below
    // takes no coordinate system. The reading must be filled by read_stream before it is checked.
    zema_fpdf::FastenerReading reading(setup.wcs, setup.rules, file.size);
    fpdf::Totals totals = fpdf::read_stream(file, reading);
    EXPECT_EQ(told(zema_fpdf::check_against_part(reading, zema_fpdf::assembly_for(setup, reading), setup.rules, 2)),
              expected);
    // Adds up the length of the text, not the number of findings; it only has to be above 0 at the
    // end, so that the files cannot all agree by finding nothing.
    found += expected.size();

    // Counted independently from the whole recording, to show that the stream dropped no point.
    // has_axis_length adds 1 or 0 for each point.
    std::size_t points = 0, with_axis = 0;
    for (const fpdf::Block& b : whole.blocks)
      for (const fpdf::Point& p : b.points) ++points, with_axis += zema_fpdf::has_axis_length(p);
    EXPECT_EQ(totals.points, points);
    EXPECT_EQ(reading.fasteners.size(), points);
    EXPECT_EQ(reading.with_axis, with_axis);
    EXPECT_EQ(reading.recording.blocks.size(), whole.blocks.size());
    // The findings made while reading must agree in number as well; those against the part were
    // compared as text above.
    EXPECT_EQ(reading.recording.findings.size(), whole.findings.size());
  }
  EXPECT_GT(found, 0u) << "the planted faults";
}
