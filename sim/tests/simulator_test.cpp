// Running the module (sim/runner/simulator.h): a transcript that can't be written (its
// reader gone, its device full) stops quietly while the run goes to its end and closes its
// files, and is told at the end with exit status 2; names reach the human transcript
// escaped; a module is a path, and a module that can't be loaded leaves no output folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>

#include "sim/record/transcript.h"
#include "sim/runner/simulator.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using test::Json;

namespace {

// The instance name has to be the one the script's select step names, R-1. The doubled backslashes
// are C++ escapes, so the part path is D:\f\R.prt.
Json route_session() { return test::session_json({{"components", {{{"instance", "R-1"}, {"part", "D:\\f\\R.prt"}}}}}); }

// The steps are used in order, and the select step sits at index 3. The test on escaped names
// replaces it by that index, so a step added before it would shift the wrong one into its place.
Json route_script() {
  return Json::parse(R"([
    {"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M01"}, "ok"]},
    {"message_dialog": "Результат анализа", "press": "Идем дальше"},
    {"message_dialog": "Входные данные", "press": "OK"},
    {"select": ["R-1"]}, {"menu": "cancel"},
    {"dialog": "zema.dlg", "do": ["cancel"]}])");
}

// A reader that takes the first `keep` bytes and then goes away, as `head -c` does.
class ReaderThatGoes : public std::streambuf {
 public:
  explicit ReaderThatGoes(std::size_t keep) : keep_(keep) {}
  const std::string& taken() const { return taken_; }

 protected:
  // Single characters go through xsputn too, so both ways of writing count against the same limit.
  // An eof argument carries no character and is answered with success.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  // No buffer is set, so the limit is met at the very byte. With keep 100 and 90 bytes taken, a
  // write of 30 takes 10, sets errno to EPIPE and returns 10; the short count makes the ostream go
  // bad, and errno supplies the "Broken pipe" the test expects.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (taken_.size() >= keep_) {
      errno = EPIPE;
      return 0;
    }
    std::size_t n_taken = std::min(static_cast<std::size_t>(n), keep_ - taken_.size());
    taken_.append(s, n_taken);
    if (n_taken < static_cast<std::size_t>(n)) errno = EPIPE;
    return static_cast<std::streamsize>(n_taken);
  }

 private:
  std::size_t keep_;
  std::string taken_;
};

}  // namespace

