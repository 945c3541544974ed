// The host operations of interaction (sim/model/interaction.cpp): the selection with its
// init procedure and mask, its responses, the highlights of its picks and the blocks it
// hands out; the menu; message dialogs and redraws; the script's steps for each, and
// their transcript events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_api.h"
#include "tests/support/test_support.h"

using test::cp;
using test::Json;

namespace {

// SKIN-1 is an object that is not a component, which the mask tests need. The patch is merged key
// by key: a new key such as "faults" is added, and an array given for an existing key replaces the
// old one whole.
Json assembly(Json patch = Json::object()) {
  Json base = Json::parse(R"({
    "components": [{"instance": "R-1"}, {"instance": "R-2"}, {"instance": "R-3"}],
    "other_objects": [{"name": "SKIN-1", "type": 70}]})");
  base.merge_patch(patch);
  return test::session_json(base);
}

// What the init procedure saw and did.
struct InitCall {
  // The start values tell "not called" from a result: no calls, and a mask status of -1, whereas 0
  // means that the mask was accepted.
  int calls = 0;
  UF_UI_selection_p_t handle = nullptr;
  void* user_data = nullptr;
  int mask_status = -1;
};
// The record outlives a test, so a test that reads it resets it first; otherwise calls counted by
// an earlier test in the same process would be added in.
InitCall init_call;

// Admits components only, as the plug-in's init procedure does.
int components_only(UF_UI_selection_p_t select, void* user_data) {
  ++init_call.calls;
  init_call.handle = select;
  init_call.user_data = user_data;
  UF_UI_mask_t triple[1] = {{UF_component_type, 0, 0}};
  // The mode first turns everything off and then admits the triples given, here one. Without the
  // clearing, a mask that starts out admitting everything would still let SKIN-1 through.
  init_call.mask_status = UF_UI_set_sel_mask(select, UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC, 1, triple);
  // The procedure answers 1 when the mask was set and 0 when it failed. The selection goes on
  // after a 0 as well, as the test of the failed mask shows.
  return init_call.mask_status == 0 ? 1 : 0;
}

// The start values of -1 show whether the call wrote its outputs. The tags are copies, so they can
// be used after the block is given back; the block pointer is kept because UF_free wants the very
// address handed out.
struct Selected {
  int status = -1;
  int response = -1;
  int count = -1;
  std::vector<tag_t> tags;
  tag_t* block = nullptr;
};

Selected select(UF_UI_sel_init_fn_t init, void* user_data = nullptr) {
  Selected s;
  s.status = UF_UI_select_with_class_dialog("Pick the rivets", "Sequential pick", UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY, init,
                                            user_data, &s.response, &s.count, &s.block);
  // A cancelled, failed or empty selection gives no block, and the loop then ends at once without
  // reading through the null pointer.
  for (int i = 0; s.block && i < s.count; ++i) s.tags.push_back(s.block[i]);
  return s;
}

// Needs open host access, since turning a highlight off without it has no effect. A selection
// without picks has no tags and makes no call.
void unhighlight(const Selected& s) {
  for (tag_t tag : s.tags) UF_DISP_set_highlight(tag, 0);
}

// Turns the picks off and gives their block back, as a plug-in must.
void done_with(const Selected& s) {
  unhighlight(s);
  UF_free(s.block);
}

// The breaches of the contract told in a run, a line each.
std::string problems(test::HostedRun& run) {
  // Breaches that are found at the end of a run, such as a block never given back, are in the text
  // once exit_status or finish has been called.
  std::string all;
  for (const Json& e : run.events_of("contract")) all += e["problem"].get<std::string>() + "\n";
  return all;
}

std::vector<std::string> instances(const std::vector<tag_t>& tags) {
  std::vector<std::string> names;
  for (tag_t tag : tags) {
    // The instance name starts empty, so if the call fails the list holds an empty text and the
    // comparison fails plainly, where an uninitialised buffer would give anything. The other
    // outputs are required by the call and ignored here.
    char part[UF_PART_NAME_BUFSIZE], refset[UF_REFSET_NAME_BUFSIZE], instance[UF_INSTANCE_NAME_BUFSIZE] = "";
    double origin[3], matrix[9], transform[4][4];
    UF_ASSEM_ask_component_data(tag, part, refset, instance, origin, matrix, transform);
    names.push_back(instance);
  }
  return names;
}

}  // namespace

