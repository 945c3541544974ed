// diff: revisions of the bundled example's recording, each made by one kind of change
// (or several), with the classification each must get; and the command's forms and exit
// statuses.
#include "tools/zema-fpdf/diff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "plugin/fpdf/fpdf_records.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"

// POSIX leaves it to the program to declare this; took() hands it to posix_spawn so that the
// command runs in the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// ZEMA_SOURCE_DIR must come from the build. The tests below rest on what this recording holds:
// three blocks of six, six and five fasteners, 17 in all, so a change to it changes their expected
// labels, lines and counts.
const fs::path EXAMPLE = fs::path(ZEMA_SOURCE_DIR) / "tests" / "golden" / "example" / "expected" / "zema.fpdf";

// A recording written again as the plug-in writes it, from its values.
std::string fpdf_text(const fpdf::Recording& r) {
  // Each formatted line must fit here with its terminator, since crlf copies as many characters as
  // snprintf reports.
  char line[512];
  std::string text;
  // The formats it is used with end in a bare LF, which snprintf counts in n. Copying n - 1
  // characters leaves that LF out, and CR LF goes in its place.
  auto crlf = [&](int n) {
    text.append(line, static_cast<std::size_t>(n - 1));
    text += "\r\n";
  };
  // The head line is made in two parts: this one is added as it stands, and the date that follows
  // ends the line through crlf.
  std::snprintf(line, sizeof line, fpdf::HEAD_FORMAT, r.header.part_number.c_str(), r.header.work_zone.c_str(),
                r.header.system_word.c_str());
  text += line;
  crlf(std::snprintf(line, sizeof line, fpdf::HEAD_DATE_FORMAT, r.header.day, r.header.month, r.header.year));
  for (const fpdf::Block& b : r.blocks) {
    // The format takes the route as two strings; the whole name goes into the first and the second
    // stays empty. The count is taken from the points, so a revision that adds or drops one still
    // writes a block that agrees with itself.
    crlf(std::snprintf(line, sizeof line, fpdf::PATH_FORMAT, b.route.c_str(), "", static_cast<int>(b.points.size())));
    // Numbers are given afresh in each block, from 1, by position. Taking out the second of six
    // points therefore writes the old _03 as _02, and so on to the end of the block, which is
    // where the "relabeled" counts come from.
    int number = 0;
    for (const fpdf::Point& p : b.points) {
      // The codes are split at the first blank, "SA 3404579D35" into "SA" and "3404579D35",
      // because the format takes the halves as separate strings. A blank must be there.
      std::size_t blank = p.codes.find(' ');
      crlf(std::snprintf(line, sizeof line, fpdf::POINT_FORMAT, p.codes.substr(0, blank).c_str(), "",
                         p.codes.substr(blank + 1).c_str(), p.grip_code.c_str(), b.route.c_str(), "", ++number,
                         p.position[0], p.position[1], p.position[2], p.axis[0], p.axis[1], p.axis[2]));
    }
  }
  return text;
}

// Turns a vector about Z by `degrees`.
void turn_z(double (&v)[3], double degrees) {
  // x and y are copied first because the second assignment needs the old x after v[0] has been
  // overwritten. Positive degrees turn +X towards +Y: (1, 0, 0) by 90 gives (0, 1, 0).
  double a = degrees * M_PI / 180, x = v[0], y = v[1];
  v[0] = x * std::cos(a) - y * std::sin(a);
  v[1] = x * std::sin(a) + y * std::cos(a);
}

// The work coordinate system moved: every fastener turned 10° about Z and shifted.
void moved_frame(fpdf::Recording& r) {
  for (fpdf::Block& b : r.blocks)
    for (fpdf::Point& p : b.points) {
      // The turn comes before the shift, so the shift itself is not turned: (100, 0, 0) goes to
      // about (103.48, 14.36, 2). The axis is a direction, so it is turned but never shifted.
      turn_z(p.position, 10);
      turn_z(p.axis, 10);
      p.position[0] += 5, p.position[1] -= 3, p.position[2] += 2;
    }
}

