// The script file: an array of steps, read a step at a time through a window of the file,
// so that a long script is never held whole. A script in memory is read the same way,
// through one window that holds it all: one reader, one set of messages.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#if ZEMA_HAVE_PTHREADS
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "sim/input/beside.h"
#endif

#include "formats/input_file.h"
#include "formats/json_reader.h"
#include "plugin/text/cp1251.h"
#include "sim/data/script.h"

namespace sim {

using formats::JsonReader;
using formats::Member;
using formats::open_input_file;
using formats::read_members;
using formats::TextOrigin;
using formats::too_large;

namespace {

// ---- One step ------------------------------------------------------------------------

ScriptValue read_value(JsonReader& r) {
  ScriptValue value;
  switch (r.kind()) {
    case JsonReader::Kind::whole:
      value.kind = ScriptValue::Kind::integer;
      value.integer = r.int64();
      break;
    case JsonReader::Kind::real:
      value.kind = ScriptValue::Kind::real;
      value.real = r.number();
      break;
    case JsonReader::Kind::text:
      value.kind = ScriptValue::Kind::text;
      r.text(value.text);
      break;
    default:
      r.fail("a value is a number or a text");
  }
  return value;
}

const std::vector<Member<DialogAction>> set_members = {
    {"set", [](JsonReader& r, DialogAction& a) { r.text(a.item); }},
    {"to", [](JsonReader& r, DialogAction& a) { a.value = read_value(r); }},
};

DialogAction read_action(JsonReader& r) {
  DialogAction action;
  if (r.kind() == JsonReader::Kind::text) {
    std::string_view word = r.string();
    if (word == "ok")
      action.kind = DialogAction::Kind::ok;
    else if (word == "cancel")
      action.kind = DialogAction::Kind::cancel;
    else
      r.fail("an action is \"ok\", \"cancel\" or {\"set\": ITEM, \"to\": VALUE}");
    return action;
  }
  if (r.kind() != JsonReader::Kind::object) r.fail("an action is \"ok\", \"cancel\" or {\"set\": ITEM, \"to\": VALUE}");
  action.kind = DialogAction::Kind::set;
  auto seen = read_members(r, action, set_members);
  if (!seen.has("set") || !seen.has("to")) r.fail("a set action needs \"set\" and \"to\"");
  return action;
}

void read_menu(JsonReader& r, Step& step) {
  switch (r.kind()) {
    case JsonReader::Kind::text: {
      std::string_view word = r.string();
      if (word == "back")
        step.menu_result = 1;
      else if (word == "cancel")
        step.menu_result = 2;
      else
        r.fail("a menu answer is an option number, \"back\", \"cancel\" or {\"result\": N}");
      return;
    }
    case JsonReader::Kind::object: {
      bool given = false;
      r.object([&](std::string_view key) {
        if (key != "result") r.unknown_key(key, {"result"});
        step.menu_result = r.int32();
        given = true;
      });
      if (!given) r.fail("expected {\"result\": N}");
      return;
    }
    default: {
      int option = r.int32();
      if (option < 1) r.fail("menu options are counted from 1");
      step.menu_option = option;
    }
  }
}

// The members of every kind of step; which kind a step is, is known once it is read.
const std::vector<Member<Step>> step_members = {
    {"dialog", [](JsonReader& r, Step& s) { r.text(s.dialog); }},
    {"do", [](JsonReader& r, Step& s) { r.array([&](std::size_t) { s.actions.push_back(read_action(r)); }); }},
    {"message_dialog",
     [](JsonReader& r, Step& s) {
       if (!r.take_null()) s.title = r.text();
     }},
    {"press",
     [](JsonReader& r, Step& s) {
       if (r.kind() == JsonReader::Kind::text)
         s.press_label = r.text();
       else
         s.press_number = r.int32();
     }},
    {"select",
     [](JsonReader& r, Step& s) {
       if (r.kind() == JsonReader::Kind::text) {
         std::string_view word = r.string();
         if (word == "cancel")
           s.selection = Step::Selection::cancel;
         else if (word == "back")
           s.selection = Step::Selection::back;
         else
           r.fail("a selection is a list of instance names, \"cancel\" or \"back\"");
         return;
       }
       r.array([&](std::size_t) { r.text(s.picks.emplace_back()); });
     }},
    {"menu", read_menu},
};

// Each kind of step: the key that makes it, and the keys it takes.
struct StepShape {
  Step::Kind kind;
  std::string_view key;
  std::vector<std::string_view> keys;
};
const StepShape step_shapes[] = {
    {Step::Kind::dialog, "dialog", {"dialog", "do"}},
    {Step::Kind::message_dialog, "message_dialog", {"message_dialog", "press"}},
    {Step::Kind::select, "select", {"select"}},
    {Step::Kind::menu, "menu", {"menu"}},
};

void read_step(JsonReader& r, Step& step) {
  auto seen = read_members(r, step, step_members);
  const StepShape* shape = nullptr;
  for (const StepShape& s : step_shapes)
    if (!shape && seen.has(s.key)) shape = &s;
  if (!shape) r.fail("a step is a \"dialog\", \"message_dialog\", \"select\" or \"menu\" step");
  step.kind = shape->kind;
  for (const Member<Step>& m : step_members) {
    if (!seen.has(m.key)) continue;
    bool taken = false;
    for (std::string_view k : shape->keys) taken = taken || k == m.key;
    if (!taken)
      r.fail_at(seen.at(m.key), "a " + std::string(shape->key) + " step takes no \"" + std::string(m.key) + "\"");
  }
  if (step.kind == Step::Kind::message_dialog && !seen.has("press")) r.fail("a message dialog step needs \"press\"");
}

// ---- The steps of a file ---------------------------------------------------------------

// Where the text comes from: a file read a window at a time, or a text whole.
class StepReader {
 public:
  StepReader(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  explicit StepReader(InputText input) : name_(std::move(input.name)), buffer_(std::move(input.text)), eof_(true) {
    size_ = buffer_.size();
  }
  ~StepReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  StepReader(const StepReader&) = delete;
  StepReader& operator=(const StepReader&) = delete;

  // The next step, read into `step`; false after the array's end, when nothing but white
  // space follows it. Throws InputError on a problem of the text.
  bool next(Step& step) {
    if (done_) return false;
    for (;;) {
      try {
        JsonReader r(name_, buffer_.data(), buffer_.data() + size_, origin_, eof_);
        r.start_at(buffer_.data() + at_);
        if (!started_) {
          r.skip_byte_order_mark();
          if (r.kind() != JsonReader::Kind::array)
            r.fail(std::string("expected an array, found ") + JsonReader::kind_name(r.kind()));
          r.take('[');
          if (r.take(']')) return finish(r);
        } else {
          if (r.take(']')) return finish(r);
          if (!r.take(',')) {
            if (r.peek() == '\0') r.syntax_error("the file ends inside the array of steps; expected ',' or ']'");
            r.syntax_error("expected ',' or ']' after a step, found " + found(r));
          }
          if (r.peek() == ']') r.syntax_error("expected a step after ',', found ']'");
        }
        r.root_is_element(count_);
        step = Step{};
        read_step(r, step);
        step.number = ++count_;
        started_ = true;
        advance(r.position());
        return true;
      } catch (const JsonReader::Starved&) {
        more();
      }
    }
  }

 private:
  static std::string found(JsonReader& r) {
    char c = r.peek();
    if (c >= 0x20 && c < 0x7F) return std::string("'") + c + "'";
    char text[24];
    std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned char>(c));
    return text;
  }

