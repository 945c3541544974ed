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
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "geometry/page/base64.h"
#include "plugin/fpdf/fpdf_records.h"
#include "tools/zema-fpdf/commands.h"
#include "tools/zema-fpdf/diff.h"
#include "tools/zema-fpdf/drawing.h"
#include "tools/zema-fpdf/json_stream.h"
#include "tools/zema-fpdf/view_part.h"

namespace zema_fpdf {

extern const std::map<std::string_view, std::string_view> view_scripts, view_scripts_sha256;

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
// Written as made, in pieces of a few KiB (a multiple of 3 bytes, so that their base64
// follow on as one).
template <class Value>
void write_packed_numbers(JsonStream& json, std::size_t count, std::size_t stride, Value value) {
  auto exact = [](double v) {
    double s = std::round(v * 1e5);
    return std::fabs(s) <= 9007199254740992.0 && s / 1e5 == v;
  };
  bool all_exact = true;
  for (std::size_t i = 0; i < count && all_exact; ++i) all_exact = exact(value(i));
  constexpr std::size_t PIECE = 3 << 12;
  std::string bytes;
  bytes.reserve(PIECE + 16);
  auto flush = [&](bool last) {
    std::size_t whole = last ? bytes.size() : bytes.size() / 3 * 3;
    json.plain(geometry::base64(bytes.data(), whole));
    bytes.erase(0, whole);
  };
  json.begin_object();
  if (all_exact) {
    json.key("deltas").begin_plain_string();
    std::vector<std::int64_t> above(stride, 0);
    for (std::size_t i = 0; i < count; ++i) {
      auto whole = static_cast<std::int64_t>(std::round(value(i) * 1e5));
      std::int64_t difference = whole - above[i % stride];
      above[i % stride] = whole;
      std::uint64_t zigzag =
          (static_cast<std::uint64_t>(difference) << 1) ^ static_cast<std::uint64_t>(difference >> 63);
      do {
        unsigned char group = zigzag & 0x7f;
        zigzag >>= 7;
        bytes += static_cast<char>(zigzag ? group | 0x80 : group);
      } while (zigzag);
      if (bytes.size() >= PIECE) flush(false);
    }
    flush(true);
    json.end_plain_string();
    json.key("scale").value(1e-5);
    json.key("stride").integer(static_cast<long long>(stride));
  } else {
    json.key("float64").begin_plain_string();
    for (std::size_t i = 0; i < count; ++i) {
      double v = value(i);
      char little[8];
      std::memcpy(little, &v, 8);
      bytes.append(little, 8);
      if (bytes.size() >= PIECE) flush(false);
    }
    flush(true);
    json.end_plain_string();
  }
  json.end_object();
}

// What the page shows of a point's kind: indices into the strings of its process,
// additional and fastener code and its grip code.
using PageKind = std::array<int, 4>;

// What the data's points take beside the drawing, worked out in a first pass over them:
// the page's kinds in the order the points first have them and the strings they name
// (a few per kind, however many points), and whether numbers and lines follow on.
struct PageKinds {
  Strings strings;
  std::vector<PageKind> kinds;
  std::vector<int> page_kind;  // of each of the drawing's kinds
  std::size_t count = 0;
  bool numbers_follow = true, lines_follow = true;
};

PageKinds page_kinds(const Drawing& drawing) {
  PageKinds page;
  page.page_kind.assign(drawing.kinds.size(), -1);
  std::map<PageKind, int> kind_index;
  for (const DrawnBlock& b : drawing.blocks) {
    std::span<const DrawnPoint> points = drawing.points_of(b);
    for (std::size_t k = 0; k < points.size(); ++k, ++page.count) {
      const DrawnPoint& p = points[k];
      if (page.page_kind[p.kind] < 0) {
        // The codes are the process and the additional code, one character each, a blank
        // and the fastener code; what is written otherwise stays whole as the process code.
        const Drawing::Kind& codes = drawing.kind_of(p);
        std::size_t blank = codes.codes.find(' ');
        std::string before = codes.codes.substr(0, blank);
        std::string after = blank == std::string::npos ? "" : codes.codes.substr(blank + 1);
        bool two = before.size() == 2;
        PageKind kind = {page.strings(utf8(two ? before.substr(0, 1) : before)),
                         page.strings(utf8(two ? before.substr(1) : "")), page.strings(utf8(after)),
                         page.strings(utf8(codes.grip_code))};
        auto [it, added] = kind_index.try_emplace(kind, static_cast<int>(page.kinds.size()));
        if (added) page.kinds.push_back(kind);
        page.page_kind[p.kind] = it->second;
      }
      page.numbers_follow = page.numbers_follow && p.number == static_cast<int>(k) + 1;
      page.lines_follow = page.lines_follow && p.line == b.line + static_cast<int>(k) + 1;
    }
  }
  return page;
}

// The ordinal of each block among the blocks with points of its route (the "(2)" of a
// repeat; 1 for a block without points), from its blocks sorted by route: 8 bytes a
// block while it is made, where a map by route took some 100.
std::vector<std::uint32_t> pick_ordinals(const Drawing& drawing) {
  std::vector<std::uint32_t> sorted;
  for (std::size_t b = 0; b < drawing.blocks.size(); ++b)
    if (drawing.blocks[b].size != 0) sorted.push_back(static_cast<std::uint32_t>(b));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return drawing.blocks[a].route < drawing.blocks[b].route; });
  std::vector<std::uint32_t> ordinal(drawing.blocks.size(), 1);
  for (std::size_t k = 1; k < sorted.size(); ++k)
    if (drawing.blocks[sorted[k]].route == drawing.blocks[sorted[k - 1]].route)
      ordinal[sorted[k]] = ordinal[sorted[k - 1]] + 1;
  return ordinal;
}

