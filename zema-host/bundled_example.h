// The bundled example: a session and a script built into zema-host, so that
// `zema-host run` alone shows a complete recording wherever the program is run from.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/data/script.h"
#include "sim/data/session.h"

namespace bundled_example {

sim::Session session();
std::vector<sim::Step> script();

// Every bundled file by its name relative to the example folder, as `zema-host example` writes them.
const std::map<std::string_view, std::string_view>& all_files();

}  // namespace bundled_example
