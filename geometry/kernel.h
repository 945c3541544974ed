// The seam between the programs and the geometry kernel's module (libzema_geometry_kernel.so,
// the project's Open CASCADE but the STEP translator's, which the reader program alone
// loads: zema_geometry_step in geometry/CMakeLists.txt). geometry/part.cpp loads the module at the
// first part a program reads and finds its one entry, zema_geometry_kernel_v1; the
// module's parts are Part::Impl, whose queries part.cpp forwards.
//
// Adding to the module (writing a part as another format, say): its code goes into
// geometry/kernel/ and into the module's sources in geometry/CMakeLists.txt; what the
// programs call goes into Kernel below, after the members there are (a new member at
// the end, so that the table's layout only grows), and a function of geometry/part.h
// (or a header of its own beside it, kernel-free) forwards to it through kernel().
// Nothing else of the module is seen by the programs. Kernel code outside it (the
// exports' module, geometry/export/) links it and takes a read part's shape through
// kernel/shape.h.
#pragma once

#include <span>
#include <string>

#include "geometry/part.h"

namespace geometry {

// A part as the kernel holds it. Immutable once made: every query may be called from
// several threads at once.
struct Part::Impl {
  virtual ~Impl() = default;
  virtual const std::string& file_unit() const = 0;
  virtual std::size_t face_count() const = 0;
  virtual std::size_t solid_count() const = 0;
  virtual std::array<Vec3, 2> bounds() const = 0;
  virtual SurfacePoint nearest_surface(const Vec3& point, double reach, const Vec3& axis) const = 0;
  virtual LayersAlong layers_along(const Vec3& point, const Vec3& axis, double reach, double hole_diameter) const = 0;
  virtual double edge_distance(int face, const Vec3& point, double smooth_angle, std::span<const int> beside) const = 0;
  virtual Mesh tessellate(double deflection, double smooth_angle) const = 0;
};

// What the module gives the programs.
struct Kernel {
  Part (*read_step)(const std::string& path, const ReadOptions& options);
  Part (*read_step_bytes)(const std::string& name, const std::string& bytes, const ReadOptions& options);
};

// The module, loaded at the first call (a program linked with it finds it in itself);
// throws ReadError when it can't be found or loaded.
const Kernel& kernel();

// The module's file and its entry.
inline constexpr const char* KERNEL_MODULE = "libzema_geometry_kernel.so";
inline constexpr const char* KERNEL_ENTRY = "zema_geometry_kernel_v1";

}  // namespace geometry

extern "C" const geometry::Kernel* zema_geometry_kernel_v1();