// The counts of a result, as "moved 1, re-coded 1" ("" for none).
std::string counts(const zema_fpdf::DiffResult& r) {
  // Kinds come in the order of their index, and those with a zero count are left out, so an
  // expected string must list them in that order. A fastener that both moved and turned counts
  // under both.
  std::string text;
  for (int k = 0; k < zema_fpdf::CHANGE_KINDS; ++k)
    if (r.counts[k])
      text += (text.empty() ? "" : ", ") + std::string(zema_fpdf::change_name(k)) + " " + std::to_string(r.counts[k]);
  return text;
}

// One row of the table: `change` edits a copy of the example in place, `fit` is passed on as the
// option of that name, and `expected` is compared with counts(), "" meaning that no change may be
// reported.
struct Revision {
  const char* name;
  std::function<void(fpdf::Recording&)> change;
  bool fit;
  const char* expected;  // the counts
};

// The example: blocks 1 and 2 pick route 03KL27M01 (six fasteners) there and back, block
// 3 route 04KL27B02 (five).
const Revision REVISIONS[] = {
    {"nothing", [](fpdf::Recording&) {}, false, ""},
    {"one moved", [](fpdf::Recording& r) { r.blocks[0].points[2].position[0] += 2.5; }, false, "moved 1"},
    {"one moved less than the tolerance", [](fpdf::Recording& r) { r.blocks[0].points[2].position[0] += 0.005; }, false,
     ""},
    {"one turned", [](fpdf::Recording& r) { turn_z(r.blocks[2].points[1].axis, 10); }, false, "turned 1"},
    {"one re-coded", [](fpdf::Recording& r) { r.blocks[0].points[4].codes = "SA 3404579D40"; }, false, "re-coded 1"},
    {"one with another grip code", [](fpdf::Recording& r) { r.blocks[2].points[0].grip_code = "000"; }, false,
     "re-coded 1"},
    {"one added",
     [](fpdf::Recording& r) {
       // The copy goes in at the end of the block, so no other fastener gets a new number and
       // "added 1" stands alone.
       fpdf::Point p = r.blocks[2].points.back();
       p.position[0] += 38;
       r.blocks[2].points.push_back(p);
     },
     false, "added 1"},
    {"one removed", [](fpdf::Recording& r) { r.blocks[2].points.pop_back(); }, false, "removed 1"},
    {"two fasteners swapped in pick order",
     [](fpdf::Recording& r) { std::swap(r.blocks[2].points[1], r.blocks[2].points[2]); }, false,
     "relabeled 2, reordered 1"},
    {"one moved to another route",
     [](fpdf::Recording& r) {
       // Taken from the end of one block and put at the end of another, so only this fastener's
       // label changes, from 03KL27M01_06 to 04KL27B02_06. The copy has to be made before pop_back
       // destroys the original.
       r.blocks[2].points.push_back(r.blocks[0].points.back());
       r.blocks[0].points.pop_back();
     },
     false, "relabeled 1, rerouted 1"},
    {"a route renamed", [](fpdf::Recording& r) { r.blocks[2].route = "04KL27B03"; }, false, "relabeled 5, rerouted 5"},
    {"a label reused for another place: a fastener put in before the third",
     [](fpdf::Recording& r) {
       // The new fastener takes number 3 and the old third, fourth and fifth become 4, 5 and 6,
       // hence "relabeled 3". Label _03 stands in both recordings but at different places, and
       // must not pair the two.
       fpdf::Point p = r.blocks[2].points[2];
       p.position[2] += 30;
       r.blocks[2].points.insert(r.blocks[2].points.begin() + 2, p);
     },
     false, "added 1, relabeled 3"},
    {"several together",
     [](fpdf::Recording& r) {
       // Three fasteners give four counts: this one is both moved and turned, one in block 2 is
       // re-coded, and the last of block 3 is removed.
       r.blocks[0].points[0].position[1] -= 1;
       turn_z(r.blocks[0].points[0].axis, 5);
       r.blocks[1].points[3].grip_code = "000";
       r.blocks[2].points.pop_back();
     },
     false, "removed 1, moved 1, turned 1, re-coded 1"},
    {"the work coordinate system moved", moved_frame, false, "moved 17, turned 17"},
    {"the work coordinate system moved, fitted", moved_frame, true, ""},
    {"the work coordinate system moved and one fastener with it, fitted",
     [](fpdf::Recording& r) {
       // The fastener is lifted before the whole frame moves. The fit has to find the common
       // motion from all the fasteners without letting this one bend it, and leave just its 4
       // along Z as a change.
       r.blocks[2].points[3].position[2] += 4;
       moved_frame(r);
     },
     true, "moved 1"},
};

