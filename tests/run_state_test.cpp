// The run state across runs of a module that stays loaded.
#include <gtest/gtest.h>

#include "plugin/state/run_state.h"
#include "tests/support/test_support.h"

using test::Json;

extern "C" void ufusr(char*, int*, int);

namespace {

// Each call passes an empty string held in a writable array, and the result is dropped, so the
// test judges a run by the globals it leaves behind.
void call_ufusr() {
  char parameter[1] = {0};
  int result = 0;
  ufusr(parameter, &result, 0);
}

}  // namespace

TEST(run_state, a_second_run_keeps_list_indexes_and_the_grip_length_but_gets_fresh_texts) {
  // One script serves both runs in order: the first call uses up the dialog and the message
  // dialog, and the last entry is left for the second call.
  Json script = Json::parse(R"([
    {"dialog": "zema.dlg", "do": [{"set": "WORK_ZONE", "to": 2}, {"set": "MARSHRUT", "to": "KL27M01"},
                                  {"set": "PATH_ZONE", "to": 3}, {"set": "ADD_CODE", "to": 1},
                                  {"set": "DLINA", "to": 12.5}, "ok"]},
    {"message_dialog": "Результат анализа", "press": "Выход"},
    {"dialog": "zema.dlg", "do": ["cancel"]}])");
  test::HostedRun run(test::session_json(), script);

  call_ufusr();
  EXPECT_EQ(choise_DIALOG, 1);
  EXPECT_EQ(work_zone, 2);
  // The list index counts from zero and its text from one, padded to two digits, so index 2 reads
  // "03".
  EXPECT_STREQ(str_work_zone, "03");
  EXPECT_STREQ(str_grip_length, "12.50");

  // The host's run is ended and begun again within one process, so the plug-in's globals live on
  // between the two calls.
  run.host().end_run();
  run.host().begin_run(2);
  call_ufusr();  // the first dialog of this run is cancelled

  EXPECT_EQ(choise_DIALOG, 0);
  EXPECT_EQ(work_zone, 2) << "list indexes keep the earlier run's values";
  EXPECT_EQ(path_zone, 3);
  EXPECT_EQ(additional_code, 1);
  EXPECT_EQ(num_DLINA, 12.5);
  EXPECT_STREQ(str_work_zone, "") << "the text stores are provided anew";
  EXPECT_STREQ(str_path_zone, "");
  EXPECT_STREQ(str_additional_code, "");
  EXPECT_STREQ(str_grip_length, "");
  EXPECT_EQ(user_buildMARSHRUTname, "KL27") << "only the prefix, from this run's naming";
  EXPECT_EQ(fpdf_opened, 0);
  EXPECT_EQ(log_file, nullptr);
  EXPECT_EQ(run.exit_status(), 0);
}
