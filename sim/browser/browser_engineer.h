// The engineer in a web browser: every request of the host becomes the request at hand
// of an Exchange, and the plug-in waits inside its call until the page answers, as it
// waits for a person at a real host. What the page sends is applied here, on the
// plug-in's thread, through the same DialogControl a script uses, so the callbacks run
// as the person edits.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sim/browser/exchange.h"
#include "sim/engineer/engineer.h"

namespace sim::browser {

class BrowserEngineer : public Engineer {
 public:
  // `before_asking` runs on the plug-in's thread before each request is put to the page
  // (the server refreshes what it knows of the run's files there). A run interrupted at
  // the terminal is told to `problems`: its answers are missing.
  BrowserEngineer(Exchange& exchange, ProblemSink problems, std::function<void()> before_asking = {})
      : exchange_(exchange), problems_(std::move(problems)), before_asking_(std::move(before_asking)) {}

  void run_dialog(DialogControl& dialog) override;
  int answer_message_dialog(const MessageDialogRequest& request) override;
  SelectionAnswer answer_selection(const SelectionRequest& request) override;
  MenuAnswer answer_menu(const MenuRequest& request) override;

 private:
  // The one answer loop of every request: `shown` is put to the page, and each answer of
  // the page is handed to `take` until it settles the request (true); an answer it
  // refuses (false, with the reason, or none) is shown again. False when the run was
  // interrupted at the terminal. `admitted`: a selection's names, served apart from it.
  bool ask(const std::function<Json(const std::string& error)>& shown,
           const std::function<bool(const Answer& answer, std::string& error)>& take,
           const std::shared_ptr<const std::string>& admitted = {});
  Json dialog_request(const std::string& error) const;
  std::string apply_to_dialog(DialogControl& dialog, const Answer& answer);

  void problem(const std::string& text) { problems_(text); }

  Exchange& exchange_;
  ProblemSink problems_;
  std::function<void()> before_asking_;
  std::vector<DialogControl*> open_dialogs_;  // outermost first; the last is worked
};

// A dialog item's value as the page shows it: text, number, or a list's index.
Json item_json(const DialogItem& item);

}  // namespace sim::browser
