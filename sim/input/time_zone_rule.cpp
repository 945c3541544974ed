// The session's time zone checked before the C library sees it (time_zone_rule.h). The C
// library would open any file TZ names (":/path/fifo" hangs it, ":/etc/passwd" is read);
// here a rule is read by its grammar, and a zone is looked for in the zone folder only.
#include "sim/input/time_zone_rule.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sim {

namespace {

// A cursor over a POSIX rule string: std offset [dst [offset] [,start[/time],end[/time]]].
class RuleReader {
 public:
  explicit RuleReader(const std::string& text) : s_(text) {}

  bool rule() {
    if (!name() || !offset(24)) return false;
    if (at_end()) return true;
    if (!name()) return false;
    if (!at_end() && peek() != ',' && !offset(24)) return false;
    if (at_end()) return true;
    return take(',') && date() && take(',') && date() && at_end();
  }

 private:
  bool at_end() const { return i_ == s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  bool alpha() const { return std::isalpha(static_cast<unsigned char>(peek())) != 0; }
  bool digit() const { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }

  // A zone's abbreviation: three or more letters, or <...> of letters, digits, + and -.
  bool name() {
    std::size_t from = i_;
    if (take('<')) {
      while (alpha() || digit() || peek() == '+' || peek() == '-') ++i_;
      return i_ - from - 1 >= 3 && take('>');
    }
    while (alpha()) ++i_;
    return i_ - from >= 3;
  }
  bool number(int digits, int max, int& value) {
    value = 0;
    int n = 0;
    while (digit() && n < digits) {
      value = value * 10 + (s_[i_++] - '0');
      ++n;
    }
    return n > 0 && value <= max;
  }
  // [+-]hh[:mm[:ss]]
  bool offset(int max_hours) {
    if (!take('+')) take('-');
    int v = 0;
    if (!number(3, max_hours, v)) return false;
    for (int part = 0; part < 2 && take(':'); ++part)
      if (!number(2, 59, v)) return false;
    return true;
  }
  // Jn, n or Mm.w.d, then /time.
  bool date() {
    int v = 0;
    if (take('J')) {
      if (!number(3, 365, v) || v < 1) return false;
    } else if (take('M')) {
      if (!number(2, 12, v) || v < 1 || !take('.') || !number(1, 5, v) || v < 1 || !take('.') || !number(1, 6, v))
        return false;
    } else if (!number(3, 365, v)) {
      return false;
    }
    return !take('/') || offset(167);
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

// Zone names: segments of letters, digits, "_", "-" and "+", joined by "/".
bool zone_name(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
  std::size_t segment = 0;
  for (char c : name) {
    if (c == '/') {
      if (segment == 0) return false;
      segment = 0;
      continue;
    }
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+')) return false;
    if (segment == 0 && c == '-') return false;
    ++segment;
  }
  return true;
}

}  // namespace

std::optional<std::string> checked_time_zone(const std::string& tz, std::string& why) {
  if (tz.empty() || tz.front() != ':') {
    if (RuleReader(tz).rule()) return tz;
  }
  const std::string name = !tz.empty() && tz.front() == ':' ? tz.substr(1) : tz;
  if (!zone_name(name)) {
    why = "a time zone is a POSIX rule such as MSK-3, or a zone name such as Europe/Moscow (no path)";
    return std::nullopt;
  }
#ifndef _WIN32
  // The zone's file, resolved with its links (the folder's own zones link to each other),
  // must lie in the zone folder and be a regular zone file.
  char folder[PATH_MAX], file[PATH_MAX];
  const std::string wanted = std::string(zone_folder) + "/" + name;
  if (!::realpath(zone_folder, folder) || !::realpath(wanted.c_str(), file)) {
    why = "no time zone " + name + " in " + zone_folder;
    return std::nullopt;
  }
  const std::string inside = std::string(folder) + "/";
  if (std::string(file).rfind(inside, 0) != 0) {
    why = "the time zone " + name + " leads out of " + zone_folder;
    return std::nullopt;
  }
  int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  char magic[4] = {};
  bool zone = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, magic, 4) == 4 &&
              std::string(magic, 4) == "TZif";
  if (fd >= 0) ::close(fd);
  if (!zone) {
    why = "the time zone " + name + " is not a zone file in " + zone_folder;
    return std::nullopt;
  }
  return ":" + std::string(file);
#else
  return tz;
#endif
}

}  // namespace sim