// Each revision goes through text and the reader instead of being compared in memory, so the diff
// sees what a file would hold, with point numbers and counts made anew by fpdf_text.
TEST(zema_fpdf_diff, each_revision_of_the_example_gets_its_classification) {
  fpdf::Recording old_recording = fpdf::read_recording(samples::read_bytes(EXAMPLE));
  // The revisions index blocks 0 to 2 without checking, so the test must stop here if the example
  // has another shape.
  ASSERT_EQ(old_recording.blocks.size(), 3u);
  zema_fpdf::Drawing old_drawing = zema_fpdf::drawing_of(old_recording);
  for (const Revision& revision : REVISIONS) {
    SCOPED_TRACE(revision.name);
    fpdf::Recording changed = old_recording;
    revision.change(changed);
    fpdf::Recording read = fpdf::read_recording(fpdf_text(changed));
    // A finding would mean that fpdf_text wrote a malformed recording, and the counts would then
    // say nothing about the diff. The message is formed only on failure, so front() is not reached
    // when the list is empty.
    ASSERT_TRUE(read.findings.empty()) << read.findings.front().message;
    zema_fpdf::DiffOptions options;
    options.fit = revision.fit;
    zema_fpdf::DiffResult result = zema_fpdf::diff(old_drawing, zema_fpdf::drawing_of(read), options);
    EXPECT_EQ(counts(result), revision.expected);
    if (revision.fit) {
      ASSERT_TRUE(result.fit.has_value());
      EXPECT_NEAR(result.fit->angle, 10, 1e-3);
      // An axis along +Z or -Z is accepted, so this checks the line of the turn and not its
      // direction.
      EXPECT_NEAR(std::fabs(result.fit->axis[2]), 1, 1e-6);
    }
  }
}

TEST(zema_fpdf_diff, a_change_says_by_how_much_and_which_field) {
  fpdf::Recording old_recording = fpdf::read_recording(samples::read_bytes(EXAMPLE));
  fpdf::Recording changed = old_recording;
  changed.blocks[0].points[2].position[0] += 2.5;
  changed.blocks[0].points[2].position[2] -= 6;
  turn_z(changed.blocks[0].points[2].axis, 30);
  changed.blocks[0].points[4].codes = "SB 3404579D35";
  zema_fpdf::Drawing a = zema_fpdf::drawing_of(old_recording),
                     b = zema_fpdf::drawing_of(fpdf::read_recording(fpdf_text(changed)));
  zema_fpdf::DiffResult r = zema_fpdf::diff(a, b, {});
  // The move and the turn of one fastener make one change, not two, so two are expected:
  // 03KL27M01_03 first, then the re-coded 03KL27M01_05.
  ASSERT_EQ(r.changes.size(), 2u);
  zema_fpdf::ChangeDetail moved = r.detail(r.changes[0]), recoded = r.detail(r.changes[1]);
  // A shift of 2.5 along X and -6 along Z: the square root of 6.25 + 36 is 6.5.
  EXPECT_NEAR(moved.distance, 6.5, 1e-9);
  EXPECT_NEAR(moved.delta[2], -6, 1e-9);
  EXPECT_GT(moved.angle, 1);  // the axis leans, so a turn about Z moves it less than 30°
  EXPECT_EQ(recoded.fields, std::vector<std::string>{"additional code"});
}

TEST(zema_fpdf_diff, the_tolerance_decides_what_is_the_same) {
  fpdf::Recording old_recording = fpdf::read_recording(samples::read_bytes(EXAMPLE));
  fpdf::Recording changed = old_recording;
  changed.blocks[0].points[2].position[0] += 0.3;
  turn_z(changed.blocks[2].points[1].axis, 1);
  zema_fpdf::Drawing a = zema_fpdf::drawing_of(old_recording),
                     b = zema_fpdf::drawing_of(fpdf::read_recording(fpdf_text(changed)));
  // Both runs use the same two drawings, so the options alone make the difference: 0.3 and the 1°
  // turn are past the defaults but within the 0.5 and 2 set below.
  EXPECT_EQ(counts(zema_fpdf::diff(a, b, {})), "moved 1, turned 1");
  zema_fpdf::DiffOptions loose;
  loose.tolerance = 0.5;
  loose.angle_tolerance = 2;
  EXPECT_EQ(counts(zema_fpdf::diff(a, b, loose)), "");
}

