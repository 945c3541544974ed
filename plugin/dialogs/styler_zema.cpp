#include "plugin/dialogs/styler_zema.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/dialogs/styler_fastspectrum.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

namespace {

// Asks one attribute of one item into the event record. The value is cleared first, so
// that a failed ask leaves an empty value rather than what an earlier ask left there.
void ask(int dialog_id, UF_STYLER_item_value_type_p_t data, const char* item, int attribute) {
  data->item_id = item;
  data->item_attr = attribute;
  data->count = 0;
  data->value.strings = nullptr;
  UF_STYLER_ask_value(dialog_id, data);
}

const char* text_value(const UF_STYLER_item_value_type_p_t data) {
  return data->value.string ? data->value.string : "";
}

int ask_integer(int dialog_id, UF_STYLER_item_value_type_p_t data, const char* item) {
  ask(dialog_id, data, item, UF_STYLER_VALUE);
  return data->value.integer;
}

// The entry at `index` of a list item; the empty text when the index lies outside it.
const char* ask_entry(int dialog_id, UF_STYLER_item_value_type_p_t data, const char* item, int index) {
  ask(dialog_id, data, item, UF_STYLER_LIST_VALUE);
  if (!data->value.strings || index < 0 || index >= data->count) return "";
  return data->value.strings[index] ? data->value.strings[index] : "";
}

// Only the first character of an entry, alone.
void copy_first_character(char (&store)[CODE_TEXT_SIZE], const char* entry) {
  store[0] = entry[0];
  store[1] = '\0';
}

void set_text(int dialog_id, UF_STYLER_item_value_type_p_t data, const char* item, char* text) {
  data->item_id = item;
  data->item_attr = UF_STYLER_VALUE;
  data->value.string = text;
  UF_STYLER_set_value(dialog_id, data);  // the host copies the text
}

}  // namespace

UF_STYLER_callback_info_t zema_callbacks[ZEMA_CALLBACK_ROWS] = {
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_CONSTRUCTOR_REASON, 0, ZEMA_constructor_cb},
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_OK_REASON, 0, OK_cb},
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_CANCEL_REASON, 0, ZEMA_cancel_cb},
    {"PROCESS_CODE", UF_STYLER_ACTIVATE_REASON, 0, ZEMA_process_code_cb},
    {"FAST_CODE", UF_STYLER_ACTIVATE_REASON, 1, obr_fast},
    {UF_STYLER_NULL_OBJECT, UF_STYLER_NO_REASON, 0, nullptr},
};

int show_input_dialog(int* response) {
  if (UF_initialize() != 0) {
    // Without host access no dialog was shown, so nothing was confirmed: the run must
    // not go on with the route data of an earlier dialog.
    choise_DIALOG = 0;
    return 0;
  }
  int status =
      UF_STYLER_create_dialog("D:\\application\\zema.dlg", zema_callbacks, ZEMA_CALLBACK_ROWS, nullptr, response);
  if (status != 0) {
    report_dialog_failure(status);
    // No dialog was shown, so nothing was confirmed: the run must not go on with the
    // route data of an earlier dialog.
    choise_DIALOG = 0;
  }
  UF_terminate();
  return status;
}

int ZEMA_constructor_cb(int dialog_id, void*, UF_STYLER_item_value_type_p_t data) {
  if (UF_initialize() != 0) return 0;
  char scratch[UF_PART_NUMBER_BUFSIZE];

  copy_text(scratch, part_number_work);
  set_text(dialog_id, data, "USER_DEF_PARTNAME", scratch);

  if (fpdf_opened == 1) {
    // The FPDF header already carries the work zone: it can't change for later routes.
    data->item_id = "WORK_ZONE";
    data->item_attr = UF_STYLER_SENSITIVITY;
    data->value.integer = 0;
    UF_STYLER_set_value(dialog_id, data);
  }

  copy_text(scratch, route_prefix);
  set_text(dialog_id, data, "MARSHRUT", scratch);
  data->value.string = nullptr;

  UF_terminate();
  return 0;
}

