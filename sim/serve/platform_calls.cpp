// The plug-in's files and clock on the simulated host (platform/zema_platform.h).
//
// Files are opened at host paths on the session's drives: a missing drive or folder, a
// read-only drive or a path that would leave its drive fails the open; a full drive
// takes the writes but fails flush and close. Every line break is written as CR LF.
// The clock is the session's.
#include <climits>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/zema_platform.h"
#include "sim/model/host.h"
#include "sim/model/plugin_files.h"

namespace sim {

const std::string& file_host_path(const zema_file* file) { return file->host_path; }

void close_file(zema_file* file) {
  if (file->out) std::fclose(file->out);
  delete file;
}

}  // namespace sim

namespace {

// Each file is written by one thread at a time: its stream needs no lock of its own.
#ifdef __GLIBC__
std::size_t put_bytes(const char* bytes, std::size_t n, std::FILE* out) { return fwrite_unlocked(bytes, 1, n, out); }
#else
std::size_t put_bytes(const char* bytes, std::size_t n, std::FILE* out) { return std::fwrite(bytes, 1, n, out); }
#endif

zema_file stdout_file{nullptr, false, true, "standard output", nullptr};

// Writes text as a text-mode stream does: LF becomes CR LF. The text goes to the stream
// through a buffer of its own, in few large writes.
void write_text(zema_file* file, const char* text, std::size_t size) {
  if (file->is_stdout) {
    if (sim::Host* h = sim::Host::current()) h->transcript.plugin_output(std::string_view(text, size));
    return;
  }
  if (file->full || !file->out) return;
  char out[1 << 13];
  std::size_t used = 0;
  auto put = [&](const char* bytes, std::size_t n) {
    if (used + n > sizeof out) {
      put_bytes(out, used, file->out);
      used = 0;
      if (n > sizeof out) {
        put_bytes(bytes, n, file->out);
        return;
      }
    }
    std::memcpy(out + used, bytes, n);
    used += n;
  };
  const char* end = text + size;
  while (text < end) {
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
    put(text, static_cast<std::size_t>((lf ? lf : end) - text));
    if (!lf) break;
    put("\r\n", 2);
    text = lf + 1;
  }
  if (used > 0) put_bytes(out, used, file->out);
}

bool is_open(zema_file* file) {
  if (!file) return false;
  if (file == &stdout_file) return true;
  sim::Host* h = sim::Host::current();
  return h && h->open_files.count(file);
}

}  // namespace

extern "C" {

zema_file* zema_open_for_writing(const char* host_path) {
  sim::Host* h = sim::Host::current();
  if (!h || !host_path) return nullptr;
  auto place = h->drives.locate(host_path);
  if (!place || place->state == sim::DriveState::readonly) return nullptr;
  std::FILE* out = std::fopen(place->file.c_str(), "wb");
  if (!out) return nullptr;
  auto* file = new zema_file{out, place->state == sim::DriveState::full, false, host_path, nullptr};
  if (file->full) {
    std::fclose(out);  // the file exists, but nothing reaches it
    file->out = nullptr;
  } else {
    // A buffer of its own: given none, the C library keeps its small default.
    constexpr std::size_t size = 1 << 16;
    file->buffer = std::make_unique<char[]>(size);
    std::setvbuf(out, file->buffer.get(), _IOFBF, size);
  }
  h->open_files.insert(file);
  return file;
}

int zema_vfprintf(zema_file* file, const char* format, va_list args) {
  if (!is_open(file) || !format) return -1;
  if (std::strcmp(format, "%s") == 0) {
    // A text alone, as the plug-in writes a line or a whole path block: as it is.
    va_list peek;
    va_copy(peek, args);
    const char* text = va_arg(peek, const char*);
    va_end(peek);
    std::size_t n = text ? std::strlen(text) : 0;
    if (text && n <= static_cast<std::size_t>(INT_MAX)) {
      write_text(file, text, n);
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
    write_text(file, buffer, static_cast<std::size_t>(n));
  } else {
    std::string whole(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    write_text(file, whole.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return n;
}

int zema_fprintf(zema_file* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = zema_vfprintf(file, format, args);
  va_end(args);
  return n;
}

int zema_fflush(zema_file* file) {
  if (!is_open(file)) return EOF;
  if (file->is_stdout) return 0;
  if (file->full) return EOF;
  return std::fflush(file->out) == 0 ? 0 : EOF;
}

int zema_fclose(zema_file* file) {
  if (!is_open(file) || file == &stdout_file) return EOF;
  sim::Host* h = sim::Host::current();
  h->open_files.erase(file);
  bool full = file->full;
  int result = file->out ? std::fclose(file->out) : 0;
  file->out = nullptr;
  delete file;
  return full || result != 0 ? EOF : 0;
}

time_t zema_time(time_t* now) {
  sim::Host* h = sim::Host::current();
  time_t t = h && h->session.clock.start ? *h->session.clock.start : std::time(nullptr);
  if (now) *now = t;
  return t;
}

struct tm* zema_localtime(const time_t* when) {
  static struct tm local;
  if (!when || !localtime_r(when, &local)) return nullptr;
  return &local;
}

struct tm* zema_gmtime(const time_t* when) {
  static struct tm utc;
  if (!when || !gmtime_r(when, &utc)) return nullptr;
  return &utc;
}

char* zema_asctime(const struct tm* when) {
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static char text[64];
  if (!when) return nullptr;
  int day = when->tm_wday >= 0 && when->tm_wday < 7 ? when->tm_wday : 0;
  int month = when->tm_mon >= 0 && when->tm_mon < 12 ? when->tm_mon : 0;
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[day], months[month], when->tm_mday,
                when->tm_hour, when->tm_min, when->tm_sec, 1900 + when->tm_year);
  return text;
}

zema_file* zema_stdout(void) { return &stdout_file; }

}  // extern "C"
