/*
 * Derives a benchmark's assembly and routes from a Shape's seed with pseudo-random draws, in
 * memory or as a case folder on disk. make_assembly draws the work coordinates and the components;
 * make_route draws one route from the seed and its index, so routes can be made in any order.
 * write_case calls these same two functions and prints their results as session.json and
 * script.json, so a run from memory and a run from the files have equal data. The order of the
 * draws is part of the result: adding or moving one changes what follows it.
 */
#include "bench/workload.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "formats/work_coordinates.h"
#include "plugin/dialogs/grip_lengths.h"

namespace bench {

// The index is the fastener number kept in components and routes, and it also picks the entry of
// grip_length_lists. The two tables must keep the same order; the static_assert below compares
// their lengths alone.
const char* const fastener_codes[FASTENER_CODES] = {
    "3404579D35", "3404579D40", "3404579D50", "3404680D35", "3404680D40", "3404680D50", "3404480D40", "3404480D50",
    "3404480D60", "3004787D50", "3004787D60", "3004887D50", "3004887D60", "3004887D80", "163768D35",  "163768D40"};
const char* const zone_texts[6] = {"01", "02", "03", "04", "05", "06"};
// Single letters without a terminating zero, so neither this array nor the next can be used as a C
// string. Their sizes, and that of zone_texts, are repeated as the limits 4, 3 and 6 in
// make_route.
const char process_letters[4] = {'S', 'D', 'R', 'P'};
const char additional_letters[3] = {'A', 'B', 'C'};
static_assert(FASTENER_CODES == GRIP_LENGTH_LIST_COUNT, "a grip-length list for each FAST_CODE entry");

namespace {

// Grip lengths typed into DLINA: some with a grip code, some without.
const double typed_lengths[] = {8.0, 9.5, 12.5, 13.25, 17.0, 21.5, 36.0, 37.0, 44.4, 48.0};

// Scale is the number of steps per unit: with 1e4, 1509.20054 becomes 15092005 steps, then
// 1509.2005.
double rounded(double value, double scale) { return std::round(value * scale) / scale; }

// A uniformly random rotation (from a random unit quaternion), its entries rounded.
void random_rotation(Random& random, double scale, double r[3][3]) {
  // Needs u1 within 0 to 1. The squares of w and x then sum to 1 - u1 and those of y and z to u1,
  // which makes the quaternion a unit one.
  double u1 = random.uniform(), u2 = random.uniform() * 2 * M_PI, u3 = random.uniform() * 2 * M_PI;
  double a = std::sqrt(1 - u1), b = std::sqrt(u1);
  double w = a * std::sin(u2), x = a * std::cos(u2), y = b * std::sin(u3), z = b * std::cos(u3);
  double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                    {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                    {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  // Rounding comes last, so the columns are of unit length and at right angles only to about the
  // rounding step.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i][k] = rounded(m[i][k], scale);
}

// Closes the file when an exception leaves write_case early; the normal way out is finish, which
// reports errors.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File create(const std::string& path) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error(path + ": can't be written");
  // The 1 MiB buffer has to be set before the first write to the stream.
  std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 20);
  return f;
}

void finish(File& f, const std::string& path) {
  // The error flag is read before fclose, which ends the stream's life. The closing itself is
  // checked too, since it flushes the buffer and a full disk may show only there. release() keeps
  // FileCloser from closing a second time.
  bool failed = std::ferror(f.get()) != 0;
  if (std::fclose(f.release()) != 0 || failed) throw std::runtime_error(path + ": can't be written");
}

}  // namespace

GripLengths grip_lengths(int fastener) {
  return {grip_length_lists[fastener].count, grip_length_lists[fastener].lengths};
}

std::string number_text(double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Components are drawn one after another following the work coordinates, so with one seed a
// smaller assembly equals the beginning of a larger one.
Assembly make_assembly(const Shape& shape) {
  Assembly a;
  Random random(shape.seed * 0x100000001B3ull + 17);
  double r[3][3];
  random_rotation(random, 1e12, r);
  a.wcs_input.origin = {rounded(random.uniform(-1500, 1500), 1e4), rounded(random.uniform(-1500, 1500), 1e4),
                        rounded(random.uniform(-500, 500), 1e4)};
  // The axes are the columns of r, not its rows.
  a.wcs_input.x_axis = {r[0][0], r[1][0], r[2][0]};
  a.wcs_input.y_axis = {r[0][1], r[1][1], r[2][1]};
  // As the host reads the session's: by the same rules, to the same bits.
  formats::WorkCoordinates wcs;
  std::string error;
  if (!formats::make_work_coordinates(a.wcs_input.origin, a.wcs_input.x_axis, a.wcs_input.y_axis, wcs, error))
    throw std::runtime_error("the work coordinates made: " + error);
  // Both forms are kept: write_case prints wcs_input, while wcs holds the axes derived from it.
  a.wcs = {wcs.origin, wcs.x, wcs.y, wcs.z};

  a.components.resize(static_cast<std::size_t>(shape.components));
  for (int i = 0; i < shape.components; ++i) {
    Component& c = a.components[static_cast<std::size_t>(i)];
    char name[32];
    std::snprintf(name, sizeof name, "F%07d", i + 1);
    c.instance = name;
    c.fastener = random.below(FASTENER_CODES);
    random_rotation(random, 1e9, r);
    for (int row = 0; row < 3; ++row) {
      for (int k = 0; k < 3; ++k) c.m[row][k] = r[row][k];
      // The translation is the fourth column, drawn row by row after the whole rotation.
      c.m[row][3] = rounded(random.uniform(-3000, 3000), 1e4);
    }
  }
  return a;
}

void make_route(const Shape& shape, int index, Route& route) {
  // The products wrap modulo 2^64. The + 1 keeps the first from being zero at seed 0, where route
  // 0 would otherwise start from 0.
  Random random((shape.seed + 1) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(index) * 0xD1B54A32D192ED03ull);
  char name[32];
  std::snprintf(name, sizeof name, "%sR%05d", ROUTE_PREFIX, index + 1);
  route.name = name;
  route.path_zone = random.below(6);
  route.process_code = random.below(4);
  route.additional_code = random.below(3);
  route.by_fast_code = random.below(2) == 0;
  if (route.by_fast_code) {
    route.fastener = random.below(FASTENER_CODES);
    route.grip_entry = random.below(grip_lengths(route.fastener).count);
    route.dlina = 0;
  } else {
    route.fastener = 0;  // FAST_CODE left as the dialog gives it
    route.grip_entry = 0;
    route.dlina = typed_lengths[random.below(static_cast<int>(std::size(typed_lengths)))];
  }
  route.picks.clear();
  // Draws again on a repeat: 5, 9, 5 keeps 5 and 9 and goes on. shape.points must not exceed
  // shape.components, or no unused index is left and the loop never ends.
  while (static_cast<int>(route.picks.size()) < shape.points) {
    int pick = random.below(shape.components);
    bool seen = false;
    for (int p : route.picks) seen = seen || p == pick;
    if (!seen) route.picks.push_back(pick);
  }
}

Route make_route(const Shape& shape, int index) {
  Route route;
  make_route(shape, index, route);
  return route;
}

std::string grip_length_text(const Route& route) {
  // The listed lengths are text and the typed ones numbers; both end up with two decimals, so 9.5
  // gives "9.50".
  double length = route.by_fast_code ? std::atof(grip_lengths(route.fastener).lengths[route.grip_entry]) : route.dlina;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", length);
  return text;
}

void write_case(const Shape& shape, const std::string& folder, const std::string& dialogs_folder) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(folder) / "dialogs");
  for (const char* dialog : {"zema.dlg", "fastspectrum.dlg"}) {
    fs::copy_file(fs::path(dialogs_folder) / dialog, fs::path(folder) / "dialogs" / dialog,
                  fs::copy_options::overwrite_existing);
  }

