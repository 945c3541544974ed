// The programs' side of a part: the module of the kernel found and loaded when the first
// part is read, the part's queries forwarded to it, and the reading's options.
#include "geometry/part.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "geometry/kernel.h"

namespace geometry {

namespace {

// The folders the module is looked for in: beside the program (the build's top folder),
// then where an installed program's libraries are (bin/../lib/zema).
std::vector<std::filesystem::path> module_candidates() {
  // The link gives the program's own path whatever the working directory is. If it can't be read
  // there are no candidates, and load_kernel() reports its default reason.
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  std::filesystem::path folder = self.parent_path();
  return {folder / KERNEL_MODULE, folder / ".." / "lib" / "zema" / KERNEL_MODULE};
}

const Kernel* load_kernel() {
  using Entry = const Kernel* (*)();
  // A program linked with the module (its makers of parts, its tests) has it already.
  void* handle = ::dlopen(KERNEL_MODULE, RTLD_NOW | RTLD_NOLOAD);
  // Stands when no candidate exists. A candidate that exists but fails to load replaces it with
  // the loader's own message, the last such failure winning.
  std::string why = "not found beside the program";
  for (const auto& candidate : module_candidates()) {
    if (handle) break;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    // RTLD_NOW resolves the module's functions here, so a missing one fails the load, where it can
    // be reported, and not a later query. RTLD_LOCAL keeps its symbols out of the lookups of
    // libraries loaded afterwards.
    handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) why = ::dlerror();
  }
  if (!handle) throw ReadError(std::string("the geometry kernel (") + KERNEL_MODULE + ") can't be loaded: " + why);
  // The handle is never closed on this path: the Kernel returned and the code behind it must stay
  // mapped for as long as the program runs.
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, KERNEL_ENTRY));
  if (!entry) throw ReadError(std::string("the geometry kernel (") + KERNEL_MODULE + ") has no " + KERNEL_ENTRY);
  return entry();
}

std::mutex options_mutex;
// Built at first use, so it doesn't depend on the order of static initialisation. The reference
// itself is unguarded: callers hold options_mutex while they use it.
ReadOptions& options_store() {
  static ReadOptions options;
  return options;
}

}  // namespace

const Kernel& kernel() {
  // Loaded once; a failure is told again to every caller.
  static std::once_flag once;
  static const Kernel* loaded = nullptr;
  static std::string failure;
  // The ReadError is caught inside the callable on purpose: an exception leaving it would keep the
  // flag unset, and the next caller would try the load again.
  std::call_once(once, [] {
    try {
      loaded = load_kernel();
    } catch (const ReadError& e) {
      failure = e.what();
    }
  });
  if (!loaded) throw ReadError(failure);
  return *loaded;
}

void set_read_options(const ReadOptions& options) {
  std::lock_guard lock(options_mutex);
  options_store() = options;
}

// Returns a copy made under the lock, so a reading under way keeps its options when another thread
// sets new ones.
ReadOptions read_options() {
  std::lock_guard lock(options_mutex);
  return options_store();
}

