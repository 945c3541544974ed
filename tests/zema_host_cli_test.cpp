// zema-host's command line, exit statuses and messages, run as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using test::Json;

namespace {

using Outcome = test::ProcessResult;

// Runs zema-host with the arguments in `cwd`, `input` as its standard input.
Outcome zema_host(std::vector<std::string> arguments, const fs::path& cwd, const std::string& input = "") {
  // The program's path goes first, as run_process expects; it is run directly, so the arguments
  // need no quoting for a shell.
  arguments.insert(arguments.begin(), ZEMA_HOST_PATH);
  return test::run_process(arguments, input, cwd);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The temporary stream is closed at the end of the statement, so a program started next reads the
// whole text. The folder must already exist: a failed open isn't reported here.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

}  // namespace

TEST(zema_host_cli, help_and_version) {
  test::TempDir dir;
  Outcome help = zema_host({"--help"}, dir.path());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(contains(help.out, "run"));
  Outcome run_help = zema_host({"run", "--help"}, dir.path());
  EXPECT_EQ(run_help.exit_status, 0);
  // The option's name is added to the failure message, since the loop makes one check for each of
  // them and the line number alone wouldn't tell which is missing from the help.
  for (const char* option : {"--script", "--interactive", "--out", "--plugin", "--runs", "--transcript", "--quiet"})
    EXPECT_TRUE(contains(run_help.out, option)) << option;
  Outcome version = zema_host({"--version"}, dir.path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_TRUE(contains(version.out, "zema-host"));
}

TEST(zema_host_cli, usage_errors_exit_2) {
  test::TempDir dir;
  // An empty object is a session that can be read, so the cases that name it fail over their other
  // arguments.
  write(dir.path() / "session.json", "{}");
  const std::vector<std::string> cases[] = {
      {},                                                                       // no command
      {"run", "--unknown"},                                                     // unknown option
      {"run", "session.json"},                                                  // no script anywhere
      {"run", "session.json", "--script", "missing.json"},                      // a script that can't be read
      {"run", "session.json", "--script", "s.json", "--interactive"},           // both answers at once
      {"run", "--runs", "0"},                                                   // runs out of range
      {"run", "session.json", "--interactive", "--plugin", "/nonexistent.so"},  // no module
  };
  for (const std::vector<std::string>& arguments : cases) {
    Outcome outcome = zema_host(arguments, dir.path());
    // The table's cases share this line, so the message gives the arguments as a command line that
    // can be pasted into a shell, and what the program said.
    EXPECT_EQ(outcome.exit_status, 2) << test::command_line(arguments) << "\n" << outcome.err;
    EXPECT_FALSE(outcome.err.empty()) << test::command_line(arguments);
  }
}

TEST(zema_host_cli, a_syntax_error_names_the_file_line_and_column_and_nothing_runs) {
  test::TempDir dir;
  // The fault is the comma before the closing brace on the third line. The check below names that
  // line but leaves the column open.
  write(dir.path() / "session.json", "{\n  \"work_part\": \"D:\\\\x.prt\",\n  \"clock\": {\"start\": 12,}\n}\n");
  write(dir.path() / "script.json", "[]");
  Outcome outcome = zema_host({"run", "session.json", "--script", "script.json", "--out", "out"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_TRUE(contains(outcome.err, "session.json: line 3, column")) << outcome.err;
  // The output folder is the sign that a run began; a session that can't be parsed must end the
  // command before it is made.
  EXPECT_FALSE(test::exists(dir.path() / "out"));
}

TEST(zema_host_cli, when_the_session_and_the_script_are_both_bad_the_session_is_named) {
  // The script is checked while the session is read; what is told is as if one came first.
  test::TempDir dir;
  write(dir.path() / "session.json", "{\"clock\": {\"start\": 12,}}");
  // Broken as well: the array is never closed. The session has its own stray comma, so both files
  // are bad at once.
  write(dir.path() / "script.json", "[{\"menu\": 1},");
  Outcome outcome = zema_host({"run", "session.json", "--script", "script.json", "--out", "out"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_TRUE(contains(outcome.err, "session.json: line 1, column")) << outcome.err;
  // Naming the script too would let the message depend on which of the two checks ended first.
  EXPECT_FALSE(contains(outcome.err, "script.json")) << outcome.err;
  // With the session mended, the same script is now the one reported, which shows that its error
  // was held back above and not missed.
  write(dir.path() / "session.json", "{}");
  outcome = zema_host({"run", "session.json", "--script", "script.json", "--out", "out"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_TRUE(contains(outcome.err, "script.json: line 1, column")) << outcome.err;
}

TEST(zema_host_cli, a_check_failure_names_the_key_and_its_place) {
  test::TempDir dir;
  // The axes' product is 1*1 + 0*1 + 0*0 = 1, where orthogonal axes give 0. The text is valid
  // JSON, so this fails in the check of the values and not in the parser. The place told is that
  // of the "wcs" key: second line, and column 3 after two spaces of indent.
  write(dir.path() / "session.json", "{\n  \"wcs\": {\"x_axis\": [1, 0, 0], \"y_axis\": [1, 1, 0]}\n}\n");
  write(dir.path() / "script.json", "[]");
  Outcome outcome = zema_host({"run", "session.json", "--script", "script.json", "--out", "out"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_TRUE(contains(outcome.err, "session.json: line 2, column 3: /wcs: the x and y axes are not orthogonal"))
      << outcome.err;
}

TEST(zema_host_cli, the_session_names_its_own_script_relative_to_itself) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "s");
  // The script's name has no folder, and the program runs one level above the session. Looked up
  // from the working directory, answers.json would not be found; it must be looked up from s/. The
  // --out folder, by contrast, is taken from the working directory, as the last check shows.
  Json session = test::session_json({{"script", "answers.json"}});
  write(dir.path() / "s/session.json", session.dump());
  write(dir.path() / "s/answers.json", R"([{"dialog": "zema.dlg", "do": ["cancel"]}])");
  Outcome outcome = zema_host({"run", "s/session.json", "--out", "out", "--quiet"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.empty()) << "--quiet";
  // The dialog was cancelled, yet the log is there: the run did take place, though --quiet left
  // standard output empty.
  EXPECT_TRUE(test::exists(dir.path() / "out/D/prterr.txt"));
}

TEST(zema_host_cli, a_step_that_does_not_fit_exits_3_naming_the_step) {
  test::TempDir dir;
  write(dir.path() / "session.json", test::session_json().dump());
  // The first step answers a menu, but the host's first question is the dialog. The second step
  // would have fitted that dialog.
  write(dir.path() / "script.json", R"([{"menu": 1}, {"dialog": "zema.dlg", "do": ["cancel"]}])");
  Outcome outcome = zema_host(
      {"run", "session.json", "--script", "script.json", "--out", "out", "--transcript", "t.jsonl"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 3);
  std::string transcript = test::read_file(dir.path() / "t.jsonl");
  EXPECT_TRUE(contains(transcript, "step 1 (menu) does not fit: the host shows a dialog zema.dlg")) << transcript;
  // The step that did not fit isn't used up or skipped: it counts among those left over, which
  // makes 2 from step 1, and the fitting step behind it is never reached.
  EXPECT_TRUE(contains(transcript, "2 step(s) left over, from step 1 (menu)")) << transcript;
}

TEST(zema_host_cli, a_plugin_that_breaks_the_contract_exits_1) {
  test::TempDir dir;
  write(dir.path() / "session.json", test::session_json().dump());
  // With no answers given the status is still 1 and not 3, so this plug-in leaves no question
  // unanswered and the breach alone decides the status.
  write(dir.path() / "script.json", "[]");
  Outcome outcome = zema_host(
      {"run", "session.json", "--script", "script.json", "--out", "out", "--plugin", BREAKING_PLUGIN_PATH}, dir.path());
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_TRUE(contains(outcome.out, "HOST CONTRACT BROKEN")) << outcome.out;
  // With a script that does not fit as well, the higher status wins.
  write(dir.path() / "script.json", R"([{"menu": 1}])");
  // The same plug-in and output folder again; the one change is a menu step that nothing asks for.
  outcome = zema_host(
      {"run", "session.json", "--script", "script.json", "--out", "out", "--plugin", BREAKING_PLUGIN_PATH}, dir.path());
  EXPECT_EQ(outcome.exit_status, 3);
}

TEST(zema_host_cli, without_a_session_the_bundled_example_runs_and_shows_its_fpdf_file) {
  test::TempDir dir;
  // No --out either, so the files go to zema-out under the working directory, which the checks
  // below rely on.
  Outcome outcome = zema_host({"run"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_TRUE(contains(outcome.out, "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005")) << outcome.out;
  EXPECT_TRUE(contains(outcome.out, "(" + (dir.path() / "zema-out/D/zema.fpdf").string() + ")"));
  // Compared with the golden case's own expected file, so a change in the example's output has to
  // be made there as well.
  EXPECT_EQ(test::read_file(dir.path() / "zema-out/D/zema.fpdf"),
            test::read_file(fs::path(ZEMA_SOURCE_DIR) / "tests/golden/example/expected/zema.fpdf"));
}

TEST(zema_host_cli, interactive_mode_takes_the_answers_from_the_terminal) {
  test::TempDir dir;
  write(dir.path() / "session.json",
        test::session_json({{"components", Json::parse(R"([{"instance": "R-1"}, {"instance": "R-2"}])")}}).dump());
  // One line answers one prompt, in the order the host asks, so a line added or removed shifts all
  // the answers after it. A choice may be given by its number in the list (#7) or by its text
  // (11.0).
  std::string answers =
      "set MARSHRUT KL27M05\nset NUM_POINTS 2\nset FAST_CODE #7\nset DL_ZAKL 11.0\nok\nok\n"
      "Идем дальше\n1\nR-2 1\ncancel\ncancel\n";
  Outcome outcome = zema_host({"run", "session.json", "--interactive", "--out", "out"}, dir.path(), answers);
  EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
  // The prompt shows the value before the answer, 9.5, with the numbered choices beside it; 11.0
  // is the second of them.
  EXPECT_TRUE(contains(outcome.out, "│ DL_ZAKL «Длина захвата, мм» = 9.5   (#1 9.5, #2 11.0)")) << outcome.out;
  std::string fpdf = test::read_file(dir.path() / "out/D/zema.fpdf");
  // Traces the answers into the file: KL27M05 appears as 01KL27M05, NUM_POINTS as the 2 after it,
  // and choice #7 of FAST_CODE as 3404480D40.
  EXPECT_TRUE(contains(fpdf, "$$PATH, 01KL27M05,  2\r\nSA 3404480D40, 011, 01KL27M05_01,")) << fpdf;
  // The end of input is answered as a cancel, and told as a missing answer.
  Outcome ended =
      zema_host({"run", "session.json", "--interactive", "--out", "out2"}, dir.path(), "set NUM_POINTS 3\n");
  // A cancel typed by the user, as in the run above, can end in 0; one supplied because the input
  // ran out counts as a missing answer and gives 3.
  EXPECT_EQ(ended.exit_status, 3);
  EXPECT_TRUE(contains(ended.err, "the input ended at the dialog zema.dlg: answered as cancel")) << ended.err;
}

TEST(zema_host_cli, with_quiet_a_misfit_a_breach_and_bad_input_are_each_named_on_stderr_then_the_exit_status) {
  test::TempDir dir;
  write(dir.path() / "session.json", test::session_json().dump());
  write(dir.path() / "misfit.json", R"([{"menu": 1}, {"dialog": "zema.dlg", "do": ["cancel"]}])");
  write(dir.path() / "empty.json", "[]");
  write(dir.path() / "broken.json", "{\n  \"clock\": {\"start\": 12,}\n}\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* problem;
    // The message ends the output, so it is compared as a suffix, while the problem may stand
    // anywhere before it.
    const char* last;
  } cases[] = {
      {{"run", "session.json", "--script", "misfit.json"},
       3,
       "zema-host: the answers did not fit: step 1 (menu) does not fit: the host shows a dialog zema.dlg\n",
       "zema-host: exit 3: the answers did not fit what the host asked\n"},
      {{"run", "session.json", "--script", "empty.json", "--plugin", BREAKING_PLUGIN_PATH},
       1,
       "zema-host: the host contract is broken: ",
       "zema-host: exit 1: the plug-in broke the host contract\n"},
      {{"run", "broken.json", "--script", "empty.json"},
       2,
       "broken.json: line 2, column",
       "zema-host: exit 2: bad input\n"},
      {{"run", "--runs", "2"},
       3,
       "zema-host: the bundled example's script answers one run, and --runs 2 asks for more: the later runs found "
       "no answers and were answered as a cancel (give --interactive, or --script FILE with answers for every run)\n",
       "zema-host: exit 3: the answers did not fit what the host asked\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Added to a copy, since the table's entry is const and its own arguments are what a failure
    // prints.
    arguments.insert(arguments.end(), {"--out", "out", "--quiet"});
    Outcome outcome = zema_host(arguments, dir.path());
    EXPECT_EQ(outcome.exit_status, c.status) << c.arguments[1] << outcome.err;
    EXPECT_EQ(outcome.out, "") << "--quiet";
    EXPECT_TRUE(contains(outcome.err, c.problem)) << outcome.err;
    std::string last = c.last;
    // Must stop the test when it fails: the subtraction below is unsigned, so with a shorter text
    // it would wrap to a huge position and substr would throw.
    ASSERT_GE(outcome.err.size(), last.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - last.size()), last) << outcome.err;
  }
}

TEST(zema_host_cli, what_the_program_says_for_each_way_of_calling_it) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // A string and not a pointer, because one case builds its text from the temporary folder's
    // path.
    std::string out;  // part of standard output, or ""
    const char* err;  // part of standard error, or ""
  } cases[] = {
      {{}, 2, "", "Usage: zema-host"},
      {{"frob"}, 2, "", "zema-host: unknown command \"frob\"; the commands are run, "},
      {{"--help"}, 0, "  3  the answers did not fit what the host asked", ""},
      {{"run", "--help"}, 0, "Exit status:", ""},
      {{"run", "--out", "--quiet"}, 2, "", "the value \"--quiet\" looks like an option"},
      {{"run", "--out", "out"}, 0, "the FPDF file D:\\zema.fpdf is " + (dir.path() / "out/D/zema.fpdf").string(), ""},
      {{"run", "--out", "out", "--transcript", "-"}, 0, "{\"event\":\"run_start\",\"run\":1}\n", ""},
      {{"example", "mine"}, 0, "wrote mine/example-session.json", ""},
      {{"example", "mine"}, 2, "", "mine/dialogs/fastspectrum.dlg: exists, and is not replaced; nothing was written"},
  };
  // The cases share one folder and must run in this order: the first "example mine" writes the
  // files, and the second is refused because they exist.
  for (const Case& c : cases) {
    Outcome outcome = zema_host(c.arguments, dir.path());
    std::string called = c.arguments.empty() ? "(nothing)" : c.arguments[0];
    EXPECT_EQ(outcome.exit_status, c.status) << called << "\n" << outcome.err;
    // An empty expected part is found in any text, so "" in the table means that the stream isn't
    // checked.
    EXPECT_TRUE(contains(outcome.out, c.out)) << called << "\n" << outcome.out;
    EXPECT_TRUE(contains(outcome.err, c.err)) << called << "\n" << outcome.err;
  }
  // The case that gave --quiet as the value of --out must not have made a folder of that name.
  EXPECT_FALSE(test::exists(dir.path() / "--quiet"));
  Outcome transcript = zema_host({"run", "--out", "out", "--transcript", "-"}, dir.path());
  EXPECT_FALSE(contains(transcript.out, "── run 1")) << "no human transcript among the JSON Lines";
  // What `example` wrote is a session that runs as it is.
  Outcome own = zema_host({"run", "mine/example-session.json", "--out", "own", "--quiet"}, dir.path());
  EXPECT_EQ(own.exit_status, 0) << own.err;
  // Relies on the runs above having left the bundled example's file in out; the written copy of
  // the example must give the same bytes.
  EXPECT_EQ(test::read_file(dir.path() / "own/D/zema.fpdf"), test::read_file(dir.path() / "out/D/zema.fpdf"));
}

// `run` and `serve` share their run's options and their checks: a value that looks like
// an option is a missing value (no folder or file is made of it), and what the run would
// write that can't be written ends the command before anything runs or listens.
TEST(zema_host_cli, run_and_serve_check_the_options_they_share_alike) {
  test::TempDir dir;
  // A folder stands where the record or the transcript would be written, so opening it as a file
  // fails whatever rights the user has.
  fs::create_directories(dir.path() / "folder");
  struct Case {
    std::vector<std::string> options;
    const char* err;
    const char* not_made;  // what must not exist afterwards, or ""
  } cases[] = {
      {{"--out", "--open"}, "the value \"--open\" looks like an option", "--open"},
      {{"--plugin", "--quiet"}, "the value \"--quiet\" looks like an option", "--quiet"},
      {{"--transcript", "--open"}, "the value \"--open\" looks like an option", "--open"},
      {{"--record", "--open"}, "the value \"--open\" looks like an option", "--open"},
      {{"--runs", "0"}, "--runs", ""},
      {{"--record", "folder", "--out", "never"}, "folder: can't be written", "never"},
      {{"--transcript", "folder", "--out", "never"}, "folder: can't be written", "never"},
      {{"--plugin", "missing.so", "--out", "never"}, "missing.so: can't be loaded", "never"},
  };
  // A serve that went on listening would not return by itself: run_process would kill it at the
  // time limit, and its exit status would be -1 instead of 2.
  for (const char* command : {"run", "serve"}) {
    for (const Case& c : cases) {
      std::vector<std::string> arguments = {command};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      // Given to run alone; serve is called with just the options in the table.
      if (std::string(command) == "run") arguments.push_back("--quiet");
      Outcome outcome = zema_host(arguments, dir.path());
      EXPECT_EQ(outcome.exit_status, 2) << test::command_line(arguments) << "\n" << outcome.err;
      EXPECT_TRUE(contains(outcome.err, c.err)) << test::command_line(arguments) << "\n" << outcome.err;
      EXPECT_FALSE(contains(outcome.err, "the run waits for you")) << test::command_line(arguments);
      // An empty name has to be skipped: joined to the folder's path it names the folder itself,
      // which does exist.
      if (*c.not_made != '\0') {
        EXPECT_FALSE(test::exists(dir.path() / c.not_made)) << test::command_line(arguments);
      }
    }
  }
}

TEST(zema_host_cli, a_recorded_interactive_run_with_typing_mistakes_replays_to_the_same_files) {
  test::TempDir dir;
  write(dir.path() / "session.json",
        test::session_json({{"components", Json::parse(R"([{"instance": "R-1"}, {"instance": "R-2"}])")}}).dump());
  // Mistakes are mixed with good answers: "two" is no number, and r-3 names no component, since
  // the session has R-1 and R-2. Each is followed by a line that answers the same question
  // properly. Names are also typed in the wrong case (marshrut, dl_zakl, r-2), which is accepted.
  std::string typed =
      "set marshrut KL27M05\nset NUM_POINTS two\nset NUM_POINTS 2\nset FAST_CODE 6\nset FAST_CODE #7\n"
      "set DL_ZAKL 11\nset dl_zakl 11.0\nok\nok\nидем ДАЛЬШЕ\nok\nr-3\nr-2, R-1\ncancel\ncancel\n";
  Outcome person = zema_host(
      {"run", "session.json", "--interactive", "--out", "typed", "--transcript", "typed.jsonl", "--record", "rec.json"},
      dir.path(), typed);
  // Without a good first run there is no rec.json worth replaying, so the test stops here.
  ASSERT_EQ(person.exit_status, 0) << person.out << person.err;
  std::string recorded = test::read_file(dir.path() / "rec.json");
  // The choice typed as #7 is recorded by its value, so the recording can be read without the list
  // it was picked from.
  EXPECT_TRUE(contains(recorded, R"({"set":"FAST_CODE","to":"3404480D40"})")) << recorded;
  EXPECT_TRUE(contains(recorded, R"({"set":"DL_ZAKL","to":"11.0"})")) << recorded;
  // The names are recorded as the session spells them and in the order typed: "r-2, R-1" becomes
  // R-2, then R-1.
  EXPECT_TRUE(contains(recorded, R"({"select":["R-2","R-1"]})")) << recorded;
  Outcome replay =
      zema_host({"run", "session.json", "--script", "rec.json", "--out", "replayed", "--transcript", "replayed.jsonl"},
                dir.path());
  ASSERT_EQ(replay.exit_status, 0) << replay.err;
  for (const char* file : {"D/zema.fpdf", "D/prterr.txt"})
    EXPECT_EQ(test::read_file(dir.path() / "typed" / file), test::read_file(dir.path() / "replayed" / file)) << file;
  // The two runs write to different folders and one of them had mistakes, so equal transcripts
  // mean that neither the folder's name nor a refused line gets into them.
  EXPECT_EQ(test::read_file(dir.path() / "typed.jsonl"), test::read_file(dir.path() / "replayed.jsonl"));
  // read_file gives "" for a missing file, so two missing files would compare equal above; this
  // shows that there was real content.
  EXPECT_TRUE(contains(test::read_file(dir.path() / "typed/D/zema.fpdf"), "SA 3404480D40, 011, 01KL27M05_01,"));
}

TEST(zema_host_cli, without_a_dialogs_map_the_bundled_definitions_serve_and_the_transcript_says_so) {
  test::TempDir dir;
  Json session = test::session_json();
  // Takes the whole map away, which a session from session_json otherwise has; mapped.json below
  // keeps it and serves for comparison.
  session.erase("dialogs");
  write(dir.path() / "bare.json", session.dump());
  write(dir.path() / "mapped.json", test::session_json().dump());
  // One script answers both sessions, so a difference between the runs can come only from where
  // the dialogs' definitions are found.
  write(dir.path() / "script.json",
        R"([{"dialog": "zema.dlg", "do": [{"set": "FAST_CODE", "to": "3404579D40"}, "cancel"]},
            {"dialog": "FASTSPECTRUM.DLG", "do": ["ok"]}])");
  Outcome bare =
      zema_host({"run", "bare.json", "--script", "script.json", "--out", "b", "--transcript", "b.jsonl"}, dir.path());
  EXPECT_EQ(bare.exit_status, 0) << bare.err;
  std::string events = test::read_file(dir.path() / "b.jsonl");
  // Response 2 is the cancel that ends this dialog's steps; standard output tells the same answer
  // in words.
  EXPECT_TRUE(contains(events, R"("file":"D:\\application\\zema.dlg","response":2,)")) << events;
  EXPECT_TRUE(contains(events, R"(,"definition":"bundled"})")) << events;
  EXPECT_TRUE(contains(bare.out, "dialog D:\\application\\zema.dlg (the bundled definition): cancel")) << bare.out;
  Outcome mapped =
      zema_host({"run", "mapped.json", "--script", "script.json", "--out", "m", "--transcript", "m.jsonl"}, dir.path());
  EXPECT_EQ(mapped.exit_status, 0) << mapped.err;
  // The note is for the fallback alone: a session with its own map must not carry the word
  // anywhere in its transcript.
  EXPECT_FALSE(contains(test::read_file(dir.path() / "m.jsonl"), "bundled"));
  // Where a definition came from is told in the transcript but leaves the plug-in's log unchanged.
  EXPECT_EQ(test::read_file(dir.path() / "b/D/prterr.txt"), test::read_file(dir.path() / "m/D/prterr.txt"));
}

// The example session maps its parts to STEP files: they are read, and nothing the
// plug-in does changes.
TEST(zema_host_cli, the_example_with_its_parts_gives_the_golden_runs_files) {
  test::TempDir dir;
  fs::path session = fs::path(ZEMA_SOURCE_DIR) / "examples/example-session.json";
  Outcome outcome =
      zema_host({"run", session.string(), "--out", "out", "--quiet", "--transcript", "events.jsonl"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  // Standard error must be empty as well as the status 0, so reading the parts may not even give a
  // warning.
  EXPECT_EQ(outcome.err, "");
  fs::path expected = fs::path(ZEMA_SOURCE_DIR) / "tests/golden/example/expected";
  // Compared inside EXPECT_TRUE, so a failure prints the file's name and not the whole of both
  // files, as EXPECT_EQ would.
  for (const char* file : {"zema.fpdf", "prterr.txt"})
    EXPECT_TRUE(test::read_file(dir.path() / "out/D" / file) == test::read_file(expected / file)) << file;
  EXPECT_TRUE(test::read_file(dir.path() / "events.jsonl") == test::read_file(expected / "transcript.jsonl"));
}

// `zema-host example DIR` writes the parts beside the session, which then runs as it is.
TEST(zema_host_cli, the_written_example_carries_its_parts) {
  test::TempDir dir;
  Outcome written = zema_host({"example", "ex"}, dir.path());
  ASSERT_EQ(written.exit_status, 0) << written.err;
  // The part is copied byte for byte, not written anew from what was read.
  EXPECT_EQ(test::read_file(dir.path() / "ex/parts/KL27.010.stp"),
            test::read_file(fs::path(ZEMA_SOURCE_DIR) / "examples/parts/KL27.010.stp"));
  // Spoils one part of the written example: the opening line is that of a STEP file, but what
  // follows is not. The session itself is left as it was.
  write(dir.path() / "ex/parts/3004787D50.stp", "ISO-10303-21;\nnot a part\n");
  Outcome outcome = zema_host({"run", "ex/example-session.json", "--out", "out", "--quiet"}, dir.path());
  EXPECT_EQ(outcome.exit_status, 2);
  // The part is named by its path from the working directory, with the session's folder in front,
  // so the user can open it from where the command was given.
  EXPECT_TRUE(contains(outcome.err, "zema-host: ex/parts/3004787D50.stp: is not a STEP file that can be read\n"))
      << outcome.err;
}