TEST(interaction, the_init_procedure_gets_the_handle_and_the_picks_come_in_order_highlighted) {
  init_call = {};
  int data = 0;
  // The picks run against the order of the components, so the result can tell the order of picking
  // from the order in the assembly.
  test::HostedRun run(assembly(), Json::parse(R"([{"select": ["R-3", "R-1"]}])"));
  run.open_access();
  Selected s = select(components_only, &data);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(init_call.calls, 1);
  EXPECT_NE(init_call.handle, nullptr);
  EXPECT_EQ(init_call.user_data, &data);
  EXPECT_EQ(init_call.mask_status, 0);
  EXPECT_EQ(s.response, UF_UI_SEL_OK);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(instances(s.tags), (std::vector<std::string>{"R-3", "R-1"}));
  // Counted before done_with, because the selection itself highlights its picks and leaves it to
  // the plug-in to turn them off.
  EXPECT_EQ(run.host().highlighted_count(), 2u);
  done_with(s);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0);

  auto events = run.events_of("selection");
  ASSERT_EQ(events.size(), 1u);
  // The event carries the raw numbers of the constants used above: UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY
  // is 3, UF_component_type 63 and UF_UI_SEL_OK 5. Objects are told by name, since tags mean
  // nothing to a reader.
  EXPECT_EQ(events[0], Json::parse(R"({"event": "selection", "message": "Pick the rivets", "title": "Sequential pick",
                                       "scope": 3, "mask": [[63, 0, 0]], "response": 5,
                                       "picked": ["R-3", "R-1"]})"));
}

TEST(interaction, only_objects_the_mask_admits_can_be_picked) {
  struct Case {
    const char* picks;
    UF_UI_sel_init_fn_t init;
    int response;
    const char* problem;  // part of the script problem, or "" for none
  };
  // A step is taken whole or not at all: with R-1 and SKIN-1 under the mask, the good pick R-1 is
  // dropped too and the plug-in sees a plain cancel. The same two picks pass when no init
  // procedure sets a mask.
  const Case cases[] = {
      {R"(["SKIN-1"])", components_only, UF_UI_SEL_CANCEL, "the selection's mask does not admit it"},
      {R"(["R-1", "SKIN-1"])", components_only, UF_UI_SEL_CANCEL, "the selection's mask does not admit it"},
      {R"(["R-1", "SKIN-1"])", nullptr, UF_UI_SEL_OK, ""},  // no mask: everything may be picked
      {R"(["R-9"])", nullptr, UF_UI_SEL_CANCEL, "there is no object named R-9"},
      {R"(["R-1", "R-1"])", components_only, UF_UI_SEL_CANCEL, "R-1 is picked twice"},
  };
  for (const Case& c : cases) {
    test::HostedRun run(assembly(), Json::array({{{"select", Json::parse(c.picks)}}}));
    run.open_access();
    Selected s = select(c.init);
    EXPECT_EQ(s.status, 0) << c.picks;
    EXPECT_EQ(s.response, c.response) << c.picks;
    if (c.response != UF_UI_SEL_OK) {
      EXPECT_EQ(s.count, 0) << c.picks;
      EXPECT_EQ(s.block, nullptr) << c.picks;
    }
    // Called for the refused picks too: there are no tags to turn off then, and UF_free of a null
    // block is harmless.
    done_with(s);
    run.close_access();
    auto problems = run.events_of("script");
    if (*c.problem) {
      ASSERT_EQ(problems.size(), 1u) << c.picks;
      EXPECT_NE(problems[0]["problem"].get<std::string>().find(c.problem), std::string::npos) << problems[0];
      // Status 3 tells a script that doesn't fit the run from a plug-in that breaks the contract,
      // which gives 1.
      EXPECT_EQ(run.exit_status(), 3) << c.picks;
    } else {
      EXPECT_TRUE(problems.empty()) << c.picks;
      EXPECT_EQ(run.exit_status(), 0) << c.picks;
    }
  }
}

