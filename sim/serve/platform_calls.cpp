// The plug-in's files and clock on the simulated host (platform/zema_platform.h), each
// call its gate and one call into sim/model. The gate counts the call in the run
// (Host::fails) and, when the session injects a fault into it, fails it as that call of
// the C runtime fails: fopen, localtime, gmtime and asctime give no result, fprintf
// writes nothing and returns a negative count, fflush and fclose return EOF (fclose
// still releases the file), time returns -1.
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/zema_platform.h"
#include "sim/model/host.h"
#include "sim/model/plugin_files.h"

using sim::Host;
using sim::Op;

namespace {

// Whether a fault fails this call; without a host nothing is counted or failed.
bool fails(Host* host, Op op) { return host && host->fails(op); }

}  // namespace

extern "C" {

zema_file* zema_open_for_writing(const char* host_path) {
  Host* h = Host::current();
  if (fails(h, Op::fopen) || !h || !host_path) return nullptr;
  return sim::open_plugin_file(*h, host_path);
}

int zema_vfprintf(zema_file* file, const char* format, va_list args) {
  Host* h = Host::current();
  if (fails(h, Op::fprintf)) return -1;
  return sim::write_plugin_file(h, file, format, args);
}

int zema_fprintf(zema_file* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = zema_vfprintf(file, format, args);
  va_end(args);
  return n;
}

int zema_fflush(zema_file* file) {
  Host* h = Host::current();
  if (fails(h, Op::fflush)) return EOF;
  return sim::flush_plugin_file(h, file);
}

int zema_fclose(zema_file* file) {
  Host* h = Host::current();
  bool failed = fails(h, Op::fclose);
  int result = sim::close_plugin_file(h, file);
  return failed ? EOF : result;
}

time_t zema_time(time_t* now) {
  Host* h = Host::current();
  time_t t = fails(h, Op::time) ? static_cast<time_t>(-1) : h ? h->now() : std::time(nullptr);
  if (now) *now = t;
  return t;
}

struct tm* zema_localtime(const time_t* when) {
  static struct tm local;
  Host* h = Host::current();
  if (fails(h, Op::localtime) || !when) return nullptr;
  if (h ? !h->local_time(*when, &local) : !localtime_r(when, &local)) return nullptr;
  return &local;
}

struct tm* zema_gmtime(const time_t* when) {
  static struct tm utc;
  if (fails(Host::current(), Op::gmtime) || !when || !gmtime_r(when, &utc)) return nullptr;
  return &utc;
}

char* zema_asctime(const struct tm* when) {
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static char text[64];
  if (fails(Host::current(), Op::asctime) || !when) return nullptr;
  int day = when->tm_wday >= 0 && when->tm_wday < 7 ? when->tm_wday : 0;
  int month = when->tm_mon >= 0 && when->tm_mon < 12 ? when->tm_mon : 0;
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[day], months[month], when->tm_mday,
                when->tm_hour, when->tm_min, when->tm_sec, 1900 + when->tm_year);
  return text;
}

zema_file* zema_stdout(void) { return sim::plugin_stdout(); }

}  // extern "C"
