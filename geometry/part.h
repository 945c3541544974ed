// A part's exact geometry, read from a STEP file: where its surface is and which way it
// faces, what a fastener's axis passes through, how far a point is from the edges where
// the material ends, and a tessellation. Lengths are millimetres whatever unit the file uses.
//
// The queries look up candidate faces in a tree of the faces' boxes first and measure
// exactly on those faces only, so that each costs a few microseconds on a part of
// thousands of faces. This header is the programs' whole view of the geometry: it needs
// nothing of the kernel behind it, which is a module of its own (geometry/kernel/),
// loaded at the first part a program reads. A program that reads no part loads none of it.
//
// A STEP file comes from other people's systems: it is read in a process of its own,
// under limits (ReadLimits), and only the shape in the kernel's binary form, its unit
// and its counts come back. A part read once is kept in a per-user cache in that form,
// with what its indexing for the queries computed.
//
// Sharing a part between threads: every const member of Part may be called from any
// number of threads at once on one part (or on copies of it), tessellate() included.
// The part itself never changes once read; what a query builds as it goes (a face's
// projector, classifier and ray intersector) is held by the thread's own working set,
// borrowed from the part for the one call. Copies share one read part.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace geometry {

using Vec3 = std::array<double, 3>;

// A file that can't be read as a part; what() is the reason, without the file's name.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the reading of one STEP file may take. The reader is stopped at the first limit
// reached, and the file is bad input that says which.
struct ReadLimits {
  double cpu_seconds = 60;                              // the reader's processor time
  std::uint64_t memory_bytes = std::uint64_t{4} << 30;  // its address space
  std::uint64_t output_bytes = std::uint64_t{1} << 30;  // the shape it hands back
  double wall_seconds = 120;                            // from its start to its answer
};

struct ReadOptions {
  ReadLimits limits;
  bool cache = true;  // look in the per-user cache of parts read before, and keep this one there
};

// The options of every read that is not given its own: a program sets them once from its
// command line (--no-cache, --step-limits), before it reads a part.
void set_read_options(const ReadOptions& options);
ReadOptions read_options();

// Limits as a command line writes them: "cpu=30,memory=2G,output=512M,wall=60", any of
// the four, each at most once; seconds, and bytes with K, M or G (binary) after the
// number. Returns false with the reason in `error` for anything else.
bool parse_read_limits(const std::string& text, ReadLimits& limits, std::string& error);

// The point of the part's surface nearest to a point, within a reach: inside a face, on
// an edge or at a vertex.
struct SurfacePoint {
  bool found = false;  // no face within the reach: false
  double distance = 0;
  Vec3 foot{};
  // Unit, pointing out of the material: the face's normal at the foot. At an edge or a
  // vertex, where several faces meet, it is the normal there of one of them: the one most
  // nearly along the axis asked with, else the one that turns most squarely towards the
  // point (the face the point lies in front of).
  Vec3 normal{};
  int face = -1;  // the face the normal is of
  int part = 0;   // the part's place in its assembly (0 for a part alone)
};

// One run of one solid's material along a line: where the line enters and leaves it,
// along the axis from the point, and whose it is.
struct Layer {
  double entry = 0, exit = 0;
  double thickness() const { return exit - entry; }
  int part = 0;       // the part's place in its assembly (0 for a part alone)
  int solid = -1;     // the solid of that part
  bool hole = false;  // the length of a modelled hole the line runs inside, not material it crosses
};

// Air between two layers along the line: from the end of the material before it to the
// start of the next layer, `before` and `after` the layers' places in Stack::layers.
struct Gap {
  double from = 0, to = 0;
  double width() const { return to - from; }
  int before = -1, after = -1;
};

// Where a line meets a face of the material.
struct Crossing {
  double t = 0;  // along the axis from the point
  int face = -1;
  Vec3 at{};
};

// Everything a line crosses within a reach: each solid's layers and each face crossed, in
// no particular order. What Stack is made of.
struct LayersAlong {
  std::vector<Layer> layers;
  std::vector<Crossing> crossings;
  // A modelled hole the line runs inside, looked for where a fastener's diameter is
  // given: its faces (each a layer of its solid, from end to end along the line, and the
  // faces it opens into crossings at its ends) and its axis, along the line's sense.
  std::vector<int> hole_faces;
  Vec3 hole_axis{};
};

// Material beyond a stack's end along the line, past a gap wider than the fit-up limit:
// the next stack there, its thickness and its first layer.
struct Beyond {
  bool found = false;
  double gap = 0;        // from the stack's end to it
  double thickness = 0;  // of its layers and the gaps between them
  Layer first;           // the layer next to the gap
};

