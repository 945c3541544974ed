// The main input dialog (D:\application\zema.dlg), where the engineer states one route,
// and its callbacks. The host runs the dialog inside show_input_dialog and calls the
// callbacks meanwhile; OK_cb fills the run state's route data and records what is
// inconsistent, obr_fast opens the grip-length dialog.
#pragma once

#include "host/host_api.h"

// Runs the dialog; `response` receives the host's response. Returns the status of the
// dialog's creation, 0 when host access could not be opened.
int show_input_dialog(int* response /* OUT */);

int ZEMA_constructor_cb(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);
int OK_cb(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);
int ZEMA_cancel_cb(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);
int ZEMA_process_code_cb(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);
int obr_fast(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);

// The rows handed to the host, end row included.
constexpr int ZEMA_CALLBACK_ROWS = 6;
extern UF_STYLER_callback_info_t zema_callbacks[ZEMA_CALLBACK_ROWS];
