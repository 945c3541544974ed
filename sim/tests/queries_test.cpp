// The host operations that answer from the session alone (sim/model/queries.cpp): the
// components' tags and data, the matrix and vector helpers, the mapping into work
// coordinates.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "tests/support/test_support.h"

using test::Json;

namespace {

// Two fasteners, one rotated a quarter turn about X and moved; a skin that is no component.
Json assembly(Json patch = Json::object()) {
  // The raw string leaves the doubled backslashes to the JSON parser, which reads each pair as
  // one. R-2 gives no transform, so tests can see what a component gets without one.
  Json base = Json::parse(R"({
    "components": [
      {"instance": "R-1", "part": "D:\\fasteners\\R35.prt", "refset": "MODEL",
       "transform": [[1, 0, 0, 110], [0, 0, -1, 220], [0, 1, 0, 330], [0, 0, 0, 1]]},
      {"instance": "R-2", "part": "D:\\fasteners\\R40.prt", "refset": "LIGHT"}],
    "other_objects": [{"name": "SKIN-1", "type": 70}]})");
  // A merge patch joins objects key by key but replaces an array whole: a patch with "components"
  // drops both fasteners, while one with "wcs" or "faults" leaves them in place.
  base.merge_patch(patch);
  return test::session_json(base);
}

// The outcome of one selection. The status starts at -1, so a Picked that no call has filled does
// not pass for a success.
struct Picked {
  int status = -1;
  int response = 0;
  std::vector<tag_t> tags;
  // The array the host handed out, kept apart from the copy in `tags`; each test that selects
  // gives it back with UF_free.
  tag_t* block = nullptr;
};

// One selection with no mask of its own (everything may be picked); the block stays
// with the caller.
Picked select_all_kinds() {
  Picked p;
  int count = 0;
  p.status = UF_UI_select_with_class_dialog("pick", "title", UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY, nullptr, nullptr,
                                            &p.response, &count, &p.block);
  // A call that leaves the block null gives an empty list here instead of a read through a null
  // pointer.
  for (int i = 0; p.block && i < count; ++i) p.tags.push_back(p.block[i]);
  return p;
}

// Works from the copied tags, not from the host's block, so it does not depend on the block still
// being held.
void unhighlight(const Picked& p) {
  for (tag_t tag : p.tags) UF_DISP_set_highlight(tag, 0);
}

// Joins the problem of each "contract" event, one to a line, so that a failed check of the exit
// status also prints its causes.
std::string problems(test::HostedRun& run) {
  std::string all;
  for (const Json& e : run.events_of("contract")) all += e["problem"].get<std::string>() + "\n";
  return all;
}

}  // namespace

// The script picks R-2, SKIN-1 and R-1, so the three tags cover both components and the object
// that is none.
TEST(queries, components_and_other_objects_have_distinct_tags_apart_from_the_work_part) {
  test::HostedRun run(assembly(), Json::parse(R"([{"select": ["R-2", "SKIN-1", "R-1"]}])"));
  run.open_access();
  Picked p = select_all_kinds();
  ASSERT_EQ(p.status, 0);
  ASSERT_EQ(p.tags.size(), 3u);
  std::set<tag_t> tags(p.tags.begin(), p.tags.end());
  // A set drops duplicates: three picks and the work part come to four members just when no two of
  // them share a tag.
  tags.insert(UF_ASSEM_ask_work_part());
  EXPECT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags.count(NULL_TAG), 0u);
  // Only the work part's tag names a part; a component's, or none, is no part.
  for (tag_t other : {p.tags[0], p.tags[1], NULL_TAG, static_cast<tag_t>(UF_ASSEM_ask_work_part() + 100000)}) {
    // Filled afresh for each tag, so a refused call that wrote a name shows up at the tag that
    // caused it.
    char name[UF_PART_NAME_BUFSIZE] = "untouched";
    EXPECT_EQ(UF_PART_ask_part_name(other, name), sim::status::unknown_object) << other;
    EXPECT_STREQ(name, "untouched");
  }
  char name[UF_PART_NAME_BUFSIZE] = "";
  EXPECT_EQ(UF_PART_ask_part_name(UF_ASSEM_ask_work_part(), name), 0);
  // assembly() names no work part, so this path is the one test::session_json supplies.
  EXPECT_STREQ(name, "D:\\parts\\KL27.010.prt");
  unhighlight(p);
  UF_free(p.block);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0) << problems(run);
}

