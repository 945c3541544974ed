// Every host operation on the simulated host, one function each, in the order of
// host/host_api.h. Each status-returning operation first passes Host::enter, which counts the
// call, injects the session's fault for it and refuses a call without host access; an
// injected fault does nothing else. Texts the host writes into the plug-in's buffers are
// cut to the buffer's size.
#include <algorithm>
#include <cstring>

#include "host/host_api.h"
#include "sim/model/host.h"
#include "sim/model/styler.h"
#include "text/cp1251.h"

using sim::Host;
using sim::Op;
namespace status = sim::status;

namespace {

Host* host() { return Host::current(); }

template <std::size_t N>
void copy_out(char (&buffer)[N], const std::string& text) {
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void copy_out(char* buffer, std::size_t size, const std::string& text) {
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// A point in absolute coordinates into the work coordinates, and back.
void to_work(const sim::Wcs& w, const double in[3], double out[3]) {
  double d[3] = {in[0] - w.origin[0], in[1] - w.origin[1], in[2] - w.origin[2]};
  double r[3];
  r[0] = w.x[0] * d[0] + w.x[1] * d[1] + w.x[2] * d[2];
  r[1] = w.y[0] * d[0] + w.y[1] * d[1] + w.y[2] * d[2];
  r[2] = w.z[0] * d[0] + w.z[1] * d[1] + w.z[2] * d[2];
  std::memcpy(out, r, sizeof r);
}

void to_absolute(const sim::Wcs& w, const double in[3], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = w.origin[i] + in[0] * w.x[i] + in[1] * w.y[i] + in[2] * w.z[i];
  std::memcpy(out, r, sizeof r);
}

}  // namespace

// ---- Core services -------------------------------------------------------------------

extern "C" int UF_initialize(void) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_initialize, false)) return s;
  ++h->access_depth;
  ++h->brackets_owed;
  return 0;
}

extern "C" int UF_terminate(void) {
  Host* h = host();
  if (!h) return status::no_host_access;
  // A terminate that fails by an injected fault still answers its initialize as far as
  // the contract goes: the plug-in did its part.
  if (h->brackets_owed > 0) --h->brackets_owed;
  if (int s = h->enter(Op::UF_terminate, false)) return s;
  if (h->access_depth == 0) return status::no_host_access;
  --h->access_depth;
  return 0;
}

extern "C" int UF_get_fail_message(int code, char message[UF_FAIL_MESSAGE_BUFSIZE]) {
  Host* h = host();
  if (!h || !message) return status::bad_argument;
  if (int s = h->enter(Op::UF_get_fail_message, false)) return s;
  auto listed = h->session.fail_messages.find(code);
  if (listed != h->session.fail_messages.end())
    copy_out(message, UF_FAIL_MESSAGE_BUFSIZE, listed->second);
  else if (const char* own = status::message(code))
    copy_out(message, UF_FAIL_MESSAGE_BUFSIZE, own);
  else
    message[0] = '\0';
  return 0;
}

extern "C" int UF_begin_timer(UF_timer_t* timer_id) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_begin_timer)) return s;
  if (!timer_id) return status::bad_argument;
  UF_timer_t id = h->next_timer++;
  if (h->next_timer <= 0) h->next_timer = 1;
  h->timers[id] = {std::chrono::steady_clock::now(), std::clock()};
  *timer_id = id;
  return 0;
}

extern "C" int UF_end_timer(UF_timer_t timer_id, UF_timer_values_t* values) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_end_timer)) return s;
  auto timer = h->timers.find(timer_id);
  if (timer == h->timers.end()) return status::unknown_timer;
  if (!values) return status::bad_argument;
  const auto& clock = h->session.clock;
  values->cpu_time = clock.cpu_seconds ? *clock.cpu_seconds
                                       : static_cast<double>(std::clock() - timer->second.cpu_start) / CLOCKS_PER_SEC;
  values->real_time =
      clock.real_seconds
          ? *clock.real_seconds
          : std::chrono::duration<double>(std::chrono::steady_clock::now() - timer->second.real_start).count();
  h->timers.erase(timer);
  return 0;
}

extern "C" tag_t UF_ASSEM_ask_work_part(void) {
  Host* h = host();
  if (!h || h->access_depth == 0) return NULL_TAG;
  return h->work_part_tag();
}

