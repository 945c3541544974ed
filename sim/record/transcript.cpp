/*
 * Turns what happens in a run into a human-readable text and JSON Lines, and passes it to
 * observers. An event method first calls the observers with the texts as given, then builds the
 * human lines, then the JSON object. The human text goes through for_terminal, which disarms
 * control characters, while the JSON keeps them as escapes. A writer whose write fails is set to
 * null and its loss noted in lost_, so the other writer and the run carry on. finish() must come
 * last: it flushes both writers, which can bring out errors that buffering had hidden.
 */
#include "sim/record/transcript.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "plugin/text/cp1251.h"

namespace sim {

namespace {

using Event = nlohmann::ordered_json;

// For Windows-1251 texts only. The problems given to contract and script are UTF-8 already and
// would be garbled by a second conversion.
std::string u(std::string_view cp) { return cp1251::to_utf8(cp); }

// One line of a multi-line text, for the human transcript: line breaks and tabs shown.
std::string shown(std::string_view cp) {
  std::string out;
  // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above, so none can equal a line break or a tab. Both are replaced here because for_terminal
  // would otherwise show its own control pictures for them.
  for (char c : u(cp)) {
    if (c == '\n')
      out += "⏎";
    else if (c == '\t')
      out += "⇥";
    else
      out += c;
  }
  return out;
}

// The JSON value keeps the item's type: a string, a number, or for a list the text of the chosen
// entry. The index itself is not recorded.
nlohmann::ordered_json item_value(const DialogItem& item) {
  switch (item.kind) {
    case ItemKind::text:
      return u(item.text);
    case ItemKind::integer:
      return item.integer;
    case ItemKind::real:
      return item.real;
    case ItemKind::list:
      if (item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.entries.size())
        return u(item.entries[static_cast<std::size_t>(item.integer)]);
      // No entry is chosen: with three entries, an index of -1 or 3 gives null.
      return nullptr;
  }
  return nullptr;
}

// The human form of the same value. A list shows its entry and the zero-based index, so index 1 of
// A and B reads "B [1]", and an index of -1 reads "(none) [-1]".
std::string human_value(const DialogItem& item) {
  switch (item.kind) {
    case ItemKind::text:
      return "\"" + shown(item.text) + "\"";
    case ItemKind::integer:
      return std::to_string(item.integer);
    case ItemKind::real: {
      char buf[64];
      // %g keeps six significant digits, so 1234567.0 reads 1.23457e+06 here, while the JSON event
      // takes the number itself.
      std::snprintf(buf, sizeof buf, "%g", item.real);
      return buf;
    }
    case ItemKind::list: {
      std::string entry = item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.entries.size()
                              ? shown(item.entries[static_cast<std::size_t>(item.integer)])
                              : "(none)";
      return entry + " [" + std::to_string(item.integer) + "]";
    }
  }
  return "";
}

}  // namespace

// Walks the text one character at a time: ASCII is handled first, then a longer sequence is
// decoded to its code point, checked, and copied as it stood or replaced.
std::string for_terminal(std::string_view utf8, bool keep_line_breaks) {
  static const char replacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      if (byte == '\n' && keep_line_breaks) {
        out += '\n';
      } else if (byte < 0x20 || byte == 0x7f) {
        // The control pictures: U+2400 + the code, U+2421 for DEL.
        unsigned picture = byte == 0x7f ? 0x2421 : 0x2400 + byte;
        // The picture's code point is written as three UTF-8 bytes of 4, 6 and 6 bits. ESC (0x1B)
        // becomes 0x241B, hence E2 90 9B.
        out += static_cast<char>(0xE0 | (picture >> 12));
        out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (picture & 0x3F));
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    // A sequence of 2 to 4 bytes, shortest form, not a surrogate, at most U+10FFFF.
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    // Takes the payload bits of the lead byte; each continuation byte then adds six. C3 A9 starts
    // as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    unsigned code = length == 4 ? byte & 0x07 : length == 3 ? byte & 0x0F : byte & 0x1F;
    // A continuation byte with no lead has length 0. The bounds check must come before the loop,
    // which reads up to length - 1 bytes ahead.
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code that needs each length, indexed by length. C0 AF decodes to 0x2F, below
    // 0x80, so this overlong form of a slash is refused.
    static const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      out += replacement;
      // Only one byte is skipped, so a good character after a broken lead is kept: E2 followed by
      // "A" gives U+FFFD and then "A". A sequence cut short can therefore give several U+FFFD.
      ++i;
      continue;
    }
    if (code >= 0x80 && code <= 0x9F)
      out += replacement;  // a C1 control, which a terminal may take as a command
    else
      out.append(utf8, i, length);
    i += length;
  }
  return out;
}

