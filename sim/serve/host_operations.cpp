// Every host operation on the simulated host, in the order of host/host_api.h: each is
// its gate and one call into sim/model. A status-returning operation passes Host::enter,
// which counts the call, injects the session's fault for it (which then does nothing
// else) and refuses a call without host access; one that returns no status does
// nothing without host access.
#include "host/host_api.h"
#include "sim/model/host.h"
#include "sim/model/operations.h"

using sim::Host;
using sim::Op;
namespace status = sim::status;

namespace {

// Can be null, so each operation tests the pointer before using it. Most turn null into
// status::no_host_access, while UF_get_fail_message answers bad_argument and uc1601 answers 0.
Host* host() { return Host::current(); }

// The host, when host access is open; for the operations that return no status.
Host* host_with_access() {
  // One null covers both a missing host and closed access, so callers need a single test and
  // cannot tell the two apart.
  Host* h = Host::current();
  return h && h->has_access() ? h : nullptr;
}

}  // namespace

// ---- Core services -------------------------------------------------------------------

extern "C" int UF_initialize(void) {
  // There is no enter() here because the gate refuses a call made without access, and this is the
  // call that opens it.
  Host* h = host();
  if (!h) return status::no_host_access;
  return h->initialize();
}

// What a terminate without access open gives is left to the host; only a missing host is answered
// here.
extern "C" int UF_terminate(void) {
  Host* h = host();
  if (!h) return status::no_host_access;
  return h->terminate();
}

extern "C" int UF_get_fail_message(int code, char message[UF_FAIL_MESSAGE_BUFSIZE]) {
  Host* h = host();
  // The null check stands before the gate, so a call without a buffer is not counted and does not
  // meet an injected fault. UF_begin_timer does it the other way round.
  if (!h || !message) return status::bad_argument;
  if (int s = h->enter(Op::UF_get_fail_message, false)) return s;
  return sim::fail_message(*h, code, message);
}

extern "C" int UF_begin_timer(UF_timer_t* timer_id) {
  Host* h = host();
  if (!h) return status::no_host_access;
  // A non-zero status from the gate, whether an injected fault or a refusal, goes back to the
  // plug-in unchanged and the model is not reached.
  if (int s = h->enter(Op::UF_begin_timer)) return s;
  // Tested after the gate, so a null timer_id still counts as a call, and an injected fault's
  // status wins over bad_argument.
  if (!timer_id) return status::bad_argument;
  *timer_id = h->begin_timer();
  return 0;
}

extern "C" int UF_end_timer(UF_timer_t timer_id, UF_timer_values_t* values) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_end_timer)) return s;
  return h->end_timer(timer_id, values);
}

extern "C" tag_t UF_ASSEM_ask_work_part(void) {
  Host* h = host_with_access();
  // No status can be returned, so missing access shows only as NULL_TAG.
  return h ? h->work_part_tag() : NULL_TAG;
}

extern "C" int UF_PART_ask_part_name(tag_t part, char part_name[UF_PART_NAME_BUFSIZE]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  // A refused call leaves part_name as the caller had it, so the status must be looked at before
  // the buffer is read.
  if (int s = h->enter(Op::UF_PART_ask_part_name)) return s;
  return sim::ask_part_name(*h, part, part_name);
}

extern "C" int UF_is_ugmanager_active(logical* is_active) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_is_ugmanager_active)) return s;
  return sim::ugmanager_active(*h, is_active);
}

extern "C" int UF_UGMGR_decode_part_filename(const char* encoded_name, char part_number[UF_PART_NUMBER_BUFSIZE],
                                             char part_revision[UF_PART_REVISION_BUFSIZE],
                                             char part_file_type[UF_PART_FILE_TYPE_BUFSIZE],
                                             char part_file_name[UF_PART_FILE_NAME_BUFSIZE]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  // When the gate refuses, none of the four output buffers is written.
  if (int s = h->enter(Op::UF_UGMGR_decode_part_filename)) return s;
  return sim::decode_part_filename(*h, encoded_name, part_number, part_revision, part_file_type, part_file_name);
}

extern "C" int UF_ASSEM_ask_component_data(tag_t component, char part_name[UF_PART_NAME_BUFSIZE],
                                           char refset_name[UF_REFSET_NAME_BUFSIZE],
                                           char instance_name[UF_INSTANCE_NAME_BUFSIZE], double origin[3],
                                           double csys_matrix[9], double transform[4][4]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_ASSEM_ask_component_data)) return s;
  return sim::ask_component_data(*h, component, part_name, refset_name, instance_name, origin, csys_matrix, transform);
}

extern "C" void UF_MTX4_vec3_multiply(const double vec[3], const double mtx[16], double out[3]) {
  // Without access out keeps its old contents, and the caller gets no sign of it. A caller that
  // needs the product must have access open first.
  if (host_with_access()) sim::multiply_point(vec, mtx, out);
}

