// The memory each command takes, measured on a generated recording large enough to show
// it: check, show, csv and plot hold none of the file, view and diff a few dozen bytes for
// each point they draw or compare, check against a part some 150 bytes a point and a
// compact form of each finding. Each command runs as a child whose peak resident size
// is read back from the kernel (getrusage of the child); the file is removed at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/zema-fpdf/tests/fpdf_samples.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Measured {
  int status = -1;
  long peak_kib = 0;  // the child's peak resident size
  std::string tail;   // the end of its standard output, when asked for
};

// Runs a program with its errors thrown away and its standard output too, or read
// through a pipe of which the last `tail` bytes are kept.
Measured measured(const std::vector<std::string>& arguments, std::size_t tail = 0) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  if (tail > 0 && pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (tail > 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  Measured run;
  bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  if (tail > 0) {
    close(pipe_ends[1]);
    char buffer[1 << 16];
    for (ssize_t n; started && (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      run.tail.append(buffer, static_cast<std::size_t>(n));
      if (run.tail.size() > 2 * tail) run.tail.erase(0, run.tail.size() - tail);
    }
    close(pipe_ends[0]);
  }
  if (started) {
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.peak_kib = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// A well-formed recording of about `bytes`, and how many points it holds.
struct Generated {
  fs::path path;
  std::size_t points = 0;
  ~Generated() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// `shift` (mm) is added to every point's z: a revision where every fastener moved.
void generate(Generated& file, const fs::path& path, std::uint64_t bytes, const char* shift = "0") {
  test::LargerFiles larger(bytes + (1 << 20));
  file.path = path;
  ASSERT_EQ(measured({ZEMA_FPDF_MAKE_RECORDING, path.string(), std::to_string(bytes), "10", shift}).status, 0);
  ASSERT_GE(fs::file_size(path), bytes);
  std::string out;
  ASSERT_EQ(samples::run("'" + std::string(ZEMA_FPDF_PATH) + "' check '" + path.string() + "'", &out), 0) << out;
  std::size_t comma = out.rfind(", ");
  file.points = std::stoul(out.substr(comma + 2));
}

constexpr long MIB = 1024;  // in KiB

// A sanitizing build keeps shadow memory beside every allocation: its sizes say nothing
// of the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEASURABLE = false;
#else
constexpr bool MEASURABLE = true;
#endif

TEST(zema_fpdf_memory, check_show_csv_and_plot_hold_none_of_a_160_mb_file) {
  if (!MEASURABLE) GTEST_SKIP() << "a sanitizing build";
  Generated file;
  generate(file, samples::scratch("memory") / "large.fpdf", 160'000'000);
  std::string path = file.path.string();
  // plot reads the file three times and holds one block's points and 8 bytes a block.
  const std::vector<std::string> commands[] = {
      {"check", path}, {"show", path}, {"csv", path}, {"plot", path, "-o", "-"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> arguments = {ZEMA_FPDF_PATH};
    arguments.insert(arguments.end(), command.begin(), command.end());
    Measured run = measured(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.peak_kib, 64 * MIB) << "a command that held the file would take over 150 MiB";
  }
}

TEST(zema_fpdf_memory, view_and_diff_hold_a_few_dozen_bytes_a_point_drawn) {
  if (!MEASURABLE) GTEST_SKIP() << "a sanitizing build";
  Generated file, moved;
  fs::path folder = samples::scratch("memory");
  generate(file, folder / "drawn.fpdf", 40'000'000);
  generate(moved, folder / "moved.fpdf", 40'000'000, "0.1");
  ASSERT_EQ(moved.points, file.points);
  // Each point is about 130 bytes of the file; holding its texts took 3.8 times that, a
  // page's data made whole before it was written some 230 bytes a point, and a diff where
  // every fastener moved, with each change held whole until it was written, some 135.
  std::string path = file.path.string();
  const struct {
    std::vector<std::string> command;
    std::size_t files;   // the points held are those of this many such files
    long bytes_a_point;  // while the output is made, its own buffers included
    int status;
  } bounds[] = {{{"plot", path, "-o", "-"}, 1, 128, 0},
                {{"view", path, "-o", "-"}, 1, 100, 0},
                {{"diff", path, path}, 2, 100, 0},
                {{"diff", path, moved.path.string()}, 2, 100, 1}};
  for (const auto& bound : bounds) {
    SCOPED_TRACE(bound.command[0] + (bound.status ? " where every fastener moved" : ""));
    std::vector<std::string> arguments = {ZEMA_FPDF_PATH};
    arguments.insert(arguments.end(), bound.command.begin(), bound.command.end());
    Measured run = measured(arguments);
    EXPECT_EQ(run.status, bound.status);
    // The program itself, with its libraries, takes some 7 MiB before it reads.
    long points = static_cast<long>(file.points * bound.files);
    long limit = 20 * MIB + points * bound.bytes_a_point / 1024;
    EXPECT_LT(run.peak_kib, limit) << points << " points";
  }
}

// Every fastener of the generated file lies off the part (two findings each: on-surface
// and grip), so that what check holds of its findings shows beside what it holds of the
// points. Held whole, a finding took some 600 bytes, and 3,200 as JSON made before it was
// written: 524 and 2,043 MiB here, where the compact findings take some 175.
TEST(zema_fpdf_memory, check_against_a_part_holds_its_findings_in_some_150_bytes_each) {
  if (!MEASURABLE) GTEST_SKIP() << "a sanitizing build";
  Generated file;
  generate(file, samples::scratch("memory") / "off-part.fpdf", 40'000'000);
  std::string path = file.path.string();
  const std::string part = (fs::path(ZEMA_SOURCE_DIR) / "examples" / "parts" / "KL27.010.stp").string();
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> arguments = {
        ZEMA_FPDF_PATH, "check", path, "--part", part, "--wcs", "0", "0", "0", "1", "0", "0", "0", "1", "0"};
    if (json) arguments.push_back("--json");
    Measured run = measured(arguments, 4096);
    EXPECT_EQ(run.status, 1);  // findings
    // The summary ends the output: "FILE: N findings: …", or the JSON's "summary" last.
    std::string count = json ? "\"findings\": " : path + ": ";
    std::size_t from = run.tail.rfind(json ? "\"summary\"" : count);
    from = from == std::string::npos ? from : run.tail.find(count, from);
    ASSERT_NE(from, std::string::npos) << run.tail;
    std::size_t findings = std::stoul(run.tail.substr(from + count.size()));
    ASSERT_GE(findings, file.points) << "most fasteners are to have a finding";
    // The points as the rules read them some 150 bytes each, a finding 130 or so: its
    // record's 48 and its words.
    long limit = 32 * MIB + static_cast<long>(file.points * 160 + findings * 200) / 1024;
    EXPECT_LT(run.peak_kib, limit) << file.points << " points, " << findings << " findings";
  }
  // view --part and export hold the recording as check does, and beside it, what they
  // write from: the drawn points (64 bytes each) and the lines they mark, or each point's
  // own numbers (56 bytes), each fastener made as it is written. Holding the point lines
  // whole and the page's findings as JSON, view took 1,167 MiB here and export 609, where
  // they take some 300 now.
  // The page goes to standard output (thrown away); the drilling table is a file of some
  // 60 MB, past the tests' own bound on a file.
  test::LargerFiles larger(256 << 20);
  const std::string table = (file.path.parent_path() / "out.csv").string();
  const std::vector<std::string> writers[] = {{"view", path, "-o", "-"}, {"export", path, "--to", "csv", "-o", table}};
  for (const std::vector<std::string>& command : writers) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> arguments = {ZEMA_FPDF_PATH};
    arguments.insert(arguments.end(), command.begin(), command.end());
    for (const char* word : {"--part", part.c_str(), "--wcs", "0", "0", "0", "1", "0", "0", "0", "1", "0"})
      arguments.push_back(word);
    Measured run = measured(arguments);
    EXPECT_EQ(run.status, 1);  // written, with findings
    std::size_t findings = 2 * file.points;
    long limit = 32 * MIB + static_cast<long>(file.points * 760 + findings * 200) / 1024;
    EXPECT_LT(run.peak_kib, limit) << file.points << " points";
  }
}

}  // namespace
