// The recorder (sim/engineer/recorder.h): each answer a person gives becomes the script
// step that gives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engineer/recorder.h"
#include "sim/tests/terminal_fixture.h"
#include "tests/support/test_support.h"

using namespace engineer_test;
using test::cp;

// The typed lines are used up in order by one dialog, three message dialogs, a selection and a
// menu, so a request added between them shifts the answers of those after it.
TEST(recorder, writes_each_answer_as_the_step_that_gives_it) {
  test::TempDir dir;
  std::string path = (dir.path() / "record.json").string();
  Terminal terminal(
      "set WORK_ZONE 02\nset PATH_ZONE #2\nset DLINA 9.25\nset MARSHRUT KL27M05\nok\nИдем дальше\n2\n3\n"
      "3, 1\n1\n");
  sim::RecordingEngineer recorder(*terminal.engineer, path);
  FakeDialog dialog = route_dialog();
  dialog.items_[1].entries = {"02", "02", "03"};  // two entries with one text: by index
  recorder.run_dialog(dialog);
  sim::MessageDialogRequest message{cp("Результат"), 0, {}, {{cp("Идем дальше"), 1}, {"OK", 2}}};
  EXPECT_EQ(recorder.answer_message_dialog(message), 1);
  // Two buttons with one label: the recording names the one pressed by its response.
  sim::MessageDialogRequest twins{"Twins", 0, {}, {{"OK", 1}, {"OK", 2}, {"", 3}}};
  // "OK" would fit two buttons, so the step holds the number 2; the button without a label is
  // recorded as 3 in the same way.
  EXPECT_EQ(recorder.answer_message_dialog(twins), 2);
  EXPECT_EQ(recorder.answer_message_dialog(twins), 3);
  std::vector<std::string> names = {"R-1", "R-2", "R-3"};
  sim::SelectionRequest selection;
  selection.admitted = [&] { return names; };
  selection.check = [](const std::vector<std::string>&) { return std::optional<std::string>(); };
  // The typed "3, 1" counts the admitted names from 1 and keeps the order of picking, hence R-3
  // before R-1 in the file.
  recorder.answer_selection(selection);
  recorder.answer_menu({"menu", 0, {"again"}});
  recorder.finish();
  // WORK_ZONE is written as index 0 because "02" stands twice in its list, while PATH_ZONE, typed
  // as #2, is written by its text. The code-page labels come out as UTF-8.
  EXPECT_EQ(test::read_file(path),
            "[\n"
            "  {\"dialog\":\"zema.dlg\",\"do\":[{\"set\":\"WORK_ZONE\",\"to\":0},{\"set\":\"PATH_ZONE\",\"to\":\"02\"},"
            "{\"set\":\"DLINA\",\"to\":9.25},{\"set\":\"MARSHRUT\",\"to\":\"KL27M05\"},\"ok\"]},\n"
            "  {\"message_dialog\":\"Результат\",\"press\":\"Идем дальше\"},\n"
            "  {\"message_dialog\":\"Twins\",\"press\":2},\n"
            "  {\"message_dialog\":\"Twins\",\"press\":3},\n"
            "  {\"select\":[\"R-3\",\"R-1\"]},\n"
            "  {\"menu\":1}\n"
            "]\n");
}