// The text lists the changes in NEW's line order, a removed fastener where it stood in its
// route, and only the routes that changed.
TEST(zema_fpdf_diff, the_text_lists_removed_fasteners_where_they_stood_and_only_the_routes_that_changed) {
  fpdf::Recording old_recording = fpdf::read_recording(samples::read_bytes(EXAMPLE));
  fpdf::Recording changed = old_recording;
  changed.blocks[0].points.erase(changed.blocks[0].points.begin() + 1);  // 03KL27M01_02, and the rest renumbered
  changed.blocks[2].points[0].position[0] += 2.5;
  zema_fpdf::Drawing a = zema_fpdf::drawing_of(old_recording),
                     b = zema_fpdf::drawing_of(fpdf::read_recording(fpdf_text(changed)));
  zema_fpdf::DiffResult r = zema_fpdf::diff(a, b, {});
  std::ostringstream text;
  zema_fpdf::write_diff_text({"old.fpdf", "new.fpdf", &a, &b, {}}, r, text);
  std::string out = text.str();
  // The kind is padded to a column of eleven characters before the label, so the spaces in these
  // patterns matter.
  std::size_t removed = out.find("removed    03KL27M01_02"), relabeled = out.find("relabeled  03KL27M01_03"),
              moved = out.find("moved      04KL27B02_01");
  // npos is the largest size_t, so without these checks a missing line could still satisfy the
  // order comparisons below.
  ASSERT_NE(removed, std::string::npos) << out;
  ASSERT_NE(relabeled, std::string::npos) << out;
  ASSERT_NE(moved, std::string::npos) << out;
  EXPECT_LT(removed, relabeled) << out;
  EXPECT_LT(relabeled, moved) << out;
  // Taken from the heading to the end of the text and compared whole, so any further route listed
  // would fail. Block 3 has a moved fastener, yet it must not appear: its route keeps the same
  // fasteners in the same order.
  std::string routes = out.substr(out.find("\nRoutes"));
  EXPECT_EQ(routes,
            "\nRoutes: 1 of 3 changed; the others keep their fasteners, in order\n"
            "  03KL27M01: block 1 → 1, 5 kept, 0 added, 1 dropped, 0 out of order\n")
      << out;

  // Starts again from the example with a move alone, so that no route changes its fasteners and
  // the summary takes its other form.
  changed = old_recording;
  changed.blocks[2].points[0].position[0] += 2.5;
  b = zema_fpdf::drawing_of(fpdf::read_recording(fpdf_text(changed)));
  text.str("");
  zema_fpdf::write_diff_text({"old.fpdf", "new.fpdf", &a, &b, {}}, zema_fpdf::diff(a, b, {}), text);
  EXPECT_NE(text.str().find("\nRoutes: all 3 keep their fasteners, in order\n"), std::string::npos) << text.str();
}

// Runs the built command on files. Each test has a scratch directory named after it, with changed_
// holding the example with 03KL27M01_03 moved by 2.5 along X.
class ZemaFpdfDiffCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fpdf::Recording r = fpdf::read_recording(samples::read_bytes(EXAMPLE));
    r.blocks[0].points[2].position[0] += 2.5;
    changed_ = (dir_ / "changed.fpdf").string();
    samples::write_bytes(changed_, fpdf_text(r));
  }
  // The arguments go into a shell command as they are, so callers must quote paths themselves:
  // example() comes quoted, changed_ does not. Standard error is thrown away, so a test of a
  // message has to run the command its own way.
  int zema_fpdf(const std::string& args, std::string* out = nullptr) {
    return samples::run("'" + std::string(ZEMA_FPDF_PATH) + "' " + args + " 2>/dev/null", out);
  }
  std::string example() const { return "'" + EXAMPLE.string() + "'"; }
  fs::path dir_;
  std::string changed_;
};

