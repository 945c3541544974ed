#include "sim/data/script.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "sim/input/json_reader.h"
#include "text/cp1251.h"

namespace sim {

namespace {

using P = Json::json_pointer;

ScriptValue read_value(const JsonInput& in, const P& at) {
  const Json& v = in.at(at);
  ScriptValue value;
  if (v.is_number_integer()) {
    value.kind = ScriptValue::Kind::integer;
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      in.fail(at, "the number is too large");
    value.integer = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    value.kind = ScriptValue::Kind::real;
    value.real = v.get<double>();
  } else if (v.is_string()) {
    value.kind = ScriptValue::Kind::text;
    value.text = in.text(at);
  } else {
    in.fail(at, "a value is a number or a text");
  }
  return value;
}

Step read_dialog_step(const JsonInput& in, const P& at) {
  in.only_keys(at, {"dialog", "do"});
  Step step;
  step.kind = Step::Kind::dialog;
  step.dialog = in.text(at / "dialog");
  if (!in.at(at).contains("do")) return step;
  const Json& actions = in.array(at / "do");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const P a = at / "do" / i;
    DialogAction action;
    if (actions[i].is_string()) {
      std::string word = actions[i].get<std::string>();
      if (word == "ok")
        action.kind = DialogAction::Kind::ok;
      else if (word == "cancel")
        action.kind = DialogAction::Kind::cancel;
      else
        in.fail(a, "an action is \"ok\", \"cancel\" or {\"set\": ITEM, \"to\": VALUE}");
    } else {
      in.object(a);
      in.only_keys(a, {"set", "to"});
      if (!actions[i].contains("set") || !actions[i].contains("to"))
        in.fail(a, "a set action needs \"set\" and \"to\"");
      action.kind = DialogAction::Kind::set;
      action.item = in.text(a / "set");
      action.value = read_value(in, a / "to");
    }
    step.actions.push_back(std::move(action));
  }
  return step;
}

Step read_message_dialog_step(const JsonInput& in, const P& at) {
  in.only_keys(at, {"message_dialog", "press"});
  Step step;
  step.kind = Step::Kind::message_dialog;
  if (!in.at(at)["message_dialog"].is_null()) step.title = in.text(at / "message_dialog");
  if (!in.at(at).contains("press")) in.fail(at, "a message dialog step needs \"press\"");
  const Json& press = in.at(at / "press");
  if (press.is_string())
    step.press_label = in.text(at / "press");
  else
    step.press_number = in.integer(at / "press");
  return step;
}

Step read_select_step(const JsonInput& in, const P& at) {
  in.only_keys(at, {"select"});
  Step step;
  step.kind = Step::Kind::select;
  const Json& select = in.at(at / "select");
  if (select.is_string()) {
    std::string word = select.get<std::string>();
    if (word == "cancel")
      step.selection = Step::Selection::cancel;
    else if (word == "back")
      step.selection = Step::Selection::back;
    else
      in.fail(at / "select", "a selection is a list of instance names, \"cancel\" or \"back\"");
    return step;
  }
  const Json& picks = in.array(at / "select");
  for (std::size_t i = 0; i < picks.size(); ++i) step.picks.push_back(in.text(at / "select" / i));
  return step;
}

Step read_menu_step(const JsonInput& in, const P& at) {
  in.only_keys(at, {"menu"});
  Step step;
  step.kind = Step::Kind::menu;
  const P m = at / "menu";
  const Json& menu = in.at(m);
  if (menu.is_string()) {
    std::string word = menu.get<std::string>();
    if (word == "back")
      step.menu_result = 1;
    else if (word == "cancel")
      step.menu_result = 2;
    else
      in.fail(m, "a menu answer is an option number, \"back\", \"cancel\" or {\"result\": N}");
  } else if (menu.is_object()) {
    in.only_keys(m, {"result"});
    if (!menu.contains("result")) in.fail(m, "expected {\"result\": N}");
    step.menu_result = in.integer(m / "result");
  } else {
    int option = in.integer(m);
    if (option < 1) in.fail(m, "menu options are counted from 1");
    step.menu_option = option;
  }
  return step;
}

// ---- Quick reading: a step straight from its text ---------------------------------
// Reads exactly what the readers above accept, and throws JsonReader::Unusual on anything
// they would refuse (or that is merely out of the ordinary); the file is then read by
// parse_script, which names the problem.

using Unusual = JsonReader::Unusual;

std::int32_t integer_quickly(JsonReader& r) {
  JsonReader::Number n = r.number();
  switch (n.kind) {
    case JsonReader::Number::Kind::unsigned_integer:
      if (n.unsigned_integer > INT32_MAX) throw Unusual{};
      return static_cast<std::int32_t>(n.unsigned_integer);
    case JsonReader::Number::Kind::integer:
      if (n.integer < INT32_MIN) throw Unusual{};
      return static_cast<std::int32_t>(n.integer);
    case JsonReader::Number::Kind::real:
      break;
  }
  throw Unusual{};
}

void read_value_quickly(JsonReader& r, ScriptValue& value) {
  if (r.peek() == '"') {
    value.kind = ScriptValue::Kind::text;
    r.text(value.text);
    return;
  }
  JsonReader::Number n = r.number();
  switch (n.kind) {
    case JsonReader::Number::Kind::integer:
      value.kind = ScriptValue::Kind::integer;
      value.integer = n.integer;
      break;
    case JsonReader::Number::Kind::unsigned_integer:
      if (n.unsigned_integer > static_cast<std::uint64_t>(INT64_MAX)) throw Unusual{};
      value.kind = ScriptValue::Kind::integer;
      value.integer = static_cast<std::int64_t>(n.unsigned_integer);
      break;
    case JsonReader::Number::Kind::real:
      value.kind = ScriptValue::Kind::real;
      value.real = n.real;
      break;
  }
}

void read_action_quickly(JsonReader& r, DialogAction& action) {
  if (r.peek() == '"') {
    std::string_view word = r.string();
    if (word == "ok")
      action.kind = DialogAction::Kind::ok;
    else if (word == "cancel")
      action.kind = DialogAction::Kind::cancel;
    else
      throw Unusual{};
    return;
  }
  action.kind = DialogAction::Kind::set;
  bool item = false, value = false;
  r.object([&](std::string_view key) {
    if (key == "set" && !item) {
      item = true;
      r.text(action.item);
    } else if (key == "to" && !value) {
      value = true;
      read_value_quickly(r, action.value);
    } else {
      throw Unusual{};
    }
  });
  if (!item || !value) throw Unusual{};
}

void read_menu_quickly(JsonReader& r, Step& step) {
  char c = r.peek();
  if (c == '"') {
    std::string_view word = r.string();
    if (word == "back")
      step.menu_result = 1;
    else if (word == "cancel")
      step.menu_result = 2;
    else
      throw Unusual{};
  } else if (c == '{') {
    r.object([&](std::string_view key) {
      if (key != "result" || step.menu_result) throw Unusual{};
      step.menu_result = integer_quickly(r);
    });
    if (!step.menu_result) throw Unusual{};
  } else {
    int option = integer_quickly(r);
    if (option < 1) throw Unusual{};
    step.menu_option = option;
  }
}

void read_step_quickly(JsonReader& r, Step& step) {
  constexpr unsigned dialog = 1, actions = 2, message_dialog = 4, press = 8, select = 16, menu = 32;
  unsigned seen = 0;
  r.object([&](std::string_view key) {
    unsigned which = key == "dialog"           ? dialog
                     : key == "do"             ? actions
                     : key == "message_dialog" ? message_dialog
                     : key == "press"          ? press
                     : key == "select"         ? select
                     : key == "menu"           ? menu
                                               : 0u;
    if (which == 0 || (seen & which)) throw Unusual{};
    seen |= which;
    switch (which) {
      case dialog:
        r.text(step.dialog);
        break;
      case actions:
        r.array([&](std::size_t) { read_action_quickly(r, step.actions.emplace_back()); });
        break;
      case message_dialog:
        if (r.peek() == 'n') {
          r.skip();  // null: the title is not checked
        } else {
          step.title.emplace();
          r.text(*step.title);
        }
        break;
      case press:
        if (r.peek() == '"') {
          step.press_label.emplace();
          r.text(*step.press_label);
        } else {
          step.press_number = integer_quickly(r);
        }
        break;
      case select:
        if (r.peek() == '"') {
          std::string_view word = r.string();
          if (word == "cancel")
            step.selection = Step::Selection::cancel;
          else if (word == "back")
            step.selection = Step::Selection::back;
          else
            throw Unusual{};
        } else {
          r.array([&](std::size_t) { r.text(step.picks.emplace_back()); });
        }
        break;
      case menu:
        read_menu_quickly(r, step);
        break;
    }
  });
  auto only = [&](unsigned keys) {
    if (seen & ~keys) throw Unusual{};
  };
  if (seen & dialog) {
    step.kind = Step::Kind::dialog;
    only(dialog | actions);
  } else if (seen & message_dialog) {
    step.kind = Step::Kind::message_dialog;
    only(message_dialog | press);
    if (!(seen & press)) throw Unusual{};
  } else if (seen & select) {
    step.kind = Step::Kind::select;
    only(select);
  } else if (seen & menu) {
    step.kind = Step::Kind::menu;
    only(menu);
  } else {
    throw Unusual{};
  }
}

// The steps of a script file, read one at a time through a window of the file: each
// step straight from the window, and when a step reaches past the window's end, once
// more after the window was moved on and, where needed, grown.
class StepWindow {
 public:
  explicit StepWindow(std::FILE* file) : file_(file) {}

