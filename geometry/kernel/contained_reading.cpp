#include "geometry/kernel/contained_reading.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "geometry/kernel/reader_answer.h"

extern char** environ;

namespace geometry {

namespace {

namespace answer = reader_answer;
using Clock = std::chrono::steady_clock;

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f = -1) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// A write to a pipe whose reader has ended raises SIGPIPE, which would end the program:
// it is held back for this thread while the child is fed, and taken away if raised.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~PipeSignalHeld() {
    if (!was_pending_) {
      struct timespec none {
        0, 0
      };
      while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipe_, before_;
  bool was_pending_ = false;
};

// Printable ASCII of a reason the child gave, which may quote the file.
std::string plain(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, answer::MOST_REASON)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  return out;
}

ReadShape parse_answer(const std::string& out) {
  auto broken = [] { return ReadError("the STEP reader's answer is broken"); };
  std::size_t at = 0;
  if (out.compare(0, 4, answer::MAGIC) != 0 || out.size() < 5) throw broken();
  at = 4;
  char kind = out[at++];
  std::uint64_t length = 0;
  if (kind == 'R') {
    if (!answer::take(out, at, 4, length) || out.size() - at != length) throw broken();
    throw ReadError(plain(out.substr(at)));
  }
  if (kind != 'S') throw broken();
  ReadShape shape;
  if (!answer::take(out, at, 4, length) || length > answer::MOST_UNIT || out.size() - at < length) throw broken();
  shape.unit = plain(out.substr(at, length));
  at += length;
  if (!answer::take(out, at, 8, shape.faces) || !answer::take(out, at, 8, shape.solids) ||
      !answer::take(out, at, 8, length) || out.size() - at != length)
    throw broken();
  shape.binary = out.substr(at);
  return shape;
}

// The reader's environment: the program's, with the kernel's memory manager chosen. The
// kernel takes it from MMGT_OPT before the reader's code runs: its default is the C
// library's allocator, cleared; 2 is the scalable allocator of Threading Building Blocks
// (cleared too), with which the reading of a file of thousands of faces takes a sixth
// less time.
std::vector<std::string> reader_environment() {
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v)
    if (std::strncmp(*v, "MMGT_", 5) != 0) variables.emplace_back(*v);
  variables.emplace_back("MMGT_OPT=2");
  return variables;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%g %s", std::round(value * 10) / 10, units[unit]);
  return text;
}

std::string reader_program() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&reader_program), &info) == 0 || !info.dli_fname)
    throw ReadError("the STEP reader can't be found: the geometry kernel does not know where it is");
  return (std::filesystem::path(info.dli_fname).parent_path() / "zema-step-reader").string();
}

ReadShape read_contained(const std::string& name, const std::string& bytes, const ReadLimits& limits) {
  // Everything the child needs is made before it is forked: after fork it only calls what
  // is safe between fork and exec in a program that may have threads.
  std::string program = reader_program();
  if (::access(program.c_str(), X_OK) != 0)
    throw ReadError("the STEP reader (" + program + ") can't be run: " + std::strerror(errno));
  // The file's bytes go to the child through a pipe, as it reads them: the child reads
  // exactly what the parent hashed, from no FIFO or link of anyone else's.
  Descriptor quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  int in_fds[2], out_fds[2];
  if (::pipe2(in_fds, O_CLOEXEC) != 0)
    throw ReadError(std::string("the STEP reader can't be started: ") + std::strerror(errno));
  Descriptor input(in_fds[0]), to_child(in_fds[1]);
  if (::pipe2(out_fds, O_CLOEXEC) != 0)
    throw ReadError(std::string("the STEP reader can't be started: ") + std::strerror(errno));
  Descriptor from_child(out_fds[0]), to_parent(out_fds[1]);
  ::fcntl(to_child.fd, F_SETFL, O_NONBLOCK);
  std::string base_name = std::filesystem::path(name).filename().string();
  std::vector<char*> argv{program.data(), base_name.data(), nullptr};
  std::vector<std::string> environment = reader_environment();
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  rlim_t cpu = static_cast<rlim_t>(std::ceil(limits.cpu_seconds));
  struct rlimit cpu_limit {
    cpu, cpu + 1
  }, memory_limit{limits.memory_bytes, limits.memory_bytes};
  struct rlimit nothing {
    0, 0
  };

  pid_t child = ::fork();
  if (child < 0) throw ReadError(std::string("the STEP reader can't be started: ") + std::strerror(errno));
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::dup2(input.fd, 0) < 0 || ::dup2(to_parent.fd, 1) < 0 || ::dup2(quiet.fd, 2) < 0) ::_exit(126);
    ::close_range(3, ~0U, 0);
    ::setrlimit(RLIMIT_CPU, &cpu_limit);