// The material a line crosses around a point: layers closer along the line than a
// fit-up limit (gap_max) are one stack; the stack is the one that holds the point or
// lies nearest to it. Its thickness holds the material and the gaps between the layers.
struct Stack {
  bool found = false;          // the line crosses no solid within the reach: false
  double entry = 0, exit = 0;  // along the axis from the point, entry < exit
  double thickness() const { return exit - entry; }
  std::vector<Layer> layers;  // by entry; layers of two solids that overlap both stand here
  std::vector<Gap> gaps;      // between them, wider than NO_GAP, in order
  Beyond before, after;       // material past a wider gap before the entry and after the exit
  std::vector<int> faces;     // the faces crossed from entry to exit, in order
  std::vector<Vec3> points;   // where it crosses them
  // The modelled hole the axis runs in, when the stack is its: its faces, whose rims are
  // no edge of the material, and its axis (LayersAlong's).
  std::vector<int> hole_faces;
  Vec3 hole_axis{};
  bool in_hole() const { return !hole_faces.empty(); }
};

// Two layers nearer than this along a line touch: no gap between them.
inline constexpr double NO_GAP = 1e-6;

// The stack around the point of what a line crosses: the layers joined while the gap
// to the next is at most `gap_max` (within NO_GAP, the kernel's rounding).
Stack stack_of(LayersAlong along, double gap_max);

// A tessellation as flat arrays: triangles (three vertex indices each, counter-clockwise
// seen from outside) and the part's edges (where its surface breaks) as polylines.
struct Mesh {
  std::vector<float> positions;            // x y z of each vertex
  std::vector<std::uint32_t> triangles;    // vertex indices, three a triangle
  std::vector<float> edge_points;          // x y z of each polyline point
  std::vector<std::uint32_t> edge_starts;  // first point of each polyline, then the total
};

class Part {
 public:
  // Reads a STEP file; throws ReadError naming the reason.
  static Part read_step(const std::string& path);
  static Part read_step(const std::string& path, const ReadOptions& options);
  // The same of a STEP file's bytes held in memory (`name` for the reader's messages).
  static Part read_step_bytes(const std::string& name, const std::string& bytes);
  static Part read_step_bytes(const std::string& name, const std::string& bytes, const ReadOptions& options);

  // The file's length unit as the file names it ("millimetre", "inch", …).
  const std::string& file_unit() const;
  std::size_t face_count() const;
  std::size_t solid_count() const;
  // The box that holds the part: lowest and highest corner.
  std::array<Vec3, 2> bounds() const;

  // `axis` (any length; none: zero) is the line a fastener stands on: where faces meet at
  // the foot, the normal is of the face among them most nearly along it, either way.
  SurfacePoint nearest_surface(const Vec3& point, double reach, const Vec3& axis = {}) const;

  // The material along the line through `point` with direction `axis` (any length but
  // zero), looked for within `reach` on either side: every layer, and the stack of
  // those closer than `gap_max` to each other (stack_of).
  // With a fastener's `hole_diameter`, a modelled hole of about that diameter that the
  // line runs inside is material too: its length is the stack (LayersAlong::hole_faces).
  LayersAlong layers_along(const Vec3& point, const Vec3& axis, double reach, double hole_diameter = 0) const;
  Stack stack_along(const Vec3& point, const Vec3& axis, double reach, double gap_max = DEFAULT_GAP_MAX,
                    double hole_diameter = 0) const;
  static constexpr double DEFAULT_GAP_MAX = 0.2;

  // The distance from a point to the nearest edge where the material ends of the smooth
  // surface a face belongs to, measured on the edges' exact curves; infinity for a surface
  // without one. A boundary between faces is no such edge where the surface continues
  // across it: faces of one underlying surface (one plane, one cylinder … written as
  // several faces), or faces whose outward normals along it differ by no more than
  // `smooth_angle` degrees; nor is a seam. An edge of one face only (a surface model's
  // free edge) is one.
  double edge_distance(int face, const Vec3& point, double smooth_angle = SMOOTH_ANGLE) const;
  // The same but for the edges it shares with the faces `beside` (a fastener's own
  // modelled hole, whose rim is no edge of the material around it).
  double edge_distance(int face, const Vec3& point, double smooth_angle, std::span<const int> beside) const;
  // The smooth angle a caller without its own takes: the normal rule's own tolerance, so
  // that a fastener square to the surface on one side of a joint is square to it on the
  // other within that tolerance.
  static constexpr double SMOOTH_ANGLE = 0.5;

  // The tessellation within `deflection` millimetres of the exact surfaces; its edge
  // outline holds the edges where the material ends for `smooth_angle`, as edge_distance.
  Mesh tessellate(double deflection, double smooth_angle = SMOOTH_ANGLE) const;

  // The kernel's side (geometry/kernel.h).
  struct Impl;
  explicit Part(std::shared_ptr<const Impl> impl);
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

}  // namespace geometry
