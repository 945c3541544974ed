/*
 * Turns the bytes of an FPDF file into one JSON text. The formats' reader does the parsing; the
 * code here reshapes its header, blocks and findings in the order read. Texts taken from the file
 * pass through the Windows-1251 conversion, one field at a time, while numbers and line positions
 * go in as they are.
 */
#include "sim/browser/fpdf_records.h"

#include "formats/fpdf_reader.h"
#include "plugin/text/cp1251.h"
#include "sim/browser/exchange.h"

namespace sim::browser {

namespace {

std::string u(const std::string& bytes) { return cp1251::to_utf8(bytes); }

// Coordinates stay strings, so "1196.63240" keeps its last zero.
Json texts(const std::string (&numbers)[3]) { return Json::array({numbers[0], numbers[1], numbers[2]}); }

Json point_json(const fpdf::Point& p) {
  // The codes are the process and additional codes, a blank, the fastener code.
  std::size_t blank = p.codes.rfind(' ');
  // The split is at the last blank: "A B 12" gives codes "A B" and fastener "12". Without a blank,
  // all of it is codes and the fastener is empty.
  std::string codes = blank == std::string::npos ? p.codes : p.codes.substr(0, blank);
  std::string fastener = blank == std::string::npos ? "" : p.codes.substr(blank + 1);
  return {{"line", p.line},
          {"codes", u(codes)},
          {"fastener", u(fastener)},
          {"grip", u(p.grip_code)},
          {"label", u(p.label)},
          {"number", p.number},
          {"position", texts(p.position_text)},
          {"axis", texts(p.axis_text)}};
}

}  // namespace

std::string fpdf_records_json(std::string_view bytes) {
  fpdf::Recording recording = fpdf::read_recording(bytes);
  Json out = Json::object();
  const fpdf::Header& h = recording.header;
  out["header"] = h.line == 0 ? Json(nullptr)
                              : Json{{"line", h.line},
                                     {"part_number", u(h.part_number)},
                                     {"work_zone", u(h.work_zone)},
                                     {"system_word", u(h.system_word)},
                                     {"date", {h.day, h.month, h.year}}};
  // Made an array up front, so no blocks gives [] and not null.
  Json blocks = Json::array();
  for (const fpdf::Block& b : recording.blocks) {
    Json points = Json::array();
    for (const fpdf::Point& p : b.points) points.push_back(point_json(p));
    // The count is the block's own field, not the size of points, so the two can differ.
    blocks.push_back({{"line", b.line}, {"route", u(b.route)}, {"count", b.count}, {"points", std::move(points)}});
  }
  out["blocks"] = std::move(blocks);
  Json findings = Json::array();
  for (const fpdf::Finding& f : recording.findings)
    findings.push_back({{"line", f.line}, {"column", f.column}, {"message", f.message}});
  out["findings"] = std::move(findings);
  // A text that is no UTF-8 can't come of the code page's conversion; the messages are
  // the reader's own UTF-8.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace sim::browser