// The page's data, written as it is made (the drawing's points and a few bytes a block
// beside it are all it holds). Points are in file order, block after block (each block
// says how many it holds); what most files repeat is written once: a point's codes as
// runs of one (process, additional, fastener, grip) kind, its label only where it is not
// the block's route with "_" and the number, its number and line only where they don't
// follow on. `more`: members of the data's besides its own (a diff's), each under its key.
void write_view_data(const Drawing& drawing, const std::string& title, const std::vector<JsonMember>& more,
                     JsonStream& json) {
  PageKinds page = page_kinds(drawing);
  std::vector<JsonMember> members = {
      {"blocks",
       [&](JsonStream& out) {
         std::vector<std::uint32_t> ordinals = pick_ordinals(drawing);
         out.begin_array();
         for (std::size_t i = 0; i < drawing.blocks.size(); ++i) {
           const DrawnBlock& b = drawing.blocks[i];
           out.begin_object()
               .key("count")
               .integer(b.count)
               .key("line")
               .integer(b.line)
               .key("ordinal")
               .integer(ordinals[i])
               .key("points")
               .integer(static_cast<long long>(b.size))
               .key("route")
               .value(utf8(b.route))
               .end_object();
         }
         out.end_array();
       }},
      {"findings",
       [&](JsonStream& out) {
         out.begin_array();
         for (const fpdf::Finding& f : drawing.findings)
           out.value({{"line", f.line}, {"column", f.column}, {"message", f.message}});
         // After the form's, as check lists them: those of the rules that need no part.
         for (const PartFinding& f : drawing.rule_findings)
           out.value(
               {{"line", f.line}, {"column", f.column}, {"message", std::string(f.rule->name) + ": " + f.message}});
         out.end_array();
       }},
      {"format", [](JsonStream& out) { out.integer(3); }},
      {"header",
       [&](JsonStream& out) {
         const fpdf::Header& h = drawing.header;
         if (h.line == 0) {
           out.value(nullptr);
           return;
         }
         nlohmann::json header = {{"part", utf8(h.part_number)},
                                  {"zone", utf8(h.work_zone)},
                                  {"system", utf8(h.system_word)},
                                  {"line", h.line}};
         header["date"] =
             h.day == 0
                 ? nlohmann::json(nullptr)
                 : nlohmann::json(std::to_string(h.day) + "-" + std::to_string(h.month) + "-" + std::to_string(h.year));
         out.value(header);
       }},
      {"points",
       [&](JsonStream& out) {
         out.begin_object();
         out.key("axis");
         write_packed_numbers(out, page.count * 3, 3, [&](std::size_t i) { return drawing.points[i / 3].axis[i % 3]; });
         out.key("count").integer(static_cast<long long>(page.count));
         out.key("kindRuns").begin_array();
         int last_kind = -1;
         long long run = 0;
         for (const DrawnBlock& b : drawing.blocks)
           for (const DrawnPoint& p : drawing.points_of(b)) {
             int kind = page.page_kind[p.kind];
             if (kind != last_kind) {
               if (run > 0) out.integer(last_kind).integer(run);
               last_kind = kind;
               run = 0;
             }
             ++run;
           }
         if (run > 0) out.integer(last_kind).integer(run);
         out.end_array();
         out.key("kinds").begin_array();
         for (const PageKind& kind : page.kinds)
           out.begin_array().integer(kind[0]).integer(kind[1]).integer(kind[2]).integer(kind[3]).end_array();
         out.end_array();
         out.key("labels").begin_array();
         std::size_t index = 0;
         for (const DrawnBlock& b : drawing.blocks)
           for (const DrawnPoint& p : drawing.points_of(b)) {
             if (drawing.label_differs(p))
               out.begin_array().integer(static_cast<long long>(index)).value(utf8(drawing.label(b, p))).end_array();
             ++index;
           }
         out.end_array();
         auto each = [&](bool follow, auto field) {
           if (follow) {
             out.value(nullptr);
             return;
           }
           out.begin_array();
           for (const DrawnBlock& b : drawing.blocks)
             for (const DrawnPoint& p : drawing.points_of(b)) out.integer(field(p));
           out.end_array();
         };
         out.key("lines");
         each(page.lines_follow, [](const DrawnPoint& p) { return p.line; });
         out.key("numbers");
         each(page.numbers_follow, [](const DrawnPoint& p) { return p.number; });
         out.key("position");
         write_packed_numbers(out, page.count * 3, 3,
                              [&](std::size_t i) { return drawing.points[i / 3].position[i % 3]; });
         out.end_object();
       }},
      {"strings", [&](JsonStream& out) { out.value(page.strings.list()); }},
      {"title", [&](JsonStream& out) { out.value(json_text(title)); }},
  };
  members.insert(members.end(), more.begin(), more.end());
  std::stable_sort(members.begin(), members.end(),
                   [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
  json.begin_object();
  for (const JsonMember& member : members) {
    json.key(member.key);
    member.write(json);
  }
  json.end_object();
}

}  // namespace

void write_view(const fpdf::Recording& recording, const std::string& title, std::ostream& out) {
  write_view(drawing_of(recording), title, out);
}

namespace {

void write_page(const Drawing& drawing, const std::string& title, const std::vector<JsonMember>& more,
                std::ostream& out, const PageBeside& beside = {}) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src '"
      << view_scripts_sha256.at("view.js") << "'; style-src 'unsafe-inline'; img-src data: blob:\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>" << markup_text(json_text(title)) << " · zema-fpdf view</title>\n</head>\n<body>\n"
      << "<script type=\"application/json\" id=\"zema-view-data\">";
  JsonStream json(out, -1, true);
  write_view_data(drawing, title, more, json);
  out << "</script>\n";
  if (beside) beside(out);
  out << "<script>";
  std::string_view script = view_scripts.at("view.js");
  out.write(script.data(), static_cast<std::streamsize>(script.size()));
  out << "</script>\n</body>\n</html>\n";
}

// NEW's drawing with OLD's fasteners that the page shows as ghosts appended, a block of
// them after the blocks of NEW for each block of OLD they come from: the removed ones, and
// where the moved and turned ones were. Their lines are OLD's, negated, so that no finding
// of NEW is taken for theirs. NEW's drawing is taken over, not copied, and room made for
// the ghosts at once.
struct DiffPage {
  Drawing drawing;
  std::vector<std::uint8_t> kinds;                              // of each point of the page
  std::vector<std::pair<std::uint32_t, std::uint32_t>> arrows;  // from a ghost to its fastener now
  std::vector<std::size_t> ghost_blocks;
  std::vector<std::size_t> ghost_old_blocks;  // the number in OLD (from 1) of each ghost block's block
};

DiffPage diff_page(const Drawing& old_drawing, Drawing new_drawing, const DiffResult& result) {
  std::size_t drawn = new_drawing.points.size();
  DiffPage page{std::move(new_drawing), std::vector<std::uint8_t>(drawn, 0), {}, {}, {}};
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
  std::size_t ghosts = 0;
  for (const auto& [b, changes] : ghosts_by_block) ghosts += changes.size();
  page.drawing.points.reserve(drawn + ghosts);
  page.kinds.reserve(drawn + ghosts);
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
      if (c->new_point >= 0)
        page.arrows.push_back({static_cast<std::uint32_t>(ghost), static_cast<std::uint32_t>(c->new_point)});
      ++page.drawing.blocks.back().size;
    }
  }
  return page;
}

}  // namespace

