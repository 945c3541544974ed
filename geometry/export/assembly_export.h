// A part and its fasteners written for other programs: as a STEP assembly (AP242, through
// the kernel's document framework) and as glTF 2.0. The fasteners come as placed
// instances of a few shapes, one a fastener code: a STEP file of the fastener in its own
// space, or a plain head and shank made from its diameter and grip length. The part and
// the fasteners' files come read, as every STEP file is (geometry/part.h: in a process of
// its own, under limits, through the cache): the exports take their shapes from those
// readings and read no file themselves. This header needs nothing of the geometry kernel
// behind it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/part.h"

namespace geometry {

// A file that can't be written, or a shape that can't be read or made; what() says why.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fastener's shape in its own space: the reference point at the origin, the axis along
// +Z, the head on the side +Z points to.
struct FastenerShape {
  std::string name;          // the prototype's name (the fastener code, and the grip for a plain one)
  std::optional<Part> part;  // the fastener's STEP file, read; none: the plain shape below
  // The plain shape: a shank of this diameter from z = -grip to 0 (a grip of 0 or less
  // makes a shank one diameter long) under a head twice as wide and half a diameter high.
  double diameter = 0, grip = 0;
};

// Where a fastener stands: its reference point and unit axes (x ⟂ z), millimetres.
struct Placement {
  Vec3 origin{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
};

// A part the fasteners are on, where it stands in the assembly (a part alone: where it is).
struct AssemblyPart {
  std::string name;  // its product's name
  Part part;         // its STEP file, read
  Placement placement;
};

struct PlacedFastener {
  std::string name;   // its label (UTF-8)
  std::size_t shape;  // in Assembly::shapes
  std::size_t group;  // in Assembly::groups: its route
  Placement placement;
  bool flagged = false;  // it has findings: drawn in the findings' colour
  std::string extras;    // a JSON object's text, written as the glTF node's extras
};

struct Assembly {
  std::string name;                 // the root's name (the recording's)
  std::vector<AssemblyPart> parts;  // none: the fasteners alone
  std::vector<FastenerShape> shapes;
  std::vector<std::string> groups;  // the routes, each an assembly of its fasteners
  std::vector<PlacedFastener> fasteners;
  std::string description;  // the STEP header's file description: frame and unit in words
  std::string extras;       // a JSON object's text, the glTF asset's extras
};

// Writes the assembly as STEP AP242 in millimetres: a root assembly holding the part and
// one sub-assembly a group, each fastener a component of its shape's prototype, named by
// its name, the flagged ones coloured. The kernel's writer writes to a path only: `path`
// is a file of the caller's (the temporary one of an output written whole), written over.
// Throws ExportError.
void write_step_assembly(const Assembly& assembly, const std::string& path);

// A STEP assembly read back through the kernel's document framework: each component
// that is no assembly itself (a part, a fastener), with the names on its way from the
// root, its placement in the root's coordinates and its colour where it has one.
struct ReadComponent {
  std::vector<std::string> path;  // the components' names from the root's child down to it
  std::string prototype;          // the name of the shape it places
  Placement placement;
  bool coloured = false;
  std::array<double, 3> colour{};  // red, green, blue in [0, 1]
};
struct ReadAssembly {
  std::string schema;  // the file's schema as its header names it
  std::string description;
  std::vector<ReadComponent> components;
};
ReadAssembly read_step_assembly(const std::string& path);

// glTF's two kinds of file: binary (.glb), its JSON and its buffer in one container, or
// the JSON alone (.gltf), its buffer held inside it as a base64 data URI.
enum class GltfFile { binary, json };

// Writes the assembly as glTF 2.0, in either kind of file, the same document: one mesh a
// shape (and one more for its flagged fasteners, over the same vertices), one node a
// fastener with its extras, in metres with +Y up (the file's +Z turned to +Y); meshed
// within `deflection` mm. Throws ExportError; a failure of `out` is the caller's to see.
void write_gltf(const Assembly& assembly, std::ostream& out, GltfFile file = GltfFile::binary,
                double deflection = 0.05);

}  // namespace geometry
