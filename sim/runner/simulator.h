// Running the plug-in module on the simulated host: load it, call ufusr once per run
// with the host serving it, ask ufusr_ask_unload, unload it.
#pragma once

#include <cstdio>
#include <functional>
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
  std::string plugin;                                     // the module's path
  int runs = 1;                                           // calls of ufusr in one loaded module
  std::FILE* human = nullptr;                             // the human-readable transcript, or none
  std::ostream* events = nullptr;                         // the JSON Lines transcript, or none
  std::string events_name = "the JSON Lines transcript";  // for messages: its file
  // Told each problem as it happens (Host::on_problem), and each run's end.
  std::function<void(int exit_status, const std::string& problem)> on_problem;
  std::function<void(const Host& host)> after_run;
};

struct SimulationResult {
  int exit_status = 0;                // as zema-host exits; 2 also when a transcript could not be written
  std::string error;                  // why nothing ran (a module that can't be loaded)
  std::array<int, op_count> calls{};  // calls of each host operation and C runtime call, in the last run
};

SimulationResult simulate(const Simulation& simulation);

}  // namespace sim
