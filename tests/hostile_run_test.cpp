// Hostile input to a run: time zones that name files, host paths written with "/", lines
// without end at the terminal. Every file, FIFO and link is made by the case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "formats/input_file.h"
#include "platform/zema_platform.h"
#include "sim/data/session.h"
#include "sim/engineer/line_reader.h"
#include "sim/input/time_zone_rule.h"
#include "sim/model/drives.h"
#include "sim/model/host.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The reader's message for a session, or "" when it takes it.
std::string refusal(const std::string& text) {
  try {
    sim::parse_session({"s.json", text}, [](const std::string& name) { return sim::InputText{name, ""}; });
  } catch (const sim::InputError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// A time zone is a POSIX rule or a zone under the zone folder; a path, a FIFO, a file
// outside the folder or one that is no zone file is bad input, found without waiting.
TEST(hostile_run, a_time_zone_is_a_rule_or_a_zone_file_in_the_zone_folder_and_nothing_else_is_opened) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string tz;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"MSK-3", true},
      {"EST5EDT,M3.2.0/2,M11.1.0", true},
      {"<+03>-3", true},
      {"UTC0", true},
      {":" + fifo.string(), false},
      {fifo.string(), false},
      {":/etc/passwd", false},
      {"/etc/passwd", false},
      {"../../../etc/passwd", false},
      {":../../../etc/passwd", false},
      {"Europe/../../../../etc/passwd", false},
      {"zone.tab", false},  // a file of the folder that is no zone
      {"No/Such_Zone", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    std::string why;
    std::optional<std::string> tz = sim::checked_time_zone(c.tz, why);
    EXPECT_EQ(tz.has_value(), c.taken) << why;
    if (!c.taken) {
      EXPECT_FALSE(why.empty());
    }
  }
  // A zone of the system's folder, where it has one, is taken by its file there.
  if (fs::exists(fs::path(sim::zone_folder) / "Europe" / "Moscow")) {
    std::string why;
    for (const char* name : {"Europe/Moscow", ":Europe/Moscow"}) {
      std::optional<std::string> tz = sim::checked_time_zone(name, why);
      ASSERT_TRUE(tz) << why;
      EXPECT_EQ(tz->rfind(":/", 0), 0u) << *tz;
    }
  }
  // The reader names the key and the reason.
  std::string told = refusal(R"({"clock": {"tz": ":/etc/passwd"}})");
  EXPECT_NE(told.find("/clock/tz"), std::string::npos) << told;
  EXPECT_NE(told.find("time zone"), std::string::npos) << told;
}

