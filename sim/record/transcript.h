// What happens in a run, as the engineer sees it: on standard output in UTF-8 unless
// quiet, and as JSON Lines (one event per line) when a transcript file is given.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/data/dialog_definition.h"
#include "sim/engineer/engineer.h"

namespace sim {

// One who follows a run's events as they happen, typed as the transcript records them,
// with the texts as the plug-in gave them (Windows-1251). Every event has a default
// that does nothing, so that an observer takes only those it shows.
class TranscriptObserver {
 public:
  virtual ~TranscriptObserver() = default;
  virtual void run_start(int /*run*/) {}
  virtual void status(std::string_view /*text*/) {}
  virtual void message_box(std::string_view /*text*/) {}
  virtual void dialog(const std::string& /*file*/, int /*response*/, const std::vector<DialogItem>& /*items*/,
                      bool /*bundled*/) {}
  virtual void message_dialog(const MessageDialogRequest& /*request*/, int /*response*/) {}
  virtual void selection(const SelectionRequest& /*request*/, const std::vector<std::array<int, 3>>& /*mask*/,
                         int /*response*/, const std::vector<std::string>& /*picked*/) {}
  virtual void menu(const MenuRequest& /*request*/, int /*result*/) {}
  virtual void fault(std::string_view /*operation*/, int /*call*/, std::optional<int> /*status*/) {}
  virtual void contract(const std::string& /*problem*/) {}
  virtual void script(const std::string& /*problem*/) {}
  virtual void run_end(int /*run*/, std::string_view /*status_line*/) {}
};

class Transcript {
 public:
  // Either may be null. Texts handed in are Windows-1251, problems UTF-8. A writer that
  // fails (a reader gone away, a full device) is no longer written to, and the run goes
  // on: finish() tells what was lost.
  Transcript(std::FILE* human, std::ostream* events, std::string events_name = "the JSON Lines transcript")
      : human_(human), events_(events), events_name_(std::move(events_name)) {}

  void run_start(int run);
  void status(std::string_view text);
  void message_box(std::string_view text);
  // `bundled`: the simulated host's own definition served, none being mapped or on the drives.
  void dialog(const std::string& file, int response, const std::vector<DialogItem>& items, bool bundled = false);
  void message_dialog(const MessageDialogRequest& request, int response);
  void selection(const SelectionRequest& request, const std::vector<std::array<int, 3>>& mask, int response,
                 const std::vector<std::string>& picked);
  void menu(const MenuRequest& request, int result);
  // An injected fault that took effect; a C runtime call's fault has no status.
  void fault(std::string_view operation, int call, std::optional<int> status);
  void contract(const std::string& problem);
  void script(const std::string& problem);
  void run_end(int run, std::string_view status_line);
  void plugin_output(std::string_view text);  // what the plug-in prints on standard output

  std::FILE* human() const { return human_; }

  // Told every event from now on, as it happens; it must outlive the transcript.
  void observe(TranscriptObserver& observer) { observers_.push_back(&observer); }

  // Flushes both writers; what could not be written, one problem each (none: all was).
  std::vector<std::string> finish();

 private:
  void human_line(const std::string& utf8);
  void human_text(const std::string& utf8);  // as it is, line breaks kept
  void emit(const std::string& json_line);   // one event, without its line break
  void human_failed(int error);
  void events_failed(int error);
  std::FILE* human_;
  std::ostream* events_;
  std::string events_name_;
  std::vector<std::string> lost_;  // what could not be written, and why
  std::vector<TranscriptObserver*> observers_;
};

// A UTF-8 text made safe to show on a terminal: control characters as their pictures
// (ESC as ␛, a line break as ␊ unless kept), bytes that are not UTF-8 and the C1 controls
// as U+FFFD.
std::string for_terminal(std::string_view utf8, bool keep_line_breaks = false);

}  // namespace sim
