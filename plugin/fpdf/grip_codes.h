// The grip-code table: the grip length text of a route (the two-decimal form of the
// main dialog's OK) and the three-character grip code its point lines carry. The codes
// are taken from the table, never computed from the length; a length without a row
// gets fpdf::NO_GRIP_CODE (fpdf_records.h). Header-only constant data, so that the
// plug-in and the tools that read an FPDF file share the one table.
#pragma once

#include <cstddef>
#include <string_view>

namespace fpdf {

struct GripCodeRow {
  const char* grip_length;  // "9.50"
  const char* code;         // "095"
};

// Searched in this order; the keys are distinct, so at most one row matches.
inline constexpr GripCodeRow GRIP_CODES[] = {
    {"8.00", "080"},  {"9.50", "095"},  {"11.00", "011"}, {"12.50", "125"}, {"14.00", "014"},
    {"15.50", "155"}, {"17.00", "017"}, {"18.50", "185"}, {"20.00", "020"}, {"21.50", "215"},
    {"23.00", "023"}, {"36.00", "036"}, {"37.00", "037"}, {"39.00", "039"}, {"40.00", "040"},
    {"42.00", "042"}, {"43.00", "043"}, {"45.00", "045"}, {"46.00", "046"}, {"48.00", "048"},
};
inline constexpr std::size_t GRIP_CODE_ROWS = sizeof GRIP_CODES / sizeof GRIP_CODES[0];

// The grip code of a grip length text (compared whole, byte for byte), or nullptr.
constexpr const char* grip_code_of(std::string_view grip_length) {
  for (const GripCodeRow& row : GRIP_CODES)
    if (grip_length == row.grip_length) return row.code;
  return nullptr;
}

// The grip length text of a grip code, or nullptr when the table has no such code.
constexpr const char* grip_length_of(std::string_view code) {
  for (const GripCodeRow& row : GRIP_CODES)
    if (code == row.code) return row.grip_length;
  return nullptr;
}

}  // namespace fpdf
