// check against the part: each fastener of an FPDF file measured on the part's exact
// geometry (geometry/part.h) in the work coordinate system the file was recorded in,
// and judged by the rules (rules/: their limits, and fastener diameters from a rules file).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "formats/fpdf_reader.h"
#include "formats/work_coordinates.h"
#include "geometry/part.h"
#include "geometry/placed_parts.h"
#include "tools/zema-fpdf/rules/registry.h"
#include "tools/zema-fpdf/rules/rule.h"
#include "tools/zema-fpdf/rules/rules_file.h"

namespace zema_fpdf {

// The work coordinate system in absolute coordinates (unit axes, z = x × y), made by the
// rules a session's reading has.
using formats::make_work_coordinates;
using formats::WorkCoordinates;

// A fastener's stack as check measured it, by the line of its point.
struct MeasuredStack {
  int line = 0;
  std::shared_ptr<const geometry::Stack> stack;
};

// Every rule over every point of the recording (its blocks with their points), the
// rules that need no part too: the findings by line, and at a line in the rules' order.
// The fasteners are measured on `threads` threads that share the parts (their queries
// may be called from any number of threads at once); the findings are the same however
// many there are. `stacks`, when given, gets each measured fastener's stack in file order.
Findings check_against_part(const fpdf::Recording& recording, const geometry::PlacedParts& parts,
                            const WorkCoordinates& wcs, const PartRules& rules, unsigned threads = 1,
                            std::vector<MeasuredStack>* stacks = nullptr);
// On one part.
Findings check_against_part(const fpdf::Recording& recording, const geometry::Part& part, const WorkCoordinates& wcs,
                            const PartRules& rules, unsigned threads = 1);

// A file read as a stream for the check against the part, held in a compact form: the
// header, the blocks without their points and the form's findings (`recording`), and each
// point line as the rules read it (its line, number and label; its codes and grip code
// held once for all the points that share them) beside its fastener. Some 150 bytes a
// point in all — the point's 64, the fastener's 80 — where the point lines kept whole took
// some 450 and the file's bytes besides. The rules that need no part judge each point as
// it is read.
class FastenerReading : public fpdf::Visitor {
 public:
  // `file_bytes`: the file's size, for room made at once for its fasteners, about.
  FastenerReading(const WorkCoordinates& wcs, const PartRules& rules, std::uint64_t file_bytes = 0);
  FastenerReading(const FastenerReading&) = delete;
  FastenerReading& operator=(const FastenerReading&) = delete;

  void header(const fpdf::Header& h) override { recording.header = h; }
  void block(std::size_t, const fpdf::Block& b) override { recording.blocks.push_back(b); }
  void point(std::size_t block, const fpdf::Block& b, const fpdf::Point& p) override;
  void block_end(std::size_t, const fpdf::Block& b) override { recording.blocks.back().points_read = b.points_read; }
  void finding(const fpdf::Finding& f) override { recording.findings.push_back(f); }

  fpdf::Recording recording;  // its blocks hold no points
  std::vector<Fastener> fasteners;
  WithoutPart without_part;   // the findings of the rules that need no part
  std::size_t with_axis = 0;  // the fasteners measured on the part

 private:
  const WorkCoordinates& wcs_;
  const PartRules& rules_;
  std::deque<std::string> labels_;
  std::set<std::string, std::less<>> texts_;  // codes and grip codes
  std::deque<FastenerPoint> points_;
};

// Every rule over the fasteners read: the findings by line, and at a line in the rules'
// order, as check_against_part of the recording read whole gives them. Without
// `with_stacks` the findings hold none of the stacks they judged.
Findings check_against_part(FastenerReading& reading, const geometry::PlacedParts& parts, const PartRules& rules,
                            unsigned threads = 1, std::vector<MeasuredStack>* stacks = nullptr,
                            bool with_stacks = true);

// The threads to measure `fasteners` on: the cores this process may run on, each thread
// with some thousands of fasteners, one for a few.
unsigned measuring_threads(std::size_t fasteners);

// The findings of the rules that need no part.
Findings check_without_part(const fpdf::Recording& recording);

// Whether a point line's axis has a length, so that the fastener is measured on the part
// (the form check names an axis without one). The work coordinates' axes are unit, so
// the length is the same in absolute coordinates.
bool has_axis_length(const fpdf::Point& p);

// The command: check FILE… [--part STEP[@PLACEMENT]… (--session S | --wcs …)] [--rules R] [--json].
struct CheckOptions {
  std::string part_path;           // empty: no part (from the session's geometry when it has one)
  std::vector<std::string> parts;  // or several, as --part gives them: FILE or FILE@PLACEMENT
  std::string session_path;        // the work coordinate system (and the part) of a session file
  std::vector<double> wcs;         // or: origin, x axis, y axis (nine numbers)
  std::string rules_path;
  bool json = false;
  bool quiet = false;
};
int check_command(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
                  std::ostream& err);

// A part of the check: the work part, a part given with --part, or a session's component.
struct SetupPart {
  std::string path;  // its STEP file
  std::string name;  // as the findings name it: the file's name, or the component's instance
  geometry::Part part;
  geometry::PartPlacement placement;
  // A session's component: the part's name (its host path's last part, without the
  // extension), by which a fastener's component is known.
  std::optional<std::string> component_part;
};

// The parts, the work coordinates the file is measured in and the rules, as check's
// options give them (a session's geometry may give the parts): CLEAN, or UNREADABLE with
// the reason told on `err`. check and view --part share it.
struct PartSetup {
  std::string part_path;  // the first part's file; empty: no part
  WorkCoordinates wcs;
  PartRules rules;
  std::optional<geometry::Part> part;  // the first part: the work part, or the first --part
  std::vector<SetupPart> placed;       // every part, the first one first
};
int read_part_setup(const CheckOptions& options, PartSetup& setup, std::ostream& err);

// The material a recording's fasteners are measured on: every part of the setup but the
// session's components that are the fasteners themselves, those whose part is named by a
// fastener code of the rules or of the recording, or whose origin lies at a recorded
// fastener's point.
geometry::PlacedParts assembly_for(const PartSetup& setup, const fpdf::Recording& recording);
geometry::PlacedParts assembly_for(const PartSetup& setup, const FastenerReading& reading);

// "FILE" or "FILE@PLACEMENT" of --part: the placement three numbers (a translation) or
// twelve (the transform's three rows of four, as a session writes them), comma-separated.
// A name that is a file as a whole is that file. False, with the reason, for a placement
// that is not that.
bool parse_placed_part(const std::string& text, std::string& path, geometry::PartPlacement& placement,
                       std::string& error);

}  // namespace zema_fpdf
