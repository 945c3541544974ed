// export: a recording handed on to other programs, as a STEP assembly of the part and its
// fasteners, as glTF, or as a drilling table (CSV with a JSON note beside it).
#pragma once

#include <ostream>
#include <string>

#include "geometry/export/assembly_export.h"
#include "tools/zema-fpdf/check_part.h"

namespace zema_fpdf {

// A fastener's frame: its axis as z, and x the work X axis projected onto the plane
// across the axis, or the work Y axis projected where the axis lies within 1° of X.
// Every vector unit; `work_x` and `work_y` in the frame the axis is given in.
geometry::Vec3 fastener_x_axis(const geometry::Vec3& z, const geometry::Vec3& work_x, const geometry::Vec3& work_y);

// The Z-Y-Z Euler angles, intrinsic, in degrees, of the frame (x, y = z × x, z): the
// rotation Rz(alpha)·Ry(beta)·Rz(gamma) carries the frame's own axes onto these, so that
// z = (cos alpha sin beta, sin alpha sin beta, cos beta). beta is in [0, 180]; alpha and
// gamma in (-180, 180]. Where z lies along ±Z (beta 0 or 180) alpha is 0 and gamma turns x.
struct EulerZYZ {
  double alpha = 0, beta = 0, gamma = 0;
};
EulerZYZ euler_zyz(const geometry::Vec3& x, const geometry::Vec3& z);
// The frame's z and x of the angles.
geometry::Vec3 euler_zyz_axis(const EulerZYZ& angles);
geometry::Vec3 euler_zyz_x(const EulerZYZ& angles);

enum class ExportFormat { STEP, GLTF, CSV };

struct ExportOptions {
  CheckOptions part;  // --part, --session, --wcs, --rules as check takes them
  ExportFormat format = ExportFormat::CSV;
  std::string output;    // the file written (whole, or not at all); the CSV's note beside it
  std::size_t most = 0;  // the most fasteners a STEP or glTF file takes; 0: the format's own (below)
};

// What a fastener takes while its file is made (the kernel's document and its STEP model,
// or the glTF's text), as measured on 100,000, and the most each takes by default: some
// 3.3 GiB of STEP (where each fastener is an assembly of its own), 4 GiB of glTF. A
// drilling table holds the recording as check --part does.
inline constexpr std::size_t STEP_BYTES_A_FASTENER = 35'000, GLTF_BYTES_A_FASTENER = 4'300;
inline constexpr std::size_t STEP_MOST = 100'000, GLTF_MOST = 1'000'000;

// The kind of glTF file an output's name asks for: JSON with its buffer inside for a name
// ending in .gltf (in any letter case), as readers that go by the name expect; binary
// (.glb) for any other name.
geometry::GltfFile gltf_file_for(const std::string& output);

// Exit status as the other commands: 0 written and no findings, 1 written with findings,
// 2 nothing written (a file that can't be read, a wrong option, an output that can't be
// written).
int export_command(const std::string& path, const ExportOptions& options, std::ostream& err);

}  // namespace zema_fpdf
