// A host path ("X:\a\b") as its drive letter and its segments: the one statement of
// what stays on a drive, used by the session's reader to check the paths it names and
// by the simulated host's drives to find the files; and the one folding of a host path
// for the lookups that ignore letter case (the code page's, Cyrillic too).
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/text/cp1251.h"

namespace formats {

struct HostPath {
  char drive;                         // upper case
  std::vector<std::string> segments;  // in the host's code page, none empty
};

// Nullopt for anything that could leave the drive: no drive letter, a "." or ".."
// segment, a second drive letter or a stream name (":"), a NUL.
inline std::optional<HostPath> split_host_path(std::string_view host_path) {
  if (host_path.size() < 2 || host_path[1] != ':' || !std::isalpha(static_cast<unsigned char>(host_path[0])))
    return std::nullopt;
  HostPath s{static_cast<char>(cp1251::fold_case(static_cast<unsigned char>(host_path[0]))), {}};
  std::string segment;
  auto finish = [&]() -> bool {
    if (segment.empty()) return true;
    if (segment == "." || segment == "..") return false;
    s.segments.push_back(std::move(segment));
    segment.clear();
    return true;
  };
  for (std::size_t i = 2; i < host_path.size(); ++i) {
    char c = host_path[i];
    if (c == '\\' || c == '/') {
      if (!finish()) return std::nullopt;
    } else if (c == ':' || c == '\0') {
      return std::nullopt;
    } else {
      segment += c;
    }
  }
  if (!finish()) return std::nullopt;
  return s;
}

// Whether a host path names a place on a drive without leaving it.
inline bool stays_on_drive(std::string_view host_path) { return split_host_path(host_path).has_value(); }

// A host path (Windows-1251) folded for lookups that ignore letter case: "/" is "\" too.
inline std::string fold_path(std::string_view host_path) {
  std::string folded = cp1251::folded(host_path);
  std::replace(folded.begin(), folded.end(), '/', '\\');
  return folded;
}

}  // namespace formats