int OK_cb(int dialog_id, void*, UF_STYLER_item_value_type_p_t data) {
  log_text("\n\nПечать из styler_zema - OK_cb:\n"_cp);
  if (UF_initialize() != 0) return 0;

  ask(dialog_id, data, "USER_DEF_PARTNAME", UF_STYLER_VALUE);
  user_defpartname = text_value(data);

  work_zone = ask_integer(dialog_id, data, "WORK_ZONE");
  log_printf("ZEMA_OK_cb ->  - work_zone=%d\n", work_zone);
  const char* str_vspom = ask_entry(dialog_id, data, "WORK_ZONE", work_zone);
  log_printf("ZEMA_OK_cb -> str_vspom=%s\n", str_vspom);
  copy_text(str_work_zone, str_vspom);
  log_printf("ZEMA_OK_cb -> str_work_zone=%s\n", str_work_zone);

  ask(dialog_id, data, "MARSHRUT", UF_STYLER_VALUE);
  user_buildMARSHRUTname = text_value(data);

  path_zone = ask_integer(dialog_id, data, "PATH_ZONE");
  log_printf("ZEMA_OK_cb ->  - path_zone=%d\n", path_zone);
  str_vspom = ask_entry(dialog_id, data, "PATH_ZONE", path_zone);
  log_printf("ZEMA_OK_cb -> str_vspom=%s\n", str_vspom);
  copy_text(str_path_zone, str_vspom);
  log_printf("ZEMA_OK_cb -> str_path_zone=%s\n", str_path_zone);

  numpoints = ask_integer(dialog_id, data, "NUM_POINTS");

  additional_code = ask_integer(dialog_id, data, "ADD_CODE");
  copy_first_character(str_additional_code, ask_entry(dialog_id, data, "ADD_CODE", additional_code));

  process_code = ask_integer(dialog_id, data, "PROCESS_CODE");
  copy_first_character(str_process_code, ask_entry(dialog_id, data, "PROCESS_CODE", process_code));

  fastener_code = ask_integer(dialog_id, data, "FAST_CODE");
  copy_text(str_fastener_code, ask_entry(dialog_id, data, "FAST_CODE", fastener_code));

  ask(dialog_id, data, "DLINA", UF_STYLER_VALUE);
  num_DLINA = data->value.real;
  // The grip-code table is matched against exactly this form; a value too long for the
  // field is cut to it.
  std::snprintf(str_grip_length, sizeof str_grip_length, "%.2f", num_DLINA);

  if (numpoints < 1 || numpoints > 99) {
    input_errors[0] = 1;
    input_inconsistent = 1;
  }
  if (user_buildMARSHRUTname == route_prefix) {
    input_errors[1] = 1;
    input_inconsistent = 1;
  }
  if (user_buildMARSHRUTname.compare(0, 4, route_prefix) != 0 || user_buildMARSHRUTname.size() < 4) {
    input_errors[2] = 1;
    input_inconsistent = 1;
  }

  UF_terminate();
  choise_DIALOG = 1;
  return 1;
}

int ZEMA_cancel_cb(int, void*, UF_STYLER_item_value_type_p_t) {
  if (UF_initialize() != 0) return 0;
  choise_DIALOG = 0;
  UF_terminate();
  return 1;
}

int ZEMA_process_code_cb(int, void*, UF_STYLER_item_value_type_p_t data) {
  if (UF_initialize() != 0) return 0;
  process_code = data->value.integer;
  log_printf("styler_zema - process_code=%d\n", process_code);
  UF_terminate();
  return 0;
}

int obr_fast(int dialog_id, void*, UF_STYLER_item_value_type_p_t data) {
  int tem = 0;
  if (UF_initialize() != 0) return 0;

  fastener_code = data->value.integer;
  log_printf("styler_zema - fastener_code=%d\n", fastener_code);

  show_fastspectrum_dialog(&tem);
  log_printf("styler_zema->obr_fast - глоб. переменная установлена в styler_fastspectrum=%s\n"_cp, str_grip_length);

  // Before any grip length was chosen or confirmed in this run there is nothing to hand
  // back, and DLINA keeps what the engineer typed.
  if (str_grip_length[0] != '\0') {
    data->item_id = "DLINA";
    data->item_attr = UF_STYLER_VALUE;
    data->value.real = std::atof(str_grip_length);
    UF_STYLER_set_value(dialog_id, data);
  }

  UF_terminate();
  return 0;
}