void write_view(const Drawing& drawing, const std::string& title, std::ostream& out, const PageBeside& beside) {
  write_page(drawing, title, {}, out, beside);
}

void write_view_diff(const Drawing& old_drawing, Drawing new_drawing, const DiffResult& result,
                     const std::string& old_name, const std::string& title, std::ostream& out,
                     const PageBeside& beside) {
  DiffPage page = diff_page(old_drawing, std::move(new_drawing), result);
  JsonMember diff{
      "diff", [&](JsonStream& json) {
        json.begin_object();
        json.key("arrows").begin_array();
        for (auto [from, to] : page.arrows)
          json.begin_array().integer(static_cast<long long>(from)).integer(static_cast<long long>(to)).end_array();
        json.end_array();
        json.key("counts").begin_array();
        for (int k = 0; k < CHANGE_KINDS; ++k) json.integer(static_cast<long long>(result.counts[k]));
        json.end_array();
        json.key("ghostBlocks").value(page.ghost_blocks);
        json.key("kinds").begin_array();
        for (std::uint8_t kinds : page.kinds) json.integer(kinds);
        json.end_array();
        json.key("names").begin_array();
        for (int k = 0; k < CHANGE_KINDS; ++k) json.value(change_name(k));
        json.end_array();
        json.key("old").value(json_text(old_name));
        json.key("oldBlocks").value(page.ghost_old_blocks);
        json.key("unchanged").integer(static_cast<long long>(result.unchanged));
        json.end_object();
      }};
  write_page(page.drawing, title, {diff}, out, beside);
}

}  // namespace zema_fpdf
