// What the serve page draws of the session's geometry (GET /api/parts): the work part's
// tessellation placed in the work coordinates, and each component part's own shape
// with the places of its components, each a transform from the part's own space into the
// work coordinates (exchange.h writes the reply down).
#pragma once

#include <string>

#include "sim/data/session.h"

namespace sim::browser {

// The reply, read from the session's STEP files (throws InputError as
// read_session_parts does); a session without geometry gives no part and no shape.
std::string parts_reply(const Session& session);

}  // namespace sim::browser
