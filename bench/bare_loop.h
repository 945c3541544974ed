// The bare loop: the physical limit of a recording. From the workload it makes in memory
// it formats and writes the bytes a recording writes — the FPDF file and the log, line
// for line — with nothing of a host, a session file or a script between.
#pragma once

#include <string>

#include "bench/workload.h"

namespace bench {

// Writes OUT/D/zema.fpdf and OUT/D/prterr.txt; throws std::runtime_error when it can't.
void bare_loop(const Shape& shape, const std::string& out_dir);

// Only what the bare loop does to have its data in memory: the assembly and every route.
// Its time is part of the bare loop's.
std::size_t make_data_only(const Shape& shape);

}  // namespace bench
