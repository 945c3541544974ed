// Whole runs of the module: the run frame from the log's opening to the end of the run.
#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "text/cp1251.h"

using test::cp;
using test::Json;

namespace {

const Json cancel_first_dialog = Json::parse(R"([{"dialog": "zema.dlg", "do": ["cancel"]}])");

}  // namespace

TEST(run_driver, cancelled_first_dialog_ends_the_run_with_Deside_0_and_no_fpdf) {
  test::ModuleRun run = test::run_module(test::session_json(), cancel_first_dialog);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.log.find(cp("\r\nGLOBAL -  choise_DIALOG=0 - ПРЕКРАЩАЕМ РАБОТУ\r\n")), std::string::npos);
  EXPECT_NE(run.log.find(cp("\r\nGLOBAL -  перед закрытием  fpdf   -    Deside=0\r\n")), std::string::npos);
  EXPECT_FALSE(test::exists(run.out / "D/zema.fpdf"));
}