TEST_F(ZemaFpdfDiffCli, exits_0_for_no_change_1_for_a_change_2_for_bad_input) {
  std::string out;
  EXPECT_EQ(zema_fpdf("diff " + example() + " " + example(), &out), 0);
  EXPECT_NE(out.find("No change: 17 fasteners the same"), std::string::npos) << out;
  EXPECT_EQ(zema_fpdf("diff " + example() + " '" + changed_ + "'", &out), 1);
  EXPECT_NE(out.find("moved by 2.50000 (2.50000, 0.00000, 0.00000)"), std::string::npos) << out;
  EXPECT_EQ(zema_fpdf("diff " + example() + " '" + (dir_ / "missing.fpdf").string() + "'"), 2);
  EXPECT_EQ(zema_fpdf("diff " + example() + " " + example() + " --tolerance -1"), 2);
  EXPECT_EQ(zema_fpdf("diff " + example() + " " + example() + " --json --csv"), 2);
}

TEST_F(ZemaFpdfDiffCli, writes_json_and_csv_for_other_tools) {
  std::string out;
  EXPECT_EQ(zema_fpdf("diff --json " + example() + " '" + changed_ + "'", &out), 1);
  nlohmann::json doc = nlohmann::json::parse(out);
  ASSERT_EQ(doc["changes"].size(), 1u);
  EXPECT_EQ(doc["changes"][0]["kinds"], nlohmann::json::array({"moved"}));
  EXPECT_EQ(doc["changes"][0]["old"]["label"], "03KL27M01_03");
  EXPECT_EQ(doc["summary"]["unchanged"], 16);
  EXPECT_EQ(zema_fpdf("diff --csv " + example() + " '" + changed_ + "'", &out), 1);
  EXPECT_EQ(out,
            "change,old_label,new_label,old_block,new_block,old_line,new_line,distance,dx,dy,dz,angle,fields\r\n"
            "moved,03KL27M01_03,03KL27M01_03,1,1,5,5,2.50000,2.50000,0.00000,0.00000,0.000,\r\n");
}

// Fasteners whose labels all changed are paired by place, the nearest pairs first: each
// NEW fastener here lies within the tolerance of both OLD ones, and the first in NEW's
// order, or the pair farthest apart, would take the other's partner.
TEST_F(ZemaFpdfDiffCli, pairs_by_place_nearest_first) {
  // The example's first two fasteners of route 03KL27M01 (one axis), renamed and put on the x axis.
  auto file = [&](const char* name, const char* route, double first_x, double second_x) {
    // Codes and axes stay those of the example, and Y and Z are zeroed, so the two fasteners
    // differ only in their X. The returned path is already quoted for the shell.
    fpdf::Recording r = fpdf::read_recording(samples::read_bytes(EXAMPLE));
    r.blocks.resize(1);
    r.blocks[0].route = route;
    r.blocks[0].points.resize(2);
    double x[2] = {first_x, second_x};
    for (int k = 0; k < 2; ++k) {
      fpdf::Point& p = r.blocks[0].points[static_cast<std::size_t>(k)];
      p.position[0] = x[k];
      p.position[1] = p.position[2] = 0;
    }
    std::string path = (dir_ / name).string();
    samples::write_bytes(path, fpdf_text(r));
    return "'" + path + "'";
  };
  // OLD has _01 at 1 and _02 at 0; NEW has _01 at 0.6 and _02 at 1.05. The distances are 0.4 and
  // 0.6 for NEW's first, 0.05 and 1.05 for its second. The nearest pair, 0.05, is taken first and
  // leaves 0.6 for the other; going by NEW's order would have taken the 0.4. All four lie within
  // the tolerance of 2, so neither result is called moved.
  std::string old_file = file("old.fpdf", "03R10", 1, 0), new_file = file("new.fpdf", "03S10", 0.6, 1.05);
  std::string out;
  EXPECT_EQ(zema_fpdf("diff --csv --tolerance 2 " + old_file + " " + new_file, &out), 1);
  EXPECT_EQ(out,
            "change,old_label,new_label,old_block,new_block,old_line,new_line,distance,dx,dy,dz,angle,fields\r\n"
            "relabeled rerouted,03R10_02,03S10_01,1,1,4,3,0.60000,0.60000,0.00000,0.00000,0.000,\r\n"
            "relabeled rerouted,03R10_01,03S10_02,1,1,3,4,0.05000,0.05000,0.00000,0.00000,0.000,\r\n");
}

