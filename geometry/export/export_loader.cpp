// The exports' functions, each through the module that holds the kernel's code, loaded on
// first use from beside the program (the build) or from ../lib/zema (an installation).
#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "geometry/export/export_module.h"

// Defined only where the kernel's code is linked into the program itself.
extern "C" const geometry::ExportModule* zema_export_module() __attribute__((weak));

namespace geometry {

namespace {

// The first call settles the outcome for good: a load that fails with a recorded reason is not
// tried again, and later calls throw the same text.
const ExportModule& module() {
  static const ExportModule* loaded = nullptr;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    // A weak symbol left undefined has a null address, so this holds only where the table is
    // linked in.
    if (zema_export_module) {
      loaded = zema_export_module();
      return;
    }
    std::error_code code;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code).parent_path();
    std::string tried;
    // For a program in /opt/bin this tries /opt/bin/libzema-export.so, then
    // /opt/lib/zema/libzema-export.so. Only an absent file moves the search on: one that is there
    // but can't be used ends it with its own reason.
    for (const std::filesystem::path& place : {self / "libzema-export.so", self / "../lib/zema/libzema-export.so"}) {
      if (!std::filesystem::exists(place, code)) {
        tried += (tried.empty() ? "" : ", ") + place.lexically_normal().string();
        continue;
      }
      // RTLD_NOW makes an unresolved function fail here, with a reason, and not at a later call.
      // The handle stays open because the table returned lives in the module.
      void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        failure = place.string() + ": " + dlerror();
        return;
      }
      auto entry = reinterpret_cast<const ExportModule* (*)()>(dlsym(handle, "zema_export_module"));
      const ExportModule* found = entry ? entry() : nullptr;
      // Checked before an entry is called: another version's table may be laid out differently.
      if (!found || found->version != EXPORT_MODULE_VERSION) {
        failure = place.string() + ": is not this program's export module";
        return;
      }
      loaded = found;
      return;
    }
    failure = "the export module is missing (looked for " + tried + ")";
  });
  if (!loaded) throw ExportError(failure);
  return *loaded;
}

}  // namespace

void write_step_assembly(const Assembly& assembly, const std::string& path) {
  std::string error;
  if (!module().write_step_assembly(assembly, path, error)) throw ExportError(error);
}

ReadAssembly read_step_assembly(const std::string& path) {
  ReadAssembly read;
  std::string error;
  if (!module().read_step_assembly(path, read, error)) throw ExportError(error);
  return read;
}

void write_gltf(const Assembly& assembly, std::ostream& out, GltfFile file, double deflection) {
  std::string error;
  if (!module().write_gltf(assembly, out, file, deflection, error)) throw ExportError(error);
}

}  // namespace geometry
