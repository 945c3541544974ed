// Running the plug-in module on the simulated host: load it, call ufusr once per run
// with the host serving it, ask ufusr_ask_unload, unload it.
#pragma once

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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
  std::vector<TranscriptObserver*> observers;             // told every event as it happens
  // Told each problem as it happens (Host::on_problem), and each run's end.
  std::function<void(int exit_status, const std::string& problem)> on_problem;
  std::function<void(const Host& host)> after_run;
};

struct SimulationResult {
  int exit_status = 0;                // as zema-host exits; 2 also when a transcript could not be written
  std::string error;                  // why nothing ran (a module that can't be loaded)
  std::array<int, op_count> calls{};  // calls of each host operation and C runtime call, in the last run
};

// The plug-in module, loaded; unloaded again when it goes. A module named without a
// folder is the file in the current folder, never one on the library path.
class PluginModule {
 public:
  explicit PluginModule(const std::string& plugin);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Why it can't be run (it can't be loaded, or lacks an entry point); empty when it can.
  const std::string& error() const { return error_; }
  void ufusr();
  int ask_unload();

 private:
  using UfusrFn = void (*)(char*, int*, int);
  using UnloadFn = int (*)(void);
  void* handle_ = nullptr;
  UfusrFn ufusr_ = nullptr;
  UnloadFn unload_ = nullptr;
  std::string error_;
};

// Loads the module and runs it.
SimulationResult simulate(const Simulation& simulation);
// Runs a module already loaded (one that can't be run is told as simulate() tells it).
SimulationResult simulate(const Simulation& simulation, PluginModule& module);

}  // namespace sim
