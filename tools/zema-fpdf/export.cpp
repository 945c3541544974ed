// export: the recording's fasteners placed in the part's absolute coordinates (or the
// file's own, without work coordinates), written as STEP, glTF or a drilling table.
#include "tools/zema-fpdf/export.h"

#include <sha2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <unordered_map>

#include "formats/host_path.h"
#include "formats/session_part.h"
#include "geometry/export/assembly_export.h"
#include "plugin/fpdf/grip_codes.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/output_file.h"

namespace zema_fpdf {

using geometry::Vec3;

namespace {

Vec3 plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 times(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 across(const Vec3& v, const Vec3& z) { return plus(v, times(z, -dot(v, z))); }

constexpr double DEGREES = 180 / M_PI;
// Below this sine of the angle from ±Z the Z-Y-Z angles' alpha and gamma are one turn.
constexpr double POLE = 1e-12;

}  // namespace

Vec3 fastener_x_axis(const Vec3& z, const Vec3& work_x, const Vec3& work_y) {
  static const double one_degree = std::sin(M_PI / 180);
  Vec3 x = across(work_x, z);
  if (length(x) < one_degree) x = across(work_y, z);
  return times(x, 1 / length(x));
}

EulerZYZ euler_zyz(const Vec3& x, const Vec3& z) {
  Vec3 y = cross(z, x);
  // The rotation's columns are x, y, z: r(i, j) is row i of column j.
  EulerZYZ e;
  double sine = std::hypot(z[0], z[1]);
  e.beta = std::atan2(sine, z[2]);
  if (sine > POLE) {
    e.alpha = std::atan2(z[1], z[0]);
    e.gamma = std::atan2(y[2], -x[2]);
  } else if (z[2] > 0) {
    e.gamma = std::atan2(x[1], x[0]);  // Rz(gamma) alone
  } else {
    e.gamma = std::atan2(x[1], -x[0]);  // Ry(180°)·Rz(gamma): x = (-cos gamma, sin gamma, 0)
  }
  e.alpha *= DEGREES;
  e.beta *= DEGREES;
  e.gamma *= DEGREES;
  // atan2 gives -180 for a -0 sine; the one angle is written one way.
  if (e.alpha == -180) e.alpha = 180;
  if (e.gamma == -180) e.gamma = 180;
  return e;
}

Vec3 euler_zyz_axis(const EulerZYZ& e) {
  double a = e.alpha / DEGREES, b = e.beta / DEGREES;
  return {std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)};
}

Vec3 euler_zyz_x(const EulerZYZ& e) {
  double a = e.alpha / DEGREES, b = e.beta / DEGREES, g = e.gamma / DEGREES;
  // First column of Rz(a)·Ry(b)·Rz(g).
  return {std::cos(a) * std::cos(b) * std::cos(g) - std::sin(a) * std::sin(g),
          std::sin(a) * std::cos(b) * std::cos(g) + std::cos(a) * std::sin(g), -std::sin(b) * std::cos(g)};
}

namespace {

struct Measure {
  bool known = false;
  double stack = 0, gaps = 0;
  std::size_t layers = 0;
};

// A fastener as every format takes it, in the export's frame: made from the reading as
// each fastener is written, not held for all of them.
struct Handed {
  const FastenerPoint* point = nullptr;
  Vec3 work{};                       // its position as the file writes it
  std::size_t block = 0, place = 0;  // from 1
  bool placed = false;               // an axis with a length: it has a frame
  Vec3 position{}, axis{}, x{};
  EulerZYZ angles;
  std::string process, code;  // UTF-8
  double diameter = 0;        // 0: not in the rules
  const char* grip_text = nullptr;
  double grip = 0;
  Measure measure;
  std::vector<std::pair<std::string, std::string>> findings;  // rule, message
};

std::string folded(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The fastener STEP files a session's geometry maps, by fastener code: a part file's name
// without its folder and extension is the code of the fastener it holds. The session is
// read as the host reads it, and the names are folded as the host folds them (the code
// page's letters, Cyrillic too).
std::map<std::string, std::string> mapped_fasteners(const std::string& session_path, std::ostream& err) {
  std::map<std::string, std::string> mapped;
  if (session_path.empty()) return mapped;
  formats::SessionPart session;
  try {
    session = formats::read_session_part(session_path);
  } catch (const formats::InputError&) {
    return mapped;  // told by the part's setup already
  }
  for (const formats::MappedGeometry& entry : session.geometry) {
    std::string name = formats::host_part_name(entry.host_path);
    if (std::filesystem::exists(entry.step_file))
      mapped[formats::fold_path(name)] = entry.step_file;
    else
      err << session_path << ": geometry " << cp1251::to_utf8(name) << ": " << entry.step_file << " is missing\n";
  }
  return mapped;
}

// A fastener code (UTF-8) as mapped_fasteners keys it; empty for one the code page can't write.
std::string mapped_key(const std::string& code) {
  std::optional<std::string> host = cp1251::from_utf8(code);
  return host ? formats::fold_path(*host) : std::string();
}

// libmd's digest, not OpenSSL's: libcrypto linked into zema-fpdf cost every command,
// export or not, some 1.5 ms of loading and relocation at start-up.
std::string hex_sha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  SHA2_CTX context;
  SHA256Init(&context);
  std::vector<char> piece(1 << 16);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(piece.data()), static_cast<std::size_t>(in.gcount()));
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256End(&context, hex);
  return hex;
}

std::string number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.000"
  return s;
}