extern "C" int UF_PART_ask_part_name(tag_t part, char part_name[UF_PART_NAME_BUFSIZE]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_PART_ask_part_name)) return s;
  if (!part_name) return status::bad_argument;
  if (part == NULL_TAG || part != h->work_part_tag()) return status::unknown_object;
  copy_out(part_name, UF_PART_NAME_BUFSIZE, *h->session.work_part);
  return 0;
}

extern "C" int UF_is_ugmanager_active(logical* is_active) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_is_ugmanager_active)) return s;
  if (!is_active) return status::bad_argument;
  *is_active = h->session.part_manager_active ? 1 : 0;
  return 0;
}

extern "C" int UF_UGMGR_decode_part_filename(const char* encoded_name, char part_number[UF_PART_NUMBER_BUFSIZE],
                                             char part_revision[UF_PART_REVISION_BUFSIZE],
                                             char part_file_type[UF_PART_FILE_TYPE_BUFSIZE],
                                             char part_file_name[UF_PART_FILE_NAME_BUFSIZE]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UGMGR_decode_part_filename)) return s;
  if (!encoded_name || !part_number || !part_revision || !part_file_type || !part_file_name)
    return status::bad_argument;
  auto decoded = h->session.decoded_names.find(encoded_name);
  if (decoded == h->session.decoded_names.end()) return status::name_not_decoded;
  copy_out(part_number, UF_PART_NUMBER_BUFSIZE, decoded->second.number);
  copy_out(part_revision, UF_PART_REVISION_BUFSIZE, decoded->second.revision);
  copy_out(part_file_type, UF_PART_FILE_TYPE_BUFSIZE, decoded->second.file_type);
  copy_out(part_file_name, UF_PART_FILE_NAME_BUFSIZE, decoded->second.file_name);
  return 0;
}

extern "C" int UF_ASSEM_ask_component_data(tag_t component, char part_name[UF_PART_NAME_BUFSIZE],
                                           char refset_name[UF_REFSET_NAME_BUFSIZE],
                                           char instance_name[UF_INSTANCE_NAME_BUFSIZE], double origin[3],
                                           double csys_matrix[9], double transform[4][4]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_ASSEM_ask_component_data)) return s;
  const sim::Component* c = h->component(component);
  if (!c) return status::unknown_object;
  if (!part_name || !refset_name || !instance_name || !origin || !csys_matrix || !transform)
    return status::bad_argument;
  copy_out(part_name, UF_PART_NAME_BUFSIZE, c->part);
  copy_out(refset_name, UF_REFSET_NAME_BUFSIZE, c->refset);
  copy_out(instance_name, UF_INSTANCE_NAME_BUFSIZE, c->instance);
  for (int r = 0; r < 3; ++r) {
    origin[r] = c->transform[r][3];
    for (int k = 0; k < 3; ++k) csys_matrix[r * 3 + k] = c->transform[r][k];
  }
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) transform[r][k] = c->transform[r][k];
  return 0;
}

extern "C" void UF_MTX4_vec3_multiply(const double vec[3], const double mtx[16], double out[3]) {
  Host* h = host();
  if (!h || h->access_depth == 0 || !vec || !mtx || !out) return;
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = mtx[i * 4] * vec[0] + mtx[i * 4 + 1] * vec[1] + mtx[i * 4 + 2] * vec[2] + mtx[i * 4 + 3];
  std::memcpy(out, r, sizeof r);
}

extern "C" void UF_VEC3_sub(const double a[3], const double b[3], double difference[3]) {
  Host* h = host();
  if (!h || h->access_depth == 0 || !a || !b || !difference) return;
  double r[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  std::memcpy(difference, r, sizeof r);
}

extern "C" int UF_CSYS_map_point(int input_space, const double point[3], int output_space, double mapped[3]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_CSYS_map_point)) return s;
  auto known = [](int space) { return space == UF_CSYS_ROOT_COORDS || space == UF_CSYS_WORK_COORDS; };
  if (!known(input_space) || !known(output_space)) return status::unknown_space;
  if (!point || !mapped) return status::bad_argument;
  double absolute[3];
  if (input_space == UF_CSYS_WORK_COORDS)
    to_absolute(h->session.wcs, point, absolute);
  else
    std::memcpy(absolute, point, sizeof absolute);
  if (output_space == UF_CSYS_WORK_COORDS)
    to_work(h->session.wcs, absolute, mapped);
  else
    std::memcpy(mapped, absolute, sizeof absolute);
  return 0;
}

