// The calls a session may inject faults into: the host operations that return a status,
// then the plug-in's calls of the C runtime's files and clock. One list, so that
// counters, faults and the fault sweep agree on the names.
#pragma once

#include <string_view>

namespace sim {

#define SIM_STATUS_OPERATIONS(X)    \
  X(UF_initialize)                  \
  X(UF_terminate)                   \
  X(UF_get_fail_message)            \
  X(UF_begin_timer)                 \
  X(UF_end_timer)                   \
  X(UF_PART_ask_part_name)          \
  X(UF_is_ugmanager_active)         \
  X(UF_UGMGR_decode_part_filename)  \
  X(UF_ASSEM_ask_component_data)    \
  X(UF_CSYS_map_point)              \
  X(UF_DISP_set_highlight)          \
  X(UF_UI_set_status)               \
  X(UF_UI_message_dialog)           \
  X(UF_UI_select_with_class_dialog) \
  X(UF_UI_set_sel_mask)             \
  X(UF_STYLER_create_dialog)        \
  X(UF_STYLER_ask_value)            \
  X(UF_STYLER_set_value)

// The C runtime's calls as the plug-in makes them (platform/zema_platform.h); a fault of
// one carries no status: it fails as that call fails.
#define SIM_PLATFORM_CALLS(X) \
  X(fopen)                    \
  X(fprintf)                  \
  X(fflush)                   \
  X(fclose)                   \
  X(time)                     \
  X(localtime)                \
  X(gmtime)                   \
  X(asctime)

#define SIM_FAULTABLE_CALLS(X) SIM_STATUS_OPERATIONS(X) SIM_PLATFORM_CALLS(X)

enum class Op {
#define SIM_ENUM(name) name,
  SIM_FAULTABLE_CALLS(SIM_ENUM)
#undef SIM_ENUM
      count
};

inline constexpr std::string_view op_names[] = {
#define SIM_NAME(name) #name,
    SIM_FAULTABLE_CALLS(SIM_NAME)
#undef SIM_NAME
};

inline constexpr int op_count = static_cast<int>(Op::count);
inline constexpr int first_platform_call = static_cast<int>(Op::fopen);

// A C runtime call of the plug-in's rather than a host operation: its fault has no status.
constexpr bool is_platform_call(Op op) { return static_cast<int>(op) >= first_platform_call; }

constexpr std::string_view op_name(Op op) { return op_names[static_cast<int>(op)]; }

inline Op op_by_name(std::string_view name) {
  for (int i = 0; i < op_count; ++i)
    if (op_names[i] == name) return static_cast<Op>(i);
  return Op::count;
}

}  // namespace sim
