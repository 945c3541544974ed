// `zema-host serve`: the plug-in runs against a session with a person in a web browser
// as the engineer. The run, its files, its transcript and its exit status are those of
// `zema-host run`.
#pragma once

#include <cstdio>
#include <string>

#include "sim/data/session.h"

namespace sim::browser {

struct ServeOptions {
  std::string out_dir = "zema-out";
  std::string plugin;
  int runs = 1;
  int port = 0;            // 0: a free one
  std::string transcript;  // the JSON Lines transcript's file, "-" for standard output, or none
  bool open = false;       // open the URL in the desktop's browser
};

struct ServeResult {
  int exit_status = 0;
  std::string error;  // why nothing ran
};

ServeResult serve(const Session& session, const ServeOptions& options);

}  // namespace sim::browser
