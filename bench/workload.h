// The benchmark's workload: a large assembly of fasteners with random rotated transforms,
// a moved and rotated work coordinate system, and R routes of P points, each route
// picking P distinct components. Everything follows from the shape and the seed, so the
// session and script files and the bare loop see exactly the same numbers: every real is
// rounded to a few decimals and written in its shortest form, which reads back to the same
// double.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Shape {
  int routes = 1000;
  int points = 99;          // per route, 1 to 99
  int components = 100000;  // at least `points`
  std::uint64_t seed = 1;
};

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  double uniform(double low, double high) { return low + (high - low) * uniform(); }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

using Vec3 = std::array<double, 3>;

struct Component {
  std::string instance;
  int fastener = 0;  // index into fastener_codes: the part it is an instance of
  double m[3][4];    // own space to absolute: rows, translation in the fourth column
};

// The work coordinate system as the session file gives it.
struct WcsInput {
  Vec3 origin, x_axis, y_axis;
};

// The work coordinate system as the host derives it from the session: unit axes, z = x × y.
struct Wcs {
  Vec3 origin, x, y, z;
};

struct Assembly {
  WcsInput wcs_input;
  Wcs wcs;
  std::vector<Component> components;
};

inline constexpr int FASTENER_CODES = 16;
extern const char* const fastener_codes[FASTENER_CODES];  // the main dialog's FAST_CODE entries
extern const char* const zone_texts[6];                   // WORK_ZONE and PATH_ZONE entries
extern const char process_letters[4];                     // PROCESS_CODE entries' first letters
extern const char additional_letters[3];                  // ADD_CODE entries' first letters

// The grip lengths the fastener dialog lists for a fastener code.
struct GripLengths {
  int count;
  const char* const* lengths;
};
GripLengths grip_lengths(int fastener);

struct Route {
  std::string name;      // KL27R00001 ...
  int path_zone = 0;     // index into zone_texts
  int process_code = 0;  // index into process_letters
  int additional_code = 0;
  int fastener = 0;           // index into fastener_codes
  bool by_fast_code = false;  // the grip length is picked in the fastener dialog, else typed as DLINA
  int grip_entry = 0;         // by_fast_code: the entry picked from grip_lengths(fastener)
  double dlina = 0;           // otherwise: the grip length typed
  std::vector<int> picks;     // component indices, distinct, in the order picked
};

inline constexpr const char* WORK_PART = "D:\\parts\\KL27.010.prt";
inline constexpr const char* PART_NUMBER = "KL27.010";
inline constexpr const char* ROUTE_PREFIX = "KL27";
inline constexpr int WORK_ZONE = 1;  // "02", set by the first route
inline constexpr const char* CLOCK_START = "2005-03-07T10:15:00Z";
inline constexpr double CPU_SECONDS = 1.5, REAL_SECONDS = 59.9;

Assembly make_assembly(const Shape& shape);

// Route `index` (from 0); routes are made one at a time, each from its own stream of
// the seed, so that nothing needs to hold them all.
Route make_route(const Shape& shape, int index);
void make_route(const Shape& shape, int index, Route& route);  // reusing route's storage

// The grip length text the main dialog's OK derives for a route ("%.2f").
std::string grip_length_text(const Route& route);

// Shortest text that reads back to the same double.
std::string number_text(double value);

// The files of a benchmark case, in a folder: session.json, script.json and the two
// dialog definitions. Throws std::runtime_error when a file can't be written.
void write_case(const Shape& shape, const std::string& folder, const std::string& dialogs_folder);

}  // namespace bench
