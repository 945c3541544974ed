// The session's time zone as the C library is to be given it: a POSIX rule string
// ("MSK-3", "EST5EDT,M3.2.0/2,M11.1.0", "<+03>-3"), or the name of a zone
// ("Europe/Moscow", also as ":Europe/Moscow") that is a regular file under the system's
// zone folder, with the zone file's magic. Nothing else is opened: no absolute path, no
// ".." and no link out of the folder, no FIFO or device.
#pragma once

#include <optional>
#include <string>

namespace sim {

// The folder the C library reads zones from.
inline constexpr const char* zone_folder = "/usr/share/zoneinfo";

// The TZ value to set (the rule as given; a zone as ":" and the checked file's path), or
// nullopt with the reason.
std::optional<std::string> checked_time_zone(const std::string& tz, std::string& why);

}  // namespace sim