// What the reading keeps of each point besides check's own reading of it: its numbers
// as the file writes them, in its work coordinates.
struct OwnNumbers {
  double position[3];
  double axis[3];
  std::uint32_t place;  // in its block, from 1
};

// The file read as check reads it (FastenerReading), each point's own numbers beside.
class ExportReading : public fpdf::Visitor {
 public:
  ExportReading(FastenerReading& reading, std::vector<OwnNumbers>& numbers, std::uint64_t file_bytes)
      : reading_(reading), numbers_(numbers) {
    numbers_.reserve(static_cast<std::size_t>(file_bytes / 100));  // as FastenerReading makes room
  }
  void header(const fpdf::Header& h) override { reading_.header(h); }
  void block(std::size_t index, const fpdf::Block& b) override {
    reading_.block(index, b);
    place_ = 0;
  }
  void point(std::size_t block, const fpdf::Block& b, const fpdf::Point& p) override {
    reading_.point(block, b, p);
    numbers_.push_back({{p.position[0], p.position[1], p.position[2]}, {p.axis[0], p.axis[1], p.axis[2]}, ++place_});
  }
  void block_end(std::size_t index, const fpdf::Block& b) override { reading_.block_end(index, b); }
  void finding(const fpdf::Finding& f) override { reading_.finding(f); }

 private:
  FastenerReading& reading_;
  std::vector<OwnNumbers>& numbers_;
  std::uint32_t place_ = 0;
};

// What every format is made from: the recording's fasteners as check reads them (some
// 150 bytes each) and their own numbers (56), check's findings and stacks; each fastener
// is made in the export's frame as it is written (handed).
struct Export {
  std::string path, name;  // the recording, and its name without folder and extension
  bool absolute = false;   // work coordinates given: the part's absolute frame
  PartSetup setup;
  std::optional<FastenerReading> reading;
  std::vector<OwnNumbers> numbers;         // of each of reading's fasteners
  geometry::PlacedParts parts;             // the material, as check takes it
  Findings part_findings;                  // check's, in its order
  std::vector<std::uint32_t> by_line;      // part_findings' places, by line (each line's in their order)
  std::vector<int> line_of;                // of each of by_line
  std::vector<std::size_t> form_findings;  // reading's findings of the form, by line
  std::vector<MeasuredStack> stacks;       // by line
  std::size_t findings = 0;

  std::size_t size() const { return reading->fasteners.size(); }
  const fpdf::Block& block(const Handed& f) const { return reading->recording.blocks[f.block - 1]; }
};

