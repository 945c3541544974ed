// `zema-host serve`: the plug-in runs against a session with a person in a web browser
// as the engineer. The run, its files, its transcript and its exit status are those of
// `zema-host run`.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "sim/data/session.h"

namespace sim {
class Host;
}

namespace sim::browser {

struct ServeOptions {
  std::string out_dir = "zema-out";
  std::string plugin;
  int runs = 1;
  int port = 0;            // 0: a free one
  std::string transcript;  // the JSON Lines transcript's file, "-" for standard output, or none
  std::string record;      // the person's answers as a script file, or none
  bool open = false;       // open the URL in the desktop's browser
  // As with `run`: each problem as it happens, and each run's end.
  std::function<void(int exit_status, const std::string& problem)> on_problem;
  std::function<void(const Host& host)> after_run;
};

struct ServeResult {
  int exit_status = 0;
  std::string error;  // why nothing ran
};

ServeResult serve(const Session& session, const ServeOptions& options);

}  // namespace sim::browser
