// What the tools take of a session file: the work coordinates and the STEP file its
// "geometry" maps for the work part, read with the simulated host's own rules for them
// (the readers below are the host's too): the code page's folding of host paths, the
// work coordinates' tolerances, a key given twice or a number out of range refused with
// the file, line and column. The other members, which only the host uses, are passed
// over as JSON, still checked as such; an unknown key is refused as the host refuses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/input_text.h"
#include "formats/json_reader.h"
#include "formats/work_coordinates.h"

namespace formats {

// Every member a session may have.
extern const std::vector<std::string_view> session_keys;

// A host path written as the host writes a drive path, with backslashes.
void check_host_path(const JsonReader& r, std::string_view path);

// "work_part": a host path (Windows-1251), or null for no part open.
std::optional<std::string> read_work_part(JsonReader& r);

// One entry of "geometry": the part's host path (its key), folded, and the STEP file
// relative to the session file; `place` is where it stands, for a later message.
struct GeometryEntry {
  std::string key;
  std::string relative;  // UTF-8
  JsonReader::Place place;
};
GeometryEntry read_geometry_entry(JsonReader& r, std::string_view host_path);

struct SessionPart {
  WorkCoordinates wcs;                   // the session's; absolute coordinates without "wcs"
  std::optional<std::string> step_file;  // the work part's, beside the session file
};

// Reads the session file at `path`; throws InputError naming the file and the place.
SessionPart read_session_part(const std::string& path);
SessionPart parse_session_part(const InputText& input, const std::string& folder);

}  // namespace formats
