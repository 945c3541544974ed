// Running the plug-in module on the simulated host: load it, call ufusr once per run
// with the host serving it, ask ufusr_ask_unload, unload it.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "sim/data/session.h"
#include "sim/engineer/engineer.h"
#include "sim/model/host.h"

namespace sim {

struct Simulation {
  const Session* session = nullptr;
  Engineer* engineer = nullptr;
  std::string out_dir = "zema-out";
  std::string plugin;              // the module's path
  int runs = 1;                    // calls of ufusr in one loaded module
  std::FILE* human = nullptr;      // the human-readable transcript, or none
  std::ostream* events = nullptr;  // the JSON Lines transcript, or none
};

struct SimulationResult {
  int exit_status = 0;                // as zema-host exits
  std::string error;                  // why nothing ran (a module that can't be loaded)
  std::array<int, op_count> calls{};  // host operation calls of the last run
};

SimulationResult simulate(const Simulation& simulation);

}  // namespace sim
