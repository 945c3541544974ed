/*
 * Reads the work part, its work coordinates, the components and the table pairing host part paths
 * with STEP files out of a session's JSON, and joins them into a SessionPart. The top-level pass
 * only collects; the joins wait until the whole text is read, because its members may come in any
 * order. Parts and geometry meet by their folded paths, so both sides of a lookup must go through
 * fold_path. The helpers advance one shared JsonReader, whose current path also decides which
 * place a refusal names.
 */
#include "formats/session_part.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>

#include "formats/host_path.h"
#include "formats/vec3.h"

namespace formats {

// Every top-level key a session may have. parse_session_part steps over a listed key it has no use
// for but refuses an unlisted one, so a new key belongs here even if it is only to be skipped.
const std::vector<std::string_view> session_keys = {
    "work_part", "part_manager", "wcs",   "components",    "other_objects", "dialogs", "geometry",
    "drives",    "folders",      "clock", "fail_messages", "faults",        "script"};

// The host writes a drive path with backslashes: one with "/" is not a path it could
// have given the plug-in, which would find no folder or name in it. (A part manager's
// encoded name, "@DB/KL27.010/A", is no drive path and keeps its slashes.)
void check_host_path(const JsonReader& r, std::string_view path) {
  // The cast matters: a Cyrillic letter in Windows-1251 can be a negative char, for which
  // std::isalpha is undefined.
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
  // Taken while the entry is still the reader's current member, with its pointer as a string, so
  // that a problem can be reported here after the object has ended.
  entry.place = JsonReader::Place{r.mark().start, r.pointer()};
  return entry;
}

namespace {

// ---- The model's numbers ---------------------------------------------------------------
// Bounded so that every number the plug-in computes from them is finite: points and axes
// as the work coordinates have them (formats/work_coordinates.h), and a transform's size.

constexpr double min_determinant = 1e-9;

constexpr Matrix4 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

Matrix4 read_transform(JsonReader& r) {
  Matrix4 m{};
  std::size_t rows = 0;
  r.array([&](std::size_t row) {
    rows = row + 1;
    // A surplus row must still be consumed for the reader to go on, but is never stored; the count
    // then fails the check after the loop.
    if (row >= 4) return r.skip();
    std::size_t columns = 0;
    r.array([&](std::size_t column) {
      double x = r.number();
      if (column < 4) m[row][column] = x;
      columns = column + 1;
    });
    if (columns != 4) r.fail("a row of a transform has four numbers");
    if (row == 3 && (m[3][0] != 0 || m[3][1] != 0 || m[3][2] != 0 || m[3][3] != 1))
      r.fail("the fourth row must be 0 0 0 1");
    // Written as a negated comparison so that a NaN would be refused too.
    if (row < 3 && !(std::fabs(m[row][3]) <= max_coordinate))
      r.fail("a coordinate lies within ±1e9, not " + number_text(m[row][3]));
  });
  if (rows != 4) r.fail("a transform has four rows");
  static const char* const axes[] = {"the transform's x axis (its first column)",
                                     "the transform's y axis (its second column)",
                                     "the transform's z axis (its third column)"};
  Vec3 columns[3];
  for (int c = 0; c < 3; ++c) {
    columns[c] = {m[0][c], m[1][c], m[2][c]};
    axis_length(r, columns[c], axes[c]);
  }
  // The triple product of the columns: 1 for the identity, -1 for a mirrored one, which passes
  // because only the size is tested, and 0 when the axes lie in one plane.
  double determinant = dot(columns[0], cross(columns[1], columns[2]));
  if (!(std::fabs(determinant) >= min_determinant))
    r.fail("the transform's 3×3 part has the determinant " + number_text(determinant) +
           "; its size must be at least 1e-9");
  return m;
}

namespace {

// Holds the shorthand's vectors until the whole object is read, since they can be checked and
// combined only together; the other members go straight into the component behind the reference.
struct ComponentReading {
  SessionComponent& c;
  Vec3 origin{}, z_axis{}, x_axis{};
};

const std::vector<Member<ComponentReading>> component_members = {
    {"instance",
     [](JsonReader& r, ComponentReading& c) {
       r.text(c.c.instance);
       if (c.c.instance.empty()) r.fail("an instance name can't be empty");
     }},
    {"part",
     [](JsonReader& r, ComponentReading& c) {
       r.text(c.c.part);
       check_host_path(r, c.c.part);
     }},
    {"refset", [](JsonReader& r, ComponentReading& c) { r.text(c.c.refset); }},
    {"transform", [](JsonReader& r, ComponentReading& c) { c.c.transform = read_transform(r); }},
    {"origin", [](JsonReader& r, ComponentReading& c) { c.origin = read_point(r); }},
    {"z_axis", [](JsonReader& r, ComponentReading& c) { c.z_axis = read_axis(r); }},
    {"x_axis", [](JsonReader& r, ComponentReading& c) { c.x_axis = read_axis(r); }},
};

}  // namespace

// Builds the matrix with the axes as columns and the origin as the fourth. z must have unit
// length, and a given x must be a unit vector perpendicular to it, as nothing is normalised for
// them here.
Matrix4 shorthand_transform(const Vec3& origin, const Vec3& z, const Vec3* given_x) {
  Vec3 x;
  if (given_x) {
    x = *given_x;
  } else {
    const double cos_one_degree = 0.99984769515639124;
    // Projects the world x axis onto the plane across z, or the world y axis when z is within a
    // degree of world x, where the projection would shrink towards zero and the division fail. So
    // z = (0,0,1) gives x = (1,0,0), and z = (1,0,0) gives x = (0,1,0).
    Vec3 along = std::fabs(z[0]) > cos_one_degree ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 v = {along[0] - dot(along, z) * z[0], along[1] - dot(along, z) * z[1], along[2] - dot(along, z) * z[2]};
    x = scaled(v, 1 / std::sqrt(dot(v, v)));
  }
  // The order z, x keeps the axes right-handed; swapped, it would mirror the part.
  Vec3 y = cross(z, x);
  Matrix4 m{};
  for (int i = 0; i < 3; ++i) m[i] = {x[i], y[i], z[i], origin[i]};
  m[3] = {0, 0, 0, 1};
  return m;
}

SessionComponent read_component(JsonReader& r, const char*& instance_place) {
  SessionComponent component;
  ComponentReading c{component};
  c.c.transform = identity;
  auto seen = read_members(r, c, component_members);
  if (!seen.has("instance")) r.fail("a component needs an \"instance\" name");
  // Points into the text being read, so it is valid only as long as that text.
  instance_place = seen.at("instance").start;
  // Any one of the three selects the shorthand, so a lone x_axis is refused for want of an origin;
  // with none of them and no transform, the identity set above stands.
  bool shorthand = seen.has("origin") || seen.has("z_axis") || seen.has("x_axis");
  if (shorthand) {
    if (seen.has("transform"))
      r.fail_at(seen.at("transform"),
                "a component gives either a \"transform\" or \"origin\" and \"z_axis\", not both");
    if (!seen.has("origin")) r.fail("the shorthand needs an \"origin\" beside its \"z_axis\"");
    if (!seen.has("z_axis")) r.fail("the shorthand needs a \"z_axis\" beside its \"origin\"");
    if (seen.has("x_axis") && std::fabs(dot(c.x_axis, c.z_axis)) > 1e-9)
      r.fail_at(seen.at("x_axis"), "the x axis is not perpendicular to the z axis");
    c.c.transform = shorthand_transform(c.origin, c.z_axis, seen.has("x_axis") ? &c.x_axis : nullptr);
  }
  return component;
}

SessionPart parse_session_part(const InputText& input, const std::string& folder) {
  JsonReader r(input.name, input.text);
  r.skip_byte_order_mark();
  SessionPart part;
  std::optional<std::string> work_part;
  std::map<std::string, MappedGeometry> geometry;  // by folded host path; the STEP file relative to the session's
  std::vector<SessionComponent> components;
  r.object([&](std::string_view key) {
    if (key == "work_part") {
      work_part = read_work_part(r);
    } else if (key == "wcs") {
      part.wcs = read_work_coordinates(r);
    } else if (key == "components") {
      components.clear();
      r.array([&](std::size_t) {
        const char* place = nullptr;
        components.push_back(read_component(r, place));
      });
    } else if (key == "geometry") {
      r.object([&](std::string_view host_path) {
        GeometryEntry entry = read_geometry_entry(r, host_path);
        // Two spellings that fold to the same path share one entry, and the later one wins.
        geometry[entry.key] = {r.to_code_page(host_path), std::move(entry.relative)};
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
      part.step_file = (std::filesystem::path(folder) / found->second.step_file).string();
  // A component whose part has no geometry entry is left out of the result.
  for (SessionComponent& c : components)
    if (auto found = geometry.find(fold_path(c.part)); found != geometry.end())
      part.components.push_back({std::move(c), (std::filesystem::path(folder) / found->second.step_file).string()});
  // The map's order makes this list sorted by folded path, not by its order in the session.
  for (auto& [key, entry] : geometry)
    part.geometry.push_back({std::move(entry.host_path), (std::filesystem::path(folder) / entry.step_file).string()});
  return part;
}

std::string host_part_name(std::string_view host_path) {
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole text is the
  // name.
  std::string_view name = host_path.substr(host_path.find_last_of("\\/:") + 1);
  // Cuts only the last extension, so D:\parts\KL27.010.prt gives KL27.010; a name whose only dot
  // comes first is kept whole.
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

// Relative STEP paths are resolved against the session file's own folder, not the working
// directory.
SessionPart read_session_part(const std::string& path) {
  return parse_session_part(read_input_file(path), std::filesystem::path(path).parent_path().string());
}

}  // namespace formats