  // After the array: only white space, to the end of the file.
  bool finish(JsonReader& r) {
    advance(r.position());
    for (;;) {
      try {
        JsonReader rest(name_, buffer_.data(), buffer_.data() + size_, origin_, eof_);
        rest.start_at(buffer_.data() + at_);
        rest.end();
        break;
      } catch (const JsonReader::Starved&) {
        advance(buffer_.data() + size_);  // white space only, so far
        more();
      }
    }
    done_ = true;
    return false;
  }

  void advance(const char* to) { at_ = static_cast<std::size_t>(to - buffer_.data()); }

  // The place of the window's start moves on over the bytes it leaves behind.
  void move_origin(const char* from, const char* to) {
    const char* line_start = from;
    for (const char* p = from; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(to - p))));
         line_start = ++p) {
      ++origin_.line;
      origin_.column = 1;
    }
    for (const char* p = line_start; p < to; ++p)
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++origin_.column;
  }

  // Moves the window on past what has been read and reads on, growing the window when
  // what is still needed fills it.
  void more() {
    if (at_ > 0) {
      move_origin(buffer_.data(), buffer_.data() + at_);
      std::memmove(buffer_.data(), buffer_.data() + at_, size_ - at_);
      size_ -= at_;
      at_ = 0;
    }
    if (size_ == buffer_.size()) {
      // A step larger than any input of ours is refused rather than held.
      if (buffer_.size() >= max_input_file_bytes) too_large(name_);
      buffer_.resize(buffer_.empty() ? std::size_t{1} << 18 : buffer_.size() * 2);
    }
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.data() + size_, buffer_.size() - size_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw InputError(name_ + ": can't be read: " + std::generic_category().message(errno));
      if (n == 0) eof_ = true;
      size_ += static_cast<std::size_t>(n);
      return;
    }
  }

  std::string name_;
  int fd_ = -1;
  std::string buffer_;
  std::size_t size_ = 0;  // bytes of the window in use
  std::size_t at_ = 0;    // the first of them not read yet
  TextOrigin origin_;     // the place of buffer_[0] in the file
  bool eof_ = false;      // the window holds the rest of the file
  bool started_ = false;  // past the array's '['
  bool done_ = false;
  std::size_t count_ = 0;  // the steps read
};

