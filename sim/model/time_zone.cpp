// Setting and restoring the process's TZ (sim/model/time_zone.h). On Windows the plug-in
// takes local time from the C runtime itself, which reads the same environment.
#include "sim/model/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace sim {

namespace {

void set_tz(const std::optional<std::string>& tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz ? tz->c_str() : "");
  _tzset();
#else
  if (tz)
    setenv("TZ", tz->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

}  // namespace

TimeZoneScope::TimeZoneScope(const std::string& tz) {
  if (const char* now = std::getenv("TZ")) before_ = now;
  set_tz(tz);
}

TimeZoneScope::~TimeZoneScope() { set_tz(before_); }

}  // namespace sim