#ifndef ZEMA_SANITIZED
    // The sanitizers' shadow memory needs more address space than any limit leaves.
    ::setrlimit(RLIMIT_AS, &memory_limit);
#else
    (void)memory_limit;
#endif
    ::setrlimit(RLIMIT_CORE, &nothing);
    ::setrlimit(RLIMIT_FSIZE, &nothing);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  to_parent.reset();
  input.reset();

  // The file written and the answer read as they go, up to the output limit and the deadline.
  PipeSignalHeld held;
  std::size_t fed = 0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.wall_seconds));
  const std::uint64_t most = limits.output_bytes + 64;  // the answer's own header beside the shape
  std::string out;
  enum { ANSWERED, LATE, TOO_LARGE } ending = ANSWERED;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ending = LATE;
      break;
    }
    struct pollfd watch[2] = {{from_child.fd, POLLIN, 0}, {to_child.fd, POLLOUT, 0}};
    int ready = ::poll(watch, to_child.fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (to_child.fd >= 0 && watch[1].revents) {
      ssize_t n = ::write(to_child.fd, bytes.data() + fed, std::min<std::size_t>(bytes.size() - fed, 1 << 16));
      if (n > 0) fed += static_cast<std::size_t>(n);
      // All written, or the child reads no more: its end of the file.
      if (fed == bytes.size() || (n < 0 && errno != EINTR && errno != EAGAIN)) to_child.reset();
    }
    if (!watch[0].revents) continue;
    ssize_t n = ::read(from_child.fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
    if (out.size() > most) {
      ending = TOO_LARGE;
      break;
    }
  }
  from_child.reset();
  to_child.reset();

  // Its end: at once after its answer, else by the deadline.
  int status = 0;
  struct rusage usage {};
  bool killed = ending != ANSWERED;
  if (killed) ::kill(child, SIGKILL);
  for (;;) {
    pid_t done = ::wait4(child, &status, killed ? 0 : WNOHANG, &usage);
    if (done == child) break;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) throw ReadError(std::string("the STEP reader was lost: ") + std::strerror(errno));
    if (Clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      killed = true;
      ending = LATE;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  double cpu_used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (ending == LATE) throw ReadError("took more than " + seconds_text(limits.wall_seconds) + " s to read");
  if (ending == TOO_LARGE)
    throw ReadError("makes a shape of more than " + size_text(limits.output_bytes) + " (the reader's output limit)");
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    if (signal == SIGXCPU || (signal == SIGKILL && cpu_used >= limits.cpu_seconds - 0.05))
      throw ReadError("took more than " + seconds_text(limits.cpu_seconds) + " s of processor time to read");
    std::string why = "the STEP reader ended on signal " + std::to_string(signal);
    if (const char* text = ::sigdescr_np(signal)) why += std::string(" (") + text + ")";
    throw ReadError(why);
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == answer::OUT_OF_MEMORY)
    throw ReadError("needs more than " + size_text(limits.memory_bytes) + " of memory to read");
  if (code == 127) throw ReadError("the STEP reader (" + program + ") can't be run");
  if (code != 0) throw ReadError("the STEP reader ended with status " + std::to_string(code));
  return parse_answer(out);
}

}  // namespace geometry
