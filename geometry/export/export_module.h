// The module that holds the exports' kernel code (libzema-export.so, beside zema-fpdf in the
// build, in lib/zema when installed): zema-fpdf loads it only when it exports, so that
// its other commands do not map the kernel's document and visualisation libraries.
#pragma once

#include <string>

#include "geometry/export/assembly_export.h"

namespace geometry {

// Each entry returns false with `error` set where the kernel's function would throw.
struct ExportModule {
  int version;  // EXPORT_MODULE_VERSION of the module
  bool (*write_step_assembly)(const Assembly& assembly, const std::string& path, std::string& error);
  bool (*read_step_assembly)(const std::string& path, ReadAssembly& read, std::string& error);
  bool (*write_gltf)(const Assembly& assembly, std::ostream& out, GltfFile file, double deflection, std::string& error);
};
inline constexpr int EXPORT_MODULE_VERSION = 3;

}  // namespace geometry

// The module's one entry point. A program that links the kernel's code itself (the
// tests) has it defined, and the module is not loaded then.
extern "C" const geometry::ExportModule* zema_export_module();
