// check: the form of every file and, with a part, every fastener against it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "formats/session_part.h"
#include "plugin/text/cp1251.h"
#include "tools/zema-fpdf/check_part.h"
#include "tools/zema-fpdf/command_line.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/json_stream.h"
#include "tools/zema-fpdf/stack_json.h"

namespace zema_fpdf {

namespace {

nlohmann::json json_of(const PartFinding& f, const geometry::PlacedParts& parts) {
  nlohmann::json j = {{"line", f.line}, {"label", f.label}, {"rule", f.rule->name}, {"message", f.message}};
  if (f.has_measure) {
    j["measured"] = f.measured;
    j["limit"] = f.limit;
    j["bound"] = f.bound;
    j["unit"] = f.unit;
  }
  if (f.suggested_grip_code)
    j["suggested_grip_code"] =
        f.suggested_grip_code->empty() ? nlohmann::json() : nlohmann::json(*f.suggested_grip_code);
  if (f.stack) j["stack"] = stack_json(*f.stack, parts);
  return j;
}

// The form's findings of a file, written as they are read (or kept, for JSON), and the
// findings of the rules that need no part.
class FormFindings : public fpdf::Visitor {
 public:
  FormFindings(const std::string& path, std::ostream* out) : path_(path), out_(out) {}
  void finding(const fpdf::Finding& f) override {
    ++count;
    if (out_)
      *out_ << path_ << ":" << f.line << ":" << f.column << ": " << f.message << "\n";
    else
      kept.push_back({{"line", f.line}, {"column", f.column}, {"message", f.message}});
  }
  void point(std::size_t block, const fpdf::Block&, const fpdf::Point& p) override { without_part.see(block, p); }

  std::size_t count = 0;
  nlohmann::json kept = nlohmann::json::array();
  WithoutPart without_part;  // what it finds held compactly from the point where it is found