// Clearing human_ makes later human writes return at once, so this writer adds at most one entry
// to lost_. The stream must be compared with stdout before it is cleared.
void Transcript::human_failed(int error) {
  lost_.push_back(std::string(human_ == stdout ? "standard output" : "the transcript") +
                  " could not be written: " + std::strerror(error));
  human_ = nullptr;
}

void Transcript::events_failed(int error) {
  lost_.push_back(events_name_ + " could not be written: " + std::strerror(error));
  events_ = nullptr;
}

void Transcript::human_text(const std::string& utf8) {
  if (!human_) return;
  // Cleared so that an error left by some earlier call is not reported as the cause. If the failed
  // write sets no errno, EIO stands in.
  errno = 0;
  std::string safe = for_terminal(utf8, true);
  if (std::fwrite(safe.data(), 1, safe.size(), human_) != safe.size() || std::ferror(human_))
    human_failed(errno ? errno : EIO);
}

void Transcript::human_line(const std::string& utf8) {
  if (!human_) return;
  errno = 0;
  std::string safe = for_terminal(utf8);
  // Added after for_terminal, which would turn it into a visible picture. A line break inside the
  // text does become one, so one call gives one line.
  safe += '\n';
  if (std::fwrite(safe.data(), 1, safe.size(), human_) != safe.size() || std::ferror(human_))
    human_failed(errno ? errno : EIO);
}

void Transcript::emit(const std::string& json_line) {
  if (!events_) return;
  errno = 0;
  *events_ << json_line << '\n';
  // The stream may buffer, so a failure can show up at a later event than the one that was lost,
  // or only in finish().
  if (!*events_) events_failed(errno ? errno : EIO);
}

// The list is returned as a copy and not emptied, so a second call would tell the same losses
// again.
std::vector<std::string> Transcript::finish() {
  if (human_) {
    errno = 0;
    if (std::fflush(human_) != 0 || std::ferror(human_)) human_failed(errno ? errno : EIO);
  }
  if (events_) {
    errno = 0;
    events_->flush();
    if (!*events_) events_failed(errno ? errno : EIO);
  }
  return lost_;
}

// Texts that are not UTF-8 (a path's bytes, say) are written with U+FFFD in their place:
// every line of the transcript is valid JSON in UTF-8.
#define SIM_EMIT(...)                                                                                     \
  do {                                                                                                    \
    if (events_) emit(Event(__VA_ARGS__).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); \
  } while (0)

// Each observer told the event, with the texts as they were handed in.
#define SIM_TELL(call)                                               \
  do {                                                               \
    for (TranscriptObserver * observer : observers_) observer->call; \
  } while (0)

void Transcript::run_start(int run) {
  SIM_TELL(run_start(run));
  human_line("── run " + std::to_string(run) + " ──");
  SIM_EMIT({{"event", "run_start"}, {"run", run}});
}

void Transcript::status(std::string_view text) {
  SIM_TELL(status(text));
  // human_line checks the writer itself; the test here only saves converting the text when nobody
  // reads it.
  if (human_) human_line("status line: " + shown(text));
  SIM_EMIT({{"event", "status"}, {"text", u(text)}});
}

void Transcript::message_box(std::string_view text) {
  SIM_TELL(message_box(text));
  if (human_) human_line("message box: " + shown(text));
  SIM_EMIT({{"event", "message_box"}, {"text", u(text)}});
}

void Transcript::dialog(const std::string& file, int response, const std::vector<DialogItem>& items, bool bundled) {
  SIM_TELL(dialog(file, response, items, bundled));
  if (human_) {
    // Any response other than 1 reads as cancel; the JSON event carries the number itself.
    human_line("dialog " + u(file) + (bundled ? " (the bundled definition)" : "") + ": " +
               (response == 1 ? "OK" : "cancel"));
    for (const DialogItem& item : items) human_line("    " + u(item.id) + " = " + human_value(item));
  }
  if (events_) {
    Event values = Event::object();
    // Keys keep the order of the items. Should two items share an id, the later value replaces the
    // earlier one here, while the human text lists both.
    for (const DialogItem& item : items) values[u(item.id)] = item_value(item);
    if (bundled)
      SIM_EMIT({{"event", "dialog"},
                {"file", u(file)},
                {"response", response},
                {"items", values},
                {"definition", "bundled"}});
    else
      SIM_EMIT({{"event", "dialog"}, {"file", u(file)}, {"response", response}, {"items", values}});
  }
}

