// glTF 2.0 of the part and its fasteners, binary or JSON. The kernel meshes the shapes;
// the file is written here, since the kernel's own glTF writer gives its nodes no extras.
#include <Standard_Failure.hxx>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "geometry/export/export_shapes.h"
#include "geometry/page/base64.h"

namespace geometry::kernel {

namespace {

// A part's triangles, as the kernel tessellates it, with a normal at each vertex (each
// face has vertices of its own: the normals are smooth across a face, sharp at its edges).
struct TriangleMesh {
  std::vector<float> positions, normals;
  std::vector<std::uint32_t> indices;
};

TriangleMesh mesh_of(const Part& part, double deflection) {
  Mesh tessellated = part.tessellate(deflection);
  TriangleMesh mesh;
  mesh.positions = std::move(tessellated.positions);
  const std::vector<float>& at = mesh.positions;
  std::vector<double> normals(at.size(), 0.0);
  mesh.indices.reserve(tessellated.triangles.size());
  for (std::size_t t = 0; t + 2 < tessellated.triangles.size(); t += 3) {
    const std::uint32_t* n = &tessellated.triangles[t];
    double a[3], b[3];
    for (int j = 0; j < 3; ++j) {
      a[j] = static_cast<double>(at[n[1] * 3 + j]) - at[n[0] * 3 + j];
      b[j] = static_cast<double>(at[n[2] * 3 + j]) - at[n[0] * 3 + j];
    }
    // Its length is twice the area: a weight.
    double area[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    if (area[0] == 0 && area[1] == 0 && area[2] == 0) continue;  // a point or a line
    for (int k = 0; k < 3; ++k) {
      mesh.indices.push_back(n[k]);
      for (int j = 0; j < 3; ++j) normals[n[k] * 3 + j] += area[j];
    }
  }
  mesh.normals.reserve(normals.size());
  for (std::size_t v = 0; v < normals.size(); v += 3) {
    double length =
        std::sqrt(normals[v] * normals[v] + normals[v + 1] * normals[v + 1] + normals[v + 2] * normals[v + 2]);
    for (int j = 0; j < 3; ++j)
      mesh.normals.push_back(length > 0 ? static_cast<float>(normals[v + j] / length) : (j == 2 ? 1.0f : 0.0f));
  }
  return mesh;
}

// The buffer and its views and accessors as they are added.
class Buffers {
 public:
  // A mesh's attributes: {"POSITION": …, "NORMAL": …} and the indices' accessor.
  struct Primitive {
    std::size_t position, normal, indices;
  };
  Primitive add(const TriangleMesh& mesh) {
    Primitive p;
    std::array<float, 3> low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
      low[i % 3] = std::min(low[i % 3], mesh.positions[i]);
      high[i % 3] = std::max(high[i % 3], mesh.positions[i]);
    }
    std::size_t count = mesh.positions.size() / 3;
    p.position = accessor(view(mesh.positions.data(), mesh.positions.size() * 4, 34962), 5126, count, "VEC3");
    accessors_.back()["min"] = low;
    accessors_.back()["max"] = high;
    p.normal = accessor(view(mesh.normals.data(), mesh.normals.size() * 4, 34962), 5126, count, "VEC3");
    p.indices =
        accessor(view(mesh.indices.data(), mesh.indices.size() * 4, 34963), 5125, mesh.indices.size(), "SCALAR");
    return p;
  }
  const std::string& bytes() const { return bytes_; }
  nlohmann::json views() const { return views_; }
  nlohmann::json accessors() const { return accessors_; }

 private:
  std::size_t view(const void* data, std::size_t length, int target) {
    while (bytes_.size() % 4) bytes_.push_back('\0');
    views_.push_back({{"buffer", 0}, {"byteOffset", bytes_.size()}, {"byteLength", length}, {"target", target}});
    bytes_.append(static_cast<const char*>(data), length);
    return views_.size() - 1;
  }
  std::size_t accessor(std::size_t view, int component, std::size_t count, const char* type) {
    accessors_.push_back({{"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}});
    return accessors_.size() - 1;
  }
  std::string bytes_;
  nlohmann::json views_ = nlohmann::json::array(), accessors_ = nlohmann::json::array();
};

void number(std::string& out, double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value);  // no "-0"
  out.append(text, error == std::errc() ? end : text);
}

// A node of a mesh: its name, the matrix (column by column) of its placement, its extras.
void write_node(std::string& out, const std::string& name, const Placement& p, std::size_t mesh,
                const std::string& extras = {}) {
  Vec3 y{p.z[1] * p.x[2] - p.z[2] * p.x[1], p.z[2] * p.x[0] - p.z[0] * p.x[2], p.z[0] * p.x[1] - p.z[1] * p.x[0]};
  out += "{\"name\":";
  out += nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ",\"mesh\":" + std::to_string(mesh) + ",\"matrix\":[";
  const Vec3* columns[3] = {&p.x, &y, &p.z};
  for (const Vec3* c : columns) {
    for (double v : *c) number(out, v), out += ',';
    out += "0,";
  }
  for (double v : p.origin) number(out, v), out += ',';
  out += "1]";
  if (!extras.empty()) out += ",\"extras\":" + extras;
  out += '}';
}

void pad(std::string& text, char with) {
  while (text.size() % 4) text.push_back(with);
}

void put32(std::ostream& out, std::uint32_t value) {
  unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  out.write(reinterpret_cast<const char*>(b), 4);
}

}  // namespace

void write_gltf(const Assembly& assembly, std::ostream& out, GltfFile file, double deflection) {
  Buffers buffers;
  nlohmann::json meshes = nlohmann::json::array();
  // Materials: the part, a fastener, a fastener with findings.
  auto material = [](const char* name, double r, double g, double b, double metal) {
    return nlohmann::json{{"name", name},
                          {"pbrMetallicRoughness",
                           {{"baseColorFactor", {r, g, b, 1.0}}, {"metallicFactor", metal}, {"roughnessFactor", 0.5}}}};
  };
  nlohmann::json materials = {material("part", 0.72, 0.74, 0.78, 0.0), material("fastener", 0.55, 0.60, 0.70, 0.6)};
  if (std::any_of(assembly.fasteners.begin(), assembly.fasteners.end(),
                  [](const PlacedFastener& f) { return f.flagged; }))
    materials.push_back(material("fastener with findings", 0.90, 0.10, 0.10, 0.0));
  auto mesh_entry = [](const std::string& name, const Buffers::Primitive& p, int material) {
    return nlohmann::json{{"name", name},
                          {"primitives",
                           {{{"attributes", {{"POSITION", p.position}, {"NORMAL", p.normal}}},
                             {"indices", p.indices},
                             {"material", material}}}}};
  };
  std::string nodes;  // after the root (0): the parts', then the routes' and the fasteners'
  std::vector<std::string> root_children;
  try {
    quiet_kernel_messages();
    // A part's mesh, once for a part placed more than once; its nodes 1, 2, …
    std::map<const Part::Impl*, std::size_t> part_meshes;
    for (std::size_t i = 0; i < assembly.parts.size(); ++i) {
      const AssemblyPart& part = assembly.parts[i];
      auto [mesh, made] = part_meshes.emplace(&part.part.impl(), meshes.size());
      if (made) meshes.push_back(mesh_entry(part.name, buffers.add(mesh_of(part.part, deflection)), 0));
      nodes += ',';
      write_node(nodes, part.name, part.placement, mesh->second);
      root_children.push_back(std::to_string(i + 1));
    }
    // Each shape's mesh, and its flagged twin over the same accessors where some fastener needs it.
    std::vector<std::size_t> plain(assembly.shapes.size()), flagged(assembly.shapes.size(), SIZE_MAX);
    std::vector<bool> needs_flagged(assembly.shapes.size(), false);
    for (const PlacedFastener& f : assembly.fasteners)
      if (f.flagged) needs_flagged.at(f.shape) = true;
    for (std::size_t s = 0; s < assembly.shapes.size(); ++s) {
      Buffers::Primitive p = buffers.add(mesh_of(fastener_part(assembly.shapes[s]), deflection));
      plain[s] = meshes.size();
      meshes.push_back(mesh_entry(assembly.shapes[s].name, p, 1));
      if (needs_flagged[s]) {
        flagged[s] = meshes.size();
        meshes.push_back(mesh_entry(assembly.shapes[s].name + " (findings)", p, 2));
      }
    }

    // Nodes: 0 the root (millimetres to metres, +Z to +Y), the parts, then each group
    // followed by its fasteners.
    std::size_t next = assembly.parts.size() + 1;
    std::vector<std::vector<std::size_t>> members(assembly.groups.size());
    for (std::size_t i = 0; i < assembly.fasteners.size(); ++i) members.at(assembly.fasteners[i].group).push_back(i);
    for (std::size_t g = 0; g < assembly.groups.size(); ++g) {
      std::size_t group_node = next++;
      root_children.push_back(std::to_string(group_node));
      nodes += ",{\"name\":" +
               nlohmann::json(assembly.groups[g]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (!members[g].empty()) {
        nodes += ",\"children\":[";
        for (std::size_t k = 0; k < members[g].size(); ++k) nodes += (k ? "," : "") + std::to_string(next + k);
        nodes += "]";
      }
      nodes += "}";
      for (std::size_t i : members[g]) {
        const PlacedFastener& f = assembly.fasteners[i];
        nodes += ',';
        write_node(nodes, f.name, f.placement, f.flagged ? flagged[f.shape] : plain[f.shape], f.extras);
        ++next;
      }
    }
  } catch (const Standard_Failure& failure) {
    throw ExportError(std::string("can't be meshed: ") + failure.GetMessageString());
  }

  nlohmann::json root_node = {{"name", assembly.name},
                              {"matrix", {0.001, 0, 0, 0, 0, 0, -0.001, 0, 0, 0.001, 0, 0, 0, 0, 0, 1}}};
  // The asset's extras are a JSON object's text, written as they come.
  std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"zema-fpdf export\"";
  if (!assembly.extras.empty()) json += ",\"extras\":" + assembly.extras;
  json += "}";
  json += ",\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[";
  std::string root_text = root_node.dump();
  root_text.pop_back();
  root_text += ",\"children\":[";
  for (std::size_t k = 0; k < root_children.size(); ++k) root_text += (k ? "," : "") + root_children[k];
  root_text += "]}";
  json += root_text;
  json += nodes;
  json += "],\"meshes\":" + meshes.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  json += ",\"materials\":" + materials.dump();
  json += ",\"accessors\":" + buffers.accessors().dump();
  json += ",\"bufferViews\":" + buffers.views().dump();
  json += ",\"buffers\":[{\"byteLength\":" + std::to_string(buffers.bytes().size());
  const std::string& bin = buffers.bytes();
  if (file == GltfFile::json) {
    // The buffer's bytes as a data URI, encoded a piece at a time: a whole copy of them
    // in base64 would be a third larger than the buffer itself.
    out << json << ",\"uri\":\"data:application/octet-stream;base64,";
    constexpr std::size_t PIECE = 3 << 16;  // a multiple of 3: no padding inside
    for (std::size_t at = 0; at < bin.size(); at += PIECE)
      out << geometry::base64(bin.data() + at, std::min(PIECE, bin.size() - at));
    out << "\"}]}";
    return;
  }
  json += "}]}";
  pad(json, ' ');
  std::size_t padding = (4 - bin.size() % 4) % 4;

  std::uint64_t total = 12 + 8 + json.size() + 8 + bin.size() + padding;
  if (total > UINT32_MAX) throw ExportError("would be larger than the 4 GiB a glTF binary file holds");
  out.write("glTF", 4);
  put32(out, 2);
  put32(out, static_cast<std::uint32_t>(total));
  put32(out, static_cast<std::uint32_t>(json.size()));
  out.write("JSON", 4);
  out.write(json.data(), static_cast<std::streamsize>(json.size()));
  put32(out, static_cast<std::uint32_t>(bin.size() + padding));
  out.write("BIN\0", 4);
  out.write(bin.data(), static_cast<std::streamsize>(bin.size()));
  out.write("\0\0\0", static_cast<std::streamsize>(padding));
}

}  // namespace geometry::kernel
