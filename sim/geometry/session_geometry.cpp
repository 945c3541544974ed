/*
 * Turns the STEP texts a session maps into parts under the same host paths, stopping at the first
 * one that can't be read.
 */
#include "sim/geometry/session_geometry.h"

#include "sim/data/input_text.h"

namespace sim {

SessionParts read_session_parts(const Session& session) {
  SessionParts parts;
  for (const auto& [host_path, file] : session.geometry) {
    try {
      parts.emplace(host_path, geometry::Part::read_step_bytes(file.name, file.text));
    } catch (const geometry::ReadError& e) {
      throw InputError(file.name + ": " + e.what());
    }
  }
  return parts;
}

}  // namespace sim