void Transcript::message_dialog(const MessageDialogRequest& request, int response) {
  SIM_TELL(message_dialog(request, response));
  if (!human_ && !events_) return;  // nothing is recorded: nothing to build
  Event lines = Event::array(), buttons = Event::array();
  // Stays the bare number when no button has this response. If several buttons share it, the last
  // one's label is shown.
  std::string pressed = std::to_string(response);
  for (const auto& line : request.lines) lines.push_back(u(line));
  for (const auto& button : request.buttons) {
    buttons.push_back(u(button.label));
    if (button.response == response) pressed = shown(button.label);
  }
  if (human_) {
    human_line("message dialog «" + shown(request.title) + "»:");
    // Empty lines are left out for the reader only; the JSON array keeps them, so positions in it
    // match the request.
    for (const auto& line : request.lines)
      if (!line.empty()) human_line("    | " + shown(line));
    std::string row = "   ";
    for (const auto& button : request.buttons) row += " [" + shown(button.label) + "]";
    human_line(row + " → " + pressed);
  }
  SIM_EMIT({{"event", "message_dialog"},
            {"title", u(request.title)},
            {"type", request.type},
            {"lines", lines},
            {"buttons", buttons},
            {"response", response}});
}

void Transcript::selection(const SelectionRequest& request, const std::vector<std::array<int, 3>>& mask, int response,
                           const std::vector<std::string>& picked) {
  SIM_TELL(selection(request, mask, response, picked));
  if (!human_ && !events_) return;
  Event names = Event::array(), triples = Event::array();
  std::string list;
  for (const auto& name : picked) {
    names.push_back(u(name));
    list += (list.empty() ? "" : ", ") + u(name);
  }
  for (const auto& t : mask) triples.push_back({t[0], t[1], t[2]});
  if (human_) {
    // Cancel and back are tested before the list, so names picked along with them show only in the
    // JSON event.
    std::string outcome = response == 3 ? "cancel" : response == 4 ? "back" : list.empty() ? "nothing picked" : list;
    human_line("selection «" + shown(request.title) + "» " + shown(request.message) + ": " + outcome);
  }
  SIM_EMIT({{"event", "selection"},
            {"message", u(request.message)},
            {"title", u(request.title)},
            {"scope", request.scope},
            {"mask", triples},
            {"response", response},
            {"picked", names}});
}

void Transcript::menu(const MenuRequest& request, int result) {
  SIM_TELL(menu(request, result));
  if (!human_ && !events_) return;
  Event options = Event::array();
  for (const auto& option : request.options) options.push_back(u(option));
  if (human_) {
    human_line("menu «" + shown(request.title) + "»:");
    for (std::size_t i = 0; i < request.options.size(); ++i)
      human_line("    " + std::to_string(i + 1) + ". " + shown(request.options[i]));
    // Options start at result 5: with three options, 5 to 7 read as option 1 to 3, matching the
    // numbers printed above, and 8 reads as "result 8".
    std::string outcome = result == 1   ? "back"
                          : result == 2 ? "cancel"
                          : result >= 5 && result - 4 <= static_cast<int>(request.options.size())
                              ? "option " + std::to_string(result - 4)
                              : "result " + std::to_string(result);
    human_line("    → " + outcome);
  }
  SIM_EMIT({{"event", "menu"}, {"title", u(request.title)}, {"options", options}, {"result", result}});
}

void Transcript::fault(std::string_view operation, int call, std::optional<int> status) {
  SIM_TELL(fault(operation, call, status));
  human_line("fault injected: " + std::string(operation) + " call " + std::to_string(call) + " → " +
             (status ? "status " + std::to_string(*status) : std::string("fails")));
  // Without a status the key is absent, not null, so a reader of the events must test for its
  // presence.
  if (status)
    SIM_EMIT({{"event", "fault"}, {"operation", std::string(operation)}, {"call", call}, {"status", *status}});
  else
    SIM_EMIT({{"event", "fault"}, {"operation", std::string(operation)}, {"call", call}});
}

void Transcript::contract(const std::string& problem) {
  SIM_TELL(contract(problem));
  human_line("HOST CONTRACT BROKEN: " + problem);
  SIM_EMIT({{"event", "contract"}, {"problem", problem}});
}

void Transcript::script(const std::string& problem) {
  SIM_TELL(script(problem));
  human_line("script: " + problem);
  SIM_EMIT({{"event", "script"}, {"problem", problem}});
}

void Transcript::run_end(int run, std::string_view status_line) {
  SIM_TELL(run_end(run, status_line));
  human_line("── run " + std::to_string(run) + " ended; status line: " + shown(status_line) + " ──");
  SIM_EMIT({{"event", "run_end"}, {"run", run}, {"status_line", u(status_line)}});
}

// Goes to the human text alone: observers are not told and no JSON event is made. No line break is
// added, since a piece of output may end in mid-line. Line breaks are kept, but other control
// characters become pictures, a tab included.
void Transcript::plugin_output(std::string_view text) {
  if (human_) human_text(u(text));
}

}  // namespace sim
