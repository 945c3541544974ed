// What the tools take of a session file: the work coordinates, the components and the
// STEP files its "geometry" maps for the work part and the components' parts, read with the simulated host's own rules
// for them (the readers below are the host's too): the code page's folding of host paths, the work coordinates'
// tolerances, a key given twice or a number out of range refused with the file, line and column. The other members,
// which only the host uses, are passed over as JSON, still checked as such; an unknown key is refused as the host
// refuses it.
#pragma once

#include <array>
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

// A component's transform: a point of its own space to absolute coordinates, rows as
// written, translation in the fourth column, the fourth row 0 0 0 1.
using Matrix4 = std::array<std::array<double, 4>, 4>;
Matrix4 read_transform(JsonReader& r);
// The transform of the shorthand: columns the unit x, y = z × x and z axes, the origin as
// translation. Without an x axis, the absolute X axis made perpendicular to z (the
// absolute Y axis when z lies within 1° of X).
Matrix4 shorthand_transform(const Vec3& origin, const Vec3& z, const Vec3* given_x);

// One entry of "components": its transform or its shorthand ("origin", "z_axis" and an
// optional "x_axis") made into a transform. `instance_place` gets where its instance name
// stands, for a later message of a name given twice.
struct SessionComponent {
  std::string instance;
  std::string part;  // a host path (Windows-1251)
  std::string refset;
  Matrix4 transform;  // own space to absolute: rows as written, translation in column 4
};
SessionComponent read_component(JsonReader& r, const char*& instance_place);

// A component whose part the geometry maps: its STEP file beside the session file.
struct PlacedComponent {
  SessionComponent component;
  std::string step_file;
};

// An entry of "geometry": the part's host path as written (Windows-1251), its STEP file
// beside the session file.
struct MappedGeometry {
  std::string host_path;
  std::string step_file;
};

struct SessionPart {
  WorkCoordinates wcs;                      // the session's; absolute coordinates without "wcs"
  std::optional<std::string> step_file;     // the work part's, beside the session file
  std::vector<PlacedComponent> components;  // those whose part the geometry maps, in the session's order
  std::vector<MappedGeometry> geometry;     // every entry, one a part (the last of a part named twice)
};

// A host path's file name without its folder and extension ("D:\parts\KL27.010.prt":
// "KL27.010"), in the host's code page as the path is.
std::string host_part_name(std::string_view host_path);

// Reads the session file at `path`; throws InputError naming the file and the place.
SessionPart read_session_part(const std::string& path);
SessionPart parse_session_part(const InputText& input, const std::string& folder);

}  // namespace formats