void collect(Export& e) {
  // The findings and stacks of check, on the parts check measures on.
  if (e.setup.part) {
    e.parts = assembly_for(e.setup, *e.reading);
    e.part_findings = check_against_part(*e.reading, e.parts, e.setup.rules, measuring_threads(e.size()), &e.stacks);
  } else {
    for (const PartFinding& f : e.reading->without_part.findings) e.part_findings.push_back(f);
    e.reading->without_part.findings.clear();
  }
  // Each fastener's findings are found by their line, in the order check gives them.
  std::vector<int> lines(e.part_findings.size());
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = e.part_findings[i].line;
  e.by_line.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) e.by_line[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(e.by_line.begin(), e.by_line.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return lines[a] < lines[b]; });
  e.line_of.resize(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) e.line_of[k] = lines[e.by_line[k]];
  const std::vector<fpdf::Finding>& form = e.reading->recording.findings;
  e.findings = e.part_findings.size() + form.size();
  e.form_findings.resize(form.size());
  for (std::size_t i = 0; i < form.size(); ++i) e.form_findings[i] = i;
  std::stable_sort(e.form_findings.begin(), e.form_findings.end(),
                   [&](std::size_t a, std::size_t b) { return form[a].line < form[b].line; });
}

// The i-th fastener in the export's frame, with its stack and findings.
Handed handed(const Export& e, std::size_t i) {
  const WorkCoordinates& w = e.setup.wcs;
  Vec3 work_x = e.absolute ? w.x : Vec3{1, 0, 0}, work_y = e.absolute ? w.y : Vec3{0, 1, 0};
  const Fastener& fastener = e.reading->fasteners[i];
  const FastenerPoint& p = *fastener.point;
  const OwnNumbers& own = e.numbers[i];
  Handed f;
  f.point = &p;
  f.work = {own.position[0], own.position[1], own.position[2]};
  f.block = fastener.block + 1;
  f.place = own.place;
  Vec3 position = f.work, axis{own.axis[0], own.axis[1], own.axis[2]};
  if (e.absolute) {
    position = plus(w.origin, plus(times(w.x, position[0]), plus(times(w.y, position[1]), times(w.z, position[2]))));
    axis = plus(times(w.x, axis[0]), plus(times(w.y, axis[1]), times(w.z, axis[2])));
  }
  f.position = position;
  f.placed = length(axis) > 1e-9;
  if (f.placed) {
    f.axis = times(axis, 1 / length(axis));
    f.x = fastener_x_axis(f.axis, work_x, work_y);
    f.angles = euler_zyz(f.x, f.axis);
  }
  std::string codes = utf8(p.codes);
  std::size_t blank = codes.rfind(' ');
  f.process = blank == std::string::npos ? std::string() : codes.substr(0, blank);
  f.code = blank == std::string::npos ? codes : codes.substr(blank + 1);
  if (auto rule = e.setup.rules.fasteners.find(f.code); rule != e.setup.rules.fasteners.end())
    f.diameter = rule->second.diameter;
  f.grip_text = fpdf::grip_length_of(p.grip_code);
  f.grip = f.grip_text ? std::strtod(f.grip_text, nullptr) : 0;
  auto stack = std::lower_bound(e.stacks.begin(), e.stacks.end(), p.line,
                                [](const MeasuredStack& m, int line) { return m.line < line; });
  if (stack != e.stacks.end() && stack->line == p.line && stack->stack && stack->stack->found) {
    f.measure.known = true;
    f.measure.stack = stack->stack->thickness();
    f.measure.layers = stack->stack->layers.size();
    for (const geometry::Gap& gap : stack->stack->gaps) f.measure.gaps += gap.width();
  }
  const std::vector<fpdf::Finding>& form = e.reading->recording.findings;
  for (auto k = std::lower_bound(e.form_findings.begin(), e.form_findings.end(), p.line,
                                 [&](std::size_t at, int line) { return form[at].line < line; });
       k != e.form_findings.end() && form[*k].line == p.line; ++k)
    f.findings.push_back({"form", form[*k].message});
  for (auto k = std::lower_bound(e.line_of.begin(), e.line_of.end(), p.line); k != e.line_of.end() && *k == p.line;
       ++k) {
    PartFinding found = e.part_findings[e.by_line[static_cast<std::size_t>(k - e.line_of.begin())]];
    f.findings.push_back({found.rule ? found.rule->name : "form", found.message + measure_text(found)});
  }
  return f;
}

std::string frame_words(const Export& e) {
  return e.absolute ? "the part's absolute coordinates (the recording's work coordinates carried by the work "
                      "coordinate system given)"
                    : "the recording's work coordinates (no work coordinate system was given)";
}

const char* X_RULE =
    "each fastener's X is the work X axis projected onto the plane across its axis, or the work Y axis projected where "
    "the axis lies within 1 degree of X";