// An empty pick is answered with OK like a real one, yet with a count of 0 and no block. A plug-in
// has to look at the count as well as the response before it reads the tags.
TEST(interaction, cancel_back_and_an_empty_pick_give_their_responses_and_no_block) {
  struct Case {
    const char* step;
    int response;
  };
  const Case cases[] = {
      {R"({"select": "cancel"})", UF_UI_SEL_CANCEL},
      {R"({"select": "back"})", UF_UI_SEL_BACK},
      {R"({"select": []})", UF_UI_SEL_OK},
  };
  for (const Case& c : cases) {
    test::HostedRun run(assembly(), Json::array({Json::parse(c.step)}));
    run.open_access();
    Selected s = select(components_only);
    EXPECT_EQ(s.status, 0) << c.step;
    EXPECT_EQ(s.response, c.response) << c.step;
    EXPECT_EQ(s.count, 0) << c.step;
    EXPECT_EQ(s.block, nullptr) << c.step;
    run.close_access();
    EXPECT_EQ(run.exit_status(), 0) << c.step << ": nothing to give back, nothing highlighted";
    auto events = run.events_of("selection");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["response"], c.response);
    EXPECT_EQ(events[0]["picked"], Json::array());
  }
}

// SKIN-1 alone is not enough: without a component the call fails before the init procedure runs.
// The script is empty, and the exit status of 0 shows that no step was looked for.
TEST(interaction, a_session_without_components_gives_status_1105012_and_asks_nobody) {
  init_call = {};
  test::HostedRun run(test::session_json({{"other_objects", Json::parse(R"([{"name": "SKIN-1", "type": 70}])")}}));
  run.open_access();
  Selected s = select(components_only);
  EXPECT_EQ(s.status, 1105012);
  EXPECT_EQ(init_call.calls, 0);
  run.close_access();
  EXPECT_TRUE(run.events_of("selection").empty());
  EXPECT_EQ(run.exit_status(), 0) << "no step was needed";
}

// The call refused for missing access still counts, which makes the faulted one call 2 and the
// working one call 3. Neither failure uses up the script's one step, so the third call gets R-1.
TEST(interaction, a_fault_or_missing_host_access_fails_the_selection_before_anyone_is_asked) {
  init_call = {};
  test::HostedRun run(assembly(Json::parse(R"({"faults": [{"operation": "UF_UI_select_with_class_dialog",
                                                           "call": 2, "status": 4321}]})")),
                      Json::parse(R"([{"select": ["R-1"]}])"));
  Selected without = select(components_only);
  EXPECT_EQ(without.status, sim::status::no_host_access);
  run.open_access();
  Selected faulted = select(components_only);
  EXPECT_EQ(faulted.status, 4321);
  EXPECT_EQ(init_call.calls, 0);
  Selected fine = select(components_only);
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(instances(fine.tags), (std::vector<std::string>{"R-1"}));
  done_with(fine);
  run.close_access();
  EXPECT_EQ(run.events_of("selection").size(), 1u);
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(interaction, the_mask_can_be_set_only_inside_the_init_procedure_with_its_handle) {
  // The init procedure is a plain function pointer, so the lambda can capture nothing and passes
  // its results out through statics.
  static UF_UI_selection_p_t kept = nullptr;
  static int inside_status = -1;
  test::HostedRun run(assembly(), Json::parse(R"([{"select": "cancel"}])"));
  run.open_access();
  Selected s = select([](UF_UI_selection_p_t handle, void*) {
    kept = handle;
    int other = 0;
    UF_UI_mask_t triple[1] = {{UF_component_type, 0, 0}};
    // The address of a local variable is given as the handle. It must be refused even though a
    // selection is going on, so the host has to compare the handle and not just note that some
    // selection is open.
    inside_status = UF_UI_set_sel_mask(&other, UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC, 1, triple);
    return 0;
  });
  EXPECT_EQ(s.response, UF_UI_SEL_CANCEL);
  EXPECT_EQ(inside_status, sim::status::no_selection) << "a handle that is not the selection's";
  UF_UI_mask_t triple[1] = {{UF_component_type, 0, 0}};
  // The handle was the right one a moment ago, but it ends with its selection; keeping it for
  // later use gets the same status as a wrong handle.
  EXPECT_EQ(UF_UI_set_sel_mask(kept, UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC, 1, triple), sim::status::no_selection)
      << "the selection is over";
  run.close_access();
}

