// The memory each command takes, measured on a generated recording large enough to show
// it: check, show, csv and plot hold none of the file, view and diff a few dozen bytes for
// each point they draw or compare. Each command runs as a child whose peak resident size is read back
// from the kernel (getrusage of the child); the file is removed at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tools/zema-fpdf/tests/fpdf_samples.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Measured {
  int status = -1;
  long peak_kib = 0;  // the child's peak resident size
};

// Runs a program with its standard output and error thrown away.
Measured measured(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  Measured run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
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

}  // namespace
