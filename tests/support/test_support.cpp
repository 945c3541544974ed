/*
 * Gives tests two ways to run the plug-in on the simulated host: run_module loads the real module
 * and runs it whole through sim::simulate, while HostedRun opens a run around procedures the test
 * calls directly. Both write the session to a file in a TempDir and load it with
 * sim::load_session, but parse the script from memory. Events come back as JSON Lines, which
 * parse_lines and filter turn into values to compare. HostedRun shares the plug-in's globals
 * log_file and fpdf_file, so its construction and destruction bracket their use.
 */
#include "tests/support/test_support.h"

#include <unistd.h>

#include <fstream>

#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"
#include "tests/support/test_bounds.h"

namespace test {

namespace fs = std::filesystem;

Json session_json(const Json& patch) {
  std::string dialogs = std::string(ZEMA_SOURCE_DIR) + "/examples/dialogs/";
  Json base = {
      {"work_part", "D:\\parts\\KL27.010.prt"},
      {"dialogs",
       {{"D:\\application\\zema.dlg", dialogs + "zema.dlg"},
        {"D:\\application\\fastspectrum.dlg", dialogs + "fastspectrum.dlg"}}},
      {"clock", {{"start", "2005-03-07T10:15:00Z"}, {"tz", "UTC0"}, {"cpu_seconds", 1.5}, {"real_seconds", 59.9}}},
  };
  // Objects merge key by key, so a patch of {"clock": {"tz": "UTC3"}} keeps the fixed start time;
  // an array or a plain value replaces what stood there.
  base.merge_patch(patch);
  return base;
}

TempDir::TempDir() {
  std::string pattern = (temp_folder() / "zema-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and path_
  // is taken from it afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

std::string cp(const std::string& utf8) {
  auto converted = cp1251::from_utf8(utf8);
  if (!converted) throw std::runtime_error("not Windows-1251: " + utf8);
  return *converted;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A line end that is already CR LF would gain a second CR, so the input must have plain LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string without_line_numbers(const std::string& log) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t found = log.find("line=", at);
    if (found == std::string::npos) break;
    // Five is the length of "line=", so the copy ends just after the equals sign: "a line=123 b"
    // becomes "a line=# b".
    found += 5;
    out.append(log, at, found - at);
    out += '#';
    while (found < log.size() && std::isdigit(static_cast<unsigned char>(log[found]))) ++found;
    at = found;
  }
  out.append(log, at, std::string::npos);
  return out;
}

static std::vector<Json> parse_lines(const std::string& text) {
  std::vector<Json> events;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) events.push_back(Json::parse(line));
  return events;
}

static std::vector<Json> filter(const std::vector<Json>& events, const std::string& kind) {
  std::vector<Json> out;
  for (const Json& e : events)
    if (e["event"] == kind) out.push_back(e);
  return out;
}

std::vector<Json> ModuleRun::events_of(const std::string& kind) const { return filter(events, kind); }

static void write_json(const fs::path& file, const Json& value) {
  std::ofstream out(file, std::ios::binary);
  out << value.dump(1);
}

ModuleRun run_module(const Json& session, const Json& script, int runs) {
  return run_module(session, script, runs, [](sim::Simulation&) {});
}

ModuleRun run_module(const Json& session, const Json& script, int runs,
                     const std::function<void(sim::Simulation&)>& adjust) {
  ModuleRun result;
  // Shared, so that copies of the result keep the folder too; it is removed with the last of them.
  result.dir = std::make_shared<TempDir>();
  write_json(result.dir->path() / "session.json", session);
  sim::Session loaded = sim::load_session((result.dir->path() / "session.json").string());
  sim::ScriptEngineer engineer(sim::parse_script({"script.json", script.dump()}), sim::Host::script_problems());
  std::ostringstream events;
  sim::Simulation simulation;
  simulation.session = &loaded;
  simulation.engineer = &engineer;
  result.out = result.dir->path() / "out";
  simulation.out_dir = result.out.string();
  simulation.plugin = ZEMA_MODULE_PATH;
  simulation.runs = runs;
  simulation.events = &events;
  // Called after the fields above are set, so it can replace any of them; the session and the
  // engineer are already built by then.
  adjust(simulation);
  sim::SimulationResult outcome = sim::simulate(simulation);
  // A reported error throws here, while a non-zero exit status is returned for the test to check.
  if (!outcome.error.empty()) throw std::runtime_error(outcome.error);
  result.exit_status = outcome.exit_status;
  result.calls = outcome.calls;
  result.transcript = events.str();
  result.events = parse_lines(result.transcript);
  for (const char* log : {"D/prterr.txt", "C/Temp/prterr.txt"}) {
    if (test::exists(result.out / log)) {
      result.log = read_file(result.out / log);
      break;
    }
  }
  result.fpdf = read_file(result.out / "D/zema.fpdf");
  return result;
}

HostedRun::HostedRun(const Json& session, const Json& script) {
  std::ofstream(dir_.path() / "session.json", std::ios::binary) << session.dump(1);
  session_ = sim::load_session((dir_.path() / "session.json").string());
  engineer_ = std::make_unique<sim::ScriptEngineer>(sim::parse_script({"script.json", script.dump()}),
                                                    sim::Host::script_problems());
  transcript_ = std::make_unique<sim::Transcript>(nullptr, &transcript_stream_);
  host_ = std::make_unique<sim::Host>(session_, *engineer_, *transcript_, dir_.path() / "out");
  host_->begin_run(1);
  // The plug-in's state is global to the process, so it must not carry over from an earlier test.
  clear_run_state();
}

HostedRun::~HostedRun() {
  if (!finished_) {
    // Files still open are closed while the run is, before finish() ends it.
    if (log_file) zema_fclose(log_file);
    if (fpdf_file) zema_fclose(fpdf_file);
    log_file = fpdf_file = nullptr;
    finish();
  }
}

void HostedRun::open_access() { UF_initialize(); }
void HostedRun::close_access() { UF_terminate(); }

void HostedRun::finish() {
  // Makes a second call harmless: exit_status() and the destructor may both follow an explicit
  // finish().
  if (finished_) return;
  finished_ = true;
  host_->end_run();
  engineer_->finish();
}

int HostedRun::exit_status() {
  finish();
  return host_->exit_status();
}

std::vector<Json> HostedRun::events() { return parse_lines(transcript_stream_.str()); }
std::vector<Json> HostedRun::events_of(const std::string& kind) { return filter(events(), kind); }

std::string close_log(HostedRun& run) {
  if (log_file) zema_fclose(log_file);
  // Cleared so that the destructor doesn't close the same file again.
  log_file = nullptr;
  for (const char* log : {"D/prterr.txt", "C/Temp/prterr.txt"})
    if (test::exists(run.host().drives().out_dir() / log)) return read_file(run.host().drives().out_dir() / log);
  return "";
}

Json bundled_dialog(const std::string& file_name) {
  return Json::parse(read_file(fs::path(ZEMA_SOURCE_DIR) / "examples" / "dialogs" / file_name));
}

// The session is taken by value: the caller's copy keeps its own dialogs map.
Json with_dialog(Json session, const std::string& host_path, const Json& definition, const TempDir& dir) {
  std::string name = "dialog-" + std::to_string(session["dialogs"].size()) + ".dlg";
  std::ofstream(dir.path() / name, std::ios::binary) << definition.dump(1);
  session["dialogs"][host_path] = (dir.path() / name).string();
  return session;
}

}  // namespace test