// The rules a fastener fails, each once, in the order found.
std::string failed_rules(const Handed& f) {
  std::string rules;
  for (const auto& [rule, message] : f.findings)
    if (("," + rules + ",").find("," + rule + ",") == std::string::npos) rules += (rules.empty() ? "" : ",") + rule;
  return rules;
}

void write_csv_table(const Export& e, std::ostream& out) {
  std::string row =
      "label,route,block,place,line,work_x_mm,work_y_mm,work_z_mm,part_x_mm,part_y_mm,part_z_mm,direction_x,"
      "direction_y,direction_z,euler_zyz_intrinsic_alpha_deg,euler_zyz_intrinsic_beta_deg,euler_zyz_intrinsic_gamma_"
      "deg,diameter_mm,process_code,fastener_code,grip_code,grip_length_mm,stack_mm,layers,gaps_mm,failed_rules\r\n";
  for (std::size_t i = 0; i < e.size(); ++i) {
    const Handed f = handed(e, i);
    const FastenerPoint& p = *f.point;
    append_csv_field(row, utf8(p.label));
    row += ',';
    append_csv_field(row, utf8(e.block(f).route));
    row += ',' + std::to_string(f.block) + ',' + std::to_string(f.place) + ',' + std::to_string(p.line);
    for (double v : f.work) row += ',' + number(v, 5);
    for (double v : f.position) row += ',' + (e.absolute ? number(v, 5) : std::string());
    for (double v : f.axis) row += ',' + (f.placed ? number(v, 12) : std::string());
    for (double v : {f.angles.alpha, f.angles.beta, f.angles.gamma})
      row += ',' + (f.placed ? number(v, 10) : std::string());
    row += ',' + (f.diameter > 0 ? number(f.diameter, 3) : std::string()) + ',';
    append_csv_field(row, f.process);
    row += ',';
    append_csv_field(row, f.code);
    row += ',';
    append_csv_field(row, utf8(p.grip_code));
    row += ',' + (f.grip_text ? std::string(f.grip_text) : std::string());
    if (f.measure.known)
      row +=
          ',' + number(f.measure.stack, 3) + ',' + std::to_string(f.measure.layers) + ',' + number(f.measure.gaps, 3);
    else
      row += ",,,";
    row += ',';
    append_csv_field(row, failed_rules(f));
    row += "\r\n";
    if (row.size() > (1 << 16)) {
      out << row;
      row.clear();
    }
  }
  out << row;
}

nlohmann::json source(const std::string& role, const std::string& path) {
  return {{"role", role}, {"file", path}, {"sha256", hex_sha256(path)}};
}

nlohmann::json csv_note(const Export& e, const ExportOptions& options) {
  nlohmann::json sources = nlohmann::json::array({source("recording", e.path)});
  std::set<std::string> parts;  // each part's file once, however often it is placed
  for (const SetupPart& p : e.setup.placed)
    if (parts.insert(p.path).second) sources.push_back(source("part", p.path));
  if (!options.part.session_path.empty()) sources.push_back(source("session", options.part.session_path));
  if (!options.part.rules_path.empty()) sources.push_back(source("rules", options.part.rules_path));
  nlohmann::json note = {
      {"table", std::filesystem::path(options.output).filename().string()},
      {"frame", e.absolute ? "part" : "work"},
      {"frame_words", frame_words(e)},
      {"unit", "mm"},
      {"angles",
       "degrees; Z-Y-Z intrinsic: Rz(alpha) Ry(beta) Rz(gamma) carries the frame's axes onto the "
       "fastener's, whose z is the drilling direction (direction_x, _y, _z); where beta is 0 or 180, alpha "
       "is 0"},
      {"x_axis", X_RULE},
      {"columns",
       "work_* in the recording's work coordinates; part_* and direction_* in the part's absolute "
       "coordinates when the frame is part (part_* empty otherwise, direction_* in the work coordinates)"},
      {"fasteners", e.size()},
      {"findings", e.findings},
      {"sources", sources}};
  if (e.absolute) {
    const WorkCoordinates& w = e.setup.wcs;
    note["work_coordinates"] = {{"origin", w.origin}, {"x_axis", w.x}, {"y_axis", w.y}, {"z_axis", w.z}};
  }
  return note;
}

