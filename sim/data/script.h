// The engineer's answers, read from a script file: one step per request of the host,
// in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/data/input_text.h"

namespace sim {

// A value the engineer gives an item: a whole number, a real or a text (Windows-1251).
struct ScriptValue {
  enum class Kind { integer, real, text } kind = Kind::integer;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
};

struct DialogAction {
  enum class Kind { set, ok, cancel } kind = Kind::ok;
  std::string item;
  ScriptValue value;
};

struct Step {
  enum class Kind { dialog, message_dialog, select, menu } kind = Kind::dialog;
  std::size_t number = 0;  // 1-based position in the script

  // dialog: the definition file's base name and the actions on it
  std::string dialog;
  std::vector<DialogAction> actions;

  // message_dialog: the title when checked, and the button by label or number
  std::optional<std::string> title;
  std::optional<std::string> press_label;
  std::optional<int> press_number;

  // select: the picks in order, or cancel / back
  enum class Selection { picks, cancel, back } selection = Selection::picks;
  std::vector<std::string> picks;

  // menu: option k (result 4 + k), or a result given outright
  std::optional<int> menu_option;
  std::optional<int> menu_result;

  std::string describe() const;  // "step 3 (dialog zema.dlg)"
};

std::vector<Step> parse_script(InputText input);

// The steps of a script as the engineer uses them up: one at a time, in order.
class StepSource {
 public:
  virtual ~StepSource() = default;
  virtual const Step* next() = 0;        // the next step not used up, or nullptr after the last
  virtual Step take() = 0;               // uses up the next step
  virtual std::size_t left() const = 0;  // the steps not used up
  // Why the steps ended before the last, when they did (a script file that changed while
  // the run read it); empty otherwise.
  virtual std::string trouble() const { return {}; }
};

std::unique_ptr<StepSource> steps_of(std::vector<Step> steps);

// A script file, read through once and checked as parse_script checks it (InputError on
// a problem), then read again a step at a time as the host asks for them: a long script
// is never held whole.
std::unique_ptr<StepSource> open_script(const std::string& path);

}  // namespace sim