// Host paths are written with backslashes as the host writes them: one with "/" (a work
// part, a component's part, a folder, a dialog's path) is bad input naming its key.
TEST(hostile_run, a_host_path_with_forward_slashes_is_bad_input_naming_its_key) {
  struct Case {
    std::string session;
    std::string pointer;
  };
  const std::vector<Case> cases = {
      {R"({"work_part": "D:/parts/HUSR.001.prt"})", "/work_part"},
      {R"({"components": [{"instance": "R1", "part": "D:/fasteners/a.prt"}]})", "/components/0/part"},
      {R"({"folders": ["C:/Temp"]})", "/folders/0"},
      {R"({"dialogs": {"D:/application/zema.dlg": "zema.dlg"}})", "/dialogs/D:~1application~1zema.dlg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    std::string told = refusal(c.session);
    EXPECT_NE(told.find(c.pointer), std::string::npos) << told;
    EXPECT_NE(told.find("backslashes"), std::string::npos) << told;
  }
  EXPECT_EQ(refusal(R"({"work_part": "D:\\parts\\HUSR.001.prt"})"), "");
  EXPECT_EQ(refusal(R"({"work_part": "@DB/KL27.010/A"})"), "");  // a part manager's encoded name
}

// A line at the terminal is at most 64 KiB: a longer one is refused with its length,
// not shown back and not kept, and the next line is read.
TEST(hostile_run, a_line_over_64_kib_is_refused_with_its_length_and_the_next_is_read) {
  test::TempDir dir;
  const std::string longest(sim::max_line_bytes, 'a');
  const std::string too_long(5 << 20, 'b');
  { std::ofstream(dir.path() / "in", std::ios::binary) << too_long << "\nok\n" << longest << "\n" << too_long; }
  std::FILE* in = std::fopen((dir.path() / "in").c_str(), "rb");
  std::FILE* out = std::fopen((dir.path() / "out").c_str(), "wb");
  ASSERT_TRUE(in && out);
  auto reader = sim::make_line_reader(in, out);
  std::string line;
  EXPECT_EQ(reader->read("> ", line), sim::LineReader::Outcome::line);
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(reader->read("> ", line), sim::LineReader::Outcome::line);
  EXPECT_EQ(line, longest);
  EXPECT_EQ(reader->read("> ", line), sim::LineReader::Outcome::end);  // the last, too long, then the end
  std::fclose(in);
  std::fclose(out);
  const std::string shown = test::read_file(dir.path() / "out");
  EXPECT_NE(shown.find("A line of " + std::to_string(too_long.size()) + " bytes is refused"), std::string::npos);
  EXPECT_EQ(shown.find("bbbb"), std::string::npos);
  EXPECT_LT(shown.size(), 1000u);
}

// A write the system does not take (a file size limit standing for a full disk): the
// file and the reason are told on standard error, the file is named incomplete and the
// exit status is 4, in a whole run of the bundled example.
TEST(hostile_run, a_write_the_system_refuses_is_told_with_the_file_and_the_reason_and_exit_status_4) {
  test::TempDir dir;
  test::ProcessResult example = test::run_process({ZEMA_HOST_PATH, "example", "ex"}, "", dir.path());
  ASSERT_TRUE(example.exited(0)) << example.err;
  test::ProcessResult run =
      test::run_process({"/bin/sh", "-c", "ulimit -f 2; exec \"$0\" \"$@\"", ZEMA_HOST_PATH, "run",
                         "ex/example-session.json", "--script", "ex/example-script.json", "--out", "out", "--quiet"},
                        "", dir.path());
  EXPECT_TRUE(run.exited(4)) << run.describe() << "\n" << run.err;
  EXPECT_NE(run.err.find("D:\\zema.fpdf: File too large; the file is incomplete"), std::string::npos) << run.err;
  EXPECT_LE(fs::file_size(dir.path() / "out" / "D" / "zema.fpdf"), 1024u);
}

// A file whose folder is deleted while it is written: its writes go nowhere, and the run
// says so when it is closed.
TEST(hostile_run, a_file_whose_folder_is_deleted_while_written_is_told_and_the_exit_status_is_4) {
  test::HostedRun run(test::session_json());
  zema_file* file = zema_open_for_writing("D:\\zema.fpdf");
  ASSERT_NE(file, nullptr);
  EXPECT_GT(zema_fprintf(file, "%s", "$$HEAD\n"), 0);
  fs::remove_all(run.host().drives().out_dir() / "D");
  EXPECT_EQ(zema_fclose(file), EOF);
  run.finish();
  EXPECT_EQ(run.exit_status(), 4);
}

// One run per output folder: while another run holds the folder, a second gets exit 2
// at once and writes nothing there.
TEST(hostile_run, a_second_run_into_an_output_folder_in_use_gets_exit_status_2_at_once) {
  test::TempDir dir;
  ASSERT_TRUE(test::run_process({ZEMA_HOST_PATH, "example", "ex"}, "", dir.path()).exited(0));
  fs::create_directories(dir.path() / "out");
  {
    sim::OutputFolderLock first(dir.path() / "out");  // the run that is on
    ASSERT_EQ(first.refusal(), "");
    auto began = std::chrono::steady_clock::now();
    test::ProcessResult second = test::run_process({ZEMA_HOST_PATH, "run", "ex/example-session.json", "--script",
                                                    "ex/example-script.json", "--out", "out", "--quiet"},
                                                   "", dir.path());
    EXPECT_TRUE(second.exited(2)) << second.describe() << "\n" << second.err;
    EXPECT_NE(second.err.find("another run of zema-host writes into this folder"), std::string::npos) << second.err;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "D" / "zema.fpdf"));
  }
  test::ProcessResult after = test::run_process({ZEMA_HOST_PATH, "run", "ex/example-session.json", "--script",
                                                 "ex/example-script.json", "--out", "out", "--quiet"},
                                                "", dir.path());
  EXPECT_TRUE(after.exited(0)) << after.err;
}