  Assembly assembly = make_assembly(shape);
  const std::string session_path = (fs::path(folder) / "session.json").string();
  File s = create(session_path);
  auto vec = [](const Vec3& v) {
    return "[" + number_text(v[0]) + ", " + number_text(v[1]) + ", " + number_text(v[2]) + "]";
  };
  // Backslashes are escaped twice, for C++ and for JSON: four here are two in the file and one
  // once parsed.
  std::fprintf(s.get(), "{\n \"work_part\": \"D:\\\\parts\\\\KL27.010.prt\",\n");
  std::fprintf(s.get(), " \"wcs\": {\"origin\": %s, \"x_axis\": %s, \"y_axis\": %s},\n",
               vec(assembly.wcs_input.origin).c_str(), vec(assembly.wcs_input.x_axis).c_str(),
               vec(assembly.wcs_input.y_axis).c_str());
  std::fprintf(s.get(), " \"components\": [");
  for (std::size_t i = 0; i < assembly.components.size(); ++i) {
    const Component& c = assembly.components[i];
    std::string t;
    for (int row = 0; row < 3; ++row) {
      t += "[";
      for (int k = 0; k < 4; ++k) t += number_text(c.m[row][k]) + (k < 3 ? ", " : "]");
      t += ", ";
    }
    // The three stored rows each end in a comma, and this constant last row completes the 4 × 4
    // matrix.
    t += "[0, 0, 0, 1]";
    std::fprintf(s.get(),
                 "%s\n  {\"instance\": \"%s\", \"part\": \"D:\\\\fasteners\\\\%s.prt\", \"refset\": \"MODEL\", "
                 "\"transform\": [%s]}",
                 i == 0 ? "" : ",", c.instance.c_str(), fastener_codes[c.fastener], t.c_str());
  }
  std::fprintf(s.get(), "\n ],\n");
  std::fprintf(s.get(), " \"other_objects\": [{\"name\": \"SKIN-1\", \"type\": 70}],\n");
  std::fprintf(s.get(),
               " \"dialogs\": {\"D:\\\\application\\\\zema.dlg\": \"dialogs/zema.dlg\", "
               "\"D:\\\\application\\\\fastspectrum.dlg\": \"dialogs/fastspectrum.dlg\"},\n");
  std::fprintf(s.get(),
               " \"clock\": {\"start\": \"%s\", \"tz\": \"UTC0\", \"cpu_seconds\": %s, \"real_seconds\": %s}\n}\n",
               CLOCK_START, number_text(CPU_SECONDS).c_str(), number_text(REAL_SECONDS).c_str());
  finish(s, session_path);