// A script file opened for reading: a regular file, opened without blocking. Its size is
// not bounded, as it is read a window at a time.
int open_script_file(const std::string& path) {
  std::size_t size = 0;
  return open_input_file(path, &size);
}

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

#if ZEMA_HAVE_PTHREADS
// The steps of a checked script file, read on a thread of their own a few batches ahead
// of the run, so that the run does not wait for the file; never more than those batches
// are held. The steps end early where the file no longer gives what was checked.
class ReadAhead {
 public:
  ReadAhead(std::string path, std::size_t count) : path_(std::move(path)), count_(count), reader_([this] { read(); }) {}
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

  // The next step; nullopt where the file no longer gives the steps that were checked.
  std::optional<Step> next() {
    if (at_ == batch_.size()) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
      if (ready_.empty()) {
        if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
        return std::nullopt;
      }
      batch_ = std::move(ready_.front());
      ready_.pop_front();
      at_ = 0;
      lock.unlock();
      changed_.notify_all();
    }
    return std::move(batch_[at_++]);
  }

 private:
  static constexpr std::size_t batch_steps = 32;
  static constexpr std::size_t batches_ahead = 4;

  void read() {
    try {
      StepReader steps(path_, open_script_file(path_));
      std::size_t read = 0;
      bool more = true;
      while (more && read < count_) {
        std::vector<Step> batch;
        Step step;
        while (batch.size() < batch_steps && read < count_ && (more = steps.next(step))) {
          batch.push_back(std::move(step));
          ++read;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_.size() < batches_ahead || stop_; });
        if (stop_) return;
        if (!batch.empty()) ready_.push_back(std::move(batch));
        lock.unlock();
        changed_.notify_all();
      }
    } catch (const InputError&) {
      // The file is no longer what was checked: the steps end here.
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      thrown_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

  const std::string path_;
  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Step>> ready_;  // read, not yet handed over
  bool ended_ = false;                   // nothing more will be read
  bool stop_ = false;                    // the run needs no more
  std::exception_ptr thrown_;            // what reading threw but a problem of the text
  std::vector<Step> batch_;              // being handed over, the run's own
  std::size_t at_ = 0;
  Beside reader_;  // last: it starts once all of the above is there, and is waited for first
};
#endif

// A script file, checked through once, then read a step at a time as the run asks.
class ScriptFile final : public StepSource {
 public:
  explicit ScriptFile(std::string path) : path_(std::move(path)) {
    StepReader check(path_, open_script_file(path_));
    Step step;
    while (check.next(step)) ++count_;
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
#if ZEMA_HAVE_PTHREADS
    // The file is opened again when the run first asks, as without threads.
    if (!ahead_) ahead_ = std::make_unique<ReadAhead>(path_, count_);
    current_ = ahead_->next();
    if (!current_) changed();
#else
    try {
      if (!steps_) steps_ = std::make_unique<StepReader>(path_, open_script_file(path_));
      Step step;
      if (!steps_->next(step)) throw InputError("");
      current_ = std::move(step);
    } catch (const InputError&) {
      changed();
    }
#endif
  }

  // The file is no longer what was checked: the steps end here.
  void changed() {
    trouble_ = path_ + ": the script changed while the run read it";
    count_ = taken_;
  }

  std::string path_;
  std::size_t count_ = 0;  // the steps the file holds
  std::size_t taken_ = 0;  // those used up
  std::optional<Step> current_;
#if ZEMA_HAVE_PTHREADS
  std::unique_ptr<ReadAhead> ahead_;
#else
  std::unique_ptr<StepReader> steps_;
#endif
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
  StepReader reader(std::move(input));
  std::vector<Step> steps;
  Step step;
  while (reader.next(step)) steps.push_back(std::move(step));
  return steps;
}

std::unique_ptr<StepSource> steps_of(std::vector<Step> steps) {
  return std::make_unique<VectorSteps>(std::move(steps));
}

std::unique_ptr<StepSource> open_script(const std::string& path) { return std::make_unique<ScriptFile>(path); }

}  // namespace sim
