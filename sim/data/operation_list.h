// The host operations that return a status, the ones a session may inject faults into.
// One list, so that counters, faults and the fault sweep agree on the names.
#pragma once

#include <string_view>

namespace sim {

#define SIM_STATUS_OPERATIONS(X)      \
  X(UF_initialize)                    \
  X(UF_terminate)                     \
  X(UF_get_fail_message)              \
  X(UF_begin_timer)                   \
  X(UF_end_timer)                     \
  X(UF_PART_ask_part_name)            \
  X(UF_is_ugmanager_active)           \
  X(UF_UGMGR_decode_part_filename)    \
  X(UF_ASSEM_ask_component_data)      \
  X(UF_CSYS_map_point)                \
  X(UF_DISP_set_highlight)            \
  X(UF_UI_set_status)                 \
  X(UF_UI_message_dialog)             \
  X(UF_UI_select_with_class_dialog)   \
  X(UF_UI_set_sel_mask)               \
  X(UF_STYLER_create_dialog)          \
  X(UF_STYLER_ask_value)              \
  X(UF_STYLER_set_value)

enum class Op {
#define SIM_ENUM(name) name,
  SIM_STATUS_OPERATIONS(SIM_ENUM)
#undef SIM_ENUM
      count
};

inline constexpr std::string_view op_names[] = {
#define SIM_NAME(name) #name,
    SIM_STATUS_OPERATIONS(SIM_NAME)
#undef SIM_NAME
};

inline constexpr int op_count = static_cast<int>(Op::count);

constexpr std::string_view op_name(Op op) { return op_names[static_cast<int>(op)]; }

inline bool is_fault_operation(std::string_view name) {
  for (std::string_view n : op_names)
    if (n == name) return true;
  return false;
}

inline Op op_by_name(std::string_view name) {
  for (int i = 0; i < op_count; ++i)
    if (op_names[i] == name) return static_cast<Op>(i);
  return Op::count;
}

}  // namespace sim
