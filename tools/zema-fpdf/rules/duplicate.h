// The duplicate rule's search, as a test sees its work.
#pragma once

#include <cstdint>

namespace zema_fpdf {

// The cells and groups of fasteners the duplicate search has looked at in this process:
// a count that grows with the fasteners in a search that stays linear and with their
// pairs in one that doesn't, however loaded the machine is.
std::uint64_t duplicate_search_looks();

}  // namespace zema_fpdf