// Recordings made point by point for the crowded cases: `blocks` blocks of `points`
// each, the place and label of each point from the functions given.
std::string recording(int blocks, int points, const std::function<std::array<double, 3>(int, int)>& place,
                      const std::function<std::string(int, int)>& label) {
  std::string text = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n";
  char line[512];
  for (int b = 0; b < blocks; ++b) {
    char route[16];
    std::snprintf(route, sizeof route, "R%02d", b);
    std::snprintf(line, sizeof line, fpdf::PATH_FORMAT, "03", route, points);
    // Drops the LF that ends the format and puts CR LF in its place, as crlf does in fpdf_text.
    text.append(line, std::strlen(line) - 1).append("\r\n");
    for (int k = 1; k <= points; ++k) {
      std::array<double, 3> p = place(b, k);
      std::string name = label(b, k);
      // The label is written whole, so it need not agree with the route in the block's path line.
      // This format already ends in CR LF, so all n characters are copied.
      int n = std::snprintf(line, sizeof line,
                            "SA 3404579D35, 095, %s, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0\r\n",
                            name.c_str(), p[0], p[1], p[2], 0.0, 0.0, 1.0);
      text.append(line, static_cast<std::size_t>(n));
    }
  }
  return text;
}

// The label that agrees with the path line recording() writes: block 7, point 5 is 03R07_05.
std::string own_label(int b, int k) {
  char text[32];
  std::snprintf(text, sizeof text, "03R%02d_%02d", b, k);
  return text;
}
// Differs from own_label in every label, while the path lines keep their 03R routes. That is why
// the cases using it expect "relabeled" without "rerouted".
std::string other_label(int b, int k) {
  char text[32];
  std::snprintf(text, sizeof text, "03Q%02d_%02d", b, k);
  return text;
}
std::array<double, 3> one_point(int, int) { return {1, 2, 3}; }
// Spread over three metres by a fixed rule, so that the case is the same every run.
std::array<double, 3> spread(int b, int k) {
  // b * 131 + k differs for every point while k stays below 131, and multiplying by an odd number
  // modulo 2^32 keeps the results distinct. Block 0, point 1 gives h = 2654435761 and the place
  // (357.61, 88.48, 9).
  unsigned h = static_cast<unsigned>(b * 131 + k) * 2654435761u;
  return {static_cast<double>(h % 300000) / 100, static_cast<double>(h / 300000 % 300000) / 100, (h >> 28) * 1.0};
}
// The same places in reverse order: block 0, point 1 gets the place of block 99, point 99. This
// fits only recordings of 100 blocks of 99 points.
std::array<double, 3> spread_again(int b, int k) { return spread(99 - b, 100 - k); }

// A sanitizing build runs some times slower, and its sizes say nothing of the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr double SLOWER = 5;
#else
// Multiplies the time limits below. The memory limit has no such factor and is left out of a
// sanitizing build.
constexpr double SLOWER = 1;
#endif

// What a command took: its exit status, wall time and peak resident size.
struct Took {
  // Stays -1 if the command could not be started or was ended by a signal, so it cannot pass for
  // an exit status of 0 or 1.
  int status = -1;
  double seconds = 0;
  long peak_mib = 0;
};

// Starts the program directly, without a shell, so arguments need no quoting and the measurements
// are of the command alone. The first argument is the path of the program.
Took took(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // posix_spawn takes pointers to non-const characters but does not write through them. They point
  // into `arguments`, which outlives the call, and the list must end in a null pointer.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Took t;
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    // wait4 gives the resource use of this one child, whereas getrusage for children would give
    // the largest peak of any child the test has waited for so far.
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) t.status = WEXITSTATUS(status);
    // Linux reports ru_maxrss in KiB.
    t.peak_mib = usage.ru_maxrss / 1024;
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