  // The next step, read into `step`; false after the array's end, when nothing but white
  // space follows it.
  bool next(Step& step) {
    if (done_) return false;
    for (;;) {
      try {
        JsonReader r(buffer_.data() + at_, buffer_.data() + size_);
        if (!started_) {
          r.expect('[');
          if (r.take(']')) return finish(r);
        } else {
          if (r.take(']')) return finish(r);
          r.expect(',');
        }
        if (r.peek() != '{') throw Unusual{};
        read_step_quickly(r, step);
        started_ = true;
        at_ = static_cast<std::size_t>(r.position() - buffer_.data());
        return true;
      } catch (const Unusual&) {
        if (!more()) throw;  // the rest of the file is in the window: it is not what it should be
        step = Step{};
      }
    }
  }

 private:
  // After the array: only white space, to the end of the file.
  bool finish(JsonReader& r) {
    for (;;) {
      r.end();
      at_ = size_;
      if (!more()) break;
      r = JsonReader(buffer_.data() + at_, buffer_.data() + size_);
    }
    done_ = true;
    return false;
  }

  // Moves the window on past what has been read and reads on, growing the window when
  // what is still needed fills it. False at the end of the file.
  bool more() {
    if (at_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + at_, size_ - at_);
      size_ -= at_;
      at_ = 0;
    }
    if (size_ == buffer_.size()) buffer_.resize(buffer_.empty() ? std::size_t{1} << 18 : buffer_.size() * 2);
    std::size_t n = std::fread(buffer_.data() + size_, 1, buffer_.size() - size_, file_);
    if (n == 0 && std::ferror(file_)) throw Unusual{};
    size_ += n;
    return n > 0;
  }

