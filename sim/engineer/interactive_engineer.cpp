// The engineer at the terminal: every request is shown in UTF-8 and answered by typing.
// The end of input is answered as a missing script step would be: as a cancel.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/host_api.h"
#include "sim/engineer/engineer.h"
#include "text/cp1251.h"

namespace sim {

namespace {

std::string u(const std::string& cp) { return cp1251::to_utf8(cp); }

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

class InteractiveEngineer : public Engineer {
 public:
  InteractiveEngineer(std::FILE* in, std::FILE* out, ProblemSink problems)
      : in_(in), out_(out), problems_(std::move(problems)) {}

  void run_dialog(DialogControl& dialog) override {
    show_dialog(dialog);
    while (!dialog.ended()) {
      std::optional<std::string> line = read_line("set ITEM VALUE | ok | cancel | show");
      if (!line) {
        problem("the input ended while the dialog " + u(dialog.base_name()) + " was open");
        dialog.cancel();
        return;
      }
      std::string command = trim(*line);
      if (command == "ok") {
        dialog.ok();
      } else if (command == "cancel") {
        dialog.cancel();
      } else if (command == "show") {
        show_dialog(dialog);
      } else if (command.rfind("set ", 0) == 0) {
        std::istringstream words(command.substr(4));
        std::string item;
        words >> item;
        std::string rest;
        std::getline(words, rest);
        apply_set(dialog, item, trim(rest));
      } else if (!command.empty()) {
        say("? type: set ITEM VALUE, ok, cancel or show");
      }
    }
  }

  int answer_message_dialog(const MessageDialogRequest& request) override {
    say("┌ " + u(request.title));
    for (const std::string& line : request.lines)
      if (!line.empty()) say("│ " + printable(line));
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
      say("  " + std::to_string(request.buttons[i].response) + ") " + u(request.buttons[i].label));
    for (;;) {
      std::optional<std::string> line = read_line("button (label or number)");
      if (!line) {
        problem("the input ended at the message dialog " + u(request.title));
        return 0;
      }
      std::string answer = trim(*line);
      for (const auto& button : request.buttons)
        if (u(button.label) == answer || std::to_string(button.response) == answer) return button.response;
      say("? no such button");
    }
  }

  SelectionAnswer answer_selection(const SelectionRequest& request) override {
    std::vector<std::string> names = request.admitted();
    say("┌ " + u(request.title) + ": " + u(request.message));
    for (std::size_t i = 0; i < names.size(); ++i) say("  " + std::to_string(i + 1) + ") " + u(names[i]));
    for (;;) {
      std::optional<std::string> line = read_line("names or numbers in pick order | cancel | back");
      if (!line) {
        problem("the input ended at the selection");
        return {SelectionAnswer::Kind::cancel, {}};
      }
      std::string answer = trim(*line);
      if (answer == "cancel") return {SelectionAnswer::Kind::cancel, {}};
      if (answer == "back") return {SelectionAnswer::Kind::back, {}};
      std::vector<std::string> picks;
      std::istringstream words(answer);
      std::string word;
      while (words >> word) {
        char* end = nullptr;
        long number = std::strtol(word.c_str(), &end, 10);
        if (*end == '\0' && number >= 1 && static_cast<std::size_t>(number) <= names.size())
          picks.push_back(names[static_cast<std::size_t>(number - 1)]);
        else if (auto cp = cp1251::from_utf8(word))
          picks.push_back(*cp);
      }
      if (auto wrong = request.check(picks)) {
        say("? " + *wrong);
        continue;
      }
      return {SelectionAnswer::Kind::picks, picks};
    }
  }

  int answer_menu(const MenuRequest& request) override {
    say("┌ " + u(request.title));
    for (std::size_t i = 0; i < request.options.size(); ++i)
      say("  " + std::to_string(i + 1) + ") " + u(request.options[i]));
    for (;;) {
      std::optional<std::string> line = read_line("option number | back | cancel");
      if (!line) {
        problem("the input ended at the menu");
        return UF_UI_CANCEL;
      }
      std::string answer = trim(*line);
      if (answer == "back") return UF_UI_BACK;
      if (answer == "cancel") return UF_UI_CANCEL;
      char* end = nullptr;
      long k = std::strtol(answer.c_str(), &end, 10);
      if (!answer.empty() && *end == '\0' && k >= 1 && static_cast<std::size_t>(k) <= request.options.size())
        return 4 + static_cast<int>(k);
      say("? no such option");
    }
  }