// The pick is SKIN-1, which a working mask would have refused, so an OK with a count of 1 proves
// that the failed call left no part of a mask behind. The transcript tells the absent mask as an
// empty list.
TEST(interaction, a_failed_mask_leaves_everything_pickable_and_the_init_procedure_returns_0) {
  init_call = {};
  test::HostedRun run(
      assembly(Json::parse(R"({"faults": [{"operation": "UF_UI_set_sel_mask", "call": 1, "status": 77}]})")),
      Json::parse(R"([{"select": ["SKIN-1"]}])"));
  run.open_access();
  Selected s = select(components_only);
  EXPECT_EQ(init_call.mask_status, 77);
  EXPECT_EQ(s.response, UF_UI_SEL_OK);
  EXPECT_EQ(s.count, 1);
  done_with(s);
  run.close_access();
  EXPECT_EQ(run.events_of("selection")[0]["mask"], Json::array());
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(interaction, menu_steps_give_the_results_the_design_names) {
  struct Case {
    const char* answer;
    int result;
  };
  // An answer can be an option counted from 1, a word, or a raw result. The raw one is passed on
  // as it stands, even 19, which would be option 15 of a list that has two.
  const Case cases[] = {
      {"1", 5},  // option k is 4 + k
      {"2", 6}, {R"("back")", 1}, {R"("cancel")", 2}, {R"({"result": 19})", 19}, {R"({"result": 0})", 0},
  };
  for (const Case& c : cases) {
    test::HostedRun run(assembly(), Json::array({{{"menu", Json::parse(c.answer)}}}));
    run.open_access();
    char options[2][UF_MENU_OPTION_BUFSIZE] = {"Pick again", "Something else"};
    EXPECT_EQ(uc1603("Write again?", 0, options, 2), c.result) << c.answer;
    run.close_access();
    EXPECT_EQ(run.exit_status(), 0) << c.answer;
    auto events = run.events_of("menu");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Json({{"event", "menu"},
                               {"title", "Write again?"},
                               {"options", {"Pick again", "Something else"}},
                               {"result", c.result}}));
  }
}

TEST(interaction, a_menu_option_beyond_the_list_is_a_script_problem_answered_with_cancel) {
  test::HostedRun run(assembly(), Json::parse(R"([{"menu": 2}])"));
  run.open_access();
  char options[1][UF_MENU_OPTION_BUFSIZE] = {"Pick again"};
  // Option 2 would give 4 + 2 = 6, but the list has one entry. A result for an option that was not
  // shown could send the plug-in down a path no user can take, so it is told as a problem and
  // answered with cancel.
  EXPECT_EQ(uc1603("Write again?", 0, options, 1), UF_UI_CANCEL);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 3);
}

TEST(interaction, requests_without_a_fitting_step_are_answered_by_cancelling) {
  // The script's only step is a menu; the selection is cancelled and the menu then fits.
  test::HostedRun run(assembly(), Json::parse(R"([{"menu": 1}])"));
  run.open_access();
  // A step of the wrong kind is left in the script and not skipped, so the menu after this
  // selection still finds it. Two problems result: this selection and the last menu, which has no
  // step left.
  Selected s = select(components_only);
  EXPECT_EQ(s.response, UF_UI_SEL_CANCEL);
  char options[1][UF_MENU_OPTION_BUFSIZE] = {"Pick again"};
  EXPECT_EQ(uc1603("Write again?", 0, options, 1), 5);
  EXPECT_EQ(uc1603("Write again?", 0, options, 1), UF_UI_CANCEL) << "no step left";
  run.close_access();
  EXPECT_EQ(run.events_of("script").size(), 2u);
  EXPECT_EQ(run.exit_status(), 3);
}

// ---- Highlights and the blocks handed out ----------------------------------------

