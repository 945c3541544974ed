// The plug-in's files on the simulated host (sim/model/plugin_files.h). Files are opened
// at host paths on the session's drives: a missing drive or folder, a read-only drive or
// a path that would leave its drive fails the open; a full drive takes the writes but
// fails flush and close.
#include "sim/model/plugin_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "sim/model/host.h"

namespace sim {

namespace {

// Each file is written by one thread at a time: its stream needs no lock of its own.
#ifdef __GLIBC__
std::size_t put_bytes(const char* bytes, std::size_t n, std::FILE* out) { return fwrite_unlocked(bytes, 1, n, out); }
#else
std::size_t put_bytes(const char* bytes, std::size_t n, std::FILE* out) { return std::fwrite(bytes, 1, n, out); }
#endif

zema_file stdout_file{nullptr, false, true, "standard output", nullptr};

constexpr std::size_t buffer_size = 1 << 16;

// The buffer out to the file in one write. After a write fell short, nothing more is
// written: the file stays what it was up to there, and the run is told it is incomplete.
void write_out(zema_file* file) {
  if (file->used > 0 && !file->write_failed && put_bytes(file->buffer.get(), file->used, file->out) != file->used) {
    file->write_failed = true;
    file->error = errno != 0 ? errno : EIO;
  }
  file->used = 0;
}

// A real file that could not be written whole (a full disk, a file size limit, its
// folder deleted while it was written) is told to the run, which can't end well then.
// A drive the session declares full is no such failure: the plug-in is meant to meet it.
bool tell_if_lost(Host* host, zema_file* file, int close_error) {
  if (!host || file->full) return false;
  int error = file->error ? file->error : close_error;
  std::string why = error ? std::strerror(error) : "";
  struct stat st;
  if (!error && file->out && ::fstat(fileno(file->out), &st) == 0 && st.st_nlink == 0)
    why = "the file was deleted while it was written (its folder is gone)";
  if (why.empty()) return false;
  host->output_lost(file->host_path + ": " + why + "; the file is incomplete");
  return true;
}

// Writes text as a text-mode stream does: LF becomes CR LF, put straight into the file's
// buffer, which goes out whole when full: one copy of each byte, one write per 64 KiB.
void write_text(Host* host, zema_file* file, const char* text, std::size_t size) {
  if (file->is_stdout) {
    if (host) host->transcript().plugin_output(std::string_view(text, size));
    return;
  }
  if (file->full || !file->out) return;
  char* buffer = file->buffer.get();
  auto put = [&](const char* bytes, std::size_t n) {
    while (n > 0) {
      if (file->used == buffer_size) write_out(file);
      std::size_t part = std::min(n, buffer_size - file->used);
      std::memcpy(buffer + file->used, bytes, part);
      file->used += part;
      bytes += part;
      n -= part;
    }
  };
  const char* end = text + size;
  while (text < end) {
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
    put(text, static_cast<std::size_t>((lf ? lf : end) - text));
    if (!lf) break;
    put("\r\n", 2);
    text = lf + 1;
  }
}

// Whether the plug-in's file is one it has open; a call on any other (never opened,
// closed already, or none) is refused, as a C runtime can't be trusted to, and told as
// a breach of the contract while a run is on.
bool is_open(Host* host, zema_file* file, const char* call) {
  if (file == &stdout_file) return true;
  if (file && host && host->file_is_open(file)) return true;
  if (host)
    host->contract_breach(std::string(call) + (file ? " of a file the plug-in has not open" : " of no file (null)"));
  return false;
}

}  // namespace

const std::string& file_host_path(const zema_file* file) { return file->host_path; }

void close_file(zema_file* file) {
  if (file->out) {
    write_out(file);
    tell_if_lost(Host::current(), file, 0);
    std::fclose(file->out);
  }
  delete file;
}

zema_file* plugin_stdout() { return &stdout_file; }

zema_file* open_plugin_file(Host& host, const char* host_path) {
  // A file size limit makes a write fall short (EFBIG) instead of ending the program.
#ifdef SIGXFSZ
  static const bool size_limit_told_by_writes = (std::signal(SIGXFSZ, SIG_IGN), true);
  (void)size_limit_told_by_writes;
#endif
  std::optional<Drives::Opened> opened = host.drives().open_for_writing(host_path);
  if (!opened) return nullptr;
  auto* file = new zema_file{opened->file, opened->state == DriveState::full, false, host_path, nullptr};
  if (file->out) {
    // The file's buffer is its own (write_text): the stream writes each one straight out.
    std::setvbuf(file->out, nullptr, _IONBF, 0);
    file->buffer = std::make_unique<char[]>(buffer_size);
  }
  host.file_opened(file);
  return file;
}

int write_plugin_file(Host* host, zema_file* file, const char* format, va_list args) {
  if (!is_open(host, file, "fprintf") || !format) return -1;
  if (std::strcmp(format, "%s") == 0) {
    // A text alone, as the plug-in writes a line or a whole path block: as it is.
    va_list peek;
    va_copy(peek, args);
    const char* text = va_arg(peek, const char*);
    va_end(peek);
    std::size_t n = text ? std::strlen(text) : 0;
    if (text && n <= static_cast<std::size_t>(INT_MAX)) {
      write_text(host, file, text, n);
      return static_cast<int>(n);
    }
  }
  char buffer[1024];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) {
    va_end(again);
    return n;
  }
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    write_text(host, file, buffer, static_cast<std::size_t>(n));
  } else {
    std::string whole(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    write_text(host, file, whole.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return n;
}

int flush_plugin_file(Host* host, zema_file* file) {
  if (!is_open(host, file, "fflush")) return EOF;
  if (file->is_stdout) return 0;
  if (file->full) return EOF;
  write_out(file);
  return !file->write_failed && std::fflush(file->out) == 0 ? 0 : EOF;
}

int close_plugin_file(Host* host, zema_file* file) {
  if (file == &stdout_file || !is_open(host, file, "fclose")) return EOF;
  host->file_closed(file);
  bool failed = file->full;
  if (file->out) {
    write_out(file);
    failed = failed || file->write_failed;
    int flushed = std::fflush(file->out) == 0 ? 0 : (errno != 0 ? errno : EIO);
    const bool lost = tell_if_lost(host, file, flushed);
    failed = std::fclose(file->out) != 0 || flushed != 0 || lost || failed;
    file->out = nullptr;
  }
  delete file;
  return failed ? EOF : 0;
}

}  // namespace sim
