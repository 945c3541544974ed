// The bounds of a test program, set as it starts, before any test runs: no file it (or a
// program it starts) writes grows past test::default_file_size_limit, so a fault that
// makes the plug-in write without end, in a test that runs it in this very process, is
// stopped there by SIGXFSZ; and its temporary files lie in a folder of its own under the
// build folder, <build>/test-tmp/<process id> (TMPDIR points there, for the programs it
// starts too). The folder is removed when the program ends; the folder of one that was
// killed (at its time limit, say) is removed by the next test program that starts.
#pragma once

#include <cstdint>
#include <filesystem>

namespace test {

// <build>/test-tmp: every test program's folder lies in it.
std::filesystem::path temp_root();

// This program's own folder in temp_root().
const std::filesystem::path& temp_folder();

// Removes each folder in `root` named by the id of a process that no longer runs, and
// whatever else lies there that no process's folder is; the number removed.
int clear_stale_temp_folders(const std::filesystem::path& root);

// While it lasts, this program may write files of up to `bytes` (a test that makes a
// large sparse file, say); the bound is back when it goes.
class LargerFiles {
 public:
  explicit LargerFiles(std::uint64_t bytes);
  ~LargerFiles();
  LargerFiles(const LargerFiles&) = delete;
  LargerFiles& operator=(const LargerFiles&) = delete;

 private:
  std::uint64_t held_;
};

}  // namespace test
