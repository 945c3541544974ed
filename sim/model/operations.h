// What each host operation does on the simulated host, once its gate (Host::enter, or
// the host-access check of an operation that returns no status) has let it through.
// sim/serve calls these, one per operation; they reach the host's state only through
// Host's methods. Texts written into the plug-in's buffers are cut to the buffer's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/host_api.h"
#include "sim/model/host.h"

namespace sim {

// A text into a buffer of `size` bytes, cut to fit, always ended.
inline void copy_out(char* buffer, std::size_t size, const std::string& text) {
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// ---- answers from the session: fail messages, the work part, the assembly, coordinates (queries.cpp) ----
int fail_message(const Host& host, int code, char message[UF_FAIL_MESSAGE_BUFSIZE]);
int ugmanager_active(const Host& host, logical* is_active);
int ask_part_name(const Host& host, tag_t part, char part_name[UF_PART_NAME_BUFSIZE]);
int decode_part_filename(const Host& host, const char* encoded_name, char part_number[UF_PART_NUMBER_BUFSIZE],
                         char part_revision[UF_PART_REVISION_BUFSIZE], char part_file_type[UF_PART_FILE_TYPE_BUFSIZE],
                         char part_file_name[UF_PART_FILE_NAME_BUFSIZE]);
int ask_component_data(const Host& host, tag_t component, char part_name[UF_PART_NAME_BUFSIZE],
                       char refset_name[UF_REFSET_NAME_BUFSIZE], char instance_name[UF_INSTANCE_NAME_BUFSIZE],
                       double origin[3], double csys_matrix[9], double transform[4][4]);
void multiply_point(const double vec[3], const double mtx[16], double out[3]);
void subtract(const double a[3], const double b[3], double difference[3]);
int map_point(const Host& host, int input_space, const double point[3], int output_space, double mapped[3]);
// Where a component's origin and Z axis lie in the work coordinates: its transform
// applied to (0,0,0) and (0,0,1), both mapped, the axis their difference, with the same
// arithmetic in the same order as these operations give a plug-in that asks them.
void placed_in_work(const Wcs& wcs, const Component& component, double origin[3], double z_axis[3]);

// ---- interaction: menus, message dialogs, the selection (interaction.cpp) ----
int show_menu(Host& host, const char* title, int default_option, char options[][UF_MENU_OPTION_BUFSIZE], int count);
// The engineer's answer as the menu's result, the one place that knows the codes:
// option k is 4 + k, back and cancel their own, a result given outright as it is.
int menu_result(const MenuAnswer& answer);
int show_message_dialog(Host& host, const char* title, int dialog_type, char** messages, int count,
                        UF_UI_message_buttons_t* buttons, int* response);
int select_with_class_dialog(Host& host, const char* message, const char* title, int scope,
                             UF_UI_sel_init_fn_t init_proc, void* user_data, int* response, int* count,
                             tag_t** objects);
int set_selection_mask(Host& host, UF_UI_selection_p_t select, int action, int num_triples, UF_UI_mask_t* triples);

// ---- styler dialogs (styler.cpp) ----
int create_dialog(Host& host, const char* dialog_file, UF_STYLER_callback_info_t* table, int row_count,
                  void* client_data, int* response);
int ask_dialog_value(Host& host, int dialog_id, UF_STYLER_item_value_type_p_t value);
int set_dialog_value(Host& host, int dialog_id, UF_STYLER_item_value_type_p_t value);

}  // namespace sim
