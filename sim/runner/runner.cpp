#include "sim/runner/runner.h"

#include <iostream>

#include "sim/data/input_text.h"

namespace sim {

Runner::Runner(const Session& session, Engineer& answers, RunOptions options)
    : session_(session), options_(std::move(options)), answers_(answers) {
  if (!options_.record.empty()) recorder_ = std::make_unique<RecordingEngineer>(answers_, options_.record);
  if (events_on_stdout()) {
    events_ = &std::cout;
  } else if (!options_.transcript.empty()) {
    events_file_.open(options_.transcript, std::ios::binary | std::ios::trunc);
    if (!events_file_) throw InputError(options_.transcript + ": can't be written");
    events_ = &events_file_;
  }
  module_ = std::make_unique<PluginModule>(options_.plugin);
  if (!module_->error().empty()) throw InputError(module_->error());
}

SimulationResult Runner::run() {
  Simulation simulation;
  simulation.session = &session_;
  simulation.engineer = recorder_ ? static_cast<Engineer*>(recorder_.get()) : &answers_;
  simulation.out_dir = options_.out_dir;
  simulation.plugin = options_.plugin;
  simulation.runs = options_.runs;
  simulation.human = options_.quiet || events_on_stdout() ? nullptr : stdout;
  simulation.events = events_;
  if (events_) simulation.events_name = events_on_stdout() ? "standard output" : options_.transcript;
  simulation.observers = observers_;
  simulation.on_problem = on_problem;
  simulation.after_run = after_run;
  return simulate(simulation, *module_);
}

}  // namespace sim