// TERM, INT, HUP and QUIT while the host waits for a person: the run ends as a cancel
// does, through the plug-in's own end (its log and the transcript's last run closed),
// the signal named on standard error, and the same exit status for each.
TEST(hostile_run, a_stop_signal_while_a_person_is_asked_ends_the_run_as_a_cancel_with_exit_status_3) {
  test::TempDir dir;
  ASSERT_TRUE(test::run_process({ZEMA_HOST_PATH, "example", "ex"}, "", dir.path()).exited(0));
  const std::vector<std::pair<int, std::string>> signals = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    const fs::path out = dir.path() / ("out-" + name), err = dir.path() / (name + ".err"),
                   said = dir.path() / (name + ".out"), events = dir.path() / (name + ".jsonl");
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(input[0], 0);
      ::close(input[1]);
      int o = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::chdir(dir.path().c_str());
      ::execl(ZEMA_HOST_PATH, ZEMA_HOST_PATH, "run", "ex/example-session.json", "--interactive", "--out", out.c_str(),
              "--transcript", events.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    // It waits for the person at the first dialog.
    for (int waited = 0; test::read_file(said).find("zema.dlg>") == std::string::npos && waited < 1000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(test::read_file(said).find("zema.dlg>"), std::string::npos) << test::read_file(err);
    ::kill(child, signal);
    int status = 0;
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
      if (waited == 1000) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "it did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(input[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << test::read_file(err);
    EXPECT_NE(test::read_file(err).find(name), std::string::npos) << test::read_file(err);
    // Told as the interruption it is, not as answers that did not fit.
    EXPECT_NE(test::read_file(err).find("exit 3: interrupted by " + name), std::string::npos) << test::read_file(err);
    EXPECT_EQ(test::read_file(err).find("did not fit"), std::string::npos) << test::read_file(err);
    const std::string transcript = test::read_file(events);
    EXPECT_NE(transcript.rfind("\"run_end\""), std::string::npos) << transcript;
    EXPECT_TRUE(fs::exists(out / "D" / "prterr.txt"));
  }
}

// A stop signal in the middle of a long scripted run: the run ends as a cancel does, the
// signal named on standard error, and the FPDF file holds whole blocks only, each with
// the point lines its path record announces, every line ended by CR LF.
TEST(hostile_run, a_stop_signal_in_a_long_scripted_run_leaves_only_whole_blocks) {
  test::TempDir dir;
  ASSERT_TRUE(test::run_process({ZEMA_HOST_PATH, "example", "ex"}, "", dir.path()).exited(0));
  // One route, picked again many times over through the repeat menu.
  std::string script = R"([{"dialog": "zema.dlg", "do": [{"set": "MARSHRUT", "to": "KL27M01"},
    {"set": "NUM_POINTS", "to": 6}, {"set": "FAST_CODE", "to": "3404579D35"}, "ok"]},
    {"dialog": "fastspectrum.dlg", "do": [{"set": "DL_ZAKL", "to": "9.5"}, "ok"]},
    {"message_dialog": "Результат анализа", "press": "Идем дальше"},
    {"message_dialog": "Входные данные", "press": "OK"})";
  for (int i = 0; i < 200000; ++i)
    script += R"(, {"select": ["R35-01", "R35-02", "R35-03", "R35-04", "R35-05", "R35-06"]}, {"menu": 1})";
  script += R"(, {"select": "cancel"}, {"menu": "cancel"}, {"dialog": "zema.dlg", "do": ["cancel"]}])";
  std::ofstream(dir.path() / "long.json", std::ios::binary) << script;
  const fs::path out = dir.path() / "out", err = dir.path() / "run.err", fpdf = out / "D" / "zema.fpdf";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(e, 2);
    ::chdir(dir.path().c_str());
    ::execl(ZEMA_HOST_PATH, ZEMA_HOST_PATH, "run", "ex/example-session.json", "--script", "long.json", "--out",
            out.c_str(), "--quiet", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Well into the recording, past the first of its writes that fill a buffer.
  std::error_code ec;
  for (int waited = 0; waited < 6000; ++waited) {
    if (fs::file_size(fpdf, ec) > 256 * 1024 && !ec) break;
    if (::waitpid(child, nullptr, WNOHANG) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3) << test::read_file(err);
  EXPECT_NE(test::read_file(err).find("SIGTERM"), std::string::npos) << test::read_file(err);
  const std::string text = test::read_file(fpdf);
  ASSERT_GT(text.size(), 256u * 1024) << "the run ended before the signal";
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  // Every line ends with CR LF; each block holds the lines its path record announces.
  std::size_t at = 0, blocks = 0;
  long owed = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end at byte " << at;
    const std::string line = text.substr(at, end - at);
    ASSERT_EQ(line.find('\n'), std::string::npos) << "a bare LF at byte " << at;
    if (line.rfind("$$PATH", 0) == 0) {
      ASSERT_EQ(owed, 0) << "a block cut short before byte " << at;
      owed = std::stol(line.substr(line.rfind(',') + 1));
      ++blocks;
    } else if (line.rfind("$$HEAD", 0) != 0) {
      --owed;
    }
    at = end + 2;
  }
  EXPECT_EQ(owed, 0) << "the last block is cut short";
  EXPECT_GT(blocks, 1u);
}