// A session's fastener file that can't be read as a part: the export ends, nothing written.
struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The shapes the fasteners are placed instances of: the session's STEP file of a
// fastener code, read as the part is (in a process of its own, under limits, through the
// cache), or a plain head and shank for each fastener code and grip length. Throws
// Unreadable.
geometry::Assembly assembly_of(const Export& e, const ExportOptions& options, std::ostream& err) {
  geometry::Assembly a;
  a.name = e.name;
  for (std::size_t i = 0; i < e.parts.size(); ++i) {
    const geometry::PlacedPart& placed = e.parts[i];
    // A part's file by its name without the extension, as its product; a session's component by its instance.
    std::filesystem::path name(placed.name);
    std::string extension = folded(name.extension().string());
    const geometry::PartPlacement& at = placed.placement;
    a.parts.push_back({extension == ".stp" || extension == ".step" ? name.stem().string() : placed.name,
                       placed.part,
                       {at.translation,
                        {at.rotation[0][0], at.rotation[1][0], at.rotation[2][0]},
                        {at.rotation[0][2], at.rotation[1][2], at.rotation[2][2]}}});
  }
  a.description = "zema-fpdf export of " + std::filesystem::path(e.path).filename().string() + ": millimetres, in " +
                  frame_words(e) + "; each fastener placed at its reference point, Z along its axis; " + X_RULE;
  // The STEP header holds ASCII: the file's name may not be.
  for (char& c : a.description)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  a.extras = nlohmann::json{
      {"source", std::filesystem::path(e.path).filename().string()},
      {"frame", frame_words(e)},
      {"unit", "metre (the recording's millimetres divided by 1000)"},
      {"up", "+Y is the frame's +Z"},
      {"x_axis",
       X_RULE}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::map<std::string, std::string> mapped = mapped_fasteners(options.part.session_path, err);
  std::map<std::string, std::size_t> shapes, groups;
  std::map<std::string, bool> unknown_told;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const Handed f = handed(e, i);
    if (!f.placed) continue;
    const FastenerPoint& p = *f.point;
    auto step = mapped.find(mapped_key(f.code));
    std::string key = step != mapped.end() ? f.code : f.code + " grip " + (f.grip_text ? f.grip_text : "0");
    auto shape = shapes.find(key);
    if (shape == shapes.end()) {
      geometry::FastenerShape s;
      s.name = key;
      if (step != mapped.end()) {
        try {
          s.part = geometry::Part::read_step(step->second);
        } catch (const geometry::ReadError& failure) {
          throw Unreadable(options.part.session_path + ": geometry " + f.code + ": " + step->second + ": " +
                           failure.what());
        }
      } else {
        s.diameter = f.diameter > 0 ? f.diameter : 1.0;
        s.grip = f.grip;
        if (!(f.diameter > 0)) {
          s.name += " (diameter unknown)";
          if (!unknown_told[f.code])
            err << "fastener code " << f.code
                << ": no shape in the session's geometry and no diameter in the rules (--rules): drawn 1 mm thick\n";
          unknown_told[f.code] = true;
        }
      }
      shape = shapes.emplace(key, a.shapes.size()).first;
      a.shapes.push_back(s);
    }
    std::string route = utf8(e.block(f).route);
    auto group = groups.find(route);
    if (group == groups.end()) {
      group = groups.emplace(route, a.groups.size()).first;
      a.groups.push_back(route);
    }
    geometry::PlacedFastener placed;
    placed.name = utf8(p.label);
    placed.shape = shape->second;
    placed.group = group->second;
    placed.placement = {f.position, f.x, f.axis};
    placed.flagged = !f.findings.empty();
    nlohmann::json extras = {{"label", placed.name},    {"route", route},
                             {"block", f.block},        {"place", f.place},
                             {"line", p.line},          {"process_code", f.process},
                             {"fastener_code", f.code}, {"grip_code", utf8(p.grip_code)}};
    if (f.grip_text) extras["grip_length_mm"] = f.grip;
    if (f.diameter > 0) extras["diameter_mm"] = f.diameter;
    if (f.measure.known) extras["stack_mm"] = f.measure.stack;
    nlohmann::json found = nlohmann::json::array();
    for (const auto& [rule, message] : f.findings) found.push_back({{"rule", rule}, {"message", message}});
    extras["findings"] = found;
    placed.extras = extras.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    a.fasteners.push_back(std::move(placed));
  }
  return a;
}

}  // namespace

