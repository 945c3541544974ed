// The grip-length dialog (D:\application\fastspectrum.dlg), opened from the main dialog
// each time a FAST_CODE entry is picked. It offers the grip lengths of the picked
// fastener in its list DL_ZAKL and hands the chosen one back in str_grip_length.
#pragma once

#include "host/host_api.h"
#include "plugin/dialogs/grip_lengths.h"

int show_fastspectrum_dialog(int* response /* OUT */);

int fastspectrum_constructor_cb(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);
int fastspectrum_OK_cb(int dialog_id, void* client_data, UF_STYLER_item_value_type_p_t callback_data);

constexpr int FASTSPECTRUM_CALLBACK_ROWS = 3;
extern UF_STYLER_callback_info_t fastspectrum_callbacks[FASTSPECTRUM_CALLBACK_ROWS];