TEST(interaction, picked_objects_left_highlighted_break_the_contract) {
  test::HostedRun run(assembly(), Json::parse(R"([{"select": ["R-2", "R-1"]}])"));
  run.open_access();
  Selected p = select(nullptr);
  ASSERT_EQ(p.tags.size(), 2u);
  EXPECT_EQ(run.host().highlighted_count(), 2u) << "picks are highlighted";
  // The picks are R-2 and R-1, and the first of them is turned off. The breach must name the other
  // one alone, so the host keeps track of objects and not just of a number.
  EXPECT_EQ(UF_DISP_set_highlight(p.tags[0], 0), 0);
  UF_free(p.block);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 1);
  auto breaches = run.events_of("contract");
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0]["problem"], "objects left highlighted: R-1");
}

TEST(interaction, an_object_the_plugin_highlights_itself_must_be_turned_off_too) {
  test::HostedRun run(assembly(), Json::parse(R"([{"select": ["SKIN-1"]}])"));
  run.open_access();
  Selected p = select(nullptr);
  ASSERT_EQ(p.tags.size(), 1u);
  // The highlight made by the pick is turned off first. What is left at the end is then the
  // plug-in's own, and the host asks for it back just the same.
  UF_DISP_set_highlight(p.tags[0], 0);
  UF_free(p.block);
  EXPECT_EQ(UF_DISP_set_highlight(p.tags[0], 1), 0);
  // An unknown tag is refused and not recorded; otherwise the breach below would list a second
  // object.
  EXPECT_EQ(UF_DISP_set_highlight(12345, 1), sim::status::unknown_object);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 1);
  auto breaches = run.events_of("contract");
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0]["problem"], "objects left highlighted: SKIN-1");
}

TEST(interaction, turning_a_highlight_off_counts_even_when_a_fault_answers_it) {
  test::HostedRun run(
      assembly(Json::parse(R"({"faults": [{"operation": "UF_DISP_set_highlight", "every": true, "status": 7}]})")),
      Json::parse(R"([{"select": ["R-1"]}])"));
  run.open_access();
  Selected p = select(nullptr);
  ASSERT_EQ(p.tags.size(), 1u);
  // The status is 7, yet the highlight is gone. A plug-in can do no more than make the call, so an
  // injected failure must not turn into a breach, just as with a failed UF_terminate.
  EXPECT_EQ(UF_DISP_set_highlight(p.tags[0], 0), 7);
  UF_free(p.block);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0) << problems(run);
}

TEST(interaction, turning_a_highlight_off_without_host_access_does_nothing) {
  test::HostedRun run(assembly(), Json::parse(R"([{"select": ["R-1"]}])"));
  run.open_access();
  Selected p = select(nullptr);
  ASSERT_EQ(p.tags.size(), 1u);
  // The block is given back while access is still open, because a later UF_free would not count.
  // That leaves the highlight as the single breach expected.
  UF_free(p.block);
  run.close_access();
  EXPECT_EQ(UF_DISP_set_highlight(p.tags[0], 0), sim::status::no_host_access);
  EXPECT_EQ(run.exit_status(), 1);
  EXPECT_EQ(problems(run), "objects left highlighted: R-1\n");
}

TEST(interaction, every_block_is_given_back_exactly_once) {
  struct Case {
    const char* name;
    int frees;            // UF_free calls of the handed-out block
    bool foreign;         // also a UF_free of a block the host never handed out
    bool without_access;  // the one UF_free made after host access closed
    const char* problem;  // the breach, or "" for none
  };
  // A double free is told once and the block counts as given back, so the "never" line doesn't
  // appear with it. Giving it back without host access doesn't count, which is why that row has
  // the same breach as never freeing it.
  const Case cases[] = {
      {"once", 1, false, false, ""},
      {"never", 0, false, false, "a block the host handed out was never given back with UF_free\n"},
      {"twice", 2, false, false, "UF_free of a block given back twice\n"},
      {"a foreign block", 1, true, false, "UF_free of a block the host did not hand out\n"},
      {"without host access", 1, false, true, "a block the host handed out was never given back with UF_free\n"},
  };
  for (const Case& c : cases) {
    test::HostedRun run(assembly(), Json::parse(R"([{"select": ["R-1", "R-2"]}])"));
    run.open_access();
    Selected p = select(nullptr);
    ASSERT_EQ(p.tags.size(), 2u) << c.name;
    // Done before access may close in the next line, since a highlight can't be turned off
    // afterwards and would add a breach of its own to the one tested.
    unhighlight(p);
    if (c.without_access) run.close_access();
    for (int i = 0; i < c.frees; ++i) UF_free(p.block);
    // An array on the stack: the host has to recognise by its address that it never handed this
    // out, and must not try to release it.
    tag_t own[2] = {1, 2};
    if (c.foreign) UF_free(own);
    UF_free(nullptr);  // nothing to give back
    if (!c.without_access) run.close_access();
    EXPECT_EQ(run.exit_status(), *c.problem ? 1 : 0) << c.name;
    EXPECT_EQ(problems(run), c.problem) << c.name;
  }
}

