// `zema-host serve`: the plug-in runs against a session with a person in a web browser
// as the engineer. The run, its files, its transcript and its exit status are those of
// `zema-host run`: the same Runner runs it, with the browser engineer answering.
#pragma once

#include <memory>
#include <string>

#include "sim/data/session.h"
#include "sim/geometry/session_geometry.h"
#include "sim/runner/runner.h"

namespace sim::browser {

struct ServeOptions {
  int port = 0;       // 0: a free one
  bool open = false;  // open the URL in the desktop's browser
};

struct ServeResult {
  int exit_status = 0;
  std::string error;  // why nothing ran
};

// The browser's side of a run: the request at hand, the engineer who puts it to the
// page, and the page server. Made before the runner (which needs the engineer), then
// serves one run of it.
class BrowserMode {
 public:
  BrowserMode(const Session& session, ServeOptions options);
  ~BrowserMode();
  BrowserMode(const BrowserMode&) = delete;
  BrowserMode& operator=(const BrowserMode&) = delete;

  Engineer& engineer();
  // Starts the server, runs, shows the page the end, stops the server. The session's
  // parts, read when it was taken, go to the page as meshes and are let go before the run.
  ServeResult serve(Runner& runner, SessionParts parts);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace sim::browser
