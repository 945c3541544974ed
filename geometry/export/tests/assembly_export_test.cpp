// The STEP assembly read back through the kernel's document framework: what was placed,
// named and coloured comes back as it was written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "geometry/export/assembly_export.h"

namespace {

using geometry::Vec3;

// Nothing removes the directory or its files afterwards, so each test that writes here passes a
// file name of its own.
std::string scratch(const std::string& name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zema-assembly-export";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Divides by the length unchecked, so the vector must not be zero.
Vec3 unit(Vec3 v) {
  double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

// The tolerance holds for each coordinate apart, not for the distance between the points. A miss
// doesn't stop the test, so all three coordinates are reported.
void expect_near(const Vec3& a, const Vec3& b, double tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}

// Two plain shapes, four fasteners in two groups, one of them flagged, turned every way,
// and one where another stands.
geometry::Assembly small_assembly() {
  geometry::Assembly a;
  a.name = "small";
  a.description = "a test: millimetres, absolute";
  // The empty optional is where a read part goes; without one a shape is given by its two numbers.
  a.shapes = {{"R35 grip 9.5", std::nullopt, 3.5, 9.5}, {"B50 grip 37", std::nullopt, 5.0, 37.0}};
  a.groups = {"ROUTE-A", "ROUTE-B"};
  // The scaling in unit keeps z[0] / z[2] at 1/9, so x runs along (1, 0, -1/9) and its dot product
  // with (0.1, 0.3, 0.9) is 0.1 - 0.1 = 0. This needs z[2] other than 0, and z declared before x.
  Vec3 z = unit({0.1, 0.3, 0.9}), x = unit({1, 0, -z[0] / z[2]});  // x across z
  // A placement is origin, x axis, z axis. A_01 and A_03 share one exactly, so a writer that
  // merged coincident fasteners would fail the count. The tests go by position: A_02 must stay
  // second, where the glTF tests attach their extras.
  a.fasteners = {{"A_01", 0, 0, {{10, 20, 30}, {1, 0, 0}, {0, 0, 1}}, false, {}},
                 {"A_02", 0, 0, {{15.5, -2, 3}, x, z}, true, {}},
                 {"A_03", 0, 0, {{10, 20, 30}, {1, 0, 0}, {0, 0, 1}}, false, {}},
                 {"B_01", 1, 1, {{-100, 0, 0}, {0, 0, 1}, {-1, 0, 0}}, false, {}}};
  return a;
}

TEST(assembly_export, step_reads_back_with_names_placements_and_colours) {
  geometry::Assembly a = small_assembly();
  std::string path = scratch("small.step");
  geometry::write_step_assembly(a, path);
  geometry::ReadAssembly read = geometry::read_step_assembly(path);
  EXPECT_NE(read.schema.find("AP242"), std::string::npos) << read.schema;
  EXPECT_EQ(read.description, a.description);
  // Stops the test on a mismatch, since the loop indexes both lists with the same i and so expects
  // the fasteners' order kept too.
  ASSERT_EQ(read.components.size(), a.fasteners.size());
  for (std::size_t i = 0; i < a.fasteners.size(); ++i) {
    const geometry::PlacedFastener& f = a.fasteners[i];
    const geometry::ReadComponent& c = read.components[i];
    // The fastener's own assembly in its group, and its shape placed there: both by its name.
    EXPECT_EQ(c.path, (std::vector<std::string>{a.groups[f.group], f.name, f.name}));
    EXPECT_EQ(c.prototype, a.shapes[f.shape].name);
    expect_near(c.placement.origin, f.placement.origin, 1e-9, f.name + " origin");
    expect_near(c.placement.x, f.placement.x, 1e-9, f.name + " x");
    expect_near(c.placement.z, f.placement.z, 1e-9, f.name + " z");
    // Compares two truths, so it fails both ways: a flagged fastener must read back red, and an
    // unflagged one may have another colour or none, but not red. Blue isn't looked at.
    EXPECT_EQ(c.coloured && c.colour[0] > 0.8 && c.colour[1] < 0.2, f.flagged) << f.name;
  }
}

// Past a thousand instances a prototype is written again under its name: each of them
// still reads back as an instance of that shape, where it was placed.
TEST(assembly_export, many_instances_of_one_shape_keep_its_name_and_their_places) {
  geometry::Assembly a;
  a.name = "many";
  a.shapes = {{"R35 grip 9.5", std::nullopt, 3.5, 9.5}};
  a.groups = {"ROUTE"};
  // Indices 0 to 1000, one instance past the thousand. The step of 7 gives each its own origin, up
  // to x = 7000, so swapped instances would show.
  for (int i = 0; i < 1001; ++i)
    a.fasteners.push_back({"R_" + std::to_string(i), 0, 0, {{7.0 * i, 0, 0}, {1, 0, 0}, {0, 0, 1}}, false, {}});
  std::string path = scratch("many.step");
  geometry::write_step_assembly(a, path);
  geometry::ReadAssembly read = geometry::read_step_assembly(path);
  ASSERT_EQ(read.components.size(), a.fasteners.size());
  for (std::size_t i = 0; i < read.components.size(); ++i) {
    EXPECT_EQ(read.components[i].prototype, "R35 grip 9.5");
    EXPECT_EQ(read.components[i].path.back(), a.fasteners[i].name);
    expect_near(read.components[i].placement.origin, a.fasteners[i].placement.origin, 1e-9, a.fasteners[i].name);
  }
}

TEST(assembly_export, glb_is_one_binary_file_of_json_and_buffer) {
  geometry::Assembly a = small_assembly();
  // Extras are JSON text already, expected below in the document unquoted and unchanged.
  a.fasteners[1].extras = R"({"label":"A_02","findings":[{"rule":"normal"}]})";
  std::ostringstream out;
  geometry::write_gltf(a, out);
  std::string bytes = out.str();
  // 28 is the 12-byte file header and two 8-byte chunk headers, the least that a file with both
  // chunks can have.
  ASSERT_GE(bytes.size(), 28u);
  // Little-endian whatever the host's byte order. Without the unsigned char step, a byte of 0x80
  // or more could be sign-extended and spoil the higher bits.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(bytes.substr(0, 4), "glTF");
  EXPECT_EQ(u32(4), 2u);
  EXPECT_EQ(u32(8), bytes.size());
  std::uint32_t json_length = u32(12);
  EXPECT_EQ(bytes.substr(16, 4), "JSON");
  EXPECT_EQ(json_length % 4, 0u);
  std::string json = bytes.substr(20, json_length);
  // A search of the raw text: it relies on "mesh" following "name" directly and on no spaces
  // between them.
  EXPECT_NE(json.find(R"("name":"A_02","mesh":)"), std::string::npos);
  EXPECT_NE(json.find(R"("extras":{"label":"A_02","findings":[{"rule":"normal"}]})"), std::string::npos);
  // The length is given because a plain literal would end at its zero byte and leave three
  // characters.
  EXPECT_EQ(bytes.substr(20 + json_length + 4, 4), std::string("BIN\0", 4));
  // The second chunk must end exactly where the file does, with nothing after it.
  EXPECT_EQ(20 + json_length + 8 + u32(20 + json_length), bytes.size());
}

// Takes the length from bytes 12 to 15, highest first, so 34 12 00 00 gives 0x1234. The result
// includes any padding of the chunk.
std::string glb_json_chunk(const std::string& bytes) {
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes.at(12 + i));
  return bytes.substr(20, length);
}

std::string from_base64(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0, held = 0;
  for (char c : text) {
    if (c == '=') break;
    std::size_t d = digits.find(c);
    // A bad digit gives this text instead of an exception, so the caller's comparisons fail with
    // it in view.
    if (d == std::string::npos) return "not base64";
    bits = bits << 6 | static_cast<unsigned>(d);
    // Each digit adds six bits, and a byte leaves once eight are held. For "TW", 19 and 22 make
    // 1238 with 12 bits held; shifted right by 4 that is 77, "M", and 4 bits wait for the next
    // digit. Older bits stay above and are cut off by the cast.
    if ((held += 6) >= 8) bytes.push_back(static_cast<char>(bits >> (held -= 8)));
  }
  return bytes;
}

// The JSON file is the binary one's document, its buffer inside it, byte for byte.
TEST(assembly_export, gltf_json_is_the_glb_document_with_its_buffer_as_a_data_uri) {
  geometry::Assembly a = small_assembly();
  a.fasteners[1].extras = R"({"label":"A_02","findings":[{"rule":"normal"}]})";
  std::ostringstream binary, text;
  geometry::write_gltf(a, binary, geometry::GltfFile::binary);
  geometry::write_gltf(a, text, geometry::GltfFile::json);
  std::string glb = binary.str();
  nlohmann::json from_glb = nlohmann::json::parse(glb_json_chunk(glb));
  // Parsed without exceptions: bad text gives a value that is no object, and the assertion below
  // can show how it starts.
  nlohmann::json gltf = nlohmann::json::parse(text.str(), nullptr, false);
  ASSERT_TRUE(gltf.is_object()) << text.str().substr(0, 200);
  ASSERT_EQ(gltf["buffers"].size(), 1u);
  std::string uri = gltf["buffers"][0]["uri"];
  const std::string scheme = "data:application/octet-stream;base64,";
  ASSERT_EQ(uri.substr(0, scheme.size()), scheme);
  std::string buffer = from_base64(uri.substr(scheme.size()));
  EXPECT_EQ(buffer.size(), gltf["buffers"][0]["byteLength"].get<std::size_t>());
  // 20 bytes precede the JSON; the 8 skipped after it are the BIN chunk's length and type.
  std::size_t json_end = 20 + glb_json_chunk(glb).size();
  EXPECT_EQ(buffer, glb.substr(json_end + 8)) << "the binary file's BIN chunk";
  // The URI is the one difference allowed; the comparison ignores the order of keys.
  gltf["buffers"][0].erase("uri");
  EXPECT_EQ(gltf, from_glb);
}

// A fastener's STEP file comes read, as the part does: its shape is what the reader read,
// in the STEP file as the prototype and in the glTF file as its mesh.
TEST(assembly_export, a_fastener_read_as_a_part_is_placed_as_its_shape) {
  geometry::Part rivet = geometry::Part::read_step(std::string(ZEMA_SOURCE_DIR) + "/examples/parts/3404579D35.stp");
  geometry::Assembly a = small_assembly();
  // A_01 to A_03 all use shape 0, so the part is placed three times while B_01 keeps its plain
  // shape.
  a.shapes[0] = {"3404579D35", rivet, 0, 0};
  std::string path = scratch("read.step");
  geometry::write_step_assembly(a, path);
  geometry::ReadAssembly read = geometry::read_step_assembly(path);
  ASSERT_EQ(read.components.size(), a.fasteners.size());
  EXPECT_EQ(read.components[0].prototype, "3404579D35");

  std::ostringstream out;
  geometry::write_gltf(a, out);
  nlohmann::json gltf = nlohmann::json::parse(glb_json_chunk(out.str()));
  // POSITION holds the index of an accessor, whose min and max are the mesh's extent.
  std::size_t position = gltf["meshes"][0]["primitives"][0]["attributes"]["POSITION"];
  const nlohmann::json& accessor = gltf["accessors"][position];
  std::array<Vec3, 2> bounds = rivet.bounds();
  for (int i = 0; i < 3; ++i) {
    // Facets only approximate curved faces, hence a tolerance far wider than the placements' 1e-9.
    EXPECT_NEAR(accessor["min"][i].get<double>(), bounds[0][i], 0.06) << i;
    EXPECT_NEAR(accessor["max"][i].get<double>(), bounds[1][i], 0.06) << i;
  }
}

}  // namespace
