// The parts of a session's geometry, read: the STEP files its "geometry" maps, each
// checked while the session is taken, so that a file that can't be read is bad input
// before anything runs. The simulated host serves nothing of them to the plug-in; they
// are for the eye (the pages) and for checks.
#pragma once

#include <map>
#include <string>

#include "geometry/part.h"
#include "sim/data/session.h"

namespace sim {

// By the host path of the part file, case folded (as Session::geometry).
using SessionParts = std::map<std::string, geometry::Part>;

// Reads every part the session maps; throws InputError naming the file and the reason.
SessionParts read_session_parts(const Session& session);

}  // namespace sim
