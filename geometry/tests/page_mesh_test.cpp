#include "geometry/page/page_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> decoded(const std::string& text) {
  std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  unsigned bits = 0, held = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<unsigned>(digits.find(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<unsigned char>(bits >> held & 0xFF));
    }
  }
  return out;
}

template <class T>
std::vector<T> values(const nlohmann::json& text) {
  std::vector<unsigned char> bytes = decoded(text.get<std::string>());
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// The padding of every length the pages' arrays end in (RFC 4648's own vectors).
TEST(page_mesh, base64_pads_every_length_as_the_standard_does) {
  const char* cases[][2] = {{"", ""},
                            {"f", "Zg=="},
                            {"fo", "Zm8="},
                            {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : cases) EXPECT_EQ(geometry::base64(plain, std::strlen(plain)), coded) << plain;
}

// A triangle and an edge taken through a rotation about Z and a shift: the positions and
// the edge's points are placed, the triangles and the edges' starts stay as they were.
TEST(page_mesh, places_the_points_and_keeps_the_indices) {
  geometry::Mesh mesh;
  mesh.positions = {0, 0, 0, 10, 0, 0, 0, 20, 0};
  mesh.triangles = {0, 1, 2};
  mesh.edge_points = {0, 0, 0, 10, 0, 0};
  mesh.edge_starts = {0, 2};
  const geometry::Affine quarter_turn{{{0, -1, 0, 100}, {1, 0, 0, 200}, {0, 0, 1, 300}}};
  nlohmann::json page = geometry::page_mesh(mesh, quarter_turn);
  EXPECT_EQ(page["vertices"], 3);
  EXPECT_EQ(page["triangles"], 1);
  EXPECT_EQ(page["edges"], 1);
  EXPECT_EQ(values<float>(page["positions"]), (std::vector<float>{100, 200, 300, 100, 210, 300, 80, 200, 300}));
  EXPECT_EQ(values<std::uint32_t>(page["indices"]), mesh.triangles);
  EXPECT_EQ(values<float>(page["edgePoints"]), (std::vector<float>{100, 200, 300, 100, 210, 300}));
  EXPECT_EQ(values<std::uint32_t>(page["edgeStarts"]), mesh.edge_starts);
  // A mesh without edges still says where its (no) points end.
  page = geometry::page_mesh(geometry::Mesh{});
  EXPECT_EQ(page["edges"], 0);
  EXPECT_EQ(values<std::uint32_t>(page["edgeStarts"]), std::vector<std::uint32_t>{0});
}

}  // namespace
