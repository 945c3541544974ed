// The fastener traversal: the engineer picks the route's fasteners in the assembly, and
// the route's path block is written into the FPDF file; the repeat menu may append
// further blocks for the same route.
#pragma once

#include "host/host_api.h"
#include "plugin/fpdf/grip_codes.h"

// 0 when the traversal ended through the selection's cancel or the repeat menu; -1 when
// the selection failed or a fastener's data could not be had.
int obhod_komp();

// The selection's init procedure: admits components only. 1 when the mask is set.
int set_component_mask(UF_UI_selection_p_t select, void* user_data);

// The grip-code table the point lines take their grip code from: the one table the plug-in
// and the readers of an FPDF file share.
inline constexpr const auto& grip_code_table = fpdf::GRIP_CODES;

// The grip code of a grip length text (the whole text, byte for byte), or nullptr when
// the table has no row for it.
const char* find_grip_code(const char* grip_length);