  const std::string script_path = (fs::path(folder) / "script.json").string();
  File f = create(script_path);
  std::fprintf(f.get(), "[\n");
  Route route;
  for (int i = 0; i < shape.routes; ++i) {
    make_route(shape, i, route);
    std::fprintf(f.get(), "  {\"dialog\": \"zema.dlg\", \"do\": [");
    // Later routes carry no WORK_ZONE step, so they run with whatever value the dialog then has.
    if (i == 0) std::fprintf(f.get(), "{\"set\": \"WORK_ZONE\", \"to\": \"%s\"}, ", zone_texts[WORK_ZONE]);
    // The zone goes out as its text, but the process and additional codes as indexes: process_code
    // 2 is written as 2, not as R.
    std::fprintf(f.get(),
                 "{\"set\": \"MARSHRUT\", \"to\": \"%s\"}, {\"set\": \"NUM_POINTS\", \"to\": %d}, "
                 "{\"set\": \"PATH_ZONE\", \"to\": \"%s\"}, {\"set\": \"PROCESS_CODE\", \"to\": %d}, "
                 "{\"set\": \"ADD_CODE\", \"to\": %d}, ",
                 route.name.c_str(), shape.points, zone_texts[route.path_zone], route.process_code,
                 route.additional_code);
    // A route by FAST_CODE takes one more step, the second dialog, where the length is given as
    // the list's own text. A typed length is a number in the first dialog; two decimals hold each
    // entry of typed_lengths exactly.
    if (route.by_fast_code) {
      std::fprintf(f.get(), "{\"set\": \"FAST_CODE\", \"to\": \"%s\"}, \"ok\"]},\n", fastener_codes[route.fastener]);
      std::fprintf(f.get(),
                   "  {\"dialog\": \"fastspectrum.dlg\", \"do\": [{\"set\": \"DL_ZAKL\", \"to\": \"%s\"}, \"ok\"]},\n",
                   grip_lengths(route.fastener).lengths[route.grip_entry]);
    } else {
      std::fprintf(f.get(), "{\"set\": \"DLINA\", \"to\": %.2f}, \"ok\"]},\n", route.dlina);
    }
    std::fprintf(f.get(), "  {\"message_dialog\": \"Результат анализа\", \"press\": \"Идем дальше\"},\n");
    std::fprintf(f.get(), "  {\"message_dialog\": \"Входные данные\", \"press\": \"OK\"},\n");
    std::fprintf(f.get(), "  {\"select\": [");
    // Picks are indexes into the components and are written as instance names: pick 41 is
    // F0000042.
    for (std::size_t p = 0; p < route.picks.size(); ++p)
      std::fprintf(f.get(), "%s\"%s\"", p == 0 ? "" : ", ",
                   assembly.components[static_cast<std::size_t>(route.picks[p])].instance.c_str());
    std::fprintf(f.get(), "]},\n  {\"menu\": \"cancel\"},\n");
  }
  // Each route's last step ends in a comma, so this closing step must follow; it also keeps the
  // array valid with no routes.
  std::fprintf(f.get(), "  {\"dialog\": \"zema.dlg\", \"do\": [\"cancel\"]}\n]\n");
  finish(f, script_path);
}

}  // namespace bench