 private:
  static std::string printable(const std::string& cp) {
    std::string out;
    for (char c : u(cp))
      if (c == '\n')
        out += ' ';
      else if (c == '\t')
        out += "    ";
      else
        out += c;
    return trim(out);
  }

  void show_dialog(const DialogControl& dialog) {
    say("┌ dialog " + u(dialog.base_name()) + (dialog.title().empty() ? "" : " «" + u(dialog.title()) + "»"));
    for (const DialogItem& item : dialog.items()) show_item(item);
  }

  void show_item(const DialogItem& item) {
    {
      std::string value;
      switch (item.kind) {
        case ItemKind::text:
          value = "\"" + u(item.text) + "\"";
          break;
        case ItemKind::integer:
          value = std::to_string(item.integer);
          break;
        case ItemKind::real: {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%g", item.real);
          value = buf;
          break;
        }
        case ItemKind::list: {
          value = "[";
          for (std::size_t i = 0; i < item.entries.size(); ++i) {
            bool chosen = static_cast<int>(i) == item.integer;
            value += (i ? " " : "") + std::string(chosen ? "*" : "") + std::to_string(i) + ":" + u(item.entries[i]);
          }
          value += "]";
          break;
        }
      }
      say("│ " + u(item.id) + (item.sensitive ? "" : " (off)") + " = " + value);
    }
  }

  void apply_set(DialogControl& dialog, const std::string& item_utf8, const std::string& value_utf8) {
    auto item = cp1251::from_utf8(item_utf8);
    auto text = cp1251::from_utf8(value_utf8);
    if (!item || !text) {
      say("? that text has a character Windows-1251 can't hold");
      return;
    }
    const DialogItem* found = nullptr;
    for (const DialogItem& i : dialog.items())
      if (i.id == *item) found = &i;
    ScriptValue value;
    char* end = nullptr;
    long long whole = std::strtoll(value_utf8.c_str(), &end, 10);
    bool is_whole = !value_utf8.empty() && *end == '\0';
    double real = std::strtod(value_utf8.c_str(), &end);
    bool is_real = !value_utf8.empty() && *end == '\0';
    if (found && found->kind == ItemKind::text) {
      value.kind = ScriptValue::Kind::text;
      value.text = *text;
    } else if (is_whole) {
      value.kind = ScriptValue::Kind::integer;
      value.integer = whole;
    } else if (is_real && !(found && found->kind == ItemKind::list)) {
      value.kind = ScriptValue::Kind::real;
      value.real = real;
    } else {
      value.kind = ScriptValue::Kind::text;
      value.text = *text;
    }
    if (auto wrong = dialog.set(*item, value)) {
      say("? " + *wrong);
      return;
    }
    if (dialog.ended()) return;
    for (const DialogItem& i : dialog.items())
      if (i.id == *item) show_item(i);
  }

  void say(const std::string& utf8) {
    std::fprintf(out_, "%s\n", utf8.c_str());
    std::fflush(out_);
  }

  std::optional<std::string> read_line(const std::string& prompt) {
    std::fprintf(out_, "%s> ", prompt.c_str());
    std::fflush(out_);
    std::string line;
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) {
      std::fputc('\n', out_);
      return std::nullopt;
    }
    return line;
  }

  void problem(const std::string& text) { problems_(text); }

  std::FILE* in_;
  std::FILE* out_;
  ProblemSink problems_;
};

}  // namespace

std::unique_ptr<Engineer> make_interactive_engineer(std::FILE* in, std::FILE* out, ProblemSink problems) {
  return std::make_unique<InteractiveEngineer>(in, out, std::move(problems));
}

}  // namespace sim
