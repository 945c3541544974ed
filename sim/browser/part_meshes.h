// What the serve page draws of the session's geometry (GET /api/parts): the work part's
// tessellation placed in the work coordinates, and each component part's own shape
// with the places of its components, each a transform from the part's own space into the
// work coordinates (exchange.h writes the reply down).
#pragma once

#include <string>

#include "sim/data/session.h"
#include "sim/geometry/session_geometry.h"

namespace sim::browser {

// The reply, from the session's parts as read_session_parts read them; a session
// without geometry gives no part and no shape.
std::string parts_reply(const Session& session, const SessionParts& parts);

}  // namespace sim::browser
