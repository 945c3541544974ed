// The recorder (see recorder.h): each answer becomes the script step that gives it.
#include "sim/engineer/recorder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "plugin/text/cp1251.h"

namespace sim {

using nlohmann::json;

namespace {

// The JSON library holds strings as UTF-8, so host texts are converted before they enter a step.
std::string u(const std::string& cp) { return cp1251::to_utf8(cp); }

// The open dialog as the answering engineer works it; every action that the dialog
// takes is added to the dialog's step.
class RecordedDialog : public DialogControl {
 public:
  // The step is kept as an index, not a reference: requests answered while the dialog is open
  // append to the same vector, which may move its elements.
  RecordedDialog(DialogControl& dialog, std::vector<json>& steps, std::size_t step)
      : dialog_(dialog), steps_(steps), step_(step) {}
  const std::string& file() const override { return dialog_.file(); }
  std::string base_name() const override { return dialog_.base_name(); }
  const std::string& title() const override { return dialog_.title(); }
  const std::vector<DialogItem>& items() const override { return dialog_.items(); }
  bool ended() const override { return dialog_.ended(); }

  std::optional<std::string> set(const std::string& item, const ScriptValue& value) override {
    // Worked out before the value is set, so the entry's text comes from the list as it was when
    // the answer was given.
    json to = recorded_value(item, value);
    auto wrong = dialog_.set(item, value);
    // A refused value leaves no action, so a corrected attempt is recorded without the failed one.
    if (!wrong) add(json{{"set", u(item)}, {"to", std::move(to)}});
    return wrong;
  }
  void ok() override {
    add("ok");
    dialog_.ok();
  }
  void cancel() override {
    add("cancel");
    dialog_.cancel();
  }

 private:
  void add(json action) { steps_[step_]["do"].push_back(std::move(action)); }

  // A list's entry by its text where no other entry has that text; by index otherwise.
  json recorded_value(const std::string& id, const ScriptValue& value) const {
    // Text and real values are recorded as given. An integer may be a list index, which the loop
    // below tries to turn into text: with entries "01", "02", "02", index 0 becomes "01", but
    // index 1 stays 1 because its text is ambiguous.
    switch (value.kind) {
      case ScriptValue::Kind::text:
        return u(value.text);
      case ScriptValue::Kind::real:
        return value.real;
      case ScriptValue::Kind::integer:
        break;
    }
    for (const DialogItem& item : dialog_.items()) {
      if (item.id != id || item.kind != ItemKind::list) continue;
      // An index outside the list can't be looked up; it is recorded as the plain number.
      if (value.integer < 0 || static_cast<std::size_t>(value.integer) >= item.entries.size()) break;
      const std::string& text = item.entries[static_cast<std::size_t>(value.integer)];
      if (std::count(item.entries.begin(), item.entries.end(), text) == 1) return u(text);
    }
    return value.integer;
  }

  DialogControl& dialog_;
  std::vector<json>& steps_;
  std::size_t step_;
};

}  // namespace

// Defined here so that recorder.h needs no JSON header.
struct RecordingEngineer::Steps {
  std::vector<json> list;
};

RecordingEngineer::RecordingEngineer(Engineer& answers, std::string path)
    : answers_(answers), path_(std::move(path)), steps_(std::make_unique<Steps>()) {
  std::ofstream file(path_, std::ios::binary | std::ios::trunc);
  file << "[]\n";
  // Flushed before the test, since a failed write may otherwise stay unnoticed in the buffer. The
  // file then holds a valid empty script, and whatever it held before is gone.
  file.flush();
  if (!file) throw InputError(path_ + ": can't be written");
}

// Defined where Steps is complete, as the unique_ptr needs that to delete it.
RecordingEngineer::~RecordingEngineer() = default;

void RecordingEngineer::run_dialog(DialogControl& dialog) {
  // The step is added before the dialog is worked, so requests raised inside it follow it in the
  // script: a dialog at index 0 puts a message answered within it at index 1.
  std::size_t step = steps_->list.size();
  steps_->list.push_back(json{{"dialog", u(dialog.base_name())}, {"do", json::array()}});
  RecordedDialog recorded(dialog, steps_->list, step);
  ++depth_;
  answers_.run_dialog(recorded);
  --depth_;
  // Only the outermost dialog writes the file; while one is open, its step is still being filled.
  if (depth_ == 0) write();
}

int RecordingEngineer::answer_message_dialog(const MessageDialogRequest& request) {
  int response = answers_.answer_message_dialog(request);
  // The response number stands unless a button gives that response with a label no other button
  // shares. Two buttons labelled "OK" would leave a script unable to tell them apart by label.
  json press = response;
  for (const auto& button : request.buttons) {
    if (button.response != response) continue;
    int same_label = 0;
    for (const auto& other : request.buttons) same_label += other.label == button.label;
    if (same_label == 1 && !button.label.empty()) press = u(button.label);
    break;
  }
  steps_->list.push_back(json{{"message_dialog", u(request.title)}, {"press", std::move(press)}});
  if (depth_ == 0) write();
  return response;
}

SelectionAnswer RecordingEngineer::answer_selection(const SelectionRequest& request) {
  SelectionAnswer answer = answers_.answer_selection(request);
  json select;
  switch (answer.kind) {
    case SelectionAnswer::Kind::cancel:
      select = "cancel";
      break;
    case SelectionAnswer::Kind::back:
      select = "back";
      break;
    case SelectionAnswer::Kind::picks:
      // Made an array first, so that an answer without picks is recorded as [] and not as null.
      select = json::array();
      for (const std::string& name : answer.names) select.push_back(u(name));
      break;
  }
  steps_->list.push_back(json{{"select", std::move(select)}});
  if (depth_ == 0) write();
  return answer;
}

MenuAnswer RecordingEngineer::answer_menu(const MenuRequest& request) {
  MenuAnswer answer = answers_.answer_menu(request);
  json menu;
  switch (answer.kind) {
    case MenuAnswer::Kind::option:
      menu = answer.number;
      break;
    case MenuAnswer::Kind::back:
      menu = "back";
      break;
    case MenuAnswer::Kind::cancel:
      menu = "cancel";
      break;
    case MenuAnswer::Kind::result:
      // Wrapped in an object to keep it apart from an option: option 2 is recorded as 2, result 2
      // as {"result": 2}.
      menu = json{{"result", answer.number}};
      break;
  }
  steps_->list.push_back(json{{"menu", std::move(menu)}});
  if (depth_ == 0) write();
  return answer;
}

void RecordingEngineer::finish() {
  answers_.finish();
  write();
}

std::string RecordingEngineer::script() const {
  std::string out = "[";
  // Puts one compact step on each line. The replace handler substitutes invalid UTF-8, where the
  // default one would throw and lose the script.
  for (std::size_t i = 0; i < steps_->list.size(); ++i)
    out += (i ? ",\n  " : "\n  ") + steps_->list[i].dump(-1, ' ', false, json::error_handler_t::replace);
  return out + (steps_->list.empty() ? "]\n" : "\n]\n");
}

void RecordingEngineer::write() {
  std::ofstream file(path_, std::ios::binary | std::ios::trunc);
  file << script();
  file.flush();
  // A failed write is told once and the run goes on; later calls still try to write the whole
  // script again.
  if (!file && !write_failed_) {
    write_failed_ = true;
    std::fprintf(stderr, "zema-host: %s: the recorded answers can't be written\n", path_.c_str());
  }
}

}  // namespace sim
