// The scripted engineer: each request takes the script's next step, and a script that
// changes while the run reads it is told once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sim/data/script.h"
#include "sim/model/host.h"
#include "tests/support/test_support.h"

namespace {

// The temporary stream is closed at the end of the statement, so the whole text is in the file
// when this returns.
void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

TEST(script_engineer, the_engineer_tells_of_a_script_that_changed_and_answers_as_one_who_cancels) {
  test::TempDir dir;
  const std::string path = (dir.path() / "script.json").string();
  write(path, R"([{"menu": 1}])");
  sim::ScriptEngineer engineer(sim::open_script(path), sim::Host::script_problems());
  // The change has to come after the script is opened and before the first request, so that the
  // engineer meets it while answering.
  write(path, "[]");
  sim::Session session;
  std::ostringstream events;
  sim::Transcript transcript(nullptr, &events);
  sim::Host host(session, engineer, transcript, dir.path() / "out");
  host.begin_run(1);
  const sim::MenuAnswer cancel{sim::MenuAnswer::Kind::cancel};
  // The first request runs into the changed file and the second finds no step; both are answered
  // with a cancel, so the caller gets a usable answer either way.
  EXPECT_EQ(engineer.answer_menu({"title", 0, {"again"}}), cancel);
  EXPECT_EQ(engineer.answer_menu({"title", 0, {"again"}}), cancel);
  host.end_run();
  EXPECT_EQ(host.exit_status(), 3);
  std::string all = events.str();
  EXPECT_NE(all.find(path + ": the script changed while the run read it"), std::string::npos) << all;
  // The first and the last place of the word are the same just when it occurs once.
  EXPECT_EQ(all.find("changed"), all.rfind("changed")) << "told once";
  EXPECT_NE(all.find("the script has no step left for a menu"), std::string::npos) << all;
}
