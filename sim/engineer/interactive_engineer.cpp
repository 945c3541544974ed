// The engineer at the terminal: every request is shown in UTF-8 and answered by typing.
//
// A line that can't be taken is answered with what is wrong and the choices there are,
// and the same request is asked again; nothing is ever guessed. The end of input answers
// the request at hand, and every later one, as an engineer who cancels would, and is told
// as answers missing; a Ctrl-C answers the request at hand as a cancel.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plugin/text/cp1251.h"
#include "sim/engineer/engineer.h"
#include "sim/engineer/line_reader.h"
#include "sim/engineer/matching.h"

namespace sim {

namespace {

using matching::shown;

// Blanks inside the text stay. A line of nothing but blanks gives an empty string, which the
// prompts take as no answer and ask again.
std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The shortest digits that read back as the same double, so 0.1 shows as 0.1 and not as a long
// tail. Those digits fit well within 64 characters.
std::string real_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

// For a list, the item's integer is the 0-based index of the chosen entry. With entries A and B, 1
// shows B, while -1 or 2 shows "(none)". The sign is tested before the cast, since a negative
// number would turn into a huge index.
std::string value_text(const DialogItem& item) {
  switch (item.kind) {
    case ItemKind::text:
      return "\"" + shown(item.text) + "\"";
    case ItemKind::integer:
      return std::to_string(item.integer);
    case ItemKind::real:
      return real_text(item.real);
    case ItemKind::list: {
      std::string chosen = item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.entries.size()
                               ? shown(item.entries[static_cast<std::size_t>(item.integer)])
                               : "(none)";
      return chosen + "   (" + matching::numbered(item.entries) + ")";
    }
  }
  return "";
}

// "MARSHRUT «Route name»" when the item has a label.
std::string item_title(const DialogItem& item) {
  return shown(item.id) + (item.label.empty() ? "" : " «" + shown(item.label) + "»");
}

// Keeps the order of dialog.items(), because set() uses an index found in this list to pick the
// item itself.
std::vector<std::string> item_ids(const DialogControl& dialog) {
  std::vector<std::string> ids;
  for (const DialogItem& item : dialog.items()) ids.push_back(item.id);
  return ids;
}

// A typed number: whole, or real with a decimal point or comma.
std::optional<long long> whole_number(const std::string& text) {
  // strtoll on an empty text consumes nothing and leaves end at the terminator, so without this
  // test an empty answer would pass as 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be the number: "12" passes, "12a" does not. A number too large for long
  // long is refused rather than clamped to the limit.
  if (*end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

std::optional<double> real_number(std::string text) {
  if (text.empty()) return std::nullopt;
  // Commas become points just when no point was typed: "2,5" reads as 2.5, while "1,234.5" keeps
  // its comma and is refused below instead of being read as some other number.
  if (text.find('.') == std::string::npos)
    for (char& c : text)
      if (c == ',') c = '.';
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod also accepts "inf" and "nan", and turns "1e999" into infinity; the finite test refuses
  // all three.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

class InteractiveEngineer : public Engineer {
 public:
  // The reader gets both streams because it writes the prompts itself. The streams are borrowed
  // and are not closed here.
  InteractiveEngineer(std::FILE* in, std::FILE* out, ProblemSink problems)
      : lines_(make_line_reader(in, out)), out_(out), problems_(std::move(problems)) {}

  // Works one dialog until it has ended. A callback run by ok, cancel or set can open another
  // dialog, which enters this method again on the same engineer, so state shared between the
  // levels has to be a member.
  void run_dialog(DialogControl& dialog) override {
    ++depth_;
    show_dialog(dialog);
    say("  set ITEM VALUE (a list: an entry's text, or #N) | ok | cancel | show");
    std::string name = shown(dialog.base_name());
    while (!dialog.ended()) {
      std::string line;
      if (!ask(name + "> ", "the dialog " + name, line)) {
        // Cancels once and leaves, even if the cancel callback keeps the dialog open. Once the
        // input has ended every further ask() fails at once, so staying in the loop could spin
        // forever.
        dialog.cancel();
        break;
      }
      command(dialog, trim(line));
    }
    --depth_;
  }

  int answer_message_dialog(const MessageDialogRequest& request) override {
    say("┌ message dialog «" + shown(request.title) + "»");
    // A line break in a line is layout: each piece is a line of its own.
    for (const std::string& line : request.lines) {
      // Splits at line breaks and drops blank pieces: "a\n\nb" is shown as two lines, a and b. The
      // last piece has no break after it, so the loop ends after showing it, not before.
      std::size_t start = 0;
      for (;;) {
        std::size_t end = line.find('\n', start);
        std::string piece = trim(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!piece.empty()) say("│ " + shown(matching::tabs_laid_out(piece)));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    std::vector<std::string> labels;
    for (const auto& button : request.buttons) labels.push_back(button.label);
    say("  buttons: " + buttons_text(request));
    for (;;) {
      std::string line;
      // A cancel is answered with response 0, whether or not one of the buttons carries that
      // number.
      if (!ask("button> ", "the message dialog «" + shown(request.title) + "»", line)) return 0;
      std::string answer = trim(line);
      if (answer.empty()) continue;
      // The number is a button's response, as printed in the list, not its position: with
      // responses 3 and 7, typing 7 takes the second button and 2 takes neither. A number that is
      // no response is still tried as a label.
      if (auto number = whole_number(answer))
        for (const auto& button : request.buttons)
          if (button.response == *number) return button.response;
      // The labels were gathered in button order, so the index of a match serves for
      // request.buttons too.
      matching::Match match = matching::name(labels, answer, "button");
      if (match.index) return request.buttons[*match.index].response;
      say("? " + match.wrong + "; buttons: " + buttons_text(request) + " (a label or its number)");
    }
  }

  SelectionAnswer answer_selection(const SelectionRequest& request) override {
    // Asked for once, so the numbers printed beside the names keep their meaning through every
    // retry.
    std::vector<std::string> names = request.admitted();
    say("┌ selection «" + shown(request.title) + "»: " + shown(request.message));
    for (std::size_t i = 0; i < names.size(); ++i) say("│ " + std::to_string(i + 1) + ") " + shown(names[i]));
    say("  names or numbers in pick order, separated by spaces or commas | cancel | back");
    for (;;) {
      std::string line;
      if (!ask("picks> ", "the selection", line)) return {SelectionAnswer::Kind::cancel, {}};
      std::vector<std::string> words = matching::words(line);
      if (words.empty()) continue;
      // Cancel and back count as commands when they are the only word, and are tested before the
      // names. Among several words they are looked up like the rest.
      if (words.size() == 1 && cp1251::ascii_lowercase(words[0]) == "cancel")
        return {SelectionAnswer::Kind::cancel, {}};
      if (words.size() == 1 && cp1251::ascii_lowercase(words[0]) == "back") return {SelectionAnswer::Kind::back, {}};
      std::vector<std::string> picks;
      std::string wrong;
      for (const std::string& word : words) {
        // The name is tried before the number, so if a component's name matches a typed 2, it wins
        // over the second entry in the list.
        matching::Match match = matching::name(names, word, "component");
        if (match.index) {
          picks.push_back(names[*match.index]);
          continue;
        }
        // "#3" and "3" both mean the third name, held at index 2. A number outside the list is not
        // refused here but goes on to be checked as a name.
        std::string digits = word[0] == '#' ? word.substr(1) : word;
        if (auto n = whole_number(digits); n && *n >= 1 && static_cast<std::size_t>(*n) <= names.size()) {
          picks.push_back(names[static_cast<std::size_t>(*n - 1)]);
          continue;
        }
        // The host's names are in Windows-1251. A word that can't be put in that encoding can't be
        // put to the host's check, so the text of the failed match is shown instead.
        auto cp = cp1251::from_utf8(word);
        if (!cp) {
          wrong = match.wrong;
          break;
        }
        // Not one the selection admits: the host says why (another kind of object, or none).
        picks.push_back(*cp);
        // The name is checked alone so that the message concerns this word. If the host has no
        // objection, it stays among the picks although it was not listed.
        if (auto why = request.check({*cp})) {
          wrong = *why + matching::did_you_mean(*cp, names);
          break;
        }
      }
      // Names that pass one by one may still not do together or in this order, so the whole list
      // is checked as well. This is skipped after a bad word, when the list is incomplete.
      if (wrong.empty())
        if (auto why = request.check(picks)) wrong = *why;
      if (wrong.empty()) return {SelectionAnswer::Kind::picks, picks};
      say("? " + wrong + "; the choices are the names or numbers 1 to " + std::to_string(names.size()) +
          " listed above, or cancel, or back");
    }
  }

  // Tries back and cancel first, then a number, then the option's text. An option whose text is a
  // bare number within the range is therefore taken by position, the reverse of the order used for
  // a selection.
  MenuAnswer answer_menu(const MenuRequest& request) override {
    say("┌ menu «" + shown(request.title) + "»");
    for (std::size_t i = 0; i < request.options.size(); ++i)
      say("│ " + std::to_string(i + 1) + ") " + shown(request.options[i]));
    say("  an option's number or text | back | cancel");
    for (;;) {
      std::string line;
      if (!ask("option> ", "the menu «" + shown(request.title) + "»", line)) return {MenuAnswer::Kind::cancel};
      std::string answer = trim(line);
      if (answer.empty()) continue;
      if (cp1251::ascii_lowercase(answer) == "back") return {MenuAnswer::Kind::back};
      if (cp1251::ascii_lowercase(answer) == "cancel") return {MenuAnswer::Kind::cancel};
      std::string digits = answer[0] == '#' ? answer.substr(1) : answer;
      if (auto k = whole_number(digits); k && *k >= 1 && static_cast<std::size_t>(*k) <= request.options.size())
        return {MenuAnswer::Kind::option, static_cast<int>(*k)};
      matching::Match match = matching::name(request.options, answer, "option");
      // Matches count from 0 and menu answers from 1, so a match at index 0 is option 1.
      if (match.index) return {MenuAnswer::Kind::option, 1 + static_cast<int>(*match.index)};
      say("? " + match.wrong + "; options: " + matching::numbered(request.options) + ", or back, or cancel");
    }
  }

 private:
  // The person's next line; false when the request is to be answered as a cancel (the
  // input ended, now or before, or a Ctrl-C came).
  bool ask(const std::string& prompt, const std::string& request, std::string& line) {
    // The reader is not touched again after the end of input. Each later request is still told as
    // a problem of its own, because the host counts them.
    if (input_ended_) {
      problem("the input had ended at " + request + ": answered as cancel");
      return false;
    }
    switch (lines_->read(prompt, line)) {
      case LineReader::Outcome::line:
        // A taken line sets the count of Ctrl-C presses back to zero, so two presses with an
        // answer between them do not end the program.
        interrupts_forgiven();
        return true;
      case LineReader::Outcome::interrupted:
        // Marks the press as answered; otherwise the next read would see it as still pending and
        // cancel the next request too. The press stays counted: presses and answered are both 1,
        // and another Ctrl-C makes presses 2, which ends the program.
        interrupt_taken();
        say("Ctrl-C: " + request + " answered as cancel (Ctrl-C again ends zema-host)");
        return false;
      case LineReader::Outcome::end:
        input_ended_ = true;
        problem("the input ended at " + request + ": answered as cancel");
        return false;
    }
    return false;
  }

  void command(DialogControl& dialog, const std::string& line) {
    if (line.empty()) return;
    std::size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
    std::string verb = cp1251::ascii_lowercase(word);
    // The bare commands need an empty rest. "ok 5" falls through to the item branch, so an item
    // named ok can still be given a value.
    if (verb == "ok" && rest.empty()) {
      dialog.ok();
      if (!dialog.ended()) say("  the dialog stays open");
    } else if (verb == "cancel" && rest.empty()) {
      dialog.cancel();
      if (!dialog.ended()) say("  the dialog stays open");
    } else if ((verb == "show" || verb == "?" || verb == "help") && rest.empty()) {
      show_dialog(dialog);
      say("  set ITEM VALUE (a list: an entry's text, or #N) | ok | cancel | show");
    } else if (verb == "set") {
      // The item ends at the first blank or equals sign: "set NAME=a=b" gives the item NAME the
      // value a=b. With no value typed, the value is empty, and the item's kind decides whether
      // that will do.
      std::size_t gap = rest.find_first_of(" \t=");
      std::string item = rest.substr(0, gap);
      std::string value = gap == std::string::npos ? "" : trim(rest.substr(gap + 1));
      if (item.empty()) {
        say("? set what? items: " + items_text(dialog));
        return;
      }
      set(dialog, item, value);
    } else if (matching::name(item_ids(dialog), word, "item").index) {
      set(dialog, word, rest);  // the item without "set"
    } else {
      std::vector<std::string> choices = {"set", "ok", "cancel", "show"};
      auto near = matching::closest(word, choices);
      say("? \"" + word + "\" is not a command" + (near ? " (did you mean " + *near + "?)" : "") +
          "; type set ITEM VALUE, ok, cancel or show; items: " + items_text(dialog));
    }
  }

  // Turns the typed text into the kind of value the item holds, hands it to the dialog, then shows
  // what changed. Every refusal before dialog.set() leaves the dialog untouched.
  void set(DialogControl& dialog, const std::string& typed_item, std::string value) {
    matching::Match match = matching::name(item_ids(dialog), typed_item, "item");
    if (!match.index) {
      say("? " + match.wrong + "; items: " + items_text(dialog));
      return;
    }
    // A copy, not a reference: dialog.set() may run a callback that changes the items, and the id
    // is needed afterwards.
    const DialogItem item = dialog.items()[*match.index];
    if (!item.sensitive) {
      say("? " + item_title(item) + " is off: it can't be changed now");
      return;
    }
    ScriptValue typed;
    switch (item.kind) {
      case ItemKind::text: {
        // One pair of quotes is taken off, which lets a person type an empty text as "" or keep
        // blanks at the ends. A single quote character alone stays as it is, hence the length
        // test.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        char32_t bad = 0;
        auto text = cp1251::from_utf8(value, &bad);
        if (!text) {
          say("? the text has a character that Windows-1251 can't hold");
          return;
        }
        typed.kind = ScriptValue::Kind::text;
        typed.text = *text;
        break;
      }
      case ItemKind::integer: {
        auto number = whole_number(value);
        if (!number) {
          say("? " + item_title(item) + " takes a whole number, not \"" + value + "\"");
          return;
        }
        typed.kind = ScriptValue::Kind::integer;
        typed.integer = *number;
        break;
      }
      case ItemKind::real: {
        auto number = real_number(value);
        if (!number) {
          say("? " + item_title(item) + " takes a number, not \"" + value + "\"");
          return;
        }
        typed.kind = ScriptValue::Kind::real;
        typed.real = *number;
        break;
      }
      case ItemKind::list: {
        // A list entry is sent as its 0-based index, whichever way it was typed, so the text is
        // matched here and not again by the dialog.
        matching::Match entry = matching::list_entry(item.entries, value);
        if (!entry.index) {
          say("? " + item_title(item) + ": " + entry.wrong);
          return;
        }
        typed.kind = ScriptValue::Kind::integer;
        typed.integer = static_cast<long long>(*entry.index);
        break;
      }
    }
    // Both snapshots must be taken before dialog.set(), since the pick callback runs inside it.
    std::vector<DialogItem> before = dialog.items();
    int opened_before = opened_;
    if (auto wrong = dialog.set(item.id, typed)) {
      say("? " + *wrong);
      return;
    }
    // The callback may have ended the dialog, and then there is nothing left to show.
    if (dialog.ended()) return;
    // Another dialog was shown during the callback, so this one is shown again in full. For
    // example, the count goes from 1 to 2 when the other opens, and the redraw makes it 3, which
    // an outer set() also notices.
    if (opened_ != opened_before) {
      say("back in the dialog " + shown(dialog.base_name()));
      show_dialog(dialog);
      return;
    }
    // The item, and every other one its pick callback changed.
    const std::vector<DialogItem>& after = dialog.items();
    for (std::size_t i = 0; i < after.size(); ++i) {
      // The size test comes first because it guards every before[i] after it. Items are compared
      // by position, and the one just set is shown even if unchanged, so the person sees the value
      // it now holds.
      bool changed = i >= before.size() || after[i].id == item.id || after[i].text != before[i].text ||
                     after[i].integer != before[i].integer || after[i].real != before[i].real ||
                     after[i].entries != before[i].entries || after[i].sensitive != before[i].sensitive;
      if (changed) show_item(after[i]);
    }
  }

  // Every showing is counted, redraws included; set() compares the count for a difference and not
  // for a certain step.
  void show_dialog(const DialogControl& dialog) {
    ++opened_;
    say("┌ dialog " + shown(dialog.base_name()) + (dialog.title().empty() ? "" : " «" + shown(dialog.title()) + "»"));
    for (const DialogItem& item : dialog.items()) show_item(item);
  }

  void show_item(const DialogItem& item) {
    say("│ " + item_title(item) + (item.sensitive ? "" : " (off)") + " = " + value_text(item));
  }

  static std::string items_text(const DialogControl& dialog) {
    std::string out;
    for (const DialogItem& item : dialog.items()) out += (out.empty() ? "" : ", ") + item_title(item);
    return out;
  }

  // Prints each button's response as its number, the same number answer_message_dialog() accepts.
  static std::string buttons_text(const MessageDialogRequest& request) {
    std::string out;
    for (const auto& button : request.buttons)
      out += (out.empty() ? "" : ", ") + std::to_string(button.response) + ") " + shown(button.label);
    return out;
  }

  // Takes text already in UTF-8, so host texts go through shown() first. Flushing after each line
  // makes it visible before the program waits for input, even when the output is a pipe.
  void say(const std::string& utf8) {
    std::fputs(utf8.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

  void problem(const std::string& text) { problems_(text); }

  std::unique_ptr<LineReader> lines_;
  std::FILE* out_;
  ProblemSink problems_;
  bool input_ended_ = false;
  int depth_ = 0;
  int opened_ = 0;  // dialogs shown: a set that opens another shows its own dialog again
};

}  // namespace

// Both streams must outlive the engineer, which keeps the pointers. The sink must hold a callable,
// since calling an empty std::function throws.
std::unique_ptr<Engineer> make_interactive_engineer(std::FILE* in, std::FILE* out, ProblemSink problems) {
  return std::make_unique<InteractiveEngineer>(in, out, std::move(problems));
}

}  // namespace sim