// The picks come back in the script's order, so tags[0] is R-1, tags[1] is R-2 and tags[2] is the
// skin.
TEST(queries, component_data_report_names_origin_orientation_and_transform) {
  test::HostedRun run(assembly(), Json::parse(R"([{"select": ["R-1", "R-2", "SKIN-1"]}])"));
  run.open_access();
  Picked p = select_all_kinds();
  ASSERT_EQ(p.tags.size(), 3u);

  char part[UF_PART_NAME_BUFSIZE], refset[UF_REFSET_NAME_BUFSIZE], instance[UF_INSTANCE_NAME_BUFSIZE];
  double origin[3], matrix[9], transform[4][4];
  ASSERT_EQ(UF_ASSEM_ask_component_data(p.tags[0], part, refset, instance, origin, matrix, transform), 0);
  EXPECT_STREQ(part, "D:\\fasteners\\R35.prt");
  EXPECT_STREQ(refset, "MODEL");
  EXPECT_STREQ(instance, "R-1");
  // The origin is the transform's last column, without the closing 1.
  EXPECT_EQ(std::vector<double>(origin, origin + 3), (std::vector<double>{110, 220, 330}));
  // The nine numbers are the transform's 3×3 part row by row: (1, 0, 0), (0, 0, -1), (0, 1, 0).
  // Read by columns it would be the opposite turn.
  EXPECT_EQ(std::vector<double>(matrix, matrix + 9), (std::vector<double>{1, 0, 0, 0, 0, -1, 0, 1, 0}));
  const double expected[4][4] = {{1, 0, 0, 110}, {0, 0, -1, 220}, {0, 1, 0, 330}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(transform[r][c], expected[r][c]) << r << "," << c;

  // A component without a transform of its own sits at the absolute origin, unrotated.
  ASSERT_EQ(UF_ASSEM_ask_component_data(p.tags[1], part, refset, instance, origin, matrix, transform), 0);
  // The buffers still hold R-1's data from the call before, so "LIGHT" in place of "MODEL" shows
  // that they were written again.
  EXPECT_STREQ(refset, "LIGHT");
  EXPECT_EQ(std::vector<double>(origin, origin + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(std::vector<double>(matrix, matrix + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

  // Neither the skin nor the work part nor a tag of nothing is a component.
  std::strcpy(instance, "untouched");
  for (tag_t tag : {p.tags[2], UF_ASSEM_ask_work_part(), tag_t{0}, tag_t{999}})
    EXPECT_NE(UF_ASSEM_ask_component_data(tag, part, refset, instance, origin, matrix, transform), 0) << tag;
  // One check after the loop covers all four refused calls, since a write by any of them would
  // have replaced the text.
  EXPECT_STREQ(instance, "untouched");

  unhighlight(p);
  UF_free(p.block);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0) << problems(run);
}

TEST(queries, component_names_longer_than_their_buffers_are_cut) {
  std::string long_refset(45, 'R'), long_part(300, 'P');
  // The outer braces are the array's list and the next pair its one element, an object built from
  // three key and value pairs.
  Json components = Json::array({{{"instance", "R-1"}, {"part", long_part}, {"refset", long_refset}}});
  test::HostedRun run(assembly({{"components", components}}), Json::parse(R"([{"select": ["R-1"]}])"));
  run.open_access();
  Picked p = select_all_kinds();
  ASSERT_EQ(p.tags.size(), 1u);
  char part[UF_PART_NAME_BUFSIZE], refset[UF_REFSET_NAME_BUFSIZE], instance[UF_INSTANCE_NAME_BUFSIZE];
  double origin[3], matrix[9], transform[4][4];
  ASSERT_EQ(UF_ASSEM_ask_component_data(p.tags[0], part, refset, instance, origin, matrix, transform), 0);
  // Of the 300 letters 256 are left, and of the reference set's 45 there are 30. Building a
  // std::string stops at the terminating zero, so the check also needs the cut text to be
  // terminated.
  EXPECT_EQ(std::string(part), std::string(256, 'P'));
  EXPECT_EQ(std::string(refset), std::string(30, 'R'));
  unhighlight(p);
  UF_free(p.block);
  run.close_access();
}

TEST(queries, a_point_is_carried_by_a_transform_and_vectors_subtract) {
  test::HostedRun run(assembly());
  run.open_access();
  // A quarter turn about Z, then a move by (10, 20, 30).
  const double mtx[16] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
  double p[3] = {1, 2, 3};
  UF_MTX4_vec3_multiply(p, mtx, p);  // the output may be the input
  // x = -1·2 + 10 = 8, y = 1·1 + 20 = 21, z = 3 + 30 = 33. Were x stored before y is worked out, y
  // would come from the new x as 8 + 20 = 28.
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{8, 21, 33}));

  const double b[3] = {1, 2, 3};
  double a[3] = {5, 7, 12};
  // The output is the first operand here: 5 - 1, 7 - 2 and 12 - 3 give 4, 5, 9.
  UF_VEC3_sub(a, b, a);
  EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{4, 5, 9}));
  run.close_access();

  // With host access the two calls below would give (8, 21, 33) and (0, 0, 0), so -1 can't be
  // mistaken for a result of either.
  double untouched[3] = {-1, -1, -1};
  UF_MTX4_vec3_multiply(b, mtx, untouched);
  UF_VEC3_sub(b, b, untouched);
  EXPECT_EQ(std::vector<double>(untouched, untouched + 3), (std::vector<double>{-1, -1, -1}))
      << "without host access they do nothing";
}

