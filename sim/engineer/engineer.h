// The engineer at the host's dialogs: answers every request the host puts while the
// plug-in runs. A script answers (ScriptEngineer), or a person at the terminal
// (make_interactive_engineer), or in a browser. An engineer knows nothing of the host:
// each request carries what a person needs to see to answer it, and an engineer that
// can find its answers not fitting (a script) is given a problem sink when made.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/data/dialog_definition.h"
#include "sim/data/script.h"

namespace sim {

// Where an engineer tells that its answers did not fit what the host asked (UTF-8, one
// problem a call); the host counts them toward exit status 3 and records them.
using ProblemSink = std::function<void(const std::string& problem)>;

// An open styler dialog, as the engineer can work it.
class DialogControl {
 public:
  virtual ~DialogControl() = default;
  virtual const std::string& file() const = 0;  // the host path it was opened from
  virtual std::string base_name() const = 0;    // the file's base name
  virtual const std::string& title() const = 0;
  // Every item with its id, kind, value, list entries and sensitivity.
  virtual const std::vector<DialogItem>& items() const = 0;
  // Gives an item a value as the engineer would; a list takes an index or an entry's
  // text, and a pick runs the item's pick callback. Returns what is wrong, if anything.
  virtual std::optional<std::string> set(const std::string& item, const ScriptValue& value) = 0;
  virtual void ok() = 0;      // runs the OK callback; the dialog may stay open
  virtual void cancel() = 0;  // runs the cancel callback; the dialog may stay open
  virtual bool ended() const = 0;
};

struct MessageDialogRequest {
  struct Button {
    std::string label;
    int response;
  };
  std::string title;
  int type = 0;
  std::vector<std::string> lines;
  std::vector<Button> buttons;  // the shown ones
};

struct SelectionRequest {
  std::string message;
  std::string title;
  int scope = 0;
  // The triples (type, subtype, solid type) the init procedure set with
  // UF_UI_set_sel_mask; none when it set no mask, and every object may be picked.
  std::optional<std::vector<std::array<int, 3>>> mask;
  std::function<std::vector<std::string>()> admitted;  // names the mask lets be picked
  // What is wrong with picking these names in this order, if anything.
  std::function<std::optional<std::string>(const std::vector<std::string>&)> check;
};

struct SelectionAnswer {
  enum class Kind { picks, cancel, back } kind = Kind::cancel;
  std::vector<std::string> names;
};

// The engineer's answer to a menu, in its own terms, as the selection's answer is; the
// host turns it into the menu's result.
struct MenuAnswer {
  enum class Kind { option, back, cancel, result } kind = Kind::cancel;
  int number = 0;  // option: its number, from 1; result: a result a script gives outright
  bool operator==(const MenuAnswer&) const = default;
};

struct MenuRequest {
  std::string title;
  int default_option = 0;
  std::vector<std::string> options;
};

class Engineer {
 public:
  virtual ~Engineer() = default;
  virtual void run_dialog(DialogControl& dialog) = 0;                          // acts until it ends, or leaves it open
  virtual int answer_message_dialog(const MessageDialogRequest& request) = 0;  // the response
  virtual SelectionAnswer answer_selection(const SelectionRequest& request) = 0;
  virtual MenuAnswer answer_menu(const MenuRequest& request) = 0;
  virtual void finish() {}  // after the last run
};

// Steps consumed in order. A step that does not fit the request is not used up: the
// request is answered as an engineer who cancels would answer it, and the step waits
// for a request it fits.
class ScriptEngineer : public Engineer {
 public:
  ScriptEngineer(std::vector<Step> steps, ProblemSink problems);
  ScriptEngineer(std::unique_ptr<StepSource> steps, ProblemSink problems)
      : steps_(std::move(steps)), problems_(std::move(problems)) {}
  void run_dialog(DialogControl& dialog) override;
  int answer_message_dialog(const MessageDialogRequest& request) override;
  SelectionAnswer answer_selection(const SelectionRequest& request) override;
  MenuAnswer answer_menu(const MenuRequest& request) override;
  void finish() override;

 private:
  const Step* next_step(Step::Kind kind, const std::string& request);
  void problem(const std::string& text) { problems_(text); }
  std::unique_ptr<StepSource> steps_;
  ProblemSink problems_;
  bool trouble_told_ = false;
};

// A person at the terminal, in UTF-8; the end of input is answered like a missing step.
std::unique_ptr<Engineer> make_interactive_engineer(std::FILE* in, std::FILE* out, ProblemSink problems);

}  // namespace sim
