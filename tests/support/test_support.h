// Test support: the plug-in on the simulated host, from small sessions and scripts
// written in the test itself.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/data/session.h"
#include "sim/model/host.h"
#include "sim/runner/simulator.h"

namespace test {

using Json = nlohmann::json;

// A session with the work part D:\parts\KL27.010.prt, the bundled dialogs, a fixed clock
// (2005-03-07 10:15 UTC, local time UTC, 1.5 CPU and 59.9 real seconds), and `patch`
// merged over it (a JSON merge patch: null removes a key).
Json session_json(const Json& patch = Json::object());

// A folder of its own for a test, in the test program's temporary folder under the build
// folder (tests/support/test_bounds.h), removed when it goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The bytes of a file, or "" when it does not exist.
std::string read_file(const std::filesystem::path& file);
bool exists(const std::filesystem::path& file);

// Windows-1251 bytes of a UTF-8 literal, for comparing with what the plug-in wrote.
std::string cp(const std::string& utf8);

// LF line ends to CR LF, so that expected texts can be written plainly.
std::string crlf(const std::string& text);

// "line=NNN" (the source line of a stamp or a report) as "line=#", so that a test does
// not depend on where a statement stands in its source.
std::string without_line_numbers(const std::string& log);

// One whole run (or several, in one loaded module) of the real module.
struct ModuleRun {
  int exit_status = 0;
  std::string log;         // the bytes of the log, wherever it was opened
  std::string fpdf;        // the bytes of D:\zema.fpdf, "" when it does not exist
  std::string transcript;  // JSON Lines
  std::vector<Json> events;
  std::array<int, sim::op_count> calls{};
  std::filesystem::path out;  // the drives' folder; stays until the ModuleRun goes
  std::shared_ptr<TempDir> dir;

  std::vector<Json> events_of(const std::string& kind) const;
  std::string file(const std::string& relative) const { return read_file(out / relative); }
};

ModuleRun run_module(const Json& session, const Json& script, int runs = 1);
// The same, with the simulation changed by `adjust` before it runs (its transcript
// writers, say); `transcript` and `events` then hold what went to the test's own stream.
ModuleRun run_module(const Json& session, const Json& script, int runs,
                     const std::function<void(sim::Simulation&)>& adjust);

// The simulated host around direct calls of the plug-in's procedures: a run is open
// from construction to finish(); the plug-in's files open at construction time are
// none. The plug-in's run state is reset at construction.
class HostedRun {
 public:
  explicit HostedRun(const Json& session, const Json& script = Json::array());
  ~HostedRun();

  sim::Host& host() { return *host_; }
  void open_access();   // UF_initialize, as the run driver does
  void close_access();  // UF_terminate
  void finish();        // ends the run: the contract checks
  int exit_status();    // after finish
  std::vector<Json> events();
  std::vector<Json> events_of(const std::string& kind);
  std::string file(const std::string& relative) const { return read_file(dir_.path() / "out" / relative); }

 private:
  TempDir dir_;
  sim::Session session_;
  std::unique_ptr<sim::ScriptEngineer> engineer_;
  std::ostringstream transcript_stream_;
  std::unique_ptr<sim::Transcript> transcript_;
  std::unique_ptr<sim::Host> host_;
  bool finished_ = false;
};

// Closes the log that open_log opened during a HostedRun and gives its bytes ("" when
// there is none).
std::string close_log(HostedRun& run);

// A bundled dialog definition (examples/dialogs/<file_name>) as JSON, to change for a test.
Json bundled_dialog(const std::string& file_name);

// `session` with the dialog at `host_path` defined by `definition`, whose file is
// written into `dir` (it must last until the session is loaded).
Json with_dialog(Json session, const std::string& host_path, const Json& definition, const TempDir& dir);

}  // namespace test