// Limits the text doesn't name keep the caller's values. Each item is stored as soon as it is
// parsed, so after a false return `limits` may already hold the items before the bad one.
bool parse_read_limits(const std::string& text, ReadLimits& limits, std::string& error) {
  std::set<std::string> seen;
  std::size_t start = 0;
  // The bound includes text.size() so that an empty text or a trailing comma, as in "cpu=30,",
  // yields an empty item, which the name check refuses.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    std::size_t equals = item.find('=');
    std::string name = item.substr(0, equals);
    if (equals == std::string::npos || (name != "cpu" && name != "memory" && name != "output" && name != "wall")) {
      error = "\"" + item + "\" is none of cpu=SECONDS, wall=SECONDS, memory=BYTES, output=BYTES";
      return false;
    }
    if (!seen.insert(name).second) {
      error = name + " is given twice";
      return false;
    }
    std::string value = item.substr(equals + 1);
    char* rest = nullptr;
    // strtod leaves `rest` at the first character that is not part of the number. An empty value
    // leaves it null, which the check below refuses.
    double number = value.empty() ? NAN : std::strtod(value.c_str(), &rest);
    bool bytes = name == "memory" || name == "output";
    double scale = 1;
    // For "memory=2G" the number is 2 and `rest` is "G", so the scale is 1073741824. Seconds take
    // no suffix: in "cpu=30s" the "s" stays in `rest` and is refused below.
    if (bytes && rest && *rest) {
      std::string suffix = rest;
      if (suffix == "K" || suffix == "KiB")
        scale = 1024.0;
      else if (suffix == "M" || suffix == "MiB")
        scale = 1024.0 * 1024;
      else if (suffix == "G" || suffix == "GiB")
        scale = 1024.0 * 1024 * 1024;
      else
        rest = nullptr;
      // Moves past the suffix to the terminator, so that one test below covers both kinds of
      // value: everything was consumed.
      if (rest) rest += suffix.size();
    }
    // strtod also accepts "inf" and "nan", hence the finite test. The ceiling of 1e15 keeps the
    // conversion to 64-bit integers in range.
    if (!rest || *rest || !std::isfinite(number) || number <= 0 || number * scale > 1e15) {
      error = name + "=" + value + ": " +
              (bytes ? "a number of bytes above 0, with K, M or G after it for KiB, MiB, GiB"
                     : "a number of seconds above 0");
      return false;
    }
    if (name == "cpu") limits.cpu_seconds = number;
    if (name == "wall") limits.wall_seconds = number;
    // Scaled before the fraction is dropped, so 0.5K is 512 bytes and not 0.
    if (name == "memory") limits.memory_bytes = static_cast<std::uint64_t>(number * scale);
    if (name == "output") limits.output_bytes = static_cast<std::uint64_t>(number * scale);
    if (end == text.size()) break;
  }
  return true;
}

Part::Part(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

Part Part::read_step(const std::string& path) { return read_step(path, read_options()); }
// kernel() loads the module at the first call, so a ReadError from here may be about the module as
// well as about the file.
Part Part::read_step(const std::string& path, const ReadOptions& options) { return kernel().read_step(path, options); }
Part Part::read_step_bytes(const std::string& name, const std::string& bytes) {
  return read_step_bytes(name, bytes, read_options());
}
Part Part::read_step_bytes(const std::string& name, const std::string& bytes, const ReadOptions& options) {
  return kernel().read_step_bytes(name, bytes, options);
}

const std::string& Part::file_unit() const { return impl_->file_unit(); }
std::size_t Part::face_count() const { return impl_->face_count(); }
std::size_t Part::solid_count() const { return impl_->solid_count(); }
std::array<Vec3, 2> Part::bounds() const { return impl_->bounds(); }
SurfacePoint Part::nearest_surface(const Vec3& point, double reach, const Vec3& axis) const {
  return impl_->nearest_surface(point, reach, axis);
}
LayersAlong Part::layers_along(const Vec3& point, const Vec3& axis, double reach, double hole_diameter) const {
  return impl_->layers_along(point, axis, reach, hole_diameter);
}
// The kernel only reports layers; joining them into a stack is done here, so gap_max never reaches
// it.
Stack Part::stack_along(const Vec3& point, const Vec3& axis, double reach, double gap_max, double hole_diameter) const {
  return stack_of(layers_along(point, axis, reach, hole_diameter), gap_max);
}
double Part::edge_distance(int face, const Vec3& point, double smooth_angle) const {
  return impl_->edge_distance(face, point, smooth_angle, {});
}
double Part::edge_distance(int face, const Vec3& point, double smooth_angle, std::span<const int> beside) const {
  return impl_->edge_distance(face, point, smooth_angle, beside);
}
Mesh Part::tessellate(double deflection, double smooth_angle) const {
  return impl_->tessellate(deflection, smooth_angle);
}

}  // namespace geometry
