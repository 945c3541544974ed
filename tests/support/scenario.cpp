// Recorded scenarios: loading them with the simulated host's readers, and running them.
#include "tests/support/scenario.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "sim/data/input_text.h"
#include "sim/runner/simulator.h"
#include "tests/support/golden_case.h"

namespace test {

namespace fs = std::filesystem;

namespace {

Scenario load(std::string name, const fs::path& session, const fs::path& script, int runs) {
  Scenario s;
  s.name = std::move(name);
  s.session = sim::load_session(session.string());
  s.steps = sim::parse_script(sim::read_input_file(script.string()));
  s.runs = runs;
  return s;
}

// The result keeps a missing file (nullopt) apart from an empty one (""). The error code makes a
// path that can't be examined count as missing instead of throwing.
std::optional<std::string> read_if_there(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return sim::read_input_file(file.string()).text;
}

}  // namespace

Scenario example_scenario(const fs::path& source_dir) {
  return load("example", source_dir / "examples/example-session.json", source_dir / "examples/example-script.json", 1);
}

Scenario golden_scenario(const fs::path& folder) {
  golden::Case c = golden::read_case(folder);
  // The prefix keeps a case folder named "example" apart from the bundled scenario: it becomes
  // "golden_example".
  return load("golden_" + c.name, folder / "session.json", folder / "script.json", c.runs);
}

std::vector<Scenario> recorded_scenarios(const fs::path& source_dir) {
  std::vector<Scenario> all{example_scenario(source_dir)};
  for (const golden::Case& c : golden::cases_in(source_dir / "tests/golden")) all.push_back(golden_scenario(c.folder));
  return all;
}

ScenarioRun run_scenario(const Scenario& scenario, const std::string& module_path, const fs::path& out_dir, int runs) {
  std::error_code ec;
  // Without this, a log or FPDF file left by an earlier run could be read below as this run's. An
  // absent folder is no error.
  fs::remove_all(out_dir, ec);
  sim::ScriptEngineer engineer(scenario.steps, sim::Host::script_problems());
  std::ostringstream events;
  sim::Simulation simulation;
  // The simulation holds plain pointers to the scenario's session and to the locals engineer and
  // events, so all three must outlive the simulate call.
  simulation.session = &scenario.session;
  simulation.engineer = &engineer;
  simulation.out_dir = out_dir.string();
  simulation.plugin = module_path;
  // Zero or a negative count means the scenario's own: with scenario.runs at 3, runs = 0 gives 3
  // and runs = 1 gives 1.
  simulation.runs = runs > 0 ? runs : scenario.runs;
  simulation.events = &events;
  sim::SimulationResult outcome = sim::simulate(simulation);
  if (!outcome.error.empty()) throw std::runtime_error(outcome.error);

  ScenarioRun run;
  run.exit_status = outcome.exit_status;
  run.calls = outcome.calls;
  run.transcript = events.str();
  std::istringstream lines(run.transcript);
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a malformed line parses to a discarded value, which is not an object
    // and is skipped.
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object()) continue;
    std::string kind = event.value("event", "");
    // A contract event without a "problem" is still recorded, as its whole line.
    if (kind == "contract") run.contract.push_back(event.value("problem", line));
    if (kind == "fault") ++run.faults_taken;
  }
  run.log = read_if_there(out_dir / "D/prterr.txt");
  // Only a missing D log leads here; an empty one has a value and is kept.
  if (!run.log) run.log = read_if_there(out_dir / "C/Temp/prterr.txt");
  run.fpdf = read_if_there(out_dir / "D/zema.fpdf");
  return run;
}

}  // namespace test
