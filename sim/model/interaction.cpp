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
  int result = menu_result(host.engineer().answer_menu(request));
  host.transcript().menu(request, result);
  return result;
}

int menu_result(const MenuAnswer& answer) {
  switch (answer.kind) {
    case MenuAnswer::Kind::option:
      return 4 + answer.number;
    case MenuAnswer::Kind::back:
      return UF_UI_BACK;
    case MenuAnswer::Kind::cancel:
      return UF_UI_CANCEL;
    case MenuAnswer::Kind::result:
      break;
  }
  return answer.number;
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

  bool admits(int type) const {
    if (!mask_set) return true;
    for (const auto& triple : mask)
      if (triple[0] == type) return true;
    return false;
  }
};

// The objects an open selection's names pick, as its mask admits them, and the check of
// the names a person picks together. The names are looked up once: what the check finds
// is what the picks get. Twice-picked names are found with the host's scratch set,
// emptied again after each check.
class Picking {
 public:
  Picking(Host& host, const Selection& selection)
      : host_(host), session_(host.session()), selection_(selection), seen_(host.pick_scratch()) {}
  ~Picking() { forget_checked(); }
  Picking(const Picking&) = delete;
  Picking& operator=(const Picking&) = delete;

  // The names the mask admits, components first.
  std::vector<std::string> admitted() const {
    std::vector<std::string> names;
    if (selection_.admits(UF_component_type))
      for (const auto& c : session_.components) names.push_back(c.instance);
    for (const auto& o : session_.other_objects)
      if (selection_.admits(o.type)) names.push_back(o.name);
    return names;
  }

  // Nothing when each of the names picks an object, and none twice; else why not.
  std::optional<std::string> check(const std::vector<std::string>& names) {
    forget_checked();
    // A route's names are looked up together: in a large assembly their waits for memory overlap.
    session_.component_by_instance.find_all(session_.components, names, positions_);
    // The part names the plug-in asks for next, fetched while the checks below run.
    for (std::size_t position : positions_)
      if (position != InstanceIndex<Component>::none) __builtin_prefetch(session_.components[position].part.data());
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[k];
      std::optional<std::size_t> component;
      if (positions_[k] != InstanceIndex<Component>::none) component = positions_[k];
      tag_t tag = find(name, component);
      if (tag == 0) {
        bool exists = component || std::any_of(session_.other_objects.begin(), session_.other_objects.end(),
                                               [&](const OtherObject& o) { return o.name == name; });
        return exists ? cp1251::to_utf8(name) + " can't be picked: the selection's mask does not admit it"
                      : "there is no object named " + cp1251::to_utf8(name);
      }
      if (seen_.contains(tag)) return cp1251::to_utf8(name) + " is picked twice";
      seen_.insert(tag);
      checked_tags_.push_back(tag);
    }
    for (tag_t tag : checked_tags_) seen_.erase(tag);
    checked_names_ = names;
    return std::nullopt;
  }

  // The objects the names pick, in the host's memory for the plug-in, highlighted.
  tag_t* hand_out(const std::vector<std::string>& names) {
    tag_t* array = static_cast<tag_t*>(host_.hand_out(names.size() * sizeof(tag_t)));
    bool checked = !checked_names_.empty() && names == checked_names_;
    for (std::size_t i = 0; i < names.size(); ++i) {
      array[i] = checked ? checked_tags_[i] : find_one(names[i]);
      host_.highlight_pick(array[i]);
    }
    return array;
  }

  void forget_checked() {
    for (tag_t tag : checked_tags_) seen_.erase(tag);
    checked_tags_.clear();
    checked_names_.clear();
  }

 private:
  // The object a name picks, or 0; `component` is where the index has found the name.
  tag_t find(const std::string& name, std::optional<std::size_t> component) const {
    if (component) return selection_.admits(UF_component_type) ? host_.component_tag(*component) : 0;
    for (std::size_t i = 0; i < session_.other_objects.size(); ++i)
      if (session_.other_objects[i].name == name)
        return selection_.admits(session_.other_objects[i].type) ? host_.other_object_tag(i) : 0;
    return 0;
  }
  tag_t find_one(const std::string& name) const {
    return find(name, session_.component_by_instance.find(session_.components, name));
  }

  Host& host_;
  const Session& session_;
  const Selection& selection_;
  TagSet& seen_;
  std::vector<tag_t> checked_tags_;
  std::vector<std::string> checked_names_;
  std::vector<std::size_t> positions_;
};

// The selection as its init procedure sets it up (its mask), while it is the host's open one.
Selection set_up_selection(Host& host, UF_UI_sel_init_fn_t init_proc, void* user_data) {
  Selection selection;
  host.set_open_selection(&selection);
  if (init_proc) init_proc(&selection, user_data);
  host.set_open_selection(nullptr);
  return selection;
}

int select_with_class_dialog(Host& host, const char* message, const char* title, int scope,
                             UF_UI_sel_init_fn_t init_proc, void* user_data, int* response, int* count,
                             tag_t** objects) {
  if (!response || !count || !objects) return status::bad_argument;
  if (host.session().components.empty()) return status::no_components;

  const Selection selection = set_up_selection(host, init_proc, user_data);
  Picking picking(host, selection);
  SelectionRequest request;
  request.message = message ? message : "";
  request.title = title ? title : "";
  request.scope = scope;
  if (selection.mask_set) request.mask = selection.mask;
  request.admitted = [&] { return picking.admitted(); };
  request.check = [&](const std::vector<std::string>& names) { return picking.check(names); };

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
        *objects = picking.hand_out(answer.names);
        *count = static_cast<int>(answer.names.size());
        picked = std::move(answer.names);
      }
      break;
  }
  picking.forget_checked();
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