// Fasteners that share a place, or a tolerance that makes every one a neighbour of every
// other: the matching pairs each with its own (the same route, pick and place first)
// without forming all pairs of the crowd, in a bounded time and memory.
TEST(zema_fpdf_diff, crowded_places_are_matched_one_with_its_own_in_bounded_time_and_memory) {
  // Each case has 100 blocks of 99 points on either side, so forming all pairs would mean 9,900 ×
  // 9,900, about 98 million. A null `expected` asks only that no fastener is left without a
  // partner.
  const struct {
    const char* name;
    std::function<std::array<double, 3>(int, int)> old_place, new_place;
    std::string (*new_label)(int, int);
    zema_fpdf::DiffOptions options;
    const char* expected;
  } cases[] = {
      {"9,900 at one point, every label changed", one_point, one_point, other_label, {}, "relabeled 9900"},
      {"9,900 at one point, the same labels", one_point, one_point, own_label, {}, ""},
      {"9,900 spread, every label changed, each the nearest of its own",
       spread,
       spread,
       other_label,
       {},
       "relabeled 9900"},
      {"9,900 spread and shuffled, a tolerance of a kilometre",
       spread,
       spread_again,
       other_label,
       {1e6, 0.1, false},
       nullptr},
  };
  fs::path dir = samples::scratch("crowded");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string old_text = recording(100, 99, c.old_place, own_label),
                new_text = recording(100, 99, c.new_place, c.new_label);
    zema_fpdf::Drawing old_drawing = zema_fpdf::drawing_of(fpdf::read_recording(old_text)),
                       new_drawing = zema_fpdf::drawing_of(fpdf::read_recording(new_text));
    auto start = std::chrono::steady_clock::now();
    zema_fpdf::DiffResult r = zema_fpdf::diff(old_drawing, new_drawing, c.options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.stopped, "");
    EXPECT_LT(seconds, 10 * SLOWER);
    if (c.expected) {
      EXPECT_EQ(counts(r), c.expected);
    } else {
      // Every fastener of NEW found one of OLD: none added, none removed.
      EXPECT_EQ(r.counts[0] + r.counts[1], 0u) << counts(r);
    }
    // The command as a whole, its peak measured by the kernel.
    samples::write_bytes(dir / "old.fpdf", old_text);
    samples::write_bytes(dir / "new.fpdf", new_text);
    char tolerance[64];
    // Only the distance is handed to the command; 1e6 is written as 1e+06, a form it has to
    // accept.
    std::snprintf(tolerance, sizeof tolerance, "%g", c.options.tolerance);
    Took run = took(
        {ZEMA_FPDF_PATH, "diff", (dir / "old.fpdf").string(), (dir / "new.fpdf").string(), "--tolerance", tolerance});
    // Status 0 is expected just where `expected` is an empty string. The null of the last case is
    // tested before it is dereferenced and counts as a change, status 1.
    EXPECT_EQ(run.status, c.expected && !*c.expected ? 0 : 1);
    EXPECT_LT(run.seconds, 10 * SLOWER);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(run.peak_mib, 500);
#endif
  }
}

// --tolerance within its bounds; past them the command is refused, naming the form.
TEST_F(ZemaFpdfDiffCli, a_tolerance_out_of_its_bounds_is_refused) {
  // The bounds themselves are allowed: 0 and 1e6 for the distance, 0 and 180 for the angle after
  // the comma. The nan case stands apart from the range, since it compares false with any bound. A
  // comma with nothing after it is refused too.
  const struct {
    const char* tolerance;
    int status;
  } cases[] = {{"0", 0},  {"1e6", 0}, {"1e6,180", 0}, {"0.5,0", 0},    {"1e300", 2}, {"1000001", 2},
               {"-1", 2}, {"nan", 2}, {"inf", 2},     {"0.01,181", 2}, {"0.01,", 2}, {"abc", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tolerance);
    EXPECT_EQ(zema_fpdf("diff " + example() + " " + example() + " --tolerance '" + c.tolerance + "'"), c.status);
  }
  // The fixture's helper discards standard error, so the command is run directly here with it sent
  // to a file.
  std::string err = (dir_ / "err.txt").string();
  samples::run("'" + std::string(ZEMA_FPDF_PATH) + "' diff " + example() + " " + example() + " --tolerance 1e300 2>'" +
               err + "'");
  // Compared whole, so the message must be all that is printed, with the argument as it was typed.
  // The form comes from the program's own constant, so rewording it there does not break this
  // test.
  EXPECT_EQ(samples::read_bytes(err), std::string("--tolerance 1e300: takes ") + zema_fpdf::TOLERANCE_FORM + "\n");
}

}  // namespace
