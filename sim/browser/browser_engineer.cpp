// The browser engineer's side of each request: what is put to the page, and how its
// answers are applied. An answer that the host refuses leaves everything as it was and
// comes back to the page with the reason.
#include "sim/browser/browser_engineer.h"

#include <algorithm>
#include <optional>

#include "plugin/text/cp1251.h"

namespace sim::browser {

namespace {

std::string u(const std::string& cp) { return cp1251::to_utf8(cp); }

// Texts of the host as the page's array of UTF-8 strings.
Json utf8_array(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& t : texts) array.push_back(u(t));
  return array;
}

// The page's value as the engineer gives it: texts become Windows-1251 (the server has
// checked that they can), whole numbers stay whole.
ScriptValue script_value(const Json& value) {
  ScriptValue v;
  if (value.is_string()) {
    v.kind = ScriptValue::Kind::text;
    v.text = cp1251::from_utf8(value.get<std::string>()).value_or("");
  } else if (value.is_number_integer()) {
    v.kind = ScriptValue::Kind::integer;
    v.integer = value.get<std::int64_t>();
  } else {
    v.kind = ScriptValue::Kind::real;
    v.real = value.get<double>();
  }
  return v;
}

std::string cp(const Json& text) { return cp1251::from_utf8(text.get<std::string>()).value_or(""); }

// The page's back or cancel as the request's own answer kind; none for any other verb.
template <class Kind>
std::optional<Kind> back_or_cancel(const std::string& verb) {
  if (verb == "back") return Kind::back;
  if (verb == "cancel") return Kind::cancel;
  return std::nullopt;
}

}  // namespace

Json item_json(const DialogItem& item) {
  Json j = {{"id", u(item.id)}, {"kind", kind_name(item.kind)}, {"sensitive", item.sensitive}};
  if (!item.label.empty()) j["label"] = u(item.label);
  switch (item.kind) {
    case ItemKind::text:
      j["value"] = u(item.text);
      break;
    case ItemKind::integer:
      j["value"] = item.integer;
      break;
    case ItemKind::real:
      j["value"] = item.real;
      break;
    case ItemKind::list:
      j["value"] = item.integer;
      j["entries"] = utf8_array(item.entries);
      break;
  }
  return j;
}

Json BrowserEngineer::dialog_request(const std::string& error) const {
  Json dialogs = Json::array();
  for (const DialogControl* d : open_dialogs_) {
    Json items = Json::array();
    for (const DialogItem& item : d->items()) items.push_back(item_json(item));
    dialogs.push_back(
        {{"file", u(d->file())}, {"name", u(d->base_name())}, {"title", u(d->title())}, {"items", items}});
  }
  return {{"kind", "dialog"}, {"dialogs", dialogs}, {"error", error}};
}

std::string BrowserEngineer::apply_to_dialog(DialogControl& dialog, const Answer& answer) {
  if (answer.verb == "ok") {
    dialog.ok();
    return "";
  }
  if (answer.verb == "cancel") {
    dialog.cancel();
    return "";
  }
  if (answer.verb == "set") {
    if (auto wrong = dialog.set(cp(answer.body.at("item")), script_value(answer.body.at("value")))) return *wrong;
    return "";
  }
  return "a dialog takes set, ok or cancel";
}

bool BrowserEngineer::ask(const std::function<Json(const std::string& error)>& shown,
                          const std::function<bool(const Answer& answer, std::string& error)>& take,
                          const std::shared_ptr<const std::string>& admitted) {
  if (before_asking_) before_asking_();
  exchange_.put_request(shown(""), admitted);
  for (;;) {
    std::optional<Answer> answer = exchange_.next_answer();
    if (!answer) {
      exchange_.clear_request();
      return false;
    }
    std::string error;
    if (take(*answer, error)) {
      exchange_.clear_request();
      exchange_.finish_answer("");
      return true;
    }
    // Asked again with the reason, if any. A nested dialog that an answer opened put a
    // request of its own, and has closed: this one is asked again under a new id.
    if (before_asking_) before_asking_();
    exchange_.update_request(shown(error), admitted);
    exchange_.finish_answer(error);
  }
}

void BrowserEngineer::run_dialog(DialogControl& dialog) {
  open_dialogs_.push_back(&dialog);
  bool answered = ask([&](const std::string& error) { return dialog_request(error); },
                      [&](const Answer& answer, std::string& error) {
                        error = apply_to_dialog(dialog, answer);
                        return dialog.ended();
                      });
  if (!answered) {
    problem("interrupted at the terminal while the dialog " + u(dialog.base_name()) + " was open");
    dialog.cancel();
  }
  open_dialogs_.pop_back();
}