 private:
  const std::string& path_;
  std::ostream* out_;
};

// What a file's check against the part comes to: its findings by rule (the form's as
// `form`, then the rules' names in the list's order), and how many of the fasteners
// measured lie off the part.
struct Summary {
  std::vector<std::pair<std::string, std::size_t>> by_rule;
  std::size_t findings = 0;
  std::size_t measured = 0, off_part = 0;
  // Most fasteners off the part: the work coordinates, the part or its unit is wrong
  // rather than the fasteners.
  bool mostly_off() const { return off_part > 0 && 2 * off_part > measured; }
};

Summary summary_of(std::size_t with_axis, std::size_t form_findings, const Findings& findings) {
  Summary s;
  s.findings = form_findings + findings.size();
  if (form_findings > 0) s.by_rule.push_back({"form", form_findings});
  // Two rules may share a name (grip with a part and without): counted as one.
  std::map<std::string_view, std::size_t> by_name;
  for (std::size_t i = 0; i < findings.size(); ++i) ++by_name[findings.rule_of(i)->name];
  for (const Rule* rule : all_rules()) {
    auto count = by_name.find(rule->name);
    bool told = std::any_of(s.by_rule.begin(), s.by_rule.end(), [&](const auto& r) { return r.first == rule->name; });
    if (count != by_name.end() && !told) s.by_rule.push_back({rule->name, count->second});
  }
  s.measured = with_axis;
  if (auto off = by_name.find("on-surface"); off != by_name.end()) s.off_part = off->second;
  return s;
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "FILE: 6 findings: on-surface 1, normal 1, …".
void write_summary(const std::string& path, const Summary& s, std::ostream& out) {
  out << path << ": " << counted(s.findings, "finding", "findings") << ":";
  for (std::size_t i = 0; i < s.by_rule.size(); ++i)
    out << (i ? ", " : " ") << s.by_rule[i].first << " " << s.by_rule[i].second;
  out << "\n";
}

// "millimetres", "inches": the unit a part's STEP file gives its lengths in, as a reader
// says it after "lengths in".
std::string lengths_in(const std::string& unit) {
  if (unit == "inch") return "inches";
  if (unit == "foot") return "feet";
  return unit + "s";
}

// "the part KL27.010.stp", "the parts skin.stp and STRINGER-1": what was measured on.
std::string parts_named(const geometry::PlacedParts& parts) {
  if (parts.size() == 1) return "the part " + parts[0].name;
  std::string names = "the parts ";
  for (std::size_t i = 0; i < parts.size(); ++i)
    names += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i].name;
  return names;
}

// Told before the fasteners' lines when most lie off the part: what to look at first.
void write_mostly_off(const std::string& path, const Summary& s, const PartSetup& setup,
                      const geometry::PlacedParts& parts, std::ostream& out) {
  out << path << ": " << s.off_part << " of " << counted(s.measured, "fastener", "fasteners")
      << (s.off_part == 1 ? " lies" : " lie") << " off " << parts_named(parts)
      << ": check first the work coordinate system "
      << "(--session or --wcs), then that the part is the one the file was recorded on, then its unit (its STEP file "
         "gives lengths in "
      << lengths_in(setup.part->file_unit()) << ")\n";
}

}  // namespace

namespace {

// A part's name as a session's host path ends: "D:\\fasteners\\3404579D35.prt" gives
// 3404579D35, in UTF-8.
std::string host_part_name(const std::string& host_path) { return cp1251::to_utf8(formats::host_part_name(host_path)); }

}  // namespace

int read_part_setup(const CheckOptions& options, PartSetup& setup, std::ostream& err) {
  WorkCoordinates& wcs = setup.wcs;
  struct Wanted {
    std::string path, name;
    geometry::PartPlacement placement;
    std::optional<std::string> component_part;
  };
  std::vector<Wanted> wanted;
  for (const std::string& text : options.parts) {
    Wanted w;
    std::string error;
    if (!parse_placed_part(text, w.path, w.placement, error)) {
      err << "--part " << text << ": " << error << "\n";
      return UNREADABLE;
    }
    wanted.push_back(std::move(w));
  }
  if (wanted.empty() && !options.part_path.empty()) wanted.push_back({options.part_path, "", {}, std::nullopt});
  bool has_wcs = false;
  std::vector<formats::PlacedComponent> components;
  if (!options.session_path.empty()) {
    // The session as zema-host reads it: its work coordinates and, where its geometry
    // maps the work part and the components' parts, those STEP files (relative to the
    // session file), the components at their transforms.
    try {
      formats::SessionPart session = formats::read_session_part(options.session_path);
      wcs = session.wcs;
      if (wanted.empty()) {
        if (session.step_file) wanted.push_back({*session.step_file, "", {}, std::nullopt});
        components = std::move(session.components);
      }
      has_wcs = true;
    } catch (const formats::InputError& e) {
      err << e.what() << "\n";
      return UNREADABLE;
    }
  }
  if (!options.wcs.empty()) {
    std::string error;
    const std::vector<double>& n = options.wcs;
    if (n.size() != 9 ||
        !make_work_coordinates({n[0], n[1], n[2]}, {n[3], n[4], n[5]}, {n[6], n[7], n[8]}, wcs, error)) {
      err << "--wcs: " << (n.size() != 9 ? "takes nine numbers: origin, x axis, y axis" : error) << "\n";
      return UNREADABLE;
    }
    has_wcs = true;
  }
  if (!wanted.empty() && !has_wcs) {
    err << "--part: the file's coordinates are in its work coordinate system: give it with --session FILE or "
           "--wcs OX OY OZ XX XY XZ YX YY YZ\n";
    return UNREADABLE;
  }
  if (!options.rules_path.empty()) {
    std::string error;
    if (!read_part_rules(options.rules_path, setup.rules, error)) {
      err << error << "\n";
      return UNREADABLE;
    }
  }
  for (const formats::PlacedComponent& c : components) {
    Wanted w{c.step_file, cp1251::to_utf8(c.component.instance), {}, host_part_name(c.component.part)};
    // A fastener's own part is no material it clamps: not read at all where the rules
    // name it.
    if (setup.rules.fasteners.count(*w.component_part)) continue;
    std::array<std::array<double, 4>, 3> rows = {c.component.transform[0], c.component.transform[1],
                                                 c.component.transform[2]};
    std::string error;
    if (!geometry::PartPlacement::of_rows(rows, w.placement, error)) {
      err << options.session_path << ": component " << w.name << ": " << error << "; it is left out of the check\n";
      continue;
    }
    wanted.push_back(std::move(w));
  }
  // A STEP file named more than once is read once.
  std::map<std::string, geometry::Part> read;
  for (const Wanted& w : wanted) {
    auto same = read.find(w.path);
    if (same == read.end()) {
      try {
        same = read.emplace(w.path, geometry::Part::read_step(w.path)).first;
      } catch (const geometry::ReadError& e) {
        err << w.path << ": " << e.what() << "\n";
        return UNREADABLE;
      }
    }
    setup.placed.push_back({w.path, w.name.empty() ? std::filesystem::path(w.path).filename().string() : w.name,
                            same->second, w.placement, w.component_part});
  }
  if (setup.placed.empty()) return CLEAN;
  setup.part_path = setup.placed[0].path;
  setup.part = setup.placed[0].part;
  for (const auto& [path, part] : read)
    if (part.solid_count() == 0)
      err << path
          << ": the part has no solids (a surface model): the material along each axis is unknown, so "
             "no grip is checked\n";
  if (!setup.rules.has_fasteners && !options.quiet)
    err << "no rules file (--rules): fastener diameters are unknown, so edge distance, pitch and duplicates "
           "are not checked\n";
  return CLEAN;
}

int check_command(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
                  std::ostream& err) {
  PartSetup setup;
  if (int status = read_part_setup(options, setup, err); status != CLEAN) return status;
  const std::string& part_path = setup.part_path;
  const std::optional<geometry::Part>& part = setup.part;
  const WorkCoordinates& wcs = setup.wcs;
  const PartRules& rules = setup.rules;

  int status = CLEAN;
  // The report, an object a file, written as each file is checked.
  std::optional<JsonStream> report;
  if (options.json) report.emplace(out, 1).begin_array();
  // The findings and the summary name files, labels and the part's unit: shown safe.
  std::optional<TerminalSafe> safe;
  if (!options.json) safe.emplace(out);
  for (const std::string& path : paths) {
    // Without a part the file is read as a stream and nothing of it is kept; against a
    // part its points are kept as the rules read them (FastenerReading), for the pitch
    // and the duplicates.
    FormFindings form(path, options.json ? nullptr : &out);
    // Held compactly until they are written, after the summary that comes first is
    // known; with no JSON, without the stacks they judged.
    Findings findings(options.json);
    geometry::PlacedParts parts;  // what the file's fasteners are measured on
    std::optional<Summary> summary;
    fpdf::Totals totals;
    std::string error;
    if (part) {
      fpdf::InputFile file;
      if (file.open(path, error)) {
        FastenerReading reading(wcs, rules, file.size);
        totals = fpdf::read_stream(file, reading);
        parts = assembly_for(setup, reading);
        findings = check_against_part(reading, parts, rules, measuring_threads(totals.points), nullptr, options.json);
        summary = summary_of(reading.with_axis, reading.recording.findings.size(), findings);
        if (!options.json && summary->mostly_off()) write_mostly_off(path, *summary, setup, parts, out);
        for (const fpdf::Finding& f : reading.recording.findings) form.finding(f);
      }
    } else if (fpdf::read_stream(path, form, totals, error)) {
      findings = std::move(form.without_part.findings);
    }
    if (!error.empty()) {
      err << path << ": cannot read: " << error << "\n";
      status = std::max(status, static_cast<int>(UNREADABLE));
      continue;
    }
    bool clean = form.count == 0 && findings.empty();
    if (!clean) status = std::max(status, static_cast<int>(FINDINGS));
    if (options.json) {
      // The members in the order of their keys, as the writer wants them.
      JsonStream& file = *report;
      file.begin_object();
      file.key("blocks").value(totals.blocks);
      file.key("file").value(json_text(path));
      file.key("findings").begin_array();
      for (const PartFinding& f : findings) file.value(json_of(f, parts));
      file.end_array();
      file.key("form").value(form.kept);
      if (part) {
        nlohmann::json limits = nlohmann::json::object();
        for (const Rule* rule : all_rules())
          for (const Limit* limit : rule->limits) limits[limit->key] = rules[*limit];
        nlohmann::json measured_on = nlohmann::json::array();
        for (std::size_t i = 0; i < parts.size(); ++i) {
          const geometry::PartPlacement& p = parts[i].placement;
          measured_on.push_back({{"name", json_text(parts[i].name)},
                                 {"faces", parts[i].part.face_count()},
                                 {"solids", parts[i].part.solid_count()},
                                 {"rotation", p.rotation},
                                 {"translation", p.translation}});
        }
        file.key("part").value({{"file", json_text(part_path)},
                                {"unit", json_text(part->file_unit())},
                                {"faces", part->face_count()},
                                {"solids", part->solid_count()},
                                {"limits", limits}});
        file.key("parts").value(measured_on);
      }
      file.key("points").value(totals.points);
      if (part) {
        nlohmann::json by_rule = nlohmann::json::object();
        for (const auto& [rule, count] : summary->by_rule) by_rule[rule] = count;
        file.key("summary").value({{"findings", summary->findings},
                                   {"by_rule", by_rule},
                                   {"fasteners_measured", summary->measured},
                                   {"off_part", summary->off_part},
                                   {"mostly_off_part", summary->mostly_off()}});
      }
      file.end_object();
      continue;
    }
    for (const PartFinding& f : findings) write_part_finding(path, f, out);
    if (summary && !clean) write_summary(path, *summary, out);
    if (clean && !options.quiet) {
      out << path << ": well-formed, " << totals.blocks << (totals.blocks == 1 ? " block, " : " blocks, ")
          << totals.points << (totals.points == 1 ? " point" : " points");
      if (part)
        out << "; every fastener fits " << parts_named(parts) << " (" << parts.face_count()
            << " faces; its STEP file gives lengths in " << lengths_in(part->file_unit()) << ")";
      out << "\n";
    }
  }
  if (report) {
    report->end_array();
    out << "\n";
  }
  return status;
}

Run add_check_command(CLI::App& app) {
  auto* check = app.add_subcommand("check", "Report every place where a file departs from what the plug-in writes");
  struct Options {
    std::vector<std::string> paths;
    CheckOptions check;
  };
  auto options = std::make_shared<Options>();
  check->add_option("FILE", options->paths, "FPDF files")->required();
  check->add_flag("-q,--quiet", options->check.quiet, "Say nothing of a well-formed file");
  add_part_options(*check, options->check,
                   "Check every fastener against this part (a STEP file). The file is read as a stream and each "
                   "point held as the rules read it, some 150 bytes, and each finding until it is written in 48 "
                   "bytes beside its words (some 120 in all); the JSON is written a finding at a time");
  check->add_flag("--json", options->check.json, "Write the findings as JSON");
  return [options] { return written_out(check_command(options->paths, options->check, std::cout, std::cerr)); };
}

}  // namespace zema_fpdf
