// Setting up a run, once for every program that runs the plug-in (`zema-host run` and
// `zema-host serve`): the options they share, what the run writes besides the drives
// (the JSON Lines transcript, the record of the answers given), and the run itself.
//
// A program builds a Runner from the session and its engineer, adds what it needs of
// its own (observers of the transcript's events, what is done at each run's end), and
// runs it once. What a program adds goes in before run(); the runner owns every file
// it opens and closes them when it goes.
#pragma once

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/data/session.h"
#include "sim/engineer/engineer.h"
#include "sim/engineer/recorder.h"
#include "sim/record/transcript.h"
#include "sim/runner/simulator.h"

namespace sim {

struct RunOptions {
  std::string out_dir = "zema-out";  // where the drives live
  std::string plugin;                // the module's path
  int runs = 1;                      // calls of ufusr in one loaded module
  std::string transcript;            // the JSON Lines transcript's file, "-" for standard output, or none
  std::string record;                // the answers given, written as a script that replays the run, or none
  bool quiet = false;                // no human-readable transcript
};

class Runner {
 public:
  // Opens the record's file, then the transcript's, then loads the module; InputError,
  // naming the file, when one can't be written or the module can't be run. Nothing has
  // run yet, and no output folder is made.
  Runner(const Session& session, Engineer& answers, RunOptions options);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  const RunOptions& options() const { return options_; }
  bool events_on_stdout() const { return options_.transcript == "-"; }
  // Where a person reads what the host tells: standard error while the events take
  // standard output.
  std::FILE* person() const { return events_on_stdout() ? stderr : stdout; }

  // Told each problem as it happens, with the exit status it gives.
  std::function<void(int exit_status, const std::string& problem)> on_problem;
  // Called at each run's end, with the host that served it.
  std::function<void(const Host& host)> after_run;
  // Whether a person answers (at the terminal): then the plug-in's open files are put
  // on disk before each request, so that a lost terminal loses nothing recorded.
  bool person_answers = false;
  // Told every event of the transcript as it happens; it must outlive run().
  void observe(TranscriptObserver& observer) { observers_.push_back(&observer); }

  // Every run, then the engineer's finish.
  SimulationResult run();

 private:
  const Session& session_;
  RunOptions options_;
  Engineer& answers_;
  std::unique_ptr<Engineer> stopping_;  // answers every request as a cancel once a stop signal came
  std::unique_ptr<RecordingEngineer> recorder_;
  std::ofstream events_file_;
  std::ostream* events_ = nullptr;
  std::vector<TranscriptObserver*> observers_;
  std::unique_ptr<PluginModule> module_;
};

}  // namespace sim