TEST(queries, map_point_carries_absolute_points_into_the_sessions_work_coordinates) {
  // Work axes: x along absolute Y, y along absolute -X, so z stays absolute Z.
  test::HostedRun run(
      assembly({{"wcs", {{"origin", {100, 200, 300}}, {"x_axis", {0, 1, 0}}, {"y_axis", {-1, 0, 0}}}}}));
  run.open_access();
  double p[3] = {110, 220, 330};
  ASSERT_EQ(UF_CSYS_map_point(UF_CSYS_ROOT_COORDS, p, UF_CSYS_WORK_COORDS, p), 0);
  // The offset from the work origin is (10, 20, 30). Along the x axis (0, 1, 0) that is 20, along
  // the y axis (-1, 0, 0) it is -10, and z stays 30.
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{20, -10, 30}));

  const double origin[3] = {100, 200, 300};
  // Left without a value, so the status has to be asserted before the array is read.
  double mapped[3];
  ASSERT_EQ(UF_CSYS_map_point(UF_CSYS_ROOT_COORDS, origin, UF_CSYS_WORK_COORDS, mapped), 0);
  EXPECT_EQ(std::vector<double>(mapped, mapped + 3), (std::vector<double>{0, 0, 0}));
  run.close_access();
}

TEST(queries, map_point_with_another_space_code_or_without_host_access_gives_a_status) {
  test::HostedRun run(assembly());
  const double p[3] = {1, 2, 3};
  double out[3] = {-1, -1, -1};
  // This call has to come before open_access, which the rest of the test needs.
  EXPECT_NE(UF_CSYS_map_point(UF_CSYS_ROOT_COORDS, p, UF_CSYS_WORK_COORDS, out), 0) << "no host access";
  run.open_access();
  // Each pair keeps one side of 1 → 3 and changes the other, so both the source code and the
  // target code are checked.
  const int codes[][2] = {{0, 3}, {2, 3}, {1, 0}, {1, 2}, {1, 4}, {4, 3}};
  for (const auto& c : codes)
    EXPECT_EQ(UF_CSYS_map_point(c[0], p, c[1], out), sim::status::unknown_space) << c[0] << "→" << c[1];
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-1, -1, -1}));
  run.close_access();
}

// The fault is set on the second call, so one run shows the same request answered and then
// refused.
TEST(queries, a_fault_in_map_point_gives_its_status_and_maps_nothing) {
  test::HostedRun run(
      assembly(Json::parse(R"({"faults": [{"operation": "UF_CSYS_map_point", "call": 2, "status": 950011}]})")));
  run.open_access();
  const double p[3] = {1, 2, 3};
  double out[3] = {-1, -1, -1};
  EXPECT_EQ(UF_CSYS_map_point(UF_CSYS_ROOT_COORDS, p, UF_CSYS_WORK_COORDS, out), 0);
  // The first call wrote its result here; without the reset the last check could not tell an old
  // result from a new one.
  out[0] = out[1] = out[2] = -1;
  EXPECT_EQ(UF_CSYS_map_point(UF_CSYS_ROOT_COORDS, p, UF_CSYS_WORK_COORDS, out), 950011);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-1, -1, -1}));
  run.close_access();
}
