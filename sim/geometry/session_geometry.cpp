#include "sim/geometry/session_geometry.h"

#include <string_view>

#include "sim/data/input_text.h"

namespace sim {

SessionParts read_session_parts(const Session& session) {
  SessionParts parts;
  // One STEP file named by several entries is read once: the entries share its part.
  std::map<std::string_view, geometry::Part> read;
  for (const auto& [host_path, file] : session.geometry) {
    auto same = read.find(file.text);
    if (same == read.end()) {
      try {
        same = read.emplace(file.text, geometry::Part::read_step_bytes(file.name, file.text)).first;
      } catch (const geometry::ReadError& e) {
        throw InputError(file.name + ": " + e.what());
      }
    }
    parts.emplace(host_path, same->second);
  }
  return parts;
}

}  // namespace sim
