// Running a program as a test or a tool does: its arguments as a list (no shell between),
// its standard input from a text, its standard output and error captured, its exit
// status or the signal that ended it, a time limit after which it is killed, and a bound
// on the size of every file it writes (a program that loops while writing is stopped by
// SIGXFSZ at the bound instead of filling the disk).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// No file a test or the programs it runs legitimately writes comes near this; a fault
// that writes without end does.
inline constexpr std::uint64_t default_file_size_limit = std::uint64_t{64} << 20;

struct Process {
  std::vector<std::string> arguments;       // the program first; a name without a slash is looked up on PATH
  std::string input;                        // its whole standard input
  std::filesystem::path working_directory;  // empty: the caller's
  std::vector<std::string> environment;     // "NAME=VALUE" set on top of the caller's
  std::chrono::milliseconds time_limit{std::chrono::minutes(5)};
  std::uint64_t file_size_limit = default_file_size_limit;  // bytes, for each file it writes
};

struct ProcessResult {
  int exit_status = -1;  // the status it exited with; -1 when it did not exit
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
  std::string error;  // why it could not be started; empty when it was

  bool exited(int status) const { return error.empty() && signal == 0 && exit_status == status; }
  // "exit 0", "signal 11", "killed after 300 s", or the start error: for messages.
  std::string describe() const;
};

ProcessResult run_process(const Process& process);

// The same with the caller's environment and the default time limit.
ProcessResult run_process(std::vector<std::string> arguments, std::string input = {},
                          std::filesystem::path working_directory = {});

// The arguments as one line that a POSIX shell would split back into them, for messages.
std::string command_line(const std::vector<std::string>& arguments);

}  // namespace test
