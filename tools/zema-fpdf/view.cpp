// view: the recording as one self-contained HTML page, the 3D viewer and the linked table
// of the front-end package (web/, its script carried by this program, see
// embed_bundle.mjs), with the file's data and the check's findings written into the page
// as JSON. The page makes no request: its content security policy admits only its own
// script, by hash, and no connection, image or font from anywhere.
#include <map>
#include <nlohmann/json.hpp>

#include "commands.h"

namespace zema_fpdf {

extern const char VIEW_SCRIPT[];
extern const std::size_t VIEW_SCRIPT_SIZE;
extern const char VIEW_SCRIPT_HASH[];

namespace {

std::string html_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// JSON for inside a script element: every "<" written as \u003c, so that no text of the
// file can end the element ("</script>") or open a comment ("<!--"). A "<" stands only
// inside strings in JSON, where the escape reads back as the same character.
std::string json_for_script(const nlohmann::json& value) {
  std::string dumped = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size() + dumped.size() / 64);
  for (char c : dumped) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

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

}  // namespace

nlohmann::json view_data(const fpdf::Recording& recording, const std::string& title) {
  nlohmann::json data;
  data["format"] = 1;
  data["title"] = title;
  const fpdf::Header& h = recording.header;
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
  nlohmann::json blocks = nlohmann::json::array();
  std::vector<int> block, number, line, process, additional, fastener, grip;
  std::vector<std::string> label;
  std::vector<double> position, axis;
  std::map<std::string, int> picks;  // blocks with points so far, by route: the "(2)" of a repeat
  for (std::size_t k = 0; k < recording.blocks.size(); ++k) {
    const fpdf::Block& b = recording.blocks[k];
    int ordinal = b.points.empty() ? 1 : ++picks[b.route];
    blocks.push_back({{"route", utf8(b.route)}, {"line", b.line}, {"count", b.count}, {"ordinal", ordinal}});
    for (const fpdf::Point& p : b.points) {
      block.push_back(static_cast<int>(k));
      number.push_back(p.number);
      line.push_back(p.line);
      // The codes are the process and the additional code, one character each, a blank
      // and the fastener code; what is written otherwise stays whole as the process code.
      std::size_t blank = p.codes.find(' ');
      std::string before = p.codes.substr(0, blank);
      std::string after = blank == std::string::npos ? "" : p.codes.substr(blank + 1);
      bool two = before.size() == 2;
      process.push_back(strings(utf8(two ? before.substr(0, 1) : before)));
      additional.push_back(strings(utf8(two ? before.substr(1) : "")));
      fastener.push_back(strings(utf8(after)));
      grip.push_back(strings(utf8(p.grip_code)));
      label.push_back(utf8(p.label));
      position.insert(position.end(), p.position, p.position + 3);
      axis.insert(axis.end(), p.axis, p.axis + 3);
    }
  }
  data["blocks"] = std::move(blocks);
  data["strings"] = strings.list();
  data["points"] = {{"block", block},           {"number", number},     {"line", line}, {"process", process},
                    {"additional", additional}, {"fastener", fastener}, {"grip", grip}, {"label", label},
                    {"position", position},     {"axis", axis}};
  nlohmann::json findings = nlohmann::json::array();
  for (const fpdf::Finding& f : recording.findings)
    findings.push_back({{"line", f.line}, {"column", f.column}, {"message", f.message}});
  data["findings"] = std::move(findings);
  return data;
}

void write_view(const fpdf::Recording& recording, const std::string& title, std::ostream& out) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src '" << VIEW_SCRIPT_HASH
      << "'; style-src 'unsafe-inline'; img-src data: blob:\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>" << html_text(title) << " · zema-fpdf view</title>\n</head>\n<body>\n"
      << "<script type=\"application/json\" id=\"zema-view-data\">" << json_for_script(view_data(recording, title))
      << "</script>\n<script>";
  out.write(VIEW_SCRIPT, static_cast<std::streamsize>(VIEW_SCRIPT_SIZE));
  out << "</script>\n</body>\n</html>\n";
}

}  // namespace zema_fpdf
