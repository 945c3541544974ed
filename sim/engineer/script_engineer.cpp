// The scripted engineer: each request of the host takes the script's next step.
#include <cstring>

#include "plugin/text/cp1251.h"
#include "sim/engineer/engineer.h"

namespace sim {

namespace {

const char* kind_word(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::dialog:
      return "a dialog";
    case Step::Kind::message_dialog:
      return "a message dialog";
    case Step::Kind::select:
      return "a selection";
    case Step::Kind::menu:
      return "a menu";
  }
  return "?";
}

}  // namespace

ScriptEngineer::ScriptEngineer(std::vector<Step> steps, ProblemSink problems)
    : steps_(steps_of(std::move(steps))), problems_(std::move(problems)) {}

// The next step when it is of the kind asked for; otherwise the problem is recorded and
// the step stays for a later request.
const Step* ScriptEngineer::next_step(Step::Kind kind, const std::string& request) {
  // Looking ahead does not use the step up; the caller calls take() once the step is known to fit.
  const Step* next = steps_->next();
  if (!next) {
    std::string trouble = steps_->trouble();
    // What stopped the step source is recorded once, while the missing step is recorded for each
    // request that meets it.
    if (!trouble.empty() && !trouble_told_) {
      trouble_told_ = true;
      problem(trouble);
    }
    problem("the script has no step left for " + request);
    return nullptr;
  }
  const Step& step = *next;
  if (step.kind != kind) {
    problem(step.describe() + " does not fit: the host shows " + request);
    return nullptr;
  }
  return &step;
}

void ScriptEngineer::run_dialog(DialogControl& dialog) {
  std::string request = std::string(kind_word(Step::Kind::dialog)) + " " + cp1251::to_utf8(dialog.base_name());
  const Step* step = next_step(Step::Kind::dialog, request);
  // The step must also name this dialog, in any letter case. On a mismatch take() has not run, so
  // the step stays for a later request.
  if (step && !cp1251::same_ignoring_case(step->dialog, dialog.base_name())) {
    problem(step->describe() + " does not fit: the host shows " + request);
    step = nullptr;
  }
  if (!step) {
    dialog.cancel();
    return;
  }
  // Used up before its actions run: a dialog that they open takes the next step.
  const Step taken = steps_->take();
  // From here the step is read from the local copy, which stays as it is while nested requests
  // take further steps from steps_.
  step = &taken;
  for (const DialogAction& action : step->actions) {
    // Checked before each action: if ok is followed by set and ends the dialog, set is reported
    // instead of being run on an ended dialog.
    if (dialog.ended()) {
      problem(step->describe() + ": actions are left after the dialog ended");
      return;
    }
    switch (action.kind) {
      case DialogAction::Kind::set:
        if (auto wrong = dialog.set(action.item, action.value)) {
          problem(step->describe() + ": " + *wrong);
          dialog.cancel();
          return;
        }
        break;
      case DialogAction::Kind::ok:
        dialog.ok();
        break;
      case DialogAction::Kind::cancel:
        dialog.cancel();
        break;
    }
  }
  // A step has to end its dialog itself. One with no actions, or whose last ok leaves the dialog
  // open, is recorded and the dialog is cancelled.
  if (!dialog.ended()) {
    problem(step->describe() + ": the dialog is still open after the step's last action");
    dialog.cancel();
  }
}

int ScriptEngineer::answer_message_dialog(const MessageDialogRequest& request) {
  std::string what = std::string(kind_word(Step::Kind::message_dialog)) + " «" + cp1251::to_utf8(request.title) + "»";
  const Step* step = next_step(Step::Kind::message_dialog, what);
  // A step without a title fits whatever message dialog comes; a given title must match exactly,
  // letter case included.
  if (step && step->title && *step->title != request.title) {
    problem(step->describe() + " does not fit: the host shows " + what);
    step = nullptr;
  }
  if (!step) return 0;
  const Step taken = steps_->take();
  step = &taken;
  // A number is handed back as it stands and goes before a label; without a number the step must
  // hold a label, since press_label is dereferenced below.
  if (step->press_number) return *step->press_number;
  // The first button wins when two share the label. The step is used up even if no button matches.
  for (const auto& button : request.buttons)
    if (button.label == *step->press_label) return button.response;
  problem(step->describe() + ": the dialog shows no button \"" + cp1251::to_utf8(*step->press_label) + "\"");
  return 0;
}

SelectionAnswer ScriptEngineer::answer_selection(const SelectionRequest& request) {
  const Step* step = next_step(Step::Kind::select, std::string(kind_word(Step::Kind::select)));
  if (!step) return {SelectionAnswer::Kind::cancel, {}};
  // Not const, because the picks are moved out of it at the end; check() reads them before that.
  Step taken = steps_->take();
  step = &taken;
  switch (step->selection) {
    case Step::Selection::cancel:
      return {SelectionAnswer::Kind::cancel, {}};
    case Step::Selection::back:
      return {SelectionAnswer::Kind::back, {}};
    case Step::Selection::picks:
      break;
  }
  if (auto wrong = request.check(step->picks)) {
    problem(step->describe() + ": " + *wrong);
    return {SelectionAnswer::Kind::cancel, {}};
  }
  return {SelectionAnswer::Kind::picks, std::move(taken.picks)};
}

MenuAnswer ScriptEngineer::answer_menu(const MenuRequest& request) {
  const Step* step = next_step(Step::Kind::menu, std::string(kind_word(Step::Kind::menu)));
  if (!step) return {MenuAnswer::Kind::cancel};
  const Step taken = steps_->take();
  step = &taken;
  if (step->menu_result) return {MenuAnswer::Kind::result, *step->menu_result};
  // With three options, 3 passes and 4 is answered with cancel. A menu_result has returned before
  // this and is not compared with the options.
  if (*step->menu_option > static_cast<int>(request.options.size())) {
    problem(step->describe() + ": the menu has " + std::to_string(request.options.size()) + " option(s)");
    return {MenuAnswer::Kind::cancel};
  }
  return {MenuAnswer::Kind::option, *step->menu_option};
}

void ScriptEngineer::finish() {
  // A script used to its end gives null here and records nothing; otherwise one problem stands for
  // the whole rest.
  if (const Step* next = steps_->next())
    problem(std::to_string(steps_->left()) + " step(s) left over, from " + next->describe());
}

}  // namespace sim
