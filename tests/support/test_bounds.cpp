#include "tests/support/test_bounds.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/process_runner.h"

namespace test {

namespace fs = std::filesystem;

namespace {

bool runs(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// A folder name that is a process id, else -1.
long process_of(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(name);
}

struct Bounds {
  fs::path folder;

  Bounds() {
    // The soft limit only: a test that means to make a larger file raises it for a while.
    rlimit file_size{};
    if (getrlimit(RLIMIT_FSIZE, &file_size) == 0 &&
        (file_size.rlim_cur == RLIM_INFINITY || file_size.rlim_cur > default_file_size_limit)) {
      file_size.rlim_cur = static_cast<rlim_t>(default_file_size_limit);
      setrlimit(RLIMIT_FSIZE, &file_size);
    }
    std::signal(SIGXFSZ, SIG_DFL);

    std::error_code ec;
    fs::create_directories(temp_root(), ec);
    clear_stale_temp_folders(temp_root());
    folder = temp_root() / std::to_string(getpid());
    fs::create_directories(folder, ec);
    if (ec) {
      std::fprintf(stderr, "the tests' temporary folder %s can't be made: %s\n", folder.c_str(), ec.message().c_str());
      std::exit(1);
    }
    setenv("TMPDIR", folder.c_str(), 1);
  }

  ~Bounds() {
    // A death test's child (a fork) shares the parent's folder and must leave it.
    if (folder.filename() != std::to_string(getpid())) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Bounds& bounds() {
  static const Bounds made;
  return made;
}

// Set before main, so that no test runs unbounded.
[[maybe_unused]] const bool bounded_at_start = (bounds(), true);

}  // namespace

LargerFiles::LargerFiles(std::uint64_t bytes) {
  rlimit file_size{};
  getrlimit(RLIMIT_FSIZE, &file_size);
  held_ = file_size.rlim_cur;
  file_size.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) throw std::runtime_error("the file size bound can't be raised");
}

LargerFiles::~LargerFiles() {
  rlimit file_size{};
  getrlimit(RLIMIT_FSIZE, &file_size);
  file_size.rlim_cur = static_cast<rlim_t>(held_);
  setrlimit(RLIMIT_FSIZE, &file_size);
}

fs::path temp_root() { return ZEMA_TEST_TEMP_ROOT; }

const fs::path& temp_folder() { return bounds().folder; }

int clear_stale_temp_folders(const fs::path& root) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    long pid = process_of(it->path().filename().string());
    if (pid > 0 && runs(pid)) continue;
    std::error_code gone;
    if (fs::remove_all(it->path(), gone) > 0 && !gone) ++removed;
  }
  return removed;
}

}  // namespace test