extern "C" int UF_DISP_set_highlight(tag_t object, int flag) {
  Host* h = host();
  if (!h) return status::no_host_access;
  bool access = h->access_depth > 0;
  if (int s = h->enter(Op::UF_DISP_set_highlight)) {
    // Asking, with host access open, for the highlight to go off is the plug-in's part of
    // the contract, whatever an injected fault makes the host answer.
    if (access && flag == 0) h->highlight_owed.erase(object);
    return s;
  }
  if (!h->is_object(object)) return status::unknown_object;
  if (flag) {
    h->highlighted.insert(object);
    h->highlight_owed.insert(object);
  } else {
    h->highlighted.erase(object);
    h->highlight_owed.erase(object);
  }
  return 0;
}

extern "C" void UF_DISP_refresh(void) {
  Host* h = host();
  if (!h || h->access_depth == 0) return;
  ++h->refresh_count;
}

// A null block is nothing to give back; without host access the call does nothing, and
// the block stays owed.
extern "C" void UF_free(void* block) {
  Host* h = host();
  if (!h || h->access_depth == 0 || !block) return;
  h->give_back(block);
}

// ---- Interaction services ------------------------------------------------------------

extern "C" int UF_UI_set_status(const char* text) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_set_status, false)) return s;
  h->status_line = text ? text : "";
  h->transcript.status(h->status_line);
  return 0;
}

extern "C" int uc1601(const char* message, int) {
  Host* h = host();
  if (!h) return 0;
  h->transcript.message_box(message ? message : "");
  return 1;
}

extern "C" int uc1603(const char* title, int default_option, char options[][UF_MENU_OPTION_BUFSIZE], int count) {
  Host* h = host();
  if (!h || h->access_depth == 0) return status::no_host_access;
  sim::MenuRequest request;
  request.title = title ? title : "";
  request.default_option = default_option;
  for (int i = 0; options && i < count; ++i)
    request.options.emplace_back(options[i], strnlen(options[i], UF_MENU_OPTION_BUFSIZE));
  int result = h->engineer.answer_menu(request);
  h->transcript.menu(request, result);
  return result;
}

extern "C" int UF_UI_message_dialog(const char* title, int dialog_type, char** messages, int count, logical,
                                    UF_UI_message_buttons_t* buttons, int* response) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_message_dialog)) return s;
  if (count < 0 || (count > 0 && !messages) || !buttons || !response) return status::bad_argument;
  sim::MessageDialogRequest request;
  request.title = title ? title : "";
  request.type = dialog_type;
  for (int i = 0; i < count; ++i) request.lines.emplace_back(messages[i] ? messages[i] : "");
  const unsigned char shown[3] = {buttons->button1, buttons->button2, buttons->button3};
  const char* labels[3] = {buttons->label1, buttons->label2, buttons->label3};
  const int responses[3] = {buttons->response1, buttons->response2, buttons->response3};
  for (int i = 0; i < 3; ++i)
    if (shown[i]) request.buttons.push_back({labels[i] ? labels[i] : "", responses[i]});
  *response = h->engineer.answer_message_dialog(request);
  h->transcript.message_dialog(request, *response);
  return 0;
}

namespace sim {
struct Selection {
  std::vector<std::array<int, 3>> mask;  // empty: everything may be picked
  bool mask_set = false;
};
}  // namespace sim

