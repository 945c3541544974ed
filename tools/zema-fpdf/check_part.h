// check against the part: each fastener of an FPDF file measured on the part's exact
// geometry (geometry/part.h) in the work coordinate system the file was recorded in,
// and judged by the rules (limits and fastener diameters, part_rules.json).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/fpdf_reader.h"
#include "formats/work_coordinates.h"
#include "geometry/part.h"
#include "tools/zema-fpdf/findings.h"

namespace zema_fpdf {

// The work coordinate system in absolute coordinates (unit axes, z = x × y), made by the
// rules a session's reading has.
using formats::make_work_coordinates;
using formats::WorkCoordinates;

struct FastenerRule {
  double diameter = 0;        // mm
  double grip_allowance = 0;  // mm the grip length holds beyond the stack (washers)
};

// The limits, each with its default; the table in the README says what each means.
struct PartRules {
  double on_surface = 0.1;                        // mm from the reference point to the surface
  double normal_deviation = 0.5;                  // degrees between the axis and the normal line
  double grip_tolerance = 0.75;                   // mm between the stack plus allowance and the grip length
  double edge_distance = 2.0;                     // × D from the axis to the edge of every face crossed
  double pitch_min = 3.0;                         // × D between neighbours in a route, at least
  double pitch_max = 8.0;                         // × D, at most
  double duplicate = 0.5;                         // × D: two fasteners closer than this are one twice
  bool has_fasteners = false;                     // a rules file was given: fastener codes it lacks are findings
  std::map<std::string, FastenerRule> fasteners;  // by fastener code (UTF-8)
};

// Reads a rules file; false with `error` naming the place and the reason.
bool read_part_rules(const std::string& path, PartRules& rules, std::string& error);

// Every geometric rule over every point of the recording (its blocks with their points).
std::vector<PartFinding> check_against_part(const fpdf::Recording& recording, const geometry::Part& part,
                                            const WorkCoordinates& wcs, const PartRules& rules);

// The command: check FILE… [--part STEP (--session S | --wcs …)] [--rules R] [--json].
struct CheckOptions {
  std::string part_path;     // empty: no part (from the session's geometry when it has one)
  std::string session_path;  // the work coordinate system (and the part) of a session file
  std::vector<double> wcs;   // or: origin, x axis, y axis (nine numbers)
  std::string rules_path;
  bool json = false;
  bool quiet = false;
};
int check_command(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
                  std::ostream& err);

// The part, the work coordinates the file is measured in and the rules, as check's
// options give them (a session's geometry may give the part): CLEAN, or UNREADABLE with
// the reason told on `err`. check and view --part share it.
struct PartSetup {
  std::string part_path;  // empty: no part
  WorkCoordinates wcs;
  PartRules rules;
  std::optional<geometry::Part> part;
};
int read_part_setup(const CheckOptions& options, PartSetup& setup, std::ostream& err);

}  // namespace zema_fpdf
