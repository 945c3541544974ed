/*
 * Runs a list dialog nested inside the main one and passes its data through the run state instead
 * of parameters. The caller must set fastener_code first, because the constructor callback picks
 * the list by it while the host creates the dialog. The OK callback then reads the choice back
 * from the host and leaves its text in str_grip_length for the caller. Each function opens host
 * access for itself and closes it before its normal return.
 */
#include "plugin/dialogs/styler_fastspectrum.h"

#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

namespace {

constexpr int MAX_GRIP_LENGTHS = 10;

constexpr bool every_list_fits() {
  for (const GripLengthList& list : grip_length_lists)
    if (list.count > MAX_GRIP_LENGTHS) return false;
  return true;
}
static_assert(every_list_fits(), "the constructor hands each list over in an array of MAX_GRIP_LENGTHS entries");

}  // namespace

// There is no row for cancel, so leaving the dialog that way runs no code here and str_grip_length
// keeps its earlier text.
UF_STYLER_callback_info_t fastspectrum_callbacks[FASTSPECTRUM_CALLBACK_ROWS] = {
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_CONSTRUCTOR_REASON, 0, fastspectrum_constructor_cb},
    {UF_STYLER_DIALOG_INDEX, UF_STYLER_OK_REASON, 0, fastspectrum_OK_cb},
    {UF_STYLER_NULL_OBJECT, UF_STYLER_NO_REASON, 0, nullptr},
};

// A result of 0 also covers host access that could not be opened; response is then left untouched.
int show_fastspectrum_dialog(int* response) {
  if (UF_initialize() != 0) return 0;
  int status = UF_STYLER_create_dialog("D:\\application\\fastspectrum.dlg", fastspectrum_callbacks,
                                       FASTSPECTRUM_CALLBACK_ROWS, nullptr, response);
  if (status != 0) report_dialog_failure(status);
  UF_terminate();
  return status;
}

int fastspectrum_constructor_cb(int dialog_id, void*, UF_STYLER_item_value_type_p_t data) {
  if (UF_initialize() != 0) return 0;
  // A fastener_code outside the lists chooses none: DL_ZAKL keeps what its definition gives.
  if (fastener_code >= 0 && fastener_code < GRIP_LENGTH_LIST_COUNT) {
    const GripLengthList& lengths = grip_length_lists[fastener_code];
    char* entries[MAX_GRIP_LENGTHS];
    // The cast only fits the host's char** field; the entries are still literals and must not be
    // written through.
    for (int i = 0; i < lengths.count; ++i) entries[i] = const_cast<char*>(lengths.lengths[i]);
    data->item_id = "DL_ZAKL";
    data->item_attr = UF_STYLER_LIST_VALUE;
    data->count = lengths.count;
    data->value.strings = entries;
    UF_STYLER_set_value(dialog_id, data);  // the host copies the entries
    // entries ends with this block, so the event record must not keep pointing at it.
    data->value.strings = nullptr;
  }
  UF_terminate();
  return 0;
}

int fastspectrum_OK_cb(int dialog_id, void*, UF_STYLER_item_value_type_p_t data) {
  if (UF_initialize() != 0) return 0;

  data->item_id = "DL_ZAKL";
  data->item_attr = UF_STYLER_VALUE;
  data->value.integer = 0;
  UF_STYLER_ask_value(dialog_id, data);
  // Saved now because the next ask reuses the same event record.
  int chosen = data->value.integer;
  log_printf("styler_fastspectrum - Из массива строк элемент с индексомВыбрали строку=%d\n"_cp, chosen);

  data->item_id = "DL_ZAKL";
  data->item_attr = UF_STYLER_LIST_VALUE;
  // Cleared so that an ask that delivers nothing leaves a null list, which the check below turns
  // down.
  data->count = 0;
  data->value.strings = nullptr;
  UF_STYLER_ask_value(dialog_id, data);
  // An index outside the list chooses nothing: str_grip_length keeps its text.
  if (data->value.strings && chosen >= 0 && chosen < data->count && data->value.strings[chosen])
    copy_text(str_grip_length, data->value.strings[chosen]);
  log_printf("styler_fastspectrum - Значение строки(длина захвата)=%s\n"_cp, str_grip_length);

  UF_terminate();
  return 1;
}
