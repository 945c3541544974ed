#include "sim/runner/runner.h"

#include <iostream>
#include <vector>

#include "sim/data/input_text.h"
#include "sim/engineer/line_reader.h"
#include "sim/model/host.h"
#include "sim/model/plugin_files.h"

namespace sim {

namespace {

// The engineer as a stop signal (TERM, INT, HUP, QUIT) leaves it: from the signal on,
// every request is answered as an engineer who cancels would, so the run goes to the
// plug-in's own end with its files closed and no block cut. It is told once, as answers
// cut short (exit status 3, in every mode alike).
class StoppingEngineer : public Engineer {
 public:
  StoppingEngineer(Engineer& answers, const bool& person_answers) : answers_(answers), person_(person_answers) {}

  void run_dialog(DialogControl& dialog) override {
    if (!stopped("the dialog")) {
      answers_.run_dialog(dialog);
      if (!stopped("the dialog")) return;
    }
    for (int tries = 0; !dialog.ended() && tries < 100; ++tries) dialog.cancel();
  }
  int answer_message_dialog(const MessageDialogRequest& request) override {
    if (stopped("a message dialog")) return 0;
    int response = answers_.answer_message_dialog(request);
    return stopped("a message dialog") ? 0 : response;
  }
  SelectionAnswer answer_selection(const SelectionRequest& request) override {
    if (stopped("a selection")) return {SelectionAnswer::Kind::cancel, {}};
    SelectionAnswer answer = answers_.answer_selection(request);
    if (stopped("a selection")) return {SelectionAnswer::Kind::cancel, {}};
    return answer;
  }
  MenuAnswer answer_menu(const MenuRequest& request) override {
    if (stopped("a menu")) return {MenuAnswer::Kind::cancel};
    MenuAnswer answer = answers_.answer_menu(request);
    return stopped("a menu") ? MenuAnswer{MenuAnswer::Kind::cancel} : answer;
  }
  void finish() override { answers_.finish(); }

 private:
  // Whether a stop signal has come (told once); before a person is asked, what the
  // plug-in has written so far is put on disk.
  bool stopped(const char* request) {
    if (int signal = stop_signal()) {
      if (!told_) {
        told_ = true;
        if (Host* host = Host::current())
          host->script_problem(std::string(stop_signal_name(signal)) + " came at " + request +
                               ": it and every later request answered as a cancel");
      }
      return true;
    }
    if (person_) {
      if (Host* host = Host::current()) {
        std::vector<zema_file*> open(host->open_files().begin(), host->open_files().end());
        for (zema_file* file : open)
          if (!file->is_stdout && !file->full) flush_plugin_file(host, file);
      }
    }
    return false;
  }
  Engineer& answers_;
  const bool& person_;
  bool told_ = false;
};

}  // namespace

Runner::Runner(const Session& session, Engineer& answers, RunOptions options)
    : session_(session), options_(std::move(options)), answers_(answers) {
  stopping_ = std::make_unique<StoppingEngineer>(answers_, person_answers);
  if (!options_.record.empty()) recorder_ = std::make_unique<RecordingEngineer>(*stopping_, options_.record);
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
  simulation.engineer = recorder_ ? static_cast<Engineer*>(recorder_.get()) : stopping_.get();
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