  std::FILE* file_;
  std::string buffer_;
  std::size_t size_ = 0;  // bytes of the window in use
  std::size_t at_ = 0;    // the first of them not read yet
  bool started_ = false;  // past the array's '[' and its first step
  bool done_ = false;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The steps of a vector, as a source.
class VectorSteps final : public StepSource {
 public:
  explicit VectorSteps(std::vector<Step> steps) : steps_(std::move(steps)) {}
  const Step* next() override { return next_ < steps_.size() ? &steps_[next_] : nullptr; }
  Step take() override { return std::move(steps_[next_++]); }
  std::size_t left() const override { return steps_.size() - next_; }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// A script file, read a step at a time.
class ScriptFile final : public StepSource {
 public:
  explicit ScriptFile(std::string path) : path_(std::move(path)) {}

  // Reads the file through, checking every step; false when it can't be read or
  // anything in it is out of the ordinary.
  bool check() {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "rb"));
    if (!file) return false;
    try {
      StepWindow steps(file.get());
      Step step;
      while (steps.next(step)) {
        ++count_;
        step = Step{};
      }
    } catch (const Unusual&) {
      return false;
    }
    return true;
  }

  const Step* next() override {
    if (taken_ == count_) return nullptr;
    if (!current_) read_next();
    return current_ ? &*current_ : nullptr;
  }
  Step take() override {
    next();
    Step step = std::move(*current_);
    current_.reset();
    ++taken_;
    return step;
  }
  std::size_t left() const override { return count_ - taken_; }
  std::string trouble() const override { return trouble_; }

