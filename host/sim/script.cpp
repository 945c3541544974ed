/*
 * Turns a JSON script into the numbered Steps that answer a simulated session's dialogs.
 * parse_script walks the top-level array, chooses a reader by the key a step holds, and the reader
 * fills a fresh Step of the matching kind. Each reader carries the JSON pointer of the place it
 * reads, so in.fail can name the exact spot. The readers count on in.fail not returning: nothing
 * after such a call guards against the bad input.
 */
#include "host/sim/script.h"

#include "text/cp1251.h"

namespace sim {

namespace {

using P = Json::json_pointer;

ScriptValue read_value(const JsonInput& in, const P& at) {
  const Json& v = in.at(at);
  ScriptValue value;
  if (v.is_number_integer()) {
    value.kind = ScriptValue::Kind::integer;
    // JSON integers without a minus sign are held as unsigned, so the upper limit has to be tested
    // before the signed read: 9223372036854775808 would otherwise come out as a negative number.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      in.fail(at, "the number is too large");
    value.integer = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    // The way a number is written decides its kind: 2 is an integer, 2.0 a real.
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
  // "do" is optional: without it the step has an empty action list.
  if (!in.at(at).contains("do")) return step;
  const Json& actions = in.array(at / "do");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // The pointer includes the action's index, so an error in the first action of the third step
    // is reported at /2/do/0.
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
      // Both keys are tested before either is read, so a half-written set action gets this message
      // and not a lookup error.
      if (!actions[i].contains("set") || !actions[i].contains("to")) in.fail(a, "a set action needs \"set\" and \"to\"");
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
  // The const operator[] needs the key to exist, which parse_script has tested before it calls
  // this reader. A null title leaves step.title unset, and describe then prints none.
  if (!in.at(at)["message_dialog"].is_null()) step.title = in.text(at / "message_dialog");
  if (!in.at(at).contains("press")) in.fail(at, "a message dialog step needs \"press\"");
  const Json& press = in.at(at / "press");
  // Text goes to press_label, anything else has to be an integer for press_number, so a step sets
  // just one of the two.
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
  // Picks keep the script's order, and a name listed twice stays twice.
  for (std::size_t i = 0; i < picks.size(); ++i) step.picks.push_back(in.text(at / "select" / i));
  return step;
}

Step read_menu_step(const JsonInput& in, const P& at) {
  in.only_keys(at, {"menu"});
  Step step;
  step.kind = Step::Kind::menu;
  const P m = at / "menu";
  // Three forms fill two fields: 3 sets menu_option to 3, "back" and "cancel" set menu_result to 1
  // and 2, and {"result": 5} sets menu_result to 5 with no range test here.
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

}  // namespace

// Script texts are held in CP1251, so names are converted to UTF-8 here. An untitled message
// dialog in second place gives "step 2 (message_dialog)".
std::string Step::describe() const {
  std::string s = "step " + std::to_string(number);
  switch (kind) {
    case Kind::dialog: return s + " (dialog " + cp1251::to_utf8(dialog) + ")";
    case Kind::message_dialog: return s + " (message_dialog" + (title ? " " + cp1251::to_utf8(*title) : "") + ")";
    case Kind::select: return s + " (select)";
    case Kind::menu: return s + " (menu)";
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
    // Set after the reader has returned, since its result replaces the whole Step. Numbers count
    // from 1 while JSON pointers count from 0: the step at /0 is step 1.
    step.number = i + 1;
    out.push_back(std::move(step));
  }
  return out;
}

}  // namespace sim