TEST(simulator, a_transcript_that_cant_be_written_stops_quietly_the_run_ends_and_it_is_told_with_status_2) {
  const test::ModuleRun whole = test::run_module(route_session(), route_script());
  ASSERT_EQ(whole.exit_status, 0);
  ASSERT_NE(whole.fpdf, "");

  // By default SIGPIPE would end the whole test process at the first write to the pipe without a
  // reader. Ignored, that write fails with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);  // as zema-host does: a reader gone away is an error to tell
  struct Case {
    const char* what;
    std::function<void(sim::Simulation&)> adjust;
    std::string told;
  };
  ReaderThatGoes head(100);
  std::ostream cut_events(&head);
  // On Linux this device opens normally but fails writes with ENOSPC. The stream has a buffer, so
  // the failure can show as late as a flush.
  std::ofstream full_device("/dev/full", std::ios::binary);
  int gone[2];
  ASSERT_EQ(pipe(gone), 0);
  // The read end is closed before anything is written, so no byte can get through. fdopen then
  // hands the write end to the FILE, and the fclose below closes both.
  close(gone[0]);
  std::FILE* gone_reader = fdopen(gone[1], "w");
  const Case cases[] = {
      {"the JSON Lines reader goes away", [&](sim::Simulation& s) { s.events = &cut_events; },
       "the JSON Lines transcript could not be written: Broken pipe"},
      {"the JSON Lines transcript on a full device", [&](sim::Simulation& s) { s.events = &full_device; },
       "the JSON Lines transcript could not be written: No space left on device"},
      {"the human transcript's reader goes away", [&](sim::Simulation& s) { s.human = gone_reader; },
       "the transcript could not be written: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    test::ModuleRun run = test::run_module(route_session(), route_script(), 1, c.adjust);
    // The capture is ended before the checks, so that their own failure messages are not swallowed
    // with it.
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(told, "zema-host: " + c.told + "\n");
    EXPECT_EQ(run.fpdf, whole.fpdf) << "the recording is whole";
    EXPECT_EQ(test::without_line_numbers(run.log), test::without_line_numbers(whole.log));
  }
  // Just the first case writes to head, so it holds that run's first 100 bytes, with nothing
  // repeated or added after the failure.
  EXPECT_EQ(head.taken(), whole.transcript.substr(0, 100)) << "what went before the reader left";
  std::fclose(gone_reader);
  std::signal(SIGPIPE, SIG_DFL);
}

TEST(simulator, instance_and_route_names_reach_the_human_transcript_escaped) {
  Json session = test::session_json({{"components", {{{"instance", "R\u001b[31m-1"}, {"part", "D:\\f\\R.prt"}}}}});
  Json script = route_script();
  // The select step must carry the same raw name as the component, escape character included. The
  // braces make a one-element array, as in the script.
  script[3]["select"] = {"R\u001b[31m-1"};
  test::TempDir dir;
  std::FILE* human = std::fopen((dir.path() / "human.txt").c_str(), "w+");
  ASSERT_NE(human, nullptr);
  test::ModuleRun run = test::run_module(session, script, 1, [&](sim::Simulation& s) { s.human = human; });
  // Closing flushes what stdio still holds; the file is read back after that.
  std::fclose(human);
  std::string shown = test::read_file(dir.path() / "human.txt");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  // The escape character is shown as the visible symbol U+241B, and the rest of the name,
  // "[31m-1", stays as it was.
  EXPECT_NE(shown.find("R␛[31m-1"), std::string::npos) << shown;
  EXPECT_EQ(run.exit_status, 0);
}

// The dynamic loader searches the library path for a name without a slash, where libc.so.6 would
// be found. The "./" in the expected error shows that the name was made a path first.
TEST(simulator, a_module_named_without_a_folder_is_the_file_in_the_current_folder) {
  test::TempDir dir;
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  sim::Session session;
  sim::ScriptEngineer engineer(std::vector<sim::Step>{}, [](const std::string&) {});
  sim::Simulation simulation;
  simulation.session = &session;
  simulation.engineer = &engineer;
  simulation.out_dir = (dir.path() / "out").string();
  simulation.plugin = "libc.so.6";  // on the library path, not in this folder
  sim::SimulationResult result = sim::simulate(simulation);
  // The old folder is restored before the checks and before TempDir goes, since later tests share
  // the process's current folder.
  fs::current_path(before);
  EXPECT_EQ(result.exit_status, 2);
  // rfind from position 0 can match at index 0 alone, so this checks the start of the message.
  EXPECT_EQ(result.error.rfind("./libc.so.6: can't be loaded", 0), 0u) << result.error;
}

TEST(simulator, a_module_that_cant_be_loaded_leaves_no_output_folder) {
  test::TempDir dir;
  sim::Session session;
  sim::ScriptEngineer engineer(std::vector<sim::Step>{}, [](const std::string&) {});
  // Both paths name files that are not expected to exist: one in the fresh temporary folder, one
  // made by adding a suffix to a plugin's path.
  for (const std::string& plugin : {(dir.path() / "nowhere.so").string(), std::string(BREAKING_PLUGIN_PATH) + ".x"}) {
    sim::Simulation simulation;
    simulation.session = &session;
    simulation.engineer = &engineer;
    simulation.out_dir = (dir.path() / "out").string();
    simulation.plugin = plugin;
    sim::SimulationResult result = sim::simulate(simulation);
    EXPECT_EQ(result.exit_status, 2) << plugin;
    EXPECT_NE(result.error, "") << plugin;
    EXPECT_FALSE(test::exists(dir.path() / "out")) << plugin;
  }
}
