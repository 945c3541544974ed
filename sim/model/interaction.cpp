// The host operations of interaction: the menu, message dialogs, and the selection
// with its init procedure, mask, picks and highlights.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "plugin/text/cp1251.h"
#include "sim/model/operations.h"

namespace sim {

int show_menu(Host& host, const char* title, int default_option, char options[][UF_MENU_OPTION_BUFSIZE], int count) {
  MenuRequest request;
  request.title = title ? title : "";
  request.default_option = default_option;
  for (int i = 0; options && i < count; ++i)
    request.options.emplace_back(options[i], strnlen(options[i], UF_MENU_OPTION_BUFSIZE));
  int result = host.engineer().answer_menu(request);
  host.transcript().menu(request, result);
  return result;
}

int show_message_dialog(Host& host, const char* title, int dialog_type, char** messages, int count,
                        UF_UI_message_buttons_t* buttons, int* response) {
  if (count < 0 || (count > 0 && !messages) || !buttons || !response) return status::bad_argument;
  MessageDialogRequest request;
  request.title = title ? title : "";
  request.type = dialog_type;
  for (int i = 0; i < count; ++i) request.lines.emplace_back(messages[i] ? messages[i] : "");
  const unsigned char shown[3] = {buttons->button1, buttons->button2, buttons->button3};
  const char* labels[3] = {buttons->label1, buttons->label2, buttons->label3};
  const int responses[3] = {buttons->response1, buttons->response2, buttons->response3};
  for (int i = 0; i < 3; ++i)
    if (shown[i]) request.buttons.push_back({labels[i] ? labels[i] : "", responses[i]});
  *response = host.engineer().answer_message_dialog(request);
  host.transcript().message_dialog(request, *response);
  return 0;
}

struct Selection {
  std::vector<std::array<int, 3>> mask;  // empty: everything may be picked
  bool mask_set = false;
};

int select_with_class_dialog(Host& host, const char* message, const char* title, int scope,
                             UF_UI_sel_init_fn_t init_proc, void* user_data, int* response, int* count,
                             tag_t** objects) {
  if (!response || !count || !objects) return status::bad_argument;
  const Session& session = host.session();
  if (session.components.empty()) return status::no_components;

  Selection selection;
  host.set_open_selection(&selection);
  if (init_proc) init_proc(&selection, user_data);
  host.set_open_selection(nullptr);

  auto admits_type = [&](int type) {
    if (!selection.mask_set) return true;
    for (const auto& triple : selection.mask)
      if (triple[0] == type) return true;
    return false;
  };
  // The object a name picks, or 0; `component` is where the index has found the name.
  auto find = [&](const std::string& name, std::optional<std::size_t> component) -> tag_t {
    if (component) return admits_type(UF_component_type) ? host.component_tag(*component) : 0;
    for (std::size_t i = 0; i < session.other_objects.size(); ++i)
      if (session.other_objects[i].name == name)
        return admits_type(session.other_objects[i].type) ? host.other_object_tag(i) : 0;
    return 0;
  };
  auto find_one = [&](const std::string& name) {
    return find(name, session.component_by_instance.find(session.components, name));
  };

  SelectionRequest request;
  request.message = message ? message : "";
  request.title = title ? title : "";
  request.scope = scope;
  if (selection.mask_set) request.mask = selection.mask;
  request.admitted = [&] {
    std::vector<std::string> names;
    if (admits_type(UF_component_type))
      for (const auto& c : session.components) names.push_back(c.instance);
    for (const auto& o : session.other_objects)
      if (admits_type(o.type)) names.push_back(o.name);
    return names;
  };
  // The names are looked up once: what the check finds is what the picks get.
  // Twice-picked names are found with the host's scratch set, emptied again after each check.
  std::vector<tag_t> checked_tags;
  std::vector<std::string> checked_names;
  std::vector<std::size_t> positions;
  TagSet& seen = host.pick_scratch();
  auto forget_checked = [&] {
    for (tag_t tag : checked_tags) seen.erase(tag);
    checked_tags.clear();
    checked_names.clear();
  };
  request.check = [&](const std::vector<std::string>& names) -> std::optional<std::string> {
    forget_checked();
    // A route's names are looked up together: in a large assembly their waits for memory overlap.
    session.component_by_instance.find_all(session.components, names, positions);
    // The part names the plug-in asks for next, fetched while the checks below run.
    for (std::size_t position : positions)
      if (position != InstanceIndex<Component>::none) __builtin_prefetch(session.components[position].part.data());
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[k];
      std::optional<std::size_t> component;
      if (positions[k] != InstanceIndex<Component>::none) component = positions[k];
      tag_t tag = find(name, component);
      if (tag == 0) {
        bool exists = component || std::any_of(session.other_objects.begin(), session.other_objects.end(),
                                               [&](const OtherObject& o) { return o.name == name; });
        return exists ? cp1251::to_utf8(name) + " can't be picked: the selection's mask does not admit it"
                      : "there is no object named " + cp1251::to_utf8(name);
      }
      if (seen.contains(tag)) return cp1251::to_utf8(name) + " is picked twice";
      seen.insert(tag);
      checked_tags.push_back(tag);
    }
    for (tag_t tag : checked_tags) seen.erase(tag);
    checked_names = names;
    return std::nullopt;
  };

  SelectionAnswer answer = host.engineer().answer_selection(request);
  std::vector<std::string> picked;
  *count = 0;
  *objects = nullptr;
  switch (answer.kind) {
    case SelectionAnswer::Kind::cancel:
      *response = UF_UI_SEL_CANCEL;
      break;
    case SelectionAnswer::Kind::back:
      *response = UF_UI_SEL_BACK;
      break;
    case SelectionAnswer::Kind::picks:
      *response = UF_UI_SEL_OK;
      if (!answer.names.empty()) {
        tag_t* array = static_cast<tag_t*>(host.hand_out(answer.names.size() * sizeof(tag_t)));
        bool checked = !checked_names.empty() && answer.names == checked_names;
        for (std::size_t i = 0; i < answer.names.size(); ++i) {
          array[i] = checked ? checked_tags[i] : find_one(answer.names[i]);
          host.highlight_pick(array[i]);
        }
        *objects = array;
        *count = static_cast<int>(answer.names.size());
        picked = std::move(answer.names);
      }
      break;
  }
  forget_checked();
  host.transcript().selection(request, selection.mask, *response, picked);
  return 0;
}

int set_selection_mask(Host& host, UF_UI_selection_p_t select, int action, int num_triples, UF_UI_mask_t* triples) {
  if (!select || select != host.open_selection()) return status::no_selection;
  if (action != UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC || num_triples < 0 || (num_triples > 0 && !triples))
    return status::bad_argument;
  auto* selection = static_cast<Selection*>(select);
  selection->mask.clear();
  for (int i = 0; i < num_triples; ++i)
    selection->mask.push_back({triples[i].object_type, triples[i].object_subtype, triples[i].solid_type});
  selection->mask_set = true;
  return 0;
}

}  // namespace sim
