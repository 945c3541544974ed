#include "formats/session_part.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "formats/host_path.h"

namespace formats {

const std::vector<std::string_view> session_keys = {
    "work_part", "part_manager", "wcs",   "components",    "other_objects", "dialogs", "geometry",
    "drives",    "folders",      "clock", "fail_messages", "faults",        "script"};

// The host writes a drive path with backslashes: one with "/" is not a path it could
// have given the plug-in, which would find no folder or name in it. (A part manager's
// encoded name, "@DB/KL27.010/A", is no drive path and keeps its slashes.)
void check_host_path(const JsonReader& r, std::string_view path) {
  const bool drive_path = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
  if (drive_path && path.find('/') != std::string_view::npos)
    r.fail("a host path is written with backslashes, as the host writes it (D:\\parts\\KL27.010.prt), not with \"/\"");
}

std::optional<std::string> read_work_part(JsonReader& r) {
  if (r.take_null()) return std::nullopt;
  std::string part = r.text();
  check_host_path(r, part);
  return part;
}

GeometryEntry read_geometry_entry(JsonReader& r, std::string_view host_path) {
  GeometryEntry entry;
  r.utf8(entry.relative);
  entry.key = fold_path(r.to_code_page(host_path));
  if (!stays_on_drive(entry.key))
    r.fail("a part's host path is a drive path such as D:\\parts\\KL27.010.prt that stays on its drive");
  entry.place = JsonReader::Place{r.mark().start, r.pointer()};
  return entry;
}

SessionPart parse_session_part(const InputText& input, const std::string& folder) {
  JsonReader r(input.name, input.text);
  r.skip_byte_order_mark();
  SessionPart part;
  std::optional<std::string> work_part;
  std::map<std::string, std::string> geometry;  // folded host path: STEP file
  r.object([&](std::string_view key) {
    if (key == "work_part") {
      work_part = read_work_part(r);
    } else if (key == "wcs") {
      part.wcs = read_work_coordinates(r);
    } else if (key == "geometry") {
      r.object([&](std::string_view host_path) {
        GeometryEntry entry = read_geometry_entry(r, host_path);
        geometry[entry.key] = std::move(entry.relative);
      });
    } else if (std::find(session_keys.begin(), session_keys.end(), key) != session_keys.end()) {
      r.skip();
    } else {
      r.unknown_key(key, session_keys);
    }
  });
  r.end();
  if (work_part)
    if (auto found = geometry.find(fold_path(*work_part)); found != geometry.end())
      part.step_file = (std::filesystem::path(folder) / found->second).string();
  return part;
}

SessionPart read_session_part(const std::string& path) {
  return parse_session_part(read_input_file(path), std::filesystem::path(path).parent_path().string());
}

}  // namespace formats
