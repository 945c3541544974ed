// Recorded scenarios: a session and its script, read by the simulated host's own readers
// from the bundled example or from a golden case's folder, and run whole on the simulated
// host. The fault sweep and the fuzz target start from the same scenarios.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/data/operation_list.h"
#include "sim/data/script.h"
#include "sim/data/session.h"

namespace test {

struct Scenario {
  std::string name;  // "example", or "golden_" and the case's folder name
  sim::Session session;
  std::vector<sim::Step> steps;
  int runs = 1;  // calls of ufusr in one loaded module
};

// The bundled example of the source tree at `source_dir`.
Scenario example_scenario(const std::filesystem::path& source_dir);

// The golden case in `folder` (session.json, script.json, runs).
Scenario golden_scenario(const std::filesystem::path& folder);

// The example, then every golden case of tests/golden/ by name.
std::vector<Scenario> recorded_scenarios(const std::filesystem::path& source_dir);

// What one whole run of a scenario left.
struct ScenarioRun {
  int exit_status = 0;
  std::string transcript;                  // JSON Lines
  std::vector<std::string> contract;       // the contract problems the host found
  int faults_taken = 0;                    // the faults that took effect
  std::array<int, sim::op_count> calls{};  // of the last run
  std::optional<std::string> log;          // D:\prterr.txt, else C:\Temp\prterr.txt
  std::optional<std::string> fpdf;         // D:\zema.fpdf
};

// Runs `scenario` (`runs` calls of ufusr, default its own) with the module at
// `module_path`, its drives in `out_dir` (removed first); throws when the module can't
// be loaded.
ScenarioRun run_scenario(const Scenario& scenario, const std::string& module_path, const std::filesystem::path& out_dir,
                         int runs = 0);

}  // namespace test