TEST(interaction, a_second_free_is_caught_even_after_later_blocks_were_handed_out) {
  // Later blocks never take the address of one given back in the same run, so the
  // second UF_free of the first block is told apart from the first of a later one.
  constexpr int selections = 30;
  // The script holds a step for each of the 30 selections, so no request goes unanswered and the
  // contract is the one thing tested.
  Json script = Json::array();
  for (int i = 0; i < selections; ++i) script.push_back({{"select", {"R-1"}}});
  test::HostedRun run(assembly(), script);
  run.open_access();
  std::set<tag_t*> addresses;
  tag_t* first = nullptr;
  for (int i = 0; i < selections; ++i) {
    Selected p = select(nullptr);
    ASSERT_EQ(p.tags.size(), 1u);
    addresses.insert(p.block);
    if (!first) first = p.block;
    unhighlight(p);
    if (i + 1 < selections) UF_free(p.block);  // the last block is left to the second free of the first
  }
  // As many different addresses as selections means that none was used twice, although 29 of the
  // blocks had been given back along the way.
  EXPECT_EQ(addresses.size(), static_cast<std::size_t>(selections));
  // If the last block had been given the address of the first, this call would pass as its proper
  // release and both breaches would be missed. They are told in this order because the double free
  // is noticed at the call and the leftover at the end of the run.
  UF_free(first);
  run.close_access();
  run.finish();
  EXPECT_EQ(problems(run),
            "UF_free of a block given back twice\n"
            "a block the host handed out was never given back with UF_free\n");
}

// ---- Message dialogs and redraws ---------------------------------------------------

namespace {

// A dialog of four lines, two of them empty, with buttons 1 and 3 shown.
struct Asked {
  int status = 0;
  // A value that belongs to none of the buttons and is not the 0 of an unanswered dialog, so an
  // untouched response can be recognised.
  int response = -99;
};

Asked ask(const std::string& title = cp("Вопрос")) {
  // The texts are held in named strings because the dialog takes pointers to writable characters,
  // which must stay valid until the call returns. An empty string still gives a valid pointer, to
  // its terminating zero, so an empty line is not a null one.
  std::string l1 = cp("Первая строка\n"), l2, l3 = "\tthird", l4;
  char* lines[] = {l1.data(), l2.data(), l3.data(), l4.data()};
  std::string yes = cp("Да"), hidden = cp("Скрыта"), no = cp("Нет");
  UF_UI_message_buttons_t buttons{};
  buttons.button1 = 1;
  buttons.label1 = yes.c_str();
  buttons.response1 = 10;
  // Button 2 is switched off but has a label and a response all the same. The host must go by the
  // flag and not by the presence of a label.
  buttons.button2 = 0;
  buttons.label2 = hidden.c_str();
  buttons.response2 = 20;
  buttons.button3 = 1;
  buttons.label3 = no.c_str();
  buttons.response3 = 30;
  Asked asked;
  asked.status = UF_UI_message_dialog(title.c_str(), 2, lines, 4, 0, &buttons, &asked.response);
  return asked;
}

}  // namespace