int BrowserEngineer::answer_message_dialog(const MessageDialogRequest& request) {
  Json lines = utf8_array(request.lines), buttons = Json::array();
  for (const auto& b : request.buttons) buttons.push_back({{"label", u(b.label)}, {"response", b.response}});
  int pressed = 0;
  bool answered = ask(
      [&](const std::string& error) {
        return Json{{"kind", "message_dialog"}, {"title", u(request.title)}, {"type", request.type},
                    {"lines", lines},           {"buttons", buttons},        {"error", error}};
      },
      [&](const Answer& answer, std::string& error) {
        if (answer.verb != "press") {
          error = "a message dialog takes press";
          return false;
        }
        int response = answer.body.at("response").get<int>();
        auto shown_button = std::find_if(request.buttons.begin(), request.buttons.end(),
                                         [&](const auto& b) { return b.response == response; });
        if (shown_button == request.buttons.end()) {
          error = "the dialog shows no button with the response " + std::to_string(response);
          return false;
        }
        pressed = response;
        return true;
      });
  if (!answered) problem("interrupted at the terminal at the message dialog " + u(request.title));
  return pressed;
}

SelectionAnswer BrowserEngineer::answer_selection(const SelectionRequest& request) {
  const std::vector<std::string> admitted = request.admitted ? request.admitted() : std::vector<std::string>{};
  // As the transcript carries it: the triples, or null when no mask was set.
  Json mask = nullptr;
  if (request.mask) {
    mask = Json::array();
    for (const auto& [type, subtype, solid_type] : *request.mask) mask.push_back({type, subtype, solid_type});
  }
  // What the mask admits goes to the page once, apart: each pick's state carries its count.
  auto admitted_names = std::make_shared<const std::string>(utf8_array(admitted).dump());
  std::vector<std::string> picks;
  SelectionAnswer outcome{SelectionAnswer::Kind::cancel, {}};
  bool answered = ask(
      [&](const std::string& error) {
        return Json{{"kind", "selection"},
                    {"title", u(request.title)},
                    {"message", u(request.message)},
                    {"scope", request.scope},
                    {"mask", mask},
                    {"admitted_count", admitted.size()},
                    {"picked", utf8_array(picks)},
                    {"error", error}};
      },
      [&](const Answer& answer, std::string& error) {
        if (auto ended = back_or_cancel<SelectionAnswer::Kind>(answer.verb)) {
          outcome.kind = *ended;
          return true;
        }
        if (answer.verb == "ok") {
          if (auto wrong = request.check ? request.check(picks) : std::nullopt) {
            error = *wrong;
            return false;
          }
          outcome = {SelectionAnswer::Kind::picks, picks};
          return true;
        }
        if (answer.verb != "pick") {
          error = "a selection takes pick, ok, back or cancel";
          return false;
        }
        std::string name = cp(answer.body.at("name"));
        auto at = std::find(picks.begin(), picks.end(), name);
        if (at != picks.end()) {
          picks.erase(at);  // a second click takes it back
          return false;
        }
        // The host's check says why a name can't be picked (the mask, or no such object).
        std::vector<std::string> tried = picks;
        tried.push_back(name);
        std::optional<std::string> wrong;
        if (request.check)
          wrong = request.check(tried);
        else if (std::find(admitted.begin(), admitted.end(), name) == admitted.end())
          wrong = u(name) + " can't be picked here";
        if (wrong)
          error = *wrong;
        else
          picks = std::move(tried);
        return false;
      },
      admitted_names);
  if (!answered) problem("interrupted at the terminal at the selection");
  return outcome;
}

MenuAnswer BrowserEngineer::answer_menu(const MenuRequest& request) {
  Json options = utf8_array(request.options);
  MenuAnswer outcome{MenuAnswer::Kind::cancel};
  bool answered = ask(
      [&](const std::string& error) {
        return Json{{"kind", "menu"},
                    {"title", u(request.title)},
                    {"default_option", request.default_option},
                    {"options", options},
                    {"error", error}};
      },
      [&](const Answer& answer, std::string& error) {
        if (auto ended = back_or_cancel<MenuAnswer::Kind>(answer.verb)) {
          outcome.kind = *ended;
          return true;
        }
        if (answer.verb == "option") {
          int k = answer.body.at("number").get<int>();
          if (k >= 1 && k <= static_cast<int>(request.options.size())) {
            outcome = {MenuAnswer::Kind::option, k};
            return true;
          }
        }
        error = "the menu has options 1 to " + std::to_string(request.options.size()) + ", back and cancel";
        return false;
      });
  if (!answered) problem("interrupted at the terminal at the menu");
  return outcome;
}

}  // namespace sim::browser