geometry::GltfFile gltf_file_for(const std::string& output) {
  std::string extension = std::filesystem::path(output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".gltf" ? geometry::GltfFile::json : geometry::GltfFile::binary;
}

int export_command(const std::string& path, const ExportOptions& options, std::ostream& err) {
  if (options.output.empty() || options.output == "-") {
    err << "-o: export writes a file (a STEP file, a .glb or .gltf, a .csv with its note beside it), not standard "
           "output\n";
    return UNREADABLE;
  }
  if (fpdf::same_file(path, options.output)) {
    err << options.output << ": is the input file itself; it is not overwritten\n";
    return UNREADABLE;
  }
  // The outputs written whole (output_file.h), and refused before anything is read when
  // they can't be: the drilling table's note beside it, both on the disk before either
  // takes the place of what was there.
  OutputFile file, note;
  std::string error, note_path = options.output + ".json";
  auto not_written = [&](const std::string& target, const std::string& reason) {
    err << target << ": " << reason << "\n";
    return UNREADABLE;
  };
  if (!file.open(options.output, error)) return not_written(options.output, "cannot write: " + error);
  if (options.format == ExportFormat::CSV && !note.open(note_path, error))
    return not_written(note_path, "cannot write: " + error);

  Export e;
  e.path = path;
  e.name = std::filesystem::path(path).stem().string();
  e.absolute = !options.part.session_path.empty() || !options.part.wcs.empty();
  CheckOptions setup_options = options.part;
  setup_options.quiet = true;
  if (int refused = read_part_setup(setup_options, e.setup, err); refused != CLEAN) return refused;
  // Read as a stream, as check reads it: the file's bytes and its point lines are never
  // held whole.
  fpdf::InputFile input;
  if (!input.open(path, error)) {
    err << path << ": cannot read: " << error << "\n";
    return UNREADABLE;
  }
  e.reading.emplace(e.setup.wcs, e.setup.rules, input.size);
  ExportReading reading(*e.reading, e.numbers, input.size);
  fpdf::read_stream(input, reading);
  collect(e);
  if (options.format != ExportFormat::CSV) {
    bool step = options.format == ExportFormat::STEP;
    std::size_t most = options.most ? options.most : step ? STEP_MOST : GLTF_MOST;
    if (e.size() > most) {
      double mib = static_cast<double>(e.size()) *
                   static_cast<double>(step ? STEP_BYTES_A_FASTENER : GLTF_BYTES_A_FASTENER) / (1 << 20);
      err << path << ": " << e.size() << " fasteners, more than the " << most << " a " << (step ? "STEP" : "glTF")
          << " export takes (--most); all of them would take about " << static_cast<long long>(std::ceil(mib))
          << " MiB while the file is made. Export a part of the file, or "
          << "the drilling table (--to csv)\n";
      return UNREADABLE;
    }
  }

  if (options.format == ExportFormat::CSV) {
    write_csv_table(e, file.stream());
    note.stream() << csv_note(e, options).dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    if (!file.sync(error)) return not_written(options.output, error);
    if (!note.sync(error)) return not_written(note_path, error);
    if (!file.commit(error)) return not_written(options.output, error);
    if (!note.commit(error)) return not_written(note_path, error);
  } else {
    try {
      geometry::Assembly assembly = assembly_of(e, options, err);
      if (options.format == ExportFormat::STEP)
        geometry::write_step_assembly(assembly, file.temporary_path());
      else
        geometry::write_gltf(assembly, file.stream(), gltf_file_for(options.output));
    } catch (const Unreadable& failure) {
      err << failure.what() << "\n";
      return UNREADABLE;
    } catch (const geometry::ExportError& failure) {
      return not_written(options.output,
                         std::string("cannot write: ") + failure.what() + "; the file is left as it was");
    }
    if (!file.commit(error)) return not_written(options.output, error);
  }
  if (e.findings == 0) return CLEAN;
  err << path << ": " << e.findings << (e.findings == 1 ? " finding" : " findings")
      << (e.setup.part ? " (zema-fpdf check --part lists them)" : " (zema-fpdf check lists them)")
      << "; the fasteners that have them are marked in the export\n";
  return FINDINGS;
}

}  // namespace zema_fpdf
