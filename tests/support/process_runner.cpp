// The process runner: fork and exec with three pipes, one poll loop that feeds the
// input and drains both outputs (so that neither side blocks on a full pipe), and a
// deadline after which the program's whole process group is killed.
#include "tests/support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

extern char** environ;

namespace test {

namespace {

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The caller's environment with the process's own settings on top.
std::vector<std::string> environment_of(const Process& process) {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
  auto set = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    if (!values.count(name)) order.push_back(name);
    values[name] = entry;
  };
  for (char** e = environ; *e; ++e) set(*e);
  for (const std::string& e : process.environment) set(e);
  std::vector<std::string> out;
  for (const std::string& name : order) out.push_back(values[name]);
  return out;
}

}  // namespace

std::string ProcessResult::describe() const {
  if (!error.empty()) return error;
  if (timed_out) return "killed at its time limit";
  if (signal != 0) return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "exit " + std::to_string(exit_status);
}

std::string command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    bool plain = !a.empty() && a.find_first_not_of(
                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                   "_-./=:,+@%") == std::string::npos;
    if (plain) {
      line += a;
      continue;
    }
    line += '\'';
    for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

ProcessResult run_process(const Process& process) {
  ProcessResult result;
  if (process.arguments.empty()) {
    result.error = "no program to run";
    return result;
  }
  // A program that stops reading its input must not end the runner by SIGPIPE; the
  // program itself gets the default action back before it starts.
  static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;

  std::vector<std::string> environment = environment_of(process);
  std::vector<char*> argv, envp;
  for (const std::string& a : process.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string directory = process.working_directory.string();

  Pipe in, out, err, failure;
  if (!in.open() || !out.open() || !err.open() || !failure.open()) {
    result.error = std::string("pipes can't be made: ") + std::strerror(errno);
    for (Pipe* p : {&in, &out, &err, &failure}) close_fd(p->read), close_fd(p->write);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The child: only calls that are safe after fork. A start that fails reports its
    // errno through the failure pipe, which exec closes otherwise.
    setpgid(0, 0);
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit file_size{static_cast<rlim_t>(process.file_size_limit), static_cast<rlim_t>(process.file_size_limit)};
    rlimit held{};
    // Never above the runner's own bound.
    if (getrlimit(RLIMIT_FSIZE, &held) == 0 && held.rlim_cur != RLIM_INFINITY && held.rlim_cur < file_size.rlim_max)
      file_size.rlim_cur = file_size.rlim_max = held.rlim_cur;
    setrlimit(RLIMIT_FSIZE, &file_size);
    dup2(in.read, STDIN_FILENO);
    dup2(out.write, STDOUT_FILENO);
    dup2(err.write, STDERR_FILENO);
    int code = 0;
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      code = errno;
    } else {
      execvpe(argv[0], argv.data(), envp.data());
      code = errno;
    }
    ssize_t ignored = write(failure.write, &code, sizeof code);
    (void)ignored;
    _exit(127);
  }
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  close_fd(failure.write);
  if (pid < 0) {
    result.error = std::string("fork failed: ") + std::strerror(errno);
    for (Pipe* p : {&in, &out, &err, &failure}) close_fd(p->read), close_fd(p->write);
    return result;
  }
  setpgid(pid, pid);  // also here, so that the group exists whichever side runs first

  int start_error = 0;
  if (read(failure.read, &start_error, sizeof start_error) == static_cast<ssize_t>(sizeof start_error)) {
    result.error = process.arguments[0] + " can't be started: " + std::strerror(start_error);
    if (!directory.empty()) result.error += " (in " + directory + ")";
  }
  close_fd(failure.read);

  fcntl(in.write, F_SETFL, O_NONBLOCK);
  fcntl(out.read, F_SETFL, O_NONBLOCK);
  fcntl(err.read, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int status = 0;
  bool ended = false;
  if (process.input.empty() || !result.error.empty()) close_fd(in.write);
  auto deadline = std::chrono::steady_clock::now() + process.time_limit;
  char buffer[1 << 16];
  while (out.read >= 0 || err.read >= 0) {
    // Once the program has ended, what it wrote is read to the end and no more is
    // waited for: something it started may hold the outputs open (Wine's services do).
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (ended) close_fd(in.write);
    pollfd watched[3];
    int count = 0;
    if (out.read >= 0) watched[count++] = {out.read, POLLIN, 0};
    if (err.read >= 0) watched[count++] = {err.read, POLLIN, 0};
    if (in.write >= 0) watched[count++] = {in.write, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    int ready =
        poll(watched, static_cast<nfds_t>(count), ended ? 0 : static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ended && ready == 0) break;
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      int fd = watched[i].fd;
      if (fd == in.write) {
        ssize_t n = write(fd, process.input.data() + written, process.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) written = process.input.size();  // it stopped reading
        if (written == process.input.size()) close_fd(in.write);
        continue;
      }
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (fd == out.read ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_fd(fd == out.read ? out.read : err.read);
      }
    }
  }
  close_fd(in.write);
  close_fd(out.read);
  close_fd(err.read);

  // The outputs are closed or the program has ended: it has ended or is about to (or
  // closed them itself and goes on; the deadline holds for that too).
  for (; !ended;) {
    pid_t done = waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
    if (done == pid) ended = true;
    if (done < 0 && errno != EINTR) {
      result.error = std::string("the program was lost: ") + std::strerror(errno);
      return result;
    }
    if (done == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        kill(-pid, SIGKILL);
      } else {
        usleep(2000);
      }
    }
  }
  if (result.timed_out) kill(-pid, SIGKILL);  // what it left running in its group
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ProcessResult run_process(std::vector<std::string> arguments, std::string input,
                          std::filesystem::path working_directory) {
  Process process;
  process.arguments = std::move(arguments);
  process.input = std::move(input);
  process.working_directory = std::move(working_directory);
  return run_process(process);
}

}  // namespace test
