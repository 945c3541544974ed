// The session's time zone, in force while the plug-in runs and no longer: the process's
// TZ is set when a run begins and put back as it was when the run ends, so that whoever
// else lives in the process (a test, a fuzzer, the next session) keeps its own.
#pragma once

#include <optional>
#include <string>

namespace sim {

class TimeZoneScope {
 public:
  explicit TimeZoneScope(const std::string& tz);  // a POSIX time-zone string
  ~TimeZoneScope();
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

 private:
  std::optional<std::string> before_;  // the TZ the process had; none: it had none
};

}  // namespace sim
