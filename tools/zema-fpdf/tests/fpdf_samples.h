// The FPDF files the tests of zema-fpdf read: a fresh recording of the bundled example
// (made by zema-host), every golden run's zema.fpdf that exists, and the well-formed
// file of the corpus; and helpers to run the programs.
#pragma once

#include <unistd.h>

#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/test_bounds.h"

namespace samples {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of this test process's own under the build folder, removed when the
// process ends unless ZEMA_FPDF_KEEP_TEST_OUT is set; what a process that was killed
// left there is removed when the next one makes its first.
inline fs::path scratch(const std::string& name) {
  static const int cleared = test::clear_stale_temp_folders(ZEMA_FPDF_TEST_OUT);
  (void)cleared;
  struct Made {
    std::vector<fs::path> dirs;
    ~Made() {
      if (std::getenv("ZEMA_FPDF_KEEP_TEST_OUT")) return;
      std::error_code ec;
      for (const fs::path& dir : dirs) fs::remove_all(dir, ec);
      if (!dirs.empty()) fs::remove(dirs.front().parent_path(), ec);
    }
  };
  static Made made;
  fs::path dir = fs::path(ZEMA_FPDF_TEST_OUT) / std::to_string(getpid()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  made.dirs.push_back(dir);
  return dir;
}

// Runs a command line made by the test (no outside text in it) through the shell, with
// the tests' process runner; its standard output lands in `out`, its exit status is
// returned (-1 when it did not exit).
inline int run(const std::string& command, std::string* out = nullptr) {
  test::ProcessResult result = test::run_process({"/bin/sh", "-c", command});
  if (out) *out = result.out;
  return result.signal == 0 && !result.timed_out ? result.exit_status : -1;
}

struct Sample {
  std::string name;
  fs::path path;
  std::string bytes;
};

// The bundled example recorded afresh by zema-host; empty when that fails (a test
// then fails on it).
inline const Sample& example() {
  static const Sample sample = [] {
    fs::path out = scratch("example");
    test::run_process({ZEMA_HOST_PATH, "run", "--out", out.string(), "--quiet"});
    fs::path file = out / "D" / "zema.fpdf";
    return Sample{"example", file, read_bytes(file)};
  }();
  return sample;
}

// Every well-formed FPDF file at hand.
inline std::vector<Sample> well_formed() {
  std::vector<Sample> all = {example()};
  fs::path golden = fs::path(ZEMA_SOURCE_DIR) / "tests" / "golden";
  std::vector<fs::path> found;
  if (fs::is_directory(golden))
    for (const auto& entry : fs::directory_iterator(golden)) {
      fs::path file = entry.path() / "expected" / "zema.fpdf";
      if (fs::is_regular_file(file)) found.push_back(file);
    }
  std::sort(found.begin(), found.end());
  for (const fs::path& file : found)
    all.push_back({"golden/" + file.parent_path().parent_path().filename().string(), file, read_bytes(file)});
  fs::path edge = fs::path(ZEMA_FPDF_CORPUS) / "clean_edge_cases.fpdf";
  all.push_back({"corpus/clean_edge_cases", edge, read_bytes(edge)});
  return all;
}

}  // namespace samples
