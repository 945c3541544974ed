// A part's index as the cache keeps it beside the shape: what the indexing of a shape
// computes (each edge's curve, polyline, box, break angle and faces; each face's edges,
// solid, parameter bounds and box; the part's bounds), so that a part found in the cache
// takes its shape's faces and edges again and none of that work. The faces' tree is made
// again from their boxes (a millisecond), and the boundaries and trees that wait for a
// first query wait as they do after a reading.
//
// An index is trusted in nothing: every count is checked against the bytes left before it
// is taken, every edge and face number against the shape's, every number that a tree or a
// polyline is made of for being one, so that an index cut short or altered is refused
// (ReadError) and never read beyond, and its part then read again from its STEP file.
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <BRep_Tool.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Plane.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include "geometry/kernel/kernel_part.h"

namespace geometry {

namespace {

// The index's first bytes: its format, and numbers that read back only where integers and
// reals are laid out as where it was written.
constexpr char INDEX_MAGIC[8] = {'Z', 'E', 'M', 'A', 'I', 'X', '0', '1'};
constexpr std::uint32_t ORDER_PROBE = 0x01020304;
constexpr double REAL_PROBE = 1.0 / 3;

static_assert(std::is_trivially_copyable_v<gp_XYZ> && sizeof(gp_XYZ) == 3 * sizeof(double));
static_assert(std::is_trivially_copyable_v<gp_Circ> && sizeof(gp_Circ) == 13 * sizeof(double));
static_assert(std::is_trivially_copyable_v<Box> && sizeof(Box) == 6 * sizeof(double));

enum FaceFlags : std::uint8_t { PLANAR = 1 };

class IndexWriter {
 public:
  template <class T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <class T>
  void put_all(const std::vector<T>& values) {
    put(static_cast<std::uint32_t>(values.size()));
    if (!values.empty()) bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }
  std::string bytes;
};

class IndexReader {
 public:
  explicit IndexReader(std::string_view bytes) : bytes_(bytes) {}

  template <class T>
  T take() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    if (bytes_.size() - at_ < sizeof value) fail("is cut short");
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  // A count, then as many values as the bytes left can hold at most.
  template <class T>
  void take_all(std::vector<T>& values) {
    auto count = take<std::uint32_t>();
    if ((bytes_.size() - at_) / sizeof(T) < count) fail("is cut short");
    values.resize(count);
    if (count > 0) std::memcpy(static_cast<void*>(values.data()), bytes_.data() + at_, count * sizeof(T));
    at_ += count * sizeof(T);
  }
  bool at_end() const { return at_ == bytes_.size(); }