TEST(interaction, a_message_dialog_shows_its_title_type_every_line_and_the_shown_buttons) {
  // The script is UTF-8 while the dialog gets its title and labels in the plug-in's code page, so
  // matching them needs a conversion. The label pressed belongs to button 3, hence the response
  // 30.
  test::HostedRun run(test::session_json(), Json::parse(R"([{"message_dialog": "Вопрос", "press": "Нет"}])"));
  run.open_access();
  Asked asked = ask();
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.response, 30);
  auto shown = run.events_of("message_dialog");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["title"], "Вопрос");
  EXPECT_EQ(shown[0]["type"], 2);
  // The lines are told as passed, with the newline, the tab and both empty lines kept, so the
  // transcript shows how the plug-in built its message.
  EXPECT_EQ(shown[0]["lines"], Json::parse(R"(["Первая строка\n", "", "\tthird", ""])"));
  EXPECT_EQ(shown[0]["buttons"], Json::parse(R"(["Да", "Нет"])"));
  EXPECT_EQ(shown[0]["response"], 30);
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(interaction, a_message_dialog_is_answered_by_label_or_number_and_a_step_that_does_not_fit_gives_0) {
  struct Case {
    const char* step;  // the script's one step
    int response;
    bool fits;
  };
  // Where the step doesn't fit, the call itself still succeeds with status 0 and the response is
  // 0, which belongs to no button. A plug-in that looks at the status alone would take this for an
  // answer.
  const Case cases[] = {
      {R"({"message_dialog": "Вопрос", "press": "Да"})", 10, true},
      {R"({"message_dialog": null, "press": "Нет"})", 30, true},  // no title: not checked
      {R"({"message_dialog": "Вопрос", "press": 30})", 30, true},
      {R"({"message_dialog": "Вопрос", "press": 7})", 7, true},          // a number is the response as it stands
      {R"({"message_dialog": "Вопрос", "press": "Скрыта"})", 0, false},  // not shown
      {R"({"message_dialog": "Другой", "press": "Да"})", 0, false},
      {R"({"menu": 1})", 0, false},
      {nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step ? c.step : "no step");
    // No step is an empty script, which is told as a script problem in the same way as a step of
    // the wrong kind or title.
    Json script = c.step ? Json::array({Json::parse(c.step)}) : Json::array();
    test::HostedRun run(test::session_json(), script);
    run.open_access();
    Asked asked = ask();
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.response, c.response);
    EXPECT_EQ(run.events_of("message_dialog").at(0)["response"], c.response);
    EXPECT_EQ(run.events_of("script").empty(), c.fits);
    run.close_access();
    EXPECT_EQ(run.exit_status(), c.fits ? 0 : 3);
  }
}

TEST(interaction, a_message_dialog_failed_by_a_fault_or_missing_host_access_shows_nothing_and_keeps_the_step) {
  test::HostedRun run(test::session_json(Json::parse(
                          R"({"faults": [{"operation": "UF_UI_message_dialog", "call": 2, "status": 555}]})")),
                      Json::parse(R"([{"message_dialog": "Вопрос", "press": "Да"}])"));
  EXPECT_EQ(ask().status, sim::status::no_host_access);  // call 1
  run.open_access();
  Asked failed = ask();  // call 2
  EXPECT_EQ(failed.status, 555);
  EXPECT_EQ(failed.response, -99) << "the response is not touched";
  EXPECT_TRUE(run.events_of("message_dialog").empty());
  // The call without access is counted for the fault's number but is not a fault itself, so one
  // event is expected after two failed calls.
  EXPECT_EQ(run.events_of("fault").size(), 1u);
  Asked shown = ask();
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.response, 10) << "the step answers the next dialog";
  run.close_access();
  EXPECT_EQ(run.exit_status(), 0);
}

TEST(interaction, redraws_are_counted_while_host_access_is_open) {
  test::HostedRun run(test::session_json());
  // UF_DISP_refresh returns nothing, so the counter is the only way to see here that a redraw
  // without access was ignored.
  UF_DISP_refresh();
  EXPECT_EQ(run.host().refresh_count(), 0);
  run.open_access();
  UF_DISP_refresh();
  UF_DISP_refresh();
  EXPECT_EQ(run.host().refresh_count(), 2);
  run.close_access();
  // The first run has to be ended before the second begins on the same host. The count of 2 is
  // checked beforehand, so the 0 afterwards shows a reset and not a counter that never moved.
  run.host().end_run();
  run.host().begin_run(2);
  EXPECT_EQ(run.host().refresh_count(), 0) << "counted per run";
}
