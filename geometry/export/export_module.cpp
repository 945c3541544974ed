/*
 * Puts the kernel's exports behind a table of plain functions, each run inside a catch-all so that
 * a failure leaves the module as false and a text, not as an exception.
 */
#include "geometry/export/export_module.h"

#include "geometry/export/export_shapes.h"

namespace {

template <typename Call>
bool caught(std::string& error, Call call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "an unknown failure of the geometry kernel";
  }
  return false;
}

// Filled by position: the entries must keep the order of ExportModule's fields.
const geometry::ExportModule MODULE = {
    geometry::EXPORT_MODULE_VERSION,
    [](const geometry::Assembly& a, const std::string& path, std::string& error) {
      return caught(error, [&] { geometry::kernel::write_step_assembly(a, path); });
    },
    [](const std::string& path, geometry::ReadAssembly& read, std::string& error) {
      // A failed reading leaves the caller's `read` untouched, since the assignment comes last.
      return caught(error, [&] { read = geometry::kernel::read_step_assembly(path); });
    },
    [](const geometry::Assembly& a, std::ostream& out, geometry::GltfFile file, double deflection, std::string& error) {
      return caught(error, [&] { geometry::kernel::write_gltf(a, out, file, deflection); });
    },
};

}  // namespace

extern "C" const geometry::ExportModule* zema_export_module() { return &MODULE; }