  [[noreturn]] static void fail(const char* what) { throw ReadError(std::string("its kept index ") + what); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

bool finite(const Box& box) {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(box.low[k]) || !std::isfinite(box.high[k]) || box.low[k] > box.high[k]) return false;
  return true;
}

bool finite(const gp_XYZ& p) { return std::isfinite(p.X()) && std::isfinite(p.Y()) && std::isfinite(p.Z()); }

bool finite(const gp_Circ& circle) {
  double values[13];
  std::memcpy(values, &circle, sizeof values);
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return circle.Radius() > 0;
}

// Numbers of edges, each below `count`.
bool numbers_below(const std::vector<int>& numbers, std::size_t count) {
  for (int n : numbers)
    if (n < 0 || static_cast<std::size_t>(n) >= count) return false;
  return true;
}

}  // namespace

std::string index_of(const Part& part) {
  const auto* kernel_part = dynamic_cast<const KernelPart*>(&part.impl());
  if (!kernel_part) throw ReadError("the part is not the geometry kernel's");
  const KernelPart& p = *kernel_part;
  IndexWriter out;
  out.bytes.append(INDEX_MAGIC, sizeof INDEX_MAGIC);
  out.put(ORDER_PROBE);
  out.put(REAL_PROBE);
  out.put(static_cast<std::uint32_t>(p.faces_.size()));
  out.put(static_cast<std::uint32_t>(p.edges_.size()));
  out.put(static_cast<std::uint32_t>(p.solids_));
  out.put(p.bounds_);
  for (const EdgeData& e : p.edges_) {
    out.put(static_cast<std::uint8_t>(e.kind));
    out.put(e.first);
    out.put(e.last);
    out.put(e.box);
    out.put(e.break_angle);
    out.put(e.faces);
    if (e.kind == EdgeData::Kind::circle) out.put(e.circle);
    out.put_all(e.points);
    out.put_all(e.parameters);
  }
  for (std::size_t f = 0; f < p.faces_.size(); ++f) {
    const FaceData& face = p.faces_[f];
    out.put(static_cast<std::uint8_t>(face.planar ? PLANAR : 0));
    out.put(face.solid);
    out.put(std::array<double, 4>{face.u_low, face.u_high, face.v_low, face.v_high});
    out.put(p.face_boxes_[f]);
    out.put_all(face.edges);
    out.put_all(face.loop_edges);
  }
  return std::move(out.bytes);
}

Part part_of_index(const TopoDS_Shape& shape, const std::string& file_unit, std::string_view index) {
  IndexReader in(index);
  char magic[sizeof INDEX_MAGIC];
  for (char& c : magic) c = in.take<char>();
  if (std::memcmp(magic, INDEX_MAGIC, sizeof magic) != 0 || in.take<std::uint32_t>() != ORDER_PROBE ||
      in.take<double>() != REAL_PROBE)
    IndexReader::fail("is of another format");

  auto impl = std::make_shared<KernelPart>();
  impl->shape_ = shape;
  impl->file_unit_ = file_unit;
  TopTools_IndexedMapOfShape face_map, edge_map, solid_map;
  TopExp::MapShapes(shape, TopAbs_FACE, face_map);
  TopExp::MapShapes(shape, TopAbs_EDGE, edge_map);
  TopExp::MapShapes(shape, TopAbs_SOLID, solid_map);
  const auto faces = static_cast<std::size_t>(face_map.Extent()), edges = static_cast<std::size_t>(edge_map.Extent());
  const auto solids = static_cast<std::size_t>(solid_map.Extent());
  if (in.take<std::uint32_t>() != faces || in.take<std::uint32_t>() != edges || in.take<std::uint32_t>() != solids)
    IndexReader::fail("is of another shape");
  impl->solids_ = solids;
  impl->bounds_ = in.take<Box>();
  if (!finite(impl->bounds_)) IndexReader::fail("has bounds that are no box");

  impl->edges_.resize(edges);
  for (std::size_t i = 0; i < edges; ++i) {
    EdgeData& e = impl->edges_[i];
    e.edge = TopoDS::Edge(edge_map(static_cast<int>(i + 1)));
    auto kind = in.take<std::uint8_t>();
    if (kind > static_cast<std::uint8_t>(EdgeData::Kind::curve)) IndexReader::fail("has an edge of no kind");
    e.kind = static_cast<EdgeData::Kind>(kind);
    e.first = in.take<double>();
    e.last = in.take<double>();
    e.box = in.take<Box>();
    e.break_angle = in.take<double>();
    e.faces = in.take<std::array<int, 2>>();
    if (e.kind == EdgeData::Kind::circle) e.circle = in.take<gp_Circ>();
    in.take_all(e.points);
    in.take_all(e.parameters);
    bool joins_none = e.faces[0] == -1 && e.faces[1] == -1;
    bool joins_two = e.faces[0] >= 0 && e.faces[1] >= 0 && static_cast<std::size_t>(e.faces[0]) < faces &&
                     static_cast<std::size_t>(e.faces[1]) < faces;
    bool curve_ok =
        e.kind == EdgeData::Kind::circle
            ? finite(e.circle) && e.points.empty() && e.parameters.empty()
            : e.points.size() == e.parameters.size() && (e.kind == EdgeData::Kind::degenerate || e.points.size() >= 2);
    for (const gp_XYZ& p : e.points) curve_ok = curve_ok && finite(p);
    for (double t : e.parameters) curve_ok = curve_ok && std::isfinite(t);
    if (!(joins_none || joins_two) || !curve_ok || !std::isfinite(e.first) || !std::isfinite(e.last) ||
        e.first > e.last || !finite(e.box) || std::isnan(e.break_angle) || e.break_angle < 0)
      IndexReader::fail("has an edge that is none of the shape's");
  }

  impl->faces_.resize(faces);
  impl->face_boxes_.resize(faces);
  for (std::size_t i = 0; i < faces; ++i) {
    FaceData& data = impl->faces_[i];
    take_face(data, face_map(static_cast<int>(i + 1)));
    auto flags = in.take<std::uint8_t>();
    data.solid = in.take<int>();
    auto bounds = in.take<std::array<double, 4>>();
    data.u_low = bounds[0];
    data.u_high = bounds[1];
    data.v_low = bounds[2];
    data.v_high = bounds[3];
    impl->face_boxes_[i] = in.take<Box>();
    in.take_all(data.edges);
    in.take_all(data.loop_edges);
    Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(data.surface);
    bool planar = (flags & PLANAR) != 0;
    bool face_ok = flags == (flags & PLANAR) && planar == !plane.IsNull() && (planar || data.loop_edges.empty()) &&
                   data.solid >= -1 && (data.solid < 0 || static_cast<std::size_t>(data.solid) < solids) &&
                   numbers_below(data.edges, edges) && numbers_below(data.loop_edges, edges) &&
                   finite(impl->face_boxes_[i]);
    for (double b : bounds) face_ok = face_ok && std::isfinite(b);
    face_ok = face_ok && data.u_low <= data.u_high && data.v_low <= data.v_high;
    if (!face_ok) IndexReader::fail("has a face that is none of the shape's");
    if (planar) set_plane(data, plane);
  }
  if (!in.at_end()) IndexReader::fail("goes on past its end");
  impl->tree_ = BoxTree(impl->face_boxes_);
  return Part(std::shared_ptr<const Part::Impl>(std::move(impl)));
}

}  // namespace geometry