extern "C" void UF_VEC3_sub(const double a[3], const double b[3], double difference[3]) {
  // As with the multiplication, difference is left unwritten without access.
  if (host_with_access()) sim::subtract(a, b, difference);
}

extern "C" int UF_CSYS_map_point(int input_space, const double point[3], int output_space, double mapped[3]) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_CSYS_map_point)) return s;
  return sim::map_point(*h, input_space, point, output_space, mapped);
}

// The gate is the model's own here: the contract's part of a call refused by a fault.
extern "C" int UF_DISP_set_highlight(tag_t object, int flag) {
  // Adding an enter() here would pass the gate twice for one call and count it twice.
  Host* h = host();
  if (!h) return status::no_host_access;
  return h->set_highlight(object, flag);
}

extern "C" void UF_DISP_refresh(void) {
  // Without access no redraw reaches the host, so Host::refresh_count() does not move.
  if (Host* h = host_with_access()) h->refresh();
}

// A null block is nothing to give back; without host access the call does nothing, and
// the block stays owed.
extern "C" void UF_free(void* block) {
  Host* h = host_with_access();
  if (h && block) h->give_back(block);
}

// ---- Interaction services ------------------------------------------------------------

extern "C" int UF_UI_set_status(const char* text) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_set_status, false)) return s;
  // Null becomes an empty text, so no string is built from a null pointer.
  h->set_status_line(text ? text : "");
  return 0;
}

// Works without host access and passes no gate here: the message goes to the transcript whenever
// there is a host. The second argument is ignored. The result is 1 when the message was recorded
// and 0 without a host.
extern "C" int uc1601(const char* message, int) {
  Host* h = host();
  if (!h) return 0;
  h->transcript().message_box(message ? message : "");
  return 1;
}

extern "C" int uc1603(const char* title, int default_option, char options[][UF_MENU_OPTION_BUFSIZE], int count) {
  // Closed access and a missing host give the same status here, and no enter() is called in this
  // function. Otherwise the result is whatever show_menu returns.
  Host* h = host_with_access();
  if (!h) return status::no_host_access;
  return sim::show_menu(*h, title, default_option, options, count);
}

// The status tells whether the dialog worked, and response tells which button was pressed. An
// injected fault returns before the dialog is shown, so no message_dialog event is recorded and
// response is not written. The unnamed logical is ignored.
extern "C" int UF_UI_message_dialog(const char* title, int dialog_type, char** messages, int count, logical,
                                    UF_UI_message_buttons_t* buttons, int* response) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_message_dialog)) return s;
  return sim::show_message_dialog(*h, title, dialog_type, messages, count, buttons, response);
}

// init_proc is the plug-in's own function, so it can call back into these operations,
// UF_UI_set_sel_mask for one, while this call is still running. The list handed out through
// objects is a host block that the plug-in gives back with UF_free.
extern "C" int UF_UI_select_with_class_dialog(const char* message, const char* title, int scope,
                                              UF_UI_sel_init_fn_t init_proc, void* user_data, int* response, int* count,
                                              tag_t** objects) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_select_with_class_dialog)) return s;
  return sim::select_with_class_dialog(*h, message, title, scope, init_proc, user_data, response, count, objects);
}

// triples is an array of num_triples entries, so the two must agree.
extern "C" int UF_UI_set_sel_mask(UF_UI_selection_p_t select, int action, int num_triples, UF_UI_mask_t* triples) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_UI_set_sel_mask)) return s;
  return sim::set_selection_mask(*h, select, action, num_triples, triples);
}

// row_count must match the rows of table. The callbacks named there belong to the plug-in and
// receive client_data; they read and change items through UF_STYLER_ask_value and
// UF_STYLER_set_value.
extern "C" int UF_STYLER_create_dialog(const char* dialog_file, UF_STYLER_callback_info_t* table, int row_count,
                                       void* client_data, int* response) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_STYLER_create_dialog)) return s;
  return sim::create_dialog(*h, dialog_file, table, row_count, client_data, response);
}

// value goes both ways: the caller fills in which item it asks about, and the answer comes back in
// the same structure.
extern "C" int UF_STYLER_ask_value(int dialog_id, UF_STYLER_item_value_type_p_t value) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_STYLER_ask_value)) return s;
  return sim::ask_dialog_value(*h, dialog_id, value);
}

// Here the structure brings both the item and its new value.
extern "C" int UF_STYLER_set_value(int dialog_id, UF_STYLER_item_value_type_p_t value) {
  Host* h = host();
  if (!h) return status::no_host_access;
  if (int s = h->enter(Op::UF_STYLER_set_value)) return s;
  return sim::set_dialog_value(*h, dialog_id, value);
}
