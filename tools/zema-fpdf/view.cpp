// view: the recording as one self-contained HTML page, the 3D viewer and the linked table
// of the front-end package (web/, its script carried by this program, see its
// CMakeLists.txt), with the file's data and the check's findings written into the page
// as JSON, its coordinates and axes as bytes in base64 (packed_numbers). The page makes no request: its content
// security policy admits only its own script, by hash, and no connection, image or font from anywhere.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "geometry/page/base64.h"
#include "plugin/fpdf/fpdf_records.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/diff.h"
#include "tools/zema-fpdf/drawing.h"
#include "tools/zema-fpdf/view_part.h"

namespace zema_fpdf {

extern const std::map<std::string, std::string> view_scripts, view_scripts_sha256;

// A "<" stands only inside strings in JSON, where the escape reads back as the same character.
void write_json_for_script(const nlohmann::json& value, std::ostream& out) {
  std::string dumped = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Written as it is between the "<"s, so that the page's data is not held twice.
  std::size_t from = 0;
  for (std::size_t lt = dumped.find('<'); lt != std::string::npos; lt = dumped.find('<', from)) {
    out.write(dumped.data() + from, static_cast<std::streamsize>(lt - from));
    out << "\\u003c";
    from = lt + 1;
  }
  out.write(dumped.data() + from, static_cast<std::streamsize>(dumped.size() - from));
}

namespace {

class Strings {
 public:
  int operator()(const std::string& text) {
    auto [it, added] = index_.try_emplace(text, static_cast<int>(list_.size()));
    if (added) list_.push_back(text);
    return it->second;
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::map<std::string, int> index_;
  std::vector<std::string> list_;
};

// Numbers in base64, in rows of `stride` (a point's X, Y, Z): where every value is a
// whole number of hundred-thousandths (the file writes five decimals), each as the
// difference from the one a row above it, zigzagged and in 7-bit groups, least first
// (LEB128); else as little-endian 64-bit reals. Neighbouring fasteners stand close, so
// most differences take one to four bytes: a page of a million fasteners is a fifth of
// what 64-bit reals make it, and any coordinate below 2^53 hundred-thousandths is exact.
template <class Value>
nlohmann::json packed_numbers(std::size_t count, std::size_t stride, Value value) {
  std::string bytes;
  bytes.reserve(count * 3);
  std::vector<std::int64_t> above(stride, 0);
  bool exact = true;
  for (std::size_t i = 0; i < count && exact; ++i) {
    double v = value(i);
    double s = std::round(v * 1e5);
    if (!(std::fabs(s) <= 9007199254740992.0) || s / 1e5 != v) {
      exact = false;
      break;
    }
    auto whole = static_cast<std::int64_t>(s);
    std::int64_t difference = whole - above[i % stride];
    above[i % stride] = whole;
    std::uint64_t zigzag = (static_cast<std::uint64_t>(difference) << 1) ^ static_cast<std::uint64_t>(difference >> 63);
    do {
      unsigned char group = zigzag & 0x7f;
      zigzag >>= 7;
      bytes += static_cast<char>(zigzag ? group | 0x80 : group);
    } while (zigzag);
  }
  if (exact) return {{"deltas", geometry::base64(bytes.data(), bytes.size())}, {"stride", stride}, {"scale", 1e-5}};
  bytes = {};
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = value(i);
  return {{"float64", geometry::base64(values.data(), values.size() * 8)}};
}

// The page's data. Points are in file order, block after block (each block says how many
// it holds); what most files repeat is written once: a point's codes as runs of one
// (process, additional, fastener, grip) kind, its label only where it is not the block's
// route with "_" and the number, its number and line only where they don't follow on.
nlohmann::json view_data(const Drawing& drawing, const std::string& title) {
  nlohmann::json data;
  data["format"] = 3;
  data["title"] = json_text(title);
  const fpdf::Header& h = drawing.header;
  if (h.line == 0) {
    data["header"] = nullptr;
  } else {
    data["header"] = {
        {"part", utf8(h.part_number)}, {"zone", utf8(h.work_zone)}, {"system", utf8(h.system_word)}, {"line", h.line}};
    data["header"]["date"] =
        h.day == 0
            ? nlohmann::json(nullptr)
            : nlohmann::json(std::to_string(h.day) + "-" + std::to_string(h.month) + "-" + std::to_string(h.year));
  }

  Strings strings;
  std::map<std::array<int, 4>, int> kind_index;
  nlohmann::json kinds = nlohmann::json::array(), kind_runs = nlohmann::json::array();
  int last_kind = -1, run = 0;
  nlohmann::json blocks = nlohmann::json::array(), labels = nlohmann::json::array();
  std::vector<int> numbers, lines;
  bool numbers_follow = true, lines_follow = true;
  std::map<std::string, int> picks;  // blocks with points so far, by route: the "(2)" of a repeat
  std::size_t index = 0;
  std::vector<std::array<int, 4>> kind_strings(drawing.kinds.size(), {-1, -1, -1, -1});
  for (const DrawnBlock& b : drawing.blocks) {
    int ordinal = b.size == 0 ? 1 : ++picks[b.route];
    blocks.push_back(
        {{"route", utf8(b.route)}, {"line", b.line}, {"count", b.count}, {"ordinal", ordinal}, {"points", b.size}});
    std::span<const DrawnPoint> points = drawing.points_of(b);
    for (std::size_t k = 0; k < points.size(); ++k, ++index) {
      const DrawnPoint& p = points[k];
      std::array<int, 4>& kind = kind_strings[p.kind];
      if (kind[0] < 0) {
        // The codes are the process and the additional code, one character each, a blank
        // and the fastener code; what is written otherwise stays whole as the process code.
        const Drawing::Kind& codes = drawing.kind_of(p);
        std::size_t blank = codes.codes.find(' ');
        std::string before = codes.codes.substr(0, blank);
        std::string after = blank == std::string::npos ? "" : codes.codes.substr(blank + 1);
        bool two = before.size() == 2;
        kind = {strings(utf8(two ? before.substr(0, 1) : before)), strings(utf8(two ? before.substr(1) : "")),
                strings(utf8(after)), strings(utf8(codes.grip_code))};
      }
      auto [it, added] = kind_index.try_emplace(kind, static_cast<int>(kinds.size()));
      if (added) kinds.push_back(kind);
      if (it->second != last_kind) {
        if (run > 0) kind_runs.insert(kind_runs.end(), {last_kind, run});
        last_kind = it->second;
        run = 0;
      }
      ++run;
      if (drawing.label_differs(p)) labels.push_back({index, utf8(drawing.label(b, p))});
      numbers.push_back(p.number);
      lines.push_back(p.line);
      numbers_follow = numbers_follow && p.number == static_cast<int>(k) + 1;
      lines_follow = lines_follow && p.line == b.line + static_cast<int>(k) + 1;
    }
  }
  if (run > 0) kind_runs.insert(kind_runs.end(), {last_kind, run});
  data["blocks"] = std::move(blocks);
  data["strings"] = strings.list();
  nlohmann::json points = {
      {"count", index},
      {"kinds", std::move(kinds)},
      {"kindRuns", std::move(kind_runs)},
      {"labels", std::move(labels)},
      {"position", packed_numbers(index * 3, 3, [&](std::size_t i) { return drawing.points[i / 3].position[i % 3]; })},
      {"axis", packed_numbers(index * 3, 3, [&](std::size_t i) { return drawing.points[i / 3].axis[i % 3]; })}};
  points["numbers"] = numbers_follow ? nlohmann::json(nullptr) : nlohmann::json(numbers);
  points["lines"] = lines_follow ? nlohmann::json(nullptr) : nlohmann::json(lines);
  data["points"] = std::move(points);
  nlohmann::json findings = nlohmann::json::array();
  for (const fpdf::Finding& f : drawing.findings)
    findings.push_back({{"line", f.line}, {"column", f.column}, {"message", f.message}});
  // After the form's, as check lists them: those of the rules that need no part.
  for (const PartFinding& f : drawing.rule_findings)
    findings.push_back(
        {{"line", f.line}, {"column", f.column}, {"message", std::string(f.rule->name) + ": " + f.message}});
  data["findings"] = std::move(findings);
  return data;
}

}  // namespace

void write_view(const fpdf::Recording& recording, const std::string& title, std::ostream& out) {
  write_view(drawing_of(recording), title, out);
}

namespace {

void write_page(const nlohmann::json& data, const std::string& title, std::ostream& out,
                const std::string& beside = {}) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src '"
      << view_scripts_sha256.at("view.js") << "'; style-src 'unsafe-inline'; img-src data: blob:\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>" << markup_text(json_text(title)) << " · zema-fpdf view</title>\n</head>\n<body>\n"
      << "<script type=\"application/json\" id=\"zema-view-data\">";
  write_json_for_script(data, out);
  out << "</script>\n" << beside << "<script>";
  const std::string& script = view_scripts.at("view.js");
  out.write(script.data(), static_cast<std::streamsize>(script.size()));
  out << "</script>\n</body>\n</html>\n";
}

// NEW's drawing with OLD's fasteners that the page shows as ghosts appended, a block of
// them after the blocks of NEW for each block of OLD they come from: the removed ones, and
// where the moved and turned ones were. Their lines are OLD's, negated, so that no finding
// of NEW is taken for theirs.
struct DiffPage {
  Drawing drawing;
  std::vector<unsigned> kinds;                              // of each point of the page
  std::vector<std::pair<std::size_t, std::size_t>> arrows;  // from a ghost to its fastener now
  std::vector<std::size_t> ghost_blocks;
  std::vector<std::size_t> ghost_old_blocks;  // the number in OLD (from 1) of each ghost block's block
};

DiffPage diff_page(const Drawing& old_drawing, const Drawing& new_drawing, const DiffResult& result) {
  DiffPage page{new_drawing, std::vector<unsigned>(new_drawing.points.size(), 0), {}, {}, {}};
  std::map<std::size_t, std::vector<const PointChange*>> ghosts_by_block;
  for (const PointChange& c : result.changes) {
    if (c.new_point >= 0) page.kinds[static_cast<std::size_t>(c.new_point)] = c.kinds;
    if (c.old_point < 0 || !(c.kinds & (REMOVED | MOVED | TURNED))) continue;
    const auto& blocks = old_drawing.blocks;
    std::size_t at = static_cast<std::size_t>(c.old_point);
    auto it = std::upper_bound(blocks.begin(), blocks.end(), at,
                               [](std::size_t value, const DrawnBlock& b) { return value < b.first; });
    while (it != blocks.begin() && (it - 1)->size == 0) --it;
    ghosts_by_block[static_cast<std::size_t>(it - 1 - blocks.begin())].push_back(&c);
  }
  std::map<std::pair<std::string, std::string>, std::uint32_t> kind_index;
  for (std::uint32_t k = 0; k < page.drawing.kinds.size(); ++k)
    kind_index.try_emplace({page.drawing.kinds[k].codes, page.drawing.kinds[k].grip_code}, k);
  for (const auto& [b, changes] : ghosts_by_block) {
    const DrawnBlock& from = old_drawing.blocks[b];
    page.ghost_blocks.push_back(page.drawing.blocks.size());
    page.ghost_old_blocks.push_back(b + 1);
    page.drawing.blocks.push_back(
        {from.route, -from.line, static_cast<int>(changes.size()), page.drawing.points.size(), 0});
    for (const PointChange* c : changes) {
      DrawnPoint p = old_drawing.points[static_cast<std::size_t>(c->old_point)];
      const Drawing::Kind& kind = old_drawing.kinds[p.kind];
      auto [k, added] =
          kind_index.try_emplace({kind.codes, kind.grip_code}, static_cast<std::uint32_t>(page.drawing.kinds.size()));
      if (added) page.drawing.kinds.push_back(kind);
      p.kind = k->second;
      if (p.texts != NO_TEXTS) {
        page.drawing.texts.push_back(old_drawing.texts[p.texts]);
        p.texts = static_cast<std::uint32_t>(page.drawing.texts.size() - 1);
      }
      p.line = -p.line;
      std::size_t ghost = page.drawing.points.size();
      page.drawing.points.push_back(p);
      page.kinds.push_back(c->kinds);
      if (c->new_point >= 0) page.arrows.push_back({ghost, static_cast<std::size_t>(c->new_point)});
      ++page.drawing.blocks.back().size;
    }
  }
  return page;
}

}  // namespace

void write_view(const Drawing& drawing, const std::string& title, std::ostream& out, const std::string& beside) {
  write_page(view_data(drawing, title), title, out, beside);
}

void write_view_diff(const Drawing& old_drawing, const Drawing& new_drawing, const DiffResult& result,
                     const std::string& old_name, const std::string& title, std::ostream& out,
                     const std::string& beside) {
  DiffPage page = diff_page(old_drawing, new_drawing, result);
  nlohmann::json data = view_data(page.drawing, title);
  nlohmann::json names = nlohmann::json::array(), counts = nlohmann::json::array(), arrows = nlohmann::json::array();
  for (int k = 0; k < CHANGE_KINDS; ++k) {
    names.push_back(change_name(k));
    counts.push_back(result.counts[k]);
  }
  for (auto [from, to] : page.arrows) arrows.push_back({from, to});
  data["diff"] = {{"old", json_text(old_name)},
                  {"names", names},
                  {"counts", counts},
                  {"unchanged", result.unchanged},
                  {"kinds", page.kinds},
                  {"arrows", arrows},
                  {"ghostBlocks", page.ghost_blocks},
                  {"oldBlocks", page.ghost_old_blocks}};
  write_page(data, title, out, beside);
}

}  // namespace zema_fpdf