extern "C" int UF_UI_select_with_class_dialog(const char* message, const char* title, int scope,
                                              UF_UI_sel_init_fn_t init_proc, void* user_data, int* response, int* count,
                                              tag_t** objects) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_select_with_class_dialog)) return s;
  if (!response || !count || !objects) return status::bad_argument;
  if (h->session.components.empty()) return status::no_components;

  sim::Selection selection;
  h->open_selection = &selection;
  if (init_proc) init_proc(&selection, user_data);
  h->open_selection = nullptr;

  const sim::Session& session = h->session;
  auto admits_type = [&](int type) {
    if (!selection.mask_set) return true;
    for (const auto& triple : selection.mask)
      if (triple[0] == type) return true;
    return false;
  };
  // The object a name picks, or 0.
  auto find = [&](const std::string& name) -> tag_t {
    auto c = session.component_by_instance.find(name);
    if (c != session.component_by_instance.end())
      return admits_type(UF_component_type) ? h->component_tag(c->second) : 0;
    for (std::size_t i = 0; i < session.other_objects.size(); ++i)
      if (session.other_objects[i].name == name)
        return admits_type(session.other_objects[i].type) ? h->other_object_tag(i) : 0;
    return 0;
  };

  sim::SelectionRequest request;
  request.message = message ? message : "";
  request.title = title ? title : "";
  request.scope = scope;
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
  sim::TagSet& seen = h->pick_scratch;
  auto forget_checked = [&] {
    for (tag_t tag : checked_tags) seen.erase(tag);
    checked_tags.clear();
    checked_names.clear();
  };
  request.check = [&](const std::vector<std::string>& names) -> std::optional<std::string> {
    forget_checked();
    for (const std::string& name : names) {
      tag_t tag = find(name);
      if (tag == 0) {
        bool exists = session.component_by_instance.count(name) ||
                      std::any_of(session.other_objects.begin(), session.other_objects.end(),
                                  [&](const sim::OtherObject& o) { return o.name == name; });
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

  sim::SelectionAnswer answer = h->engineer.answer_selection(request);
  std::vector<std::string> picked;
  *count = 0;
  *objects = nullptr;
  switch (answer.kind) {
    case sim::SelectionAnswer::Kind::cancel:
      *response = UF_UI_SEL_CANCEL;
      break;
    case sim::SelectionAnswer::Kind::back:
      *response = UF_UI_SEL_BACK;
      break;
    case sim::SelectionAnswer::Kind::picks:
      *response = UF_UI_SEL_OK;
      if (!answer.names.empty()) {
        tag_t* array = static_cast<tag_t*>(h->hand_out(answer.names.size() * sizeof(tag_t)));
        bool checked = !checked_names.empty() && answer.names == checked_names;
        for (std::size_t i = 0; i < answer.names.size(); ++i) {
          array[i] = checked ? checked_tags[i] : find(answer.names[i]);
          h->highlighted.insert(array[i]);
          h->highlight_owed.insert(array[i]);
        }
        *objects = array;
        *count = static_cast<int>(answer.names.size());
        picked = std::move(answer.names);
      }
      break;
  }
  forget_checked();
  h->transcript.selection(request, selection.mask, *response, picked);
  return 0;
}

extern "C" int UF_UI_set_sel_mask(UF_UI_selection_p_t select, int action, int num_triples, UF_UI_mask_t* triples) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_set_sel_mask)) return s;
  if (!select || select != h->open_selection) return status::no_selection;
  if (action != UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC || num_triples < 0 || (num_triples > 0 && !triples))
    return status::bad_argument;
  auto* selection = static_cast<sim::Selection*>(select);
  selection->mask.clear();
  for (int i = 0; i < num_triples; ++i)
    selection->mask.push_back({triples[i].object_type, triples[i].object_subtype, triples[i].solid_type});
  selection->mask_set = true;
  return 0;
}

extern "C" int UF_STYLER_create_dialog(const char* dialog_file, UF_STYLER_callback_info_t* table, int row_count,
                                       void* client_data, int* response) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_STYLER_create_dialog)) return s;
  std::string problem;
  if (!sim::callback_table_valid(table, row_count, problem)) {
    h->contract_breach(problem);
    return status::bad_callback_table;
  }
  if (!dialog_file) return status::bad_argument;
  int failure = 0;
  std::optional<sim::DialogDefinition> definition = h->find_dialog(dialog_file, &failure);
  if (!definition) return failure;

  sim::StylerDialog dialog(*h, h->next_dialog_id++, dialog_file, std::move(*definition), table, row_count, client_data);
  h->open_dialogs.push_back(&dialog);
  dialog.run_callback(UF_STYLER_DIALOG_INDEX, UF_STYLER_CONSTRUCTOR_REASON, 0);
  h->engineer.run_dialog(dialog);
  if (!dialog.ended()) {
    dialog.cancel();
    if (!dialog.ended()) dialog.end(UF_UI_CANCEL_RESPONSE);
  }
  h->open_dialogs.pop_back();
  h->transcript.dialog(dialog_file, dialog.response(), dialog.items());
  if (response) *response = dialog.response();
  return 0;
}

extern "C" int UF_STYLER_ask_value(int dialog_id, UF_STYLER_item_value_type_p_t value) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_STYLER_ask_value)) return s;
  if (!value) return status::bad_argument;
  sim::StylerDialog* dialog = h->dialog(dialog_id);
  if (!dialog) return status::no_such_dialog;
  return dialog->ask(value);
}

extern "C" int UF_STYLER_set_value(int dialog_id, UF_STYLER_item_value_type_p_t value) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_STYLER_set_value)) return s;
  if (!value) return status::bad_argument;
  sim::StylerDialog* dialog = h->dialog(dialog_id);
  if (!dialog) return status::no_such_dialog;
  return dialog->apply(*value);
}
