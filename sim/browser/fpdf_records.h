// The FPDF file's records as the page's table takes them: read by the formats' FPDF
// reader, the one reading of the file, so that the page splits nothing itself (a route
// name may hold a comma). Texts in UTF-8, numbers as the file writes them:
//
//   {"header": null | {"line": 1, "part_number": "KL27.010", "work_zone": "02",
//                      "system_word": "...", "date": [day, month, year]},
//    "blocks": [{"line": 2, "route": "03KL27M01", "count": 6,      path zone and route name;
//                                                                  the count the $$PATH announces
//                "points": [{"line": 3, "codes": "SA", "fastener": "3404579D35",
//                            "grip": "095", "label": "KL27M01_01", "number": 1,
//                            "position": ["1196.63240", ...], "axis": ["-0.07111", ...]}]}],
//    "findings": [{"line": 7, "column": 12, "message": "..."}]}  where the file departs
//                                                                  from what the plug-in writes
#pragma once

#include <string>
#include <string_view>

namespace sim::browser {

// The records of an FPDF file's bytes (Windows-1251, CR LF, as written so far), as JSON.
std::string fpdf_records_json(std::string_view bytes);

}  // namespace sim::browser