 private:
  void read_next() {
    try {
      if (!file_) {
        file_.reset(std::fopen(path_.c_str(), "rb"));
        if (!file_) throw Unusual{};
        steps_ = std::make_unique<StepWindow>(file_.get());
      }
      Step step;
      if (!steps_->next(step)) throw Unusual{};
      step.number = taken_ + 1;
      current_ = std::move(step);
    } catch (const Unusual&) {
      // The file is no longer what was checked: the steps end here.
      trouble_ = path_ + ": the script changed while the run read it";
      count_ = taken_;
    }
  }

  std::string path_;
  std::size_t count_ = 0;  // the steps the file holds
  std::size_t taken_ = 0;  // those used up
  std::optional<Step> current_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<StepWindow> steps_;
  std::string trouble_;
};

}  // namespace

std::string Step::describe() const {
  std::string s = "step " + std::to_string(number);
  switch (kind) {
    case Kind::dialog:
      return s + " (dialog " + cp1251::to_utf8(dialog) + ")";
    case Kind::message_dialog:
      s += " (message_dialog";
      if (title) s.append(" ").append(cp1251::to_utf8(*title));
      return s + ")";
    case Kind::select:
      return s + " (select)";
    case Kind::menu:
      return s + " (menu)";
  }
  return s;
}

std::vector<Step> parse_script(InputText input) {
  JsonInput in(std::move(input));
  const P root;
  const Json& steps = in.array(root);
  std::vector<Step> out;
  out.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const P at = root / i;
    in.object(at);
    Step step;
    if (steps[i].contains("dialog"))
      step = read_dialog_step(in, at);
    else if (steps[i].contains("message_dialog"))
      step = read_message_dialog_step(in, at);
    else if (steps[i].contains("select"))
      step = read_select_step(in, at);
    else if (steps[i].contains("menu"))
      step = read_menu_step(in, at);
    else
      in.fail(at, "a step is a \"dialog\", \"message_dialog\", \"select\" or \"menu\" step");
    step.number = i + 1;
    out.push_back(std::move(step));
  }
  return out;
}

std::unique_ptr<StepSource> steps_of(std::vector<Step> steps) {
  return std::make_unique<VectorSteps>(std::move(steps));
}

std::unique_ptr<StepSource> open_script(const std::string& path) {
  // Only a regular file can be read twice; a pipe, say, is read once, whole.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return steps_of(parse_script(read_input_file(path)));
  auto file = std::make_unique<ScriptFile>(path);
  if (file->check()) return file;
  // Read the thorough way, which names the problem (or reads what is valid but unusual).
  return steps_of(parse_script(read_input_file(path)));
}

}  // namespace sim
