// export: the bundled example and the planted recording written three ways and read back
// (the STEP file through the kernel's own assembly reader), the Z-Y-Z angles of the
// drilling table against the axes they come from, and what export refuses.
#include "tools/zema-fpdf/export.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "geometry/export/assembly_export.h"
#include "tools/zema-fpdf/tests/fpdf_samples.h"
#include "tools/zema-fpdf/tests/part_fixtures.h"

namespace {

namespace fs = std::filesystem;
using geometry::Vec3;
using zema_fpdf::ExportFormat;
using zema_fpdf::ExportOptions;

using namespace part_fixtures;

// WCS holds nine numbers in a fixed order: the origin, then the X direction, then the Y direction.
// The two directions are kept here as given, and Work brings them to unit length before it uses
// them.
const Vec3 ORIGIN{WCS[0], WCS[1], WCS[2]}, WORK_X{WCS[3], WCS[4], WCS[5]}, WORK_Y{WCS[6], WCS[7], WCS[8]};

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The vector must not be zero: its length would be 0 and the division would give NaN, which fails
// any EXPECT_LT it reaches.
Vec3 unit(const Vec3& v) {
  double l = std::sqrt(dot(v, v));
  return {v[0] / l, v[1] / l, v[2] / l};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A file's SHA-256 in hex by OpenSSL's digest, beside the one export writes.
std::string openssl_sha256(const std::string& path) {
  // Binary mode matters, since a text-mode read may translate line ends on some platforms and the
  // digest must cover the bytes as stored.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the bytes it wrote, 32 for SHA-256. The buffer is larger because
  // EVP_MAX_MD_SIZE has room for the library's longest digest.
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static const char* digits = "0123456789abcdef";
    // The high four bits come first, so a byte of 0xA3 is written as "a3".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// The work frame set in the part, worked out here from WCS alone so that exported placements are
// compared with a second calculation and not with the exporter's own. Z is X cross Y, which makes
// the frame right-handed; it has unit length only if WCS gives perpendicular X and Y.
struct Work {
  Vec3 x = unit(WORK_X), y = unit(WORK_Y), z = cross(unit(WORK_X), unit(WORK_Y));
  // Takes a recorded position to part coordinates: the origin plus p[0], p[1] and p[2] steps along
  // the three axes.
  Vec3 point(const double p[3]) const {
    Vec3 r;
    for (int i = 0; i < 3; ++i) r[i] = ORIGIN[i] + x[i] * p[0] + y[i] * p[1] + z[i] * p[2];
    return r;
  }
  // A direction turns with the frame but doesn't move with it, so the origin is left out. The
  // result is made unit length again because a recorded axis is rounded to a few decimals.
  Vec3 direction(const double d[3]) const {
    Vec3 r;
    for (int i = 0; i < 3; ++i) r[i] = x[i] * d[0] + y[i] * d[1] + z[i] * d[2];
    return unit(r);
  }
};

// What one export gave back. The tests here expect status 0 for an export without findings, 1 for
// one that was written but has findings, and 2 for a refusal.
struct Exported {
  int status;
  std::string err;
};

// Runs the export inside the test process with its messages caught in a string. With session false
// the session path stays unset, and the export then has no part frame to write in.
Exported run(const std::string& fpdf, ExportFormat format, const std::string& out, bool session = true,
             const std::string& rules = RULES) {
  ExportOptions options;
  options.format = format;
  options.output = out;
  if (session) options.part.session_path = SESSION;
  options.part.rules_path = rules;
  std::ostringstream err;
  int status = zema_fpdf::export_command(fpdf, options, err);
  return {status, err.str()};
}

// A file that can't be opened reads as an empty string, not as an error. The callers find that out
// later: glb_json gives null for it, and a comparison with expected text fails.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// RFC 4180 rows: fields split at commas outside quotes, quotes undoubled, lines ended by CR LF.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  // Starts with one row of one empty field, so that rows.back().back() is valid from the first
  // character on. Empty text therefore gives one row with one empty field.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // The doubled quote must be tested before the single one, or its first half would end the
      // field. The text "a""b" in quotes gives a"b, with the second quote skipped by the extra
      // ++i.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
        rows.back().back() += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        rows.back().back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      // After the ++i above, i stands on the LF. A new row is opened just when text follows, so
      // the CR LF that ends the file adds no empty row: "a,b\r\n1,2\r\n" gives two rows.
      if (i + 1 < text.size()) rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  return rows;
}

// The table by column name, a row a map.
std::vector<std::map<std::string, std::string>> table(const std::string& path) {
  // Row 0 holds the column names, so data starts at row 1 and entry 0 of the result is the first
  // fastener. The tests look columns up with at(), which throws when a column is missing.
  auto rows = csv_rows(read(path));
  std::vector<std::map<std::string, std::string>> named;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r;
    std::map<std::string, std::string> row;
    // Stops at the shorter of the two rows, so that a row of the wrong width is reported by the
    // check above and not read past its end.
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) row[rows[0][c]] = rows[r][c];
    named.push_back(row);
  }
  return named;
}

// Takes the JSON document out of a binary glTF file. A file that is too short or lacks the magic
// word gives a null value, which the callers catch with is_object() before they index into it.
nlohmann::json glb_json(const std::string& path) {
  std::string bytes = read(path);
  if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0) return nullptr;
  std::uint32_t length = 0;
  // The length of the JSON chunk is little-endian in bytes 12 to 15, so it is built from the
  // highest byte down: 10 02 00 00 gives 0x210, or 528. The chunk's type takes bytes 16 to 19 and
  // its text starts at 20.
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[12 + i]);
  return nlohmann::json::parse(bytes.substr(20, length));
}

// Flattens the recording to one list, block after block and in recorded order. The tests pair
// exported fasteners with these points by index, so they check the order of the export as well.
std::vector<fpdf::Point> points_of(const std::string& path) {
  fpdf::Recording recording = fpdf::read_recording(read(path));
  std::vector<fpdf::Point> points;
  for (const fpdf::Block& b : recording.blocks) points.insert(points.end(), b.points.begin(), b.points.end());
  return points;
}

// Gives a test a scratch folder named after it, so that tests which use the same file names don't
// write over one another.
class Export : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = samples::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  // Makes the path only; nothing is created until someone writes to it.
  std::string out(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(Export, StepOfTheExamplePlacesEveryFastenerOnThePartAsRecorded) {
  std::string step = out("example.step");
  Exported e = run(EXAMPLE_FPDF, ExportFormat::STEP, step);
  ASSERT_EQ(e.status, 0) << e.err;
  geometry::ReadAssembly read = geometry::read_step_assembly(step);
  EXPECT_NE(read.schema.find("AP242"), std::string::npos) << read.schema;
  EXPECT_NE(read.description.find("the part's absolute coordinates"), std::string::npos) << read.description;
  std::vector<fpdf::Point> points = points_of(EXAMPLE_FPDF);
  // One component for the part and one for each recorded point. This has to be an ASSERT, because
  // the loop below indexes components by the number of points.
  ASSERT_EQ(read.components.size(), points.size() + 1);
  EXPECT_EQ(read.components[0].path, std::vector<std::string>{"KL27.010"});
  Work work;
  // The part is component 0, so point i is component i + 1. The route's name is the label up to
  // its last underscore: 03KL27M01_02 belongs to 03KL27M01.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const geometry::ReadComponent& c = read.components[i + 1];
    const fpdf::Point& p = points[i];
    // Its route's assembly, its own named by its label, and its shape placed there.
    EXPECT_EQ(c.path, (std::vector<std::string>{p.label.substr(0, p.label.rfind('_')), p.label, p.label}));
    // The fastener code is what follows the last space: "SA 3404579D35" gives 3404579D35. Without
    // a space rfind returns npos, npos + 1 wraps to 0, and the whole text is taken.
    EXPECT_EQ(c.prototype, p.codes.substr(p.codes.rfind(' ') + 1));  // the session maps both codes
    EXPECT_LT(distance(c.placement.origin, work.point(p.position)), 1e-6) << p.label;
    EXPECT_LT(distance(c.placement.z, work.direction(p.axis)), 1e-9) << p.label;
    EXPECT_NEAR(dot(c.placement.x, c.placement.z), 0, 1e-12);
    // A cosine above 0.9 means within about 26 degrees of the work X. That suits these fasteners,
    // whose axes lie well away from X; for an axis close to X the frame is built from Y instead.
    EXPECT_GT(dot(c.placement.x, work.x), 0.9) << "x is the work X across the axis";
    // Colour marks a finding, and the status of 0 above says that the example has none.
    EXPECT_FALSE(c.coloured) << p.label;
  }
}

TEST_F(Export, PlantedFindingsAreColouredInStepAndCarriedInGltfAndCsv) {
  std::string step = out("planted.step"), glb = out("planted.glb"), csv = out("planted.csv");
  for (auto [format, path] :
       {std::pair{ExportFormat::STEP, step}, {ExportFormat::GLTF, glb}, {ExportFormat::CSV, csv}}) {
    Exported e = run(PLANTED_FPDF, format, path);
    // Findings don't stop the export: it returns 1, and the files are written and read back below.
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find("6 findings"), std::string::npos) << e.err;
  }
  // Every fastener by its label, 03KL27M05_01 too, which stands exactly where 03KL27M01_02 does.
  std::set<std::string> coloured;
  std::vector<std::string> labels, recorded;
  for (const geometry::ReadComponent& c : geometry::read_step_assembly(step).components) {
    // Red is told by a high first channel and a low second one, so a component with some other
    // colour doesn't count as a finding.
    if (c.coloured && c.colour[0] > 0.8 && c.colour[1] < 0.2) coloured.insert(c.path.back());
    // A fastener's path has three names (route, label, label) while the part's has one, so the
    // length of the path keeps the part out of this list.
    if (c.path.size() == 3) labels.push_back(c.path[1] + " " + c.path[2]);
  }
  for (const fpdf::Point& p : points_of(PLANTED_FPDF)) recorded.push_back(p.label + " " + p.label);
  // Compared as lists and not as sets, so that a fastener lost, written twice or out of order
  // fails here.
  EXPECT_EQ(labels, recorded);
  std::set<std::string> planted;
  for (const auto& [label, rule] : PLANTED) planted.insert(label);
  EXPECT_EQ(coloured, planted);

  nlohmann::json gltf = glb_json(glb);
  ASSERT_TRUE(gltf.is_object());
  std::map<std::string, std::string> found;
  std::size_t fasteners = 0;
  for (const nlohmann::json& node : gltf["nodes"]) {
    // Nodes that stand for the root or the part carry no extras; the count checked after the loop
    // shows that there is one node with extras for each recorded point.
    if (!node.contains("extras")) continue;
    ++fasteners;
    EXPECT_EQ(node["extras"]["label"], node["name"]);
    for (const nlohmann::json& f : node["extras"]["findings"]) found[node["name"]] = f["rule"];
  }
  EXPECT_EQ(fasteners, points_of(PLANTED_FPDF).size());
  EXPECT_EQ(found, PLANTED);

  std::map<std::string, std::string> failed;
  // The cell is compared whole with the planted rule, so a second rule on the same fastener would
  // make the maps differ.
  for (const auto& row : table(csv))
    if (!row.at("failed_rules").empty()) failed[row.at("label")] = row.at("failed_rules");
  EXPECT_EQ(failed, PLANTED);
}

TEST_F(Export, GltfSharesOneMeshAFastenerShapeInMetresWithYUp) {
  std::string glb = out("example.glb");
  ASSERT_EQ(run(EXAMPLE_FPDF, ExportFormat::GLTF, glb).status, 0);
  nlohmann::json gltf = glb_json(glb);
  ASSERT_TRUE(gltf.is_object());
  // The part and the two codes the session maps, no more: 17 fasteners share two meshes.
  std::vector<std::string> meshes;
  for (const auto& m : gltf["meshes"]) meshes.push_back(m["name"]);
  EXPECT_EQ(meshes, (std::vector<std::string>{"KL27.010", "3404579D35", "3004787D50"}));
  // Matrices are stored column by column. This one scales millimetres to metres and turns Z up
  // into Y up: the part's point (1000, 2000, 3000) becomes (1, 3, -2).
  std::vector<double> root = gltf["nodes"][0]["matrix"];
  EXPECT_EQ(root, (std::vector<double>{0.001, 0, 0, 0, 0, 0, -0.001, 0, 0, 0.001, 0, 0, 0, 0, 0, 1}));
  // The first node with extras must be the first recorded point, which is what it is compared with
  // below.
  const nlohmann::json* first = nullptr;
  for (const auto& n : gltf["nodes"])
    if (n.contains("extras") && !first) first = &n;
  ASSERT_NE(first, nullptr);
  // In column order the Z axis is in elements 8 to 10 and the origin in 12 to 14. Both are still
  // in the part's millimetres and axes, because the change to metres and Y up is made once, in the
  // root.
  std::vector<double> m = (*first)["matrix"];
  fpdf::Point p = points_of(EXAMPLE_FPDF)[0];
  Work work;
  EXPECT_LT(distance({m[12], m[13], m[14]}, work.point(p.position)), 1e-6);
  EXPECT_LT(distance({m[8], m[9], m[10]}, work.direction(p.axis)), 1e-9);
  EXPECT_EQ((*first)["extras"]["route"], "03KL27M01");
  EXPECT_EQ((*first)["extras"]["fastener_code"], "3404579D35");
  EXPECT_EQ((*first)["extras"]["grip_length_mm"], 9.5);
}

// A name that ends in .gltf gets the JSON file, its buffer inside: a reader that goes by
// the name takes it as JSON; any other name the binary one.
TEST(GltfFileFor, OnlyANameEndingInGltfGetsTheJsonFile) {
  using geometry::GltfFile;
  // The letter case of the ending doesn't matter, but its dot does, and it has to come last:
  // "gltf" alone and "x.gltf.glb" are both binary.
  for (auto [name, file] : {std::pair{"x.gltf", GltfFile::json},
                            {"out/Planted.GLTF", GltfFile::json},
                            {"x.glb", GltfFile::binary},
                            {"x", GltfFile::binary},
                            {"x.gltf.glb", GltfFile::binary},
                            {"gltf", GltfFile::binary},
                            {"x.gltfx", GltfFile::binary}})
    EXPECT_EQ(zema_fpdf::gltf_file_for(name), file) << name;
}

TEST_F(Export, GltfNamedSoIsJsonWithTheBinaryFilesDocumentAndBuffer) {
  std::string glb = out("example.glb"), gltf = out("example.gltf");
  ASSERT_EQ(run(EXAMPLE_FPDF, ExportFormat::GLTF, glb).status, 0);
  ASSERT_EQ(run(EXAMPLE_FPDF, ExportFormat::GLTF, gltf).status, 0);
  // With exceptions turned off, text that isn't JSON gives a discarded value. The ASSERT below
  // then fails and shows the start of the file, where a throw would show nothing of it.
  nlohmann::json text = nlohmann::json::parse(read(gltf), nullptr, false);
  ASSERT_TRUE(text.is_object()) << read(gltf).substr(0, 100);
  std::string uri = text["buffers"][0]["uri"];
  // rfind with a start of 0 can match only at the beginning, so this asks whether the URI starts
  // with the prefix.
  EXPECT_EQ(uri.rfind("data:application/octet-stream;base64,", 0), 0u) << uri.substr(0, 60);
  // The binary file keeps its buffer in a chunk of its own and so has no uri. With the uri taken
  // out here, the two documents must be equal in everything else.
  text["buffers"][0].erase("uri");
  EXPECT_EQ(text, glb_json(glb));
}

TEST_F(Export, CsvGivesBothFramesTheStackAndANoteOfItsSources) {
  std::string csv = out("example.csv");
  ASSERT_EQ(run(EXAMPLE_FPDF, ExportFormat::CSV, csv).status, 0);
  auto rows = table(csv);
  std::vector<fpdf::Point> points = points_of(EXAMPLE_FPDF);
  ASSERT_EQ(rows.size(), points.size());
  Work work;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    EXPECT_EQ(row.at("label"), points[i].label);
    Vec3 part{std::stod(row.at("part_x_mm")), std::stod(row.at("part_y_mm")), std::stod(row.at("part_z_mm"))};
    EXPECT_LT(distance(part, work.point(points[i].position)), 2e-5);
    // Compared exactly, without a tolerance: the work coordinate in the table must parse to the
    // same double as the one in the recording.
    EXPECT_EQ(std::stod(row.at("work_x_mm")), points[i].position[0]);
    // The example uses two codes, so one flag picks the expected values: 3.5 mm across with a grip
    // of 9.5 mm for this rivet, 5 mm and 37 mm for the other. The measured stack must agree with
    // the grip.
    bool rivet = row.at("fastener_code") == "3404579D35";
    EXPECT_EQ(row.at("diameter_mm"), rivet ? "3.500" : "5.000");
    EXPECT_EQ(row.at("grip_length_mm"), rivet ? "9.50" : "37.00");
    EXPECT_NEAR(std::stod(row.at("stack_mm")), rivet ? 9.5 : 37.0, 1e-3) << row.at("label");
    EXPECT_EQ(row.at("layers"), "1");  // the example's skin and stringer are one solid
  }
  EXPECT_EQ(rows[0].at("process_code"), "SA");
  EXPECT_EQ(rows[0].at("block"), "1");
  // Places are counted from 1 within a block, so the eighth row of the table is the second
  // fastener of its block.
  EXPECT_EQ(rows[7].at("place"), "2");
  // The note stands beside the table under the table's full name with .json added:
  // example.csv.json.
  nlohmann::json note = nlohmann::json::parse(read(csv + ".json"));
  EXPECT_EQ(note["frame"], "part");
  EXPECT_EQ(note["unit"], "mm");
  EXPECT_EQ(note["fasteners"], points.size());
  std::vector<std::string> roles;
  for (const auto& s : note["sources"]) {
    roles.push_back(s["role"]);
    // The digest is calculated again by OpenSSL from the file that the note names, so a wrong path
    // in the note fails here as well as a wrong digest.
    EXPECT_EQ(s["sha256"], openssl_sha256(s["file"])) << s["file"];
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"recording", "part", "session", "rules"}));
}

// Parts placed together are measured and written as check takes them: each at its
// placement (one product for a part placed twice), the findings check finds on them.
TEST_F(Export, PartsPlacedTogetherAreWrittenWhereTheyStandWithChecksFindings) {
  zema_fpdf::CheckOptions parts;
  // The same part twice, the second one moved 500 mm along Z by the numbers after the @.
  parts.parts = {PART, PART + "@0,0,500"};
  parts.session_path = SESSION;
  parts.rules_path = RULES;
  std::ostringstream check_out, check_err;
  // Check runs first on the same options, and its status is what each export has to return.
  int check_status = zema_fpdf::check_command({PLANTED_FPDF}, parts, check_out, check_err);
  std::map<ExportFormat, std::string> written = {{ExportFormat::STEP, out("two.step")},
                                                 {ExportFormat::GLTF, out("two.glb")}};
  for (const auto& [format, path] : written) {
    ExportOptions options;
    options.format = format;
    options.output = path;
    options.part = parts;
    std::ostringstream err;
    EXPECT_EQ(zema_fpdf::export_command(PLANTED_FPDF, options, err), check_status) << err.str();
  }
  geometry::ReadAssembly read = geometry::read_step_assembly(written[ExportFormat::STEP]);
  ASSERT_GE(read.components.size(), 2u);
  // Both placements carry the same prototype name and differ only in their origin: 0 for the
  // first, 500 mm along Z for the second.
  for (int i : {0, 1}) {
    EXPECT_EQ(read.components[i].path, std::vector<std::string>{"KL27.010"}) << i;
    EXPECT_EQ(read.components[i].prototype, "KL27.010") << i;
    EXPECT_LT(distance(read.components[i].placement.origin, {0, 0, i * 500.0}), 1e-9) << i;
  }
  nlohmann::json gltf = glb_json(written[ExportFormat::GLTF]);
  ASSERT_TRUE(gltf.is_object());
  // Node 0 is the root, so nodes 1 and 2 are the two placed parts. Both point to mesh 0, which
  // means the shape is stored once and placed twice.
  EXPECT_EQ(gltf["nodes"][1]["mesh"], 0);
  EXPECT_EQ(gltf["nodes"][2]["mesh"], 0);
  std::vector<double> m = gltf["nodes"][2]["matrix"];
  EXPECT_LT(distance({m[12], m[13], m[14]}, {0, 0, 500}), 1e-9);
}

// A fastener's frame of many axes: the Z-Y-Z angles give back its axis and its x.
TEST(EulerZYZ, AnglesGiveBackTheAxisAndXEverywhereIncludingThePoles) {
  // At the poles, where beta is 0 or 180, alpha and gamma turn about the same line and only their
  // sum or difference is fixed. The list holds both poles, axes a hair away from them, and axes
  // close to the work X, where the rule for x changes.
  std::vector<Vec3> axes = {{0, 0, 1},    {0, 0, -1},    {1, 0, 0},       {-1, 0, 0},      {0, 1, 0},
                            {0, -1, 0},   {1e-13, 0, 1}, {0, -1e-13, -1}, {1e-9, 1e-9, 1}, {-1e-9, 0, -1},
                            {1, 1e-3, 0}, {1, 0.02, 0},  {1, 0, 1e-3},    {0.6, 0.8, 0},   {-0.6, -0.8, 1e-15}};
  // A fixed seed, so that a failure comes back on the next run. Three normal components give
  // directions spread evenly over the sphere.
  std::mt19937_64 random(35);
  std::normal_distribution<double> normal;
  for (int i = 0; i < 20000; ++i) axes.push_back({normal(random), normal(random), normal(random)});
  for (const Vec3& a : axes) {
    Vec3 z = unit(a);
    Vec3 x = zema_fpdf::fastener_x_axis(z, {1, 0, 0}, {0, 1, 0});
    ASSERT_NEAR(dot(x, z), 0, 1e-12);
    zema_fpdf::EulerZYZ e = zema_fpdf::euler_zyz(x, z);
    ASSERT_GE(e.beta, 0);
    ASSERT_LE(e.beta, 180);
    // The angles themselves aren't compared, because different angles can describe one frame. What
    // must come back is the axis and x, the two directions that fix the frame.
    ASSERT_LT(distance(zema_fpdf::euler_zyz_axis(e), z), 1e-9) << z[0] << " " << z[1] << " " << z[2];
    ASSERT_LT(distance(zema_fpdf::euler_zyz_x(e), x), 1e-9) << z[0] << " " << z[1] << " " << z[2];
  }
}

// The expected x is the work X less its part along the axis. For the axis (1, 1, 0) that is (1, 0,
// 0) - (0.5, 0.5, 0) = (0.5, -0.5, 0). Near X this remainder shrinks to nothing and has no sure
// direction, so Y takes its place there.
TEST(EulerZYZ, XIsTheWorkXAcrossTheAxisAndYWhereTheAxisIsWithinOneDegreeOfX) {
  struct Case {
    Vec3 z, x;
  } cases[] = {{{0, 0, 1}, {1, 0, 0}},
               {{0, 0, -1}, {1, 0, 0}},
               {{1, 0, 0}, {0, 1, 0}},
               {{-1, 0, 0}, {0, 1, 0}},
               {{0, 1, 0}, {1, 0, 0}},
               {{1, 1, 0}, {0.5, -0.5, 0}},
               // tan 1° = 0.017455: just inside one degree of X, and just outside.
               {{1, 0, 0.0174}, {0, 1, 0}},
               {{1, 0, 0.0176}, {0.0176, 0, -1}}};
  for (const Case& c : cases) {
    Vec3 x = zema_fpdf::fastener_x_axis(unit(c.z), {1, 0, 0}, {0, 1, 0});
    EXPECT_LT(distance(x, unit(c.x)), 1e-9) << c.z[0] << " " << c.z[1] << " " << c.z[2];
  }
}

// A part's STEP file and a fastener's are read as check reads a part, in a process of
// their own: a hostile one ends the export as it ends check, with exit 2 and check's
// reason, and nothing is written.
TEST_F(Export, AHostileStepFileEndsTheExportAsItEndsCheck) {
  const std::string rivet = read((SOURCE / "examples/parts/3404579D35.stp").string());
  // Changes the first occurrence only. If the text isn't found, the EXPECT reports it and the file
  // comes back unchanged, so the replace is never called with npos.
  auto replaced = [&](const std::string& what, const std::string& with) {
    std::string text = rivet;
    std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
  };
  std::string null_vertex = rivet;
  std::size_t vertex = null_vertex.find("VERTEX_POINT('',#");
  // Puts $, STEP's sign for a value left out, in place of the reference to the point. The closing
  // bracket stays, so the line still parses and the trouble shows only when the vertex is built.
  null_vertex.replace(vertex, null_vertex.find(')', vertex) - vertex, "VERTEX_POINT('',$");
  struct Attack {
    const char* name;
    std::string bytes;
    const char* reason;
  } attacks[] = {
      {"a null where a point belongs", null_vertex, "the STEP reader ended on signal"},
      {"a misspelt entity", replaced("VERTEX_POINT", "VERTEX_PIONT"), "holds no shape that can be read"},
      {"a NAN coordinate", replaced("CARTESIAN_POINT('',(0.,", "CARTESIAN_POINT('',(NAN,"),
       "has a point that is not a finite number"},
      {"a length unit of KELVIN", replaced("SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT(.MILLI.,.KELVIN.)"),
       "has a length unit of KELVIN, which is no length"},
  };
  // Paths in the session's geometry are taken from the session's own folder. The session is
  // written to the scratch folder below, so the parts it names have to stand there too.
  fs::copy(SOURCE / "examples/parts", dir_ / "parts", fs::copy_options::recursive);
  nlohmann::json session = nlohmann::json::parse(read(SESSION));
  session["geometry"]["D:\\fasteners\\3404579D35.prt"] = "attack.stp";
  std::string session_path = out("session.json");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before another process opens it.
  std::ofstream(session_path) << session.dump();
  // A part given by --part comes without a session to place the work frame, so the nine numbers
  // are passed on the command line.
  std::vector<std::string> wcs = {"--wcs"};
  for (double n : WCS) wcs.push_back(std::to_string(n));
  // Runs the built program as a process and not by a call, so that its exit code and messages are
  // those a user would get. Inside this test the name hides the namespace zema_fpdf.
  auto zema_fpdf = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ZEMA_FPDF_PATH);
    return test::run_process(arguments);
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    std::string step = out("attack.stp");
    std::ofstream(step, std::ios::binary) << attack.bytes;
    std::vector<std::string> check = {"check", PLANTED_FPDF, "--part", step};
    check.insert(check.end(), wcs.begin(), wcs.end());
    test::ProcessResult checked = zema_fpdf(check);
    ASSERT_TRUE(checked.exited(2)) << checked.describe() << checked.err;
    std::string told = step + ": " + attack.reason;
    ASSERT_NE(checked.err.find(told), std::string::npos) << checked.err;
    // Cuts check's message from the file's path to the end of the line, newline included. Whatever
    // stands before the path may differ between the commands, but from there on export must say
    // the same, word for word.
    std::string line = checked.err.substr(checked.err.find(told));
    line = line.substr(0, line.find('\n') + 1);
    for (const char* to : {"step", "gltf", "csv"}) {
      std::string written = out(std::string("out.") + to);
      std::vector<std::string> as_part = {"export", PLANTED_FPDF, "--to", to, "-o", written, "--part", step};
      as_part.insert(as_part.end(), wcs.begin(), wcs.end());
      test::ProcessResult exported = zema_fpdf(as_part);
      EXPECT_TRUE(exported.exited(2)) << to << ": " << exported.describe();
      EXPECT_NE(exported.err.find(line), std::string::npos) << to << ": " << exported.err;
      // The output names are used again in each round, so a file written by any earlier round
      // would be caught here too.
      EXPECT_FALSE(fs::exists(written)) << to;
    }
    // The rivet's shape, mapped by the session's geometry, to the hostile file.
    for (const char* to : {"step", "gltf"}) {
      std::string written = out(std::string("out.") + to);
      test::ProcessResult exported =
          zema_fpdf({"export", EXAMPLE_FPDF, "--to", to, "-o", written, "--session", session_path, "--rules", RULES});
      EXPECT_TRUE(exported.exited(2)) << to << ": " << exported.describe();
      // This message goes from the session to the code to the file before it gives the reason, so
      // that a user can find the entry that led to the file.
      EXPECT_NE(exported.err.find(session_path + ": geometry 3404579D35: " + (dir_ / "attack.stp").string() + ": " +
                                  attack.reason),
                std::string::npos)
          << to << ": " << exported.err;
      EXPECT_FALSE(fs::exists(written)) << to;
    }
  }
}

// The session's geometry is read as the host reads it: a fastener part's name finds its
// code in other letter case, Cyrillic too, as the host's own folding of names does.
TEST_F(Export, AFastenerShapeIsMappedByItsNameInAnyCaseOfTheCodePage) {
  std::string fpdf = read(EXAMPLE_FPDF);  // Windows-1251
  // Character 7, counted from 0, is the D in 3404579D35. One byte takes the place of one byte, so
  // the rest of the recording doesn't move, and the changed code no longer matches, so the search
  // goes on to the next one.
  for (std::size_t at = fpdf.find("3404579D35"); at != std::string::npos; at = fpdf.find("3404579D35", at))
    fpdf.replace(at + 7, 1, "\xC4");  // 3404579\u0414 35: a capital De
  std::string recording = out("cyrillic.fpdf");
  std::ofstream(recording, std::ios::binary) << fpdf;
  fs::copy(SOURCE / "examples/parts", dir_ / "parts", fs::copy_options::recursive);
  nlohmann::json session = nlohmann::json::parse(read(SESSION));
  // The Latin spelling must go, so that the entry added below is the only one that can supply the
  // rivet's shape.
  session["geometry"].erase("D:\\fasteners\\3404579D35.prt");
  session["geometry"]["D:\\FASTENERS\\3404579\u043435.PRT"] = "parts/3404579D35.stp";  // a small de
  std::string session_path = out("session.json");
  std::ofstream(session_path) << session.dump();
  std::string step = out("cyrillic.step");
  test::ProcessResult exported =
      test::run_process({ZEMA_FPDF_PATH, "export", recording, "--to", "step", "-o", step, "--session", session_path});
  ASSERT_TRUE(exported.exited(0)) << exported.describe() << exported.err;
  std::size_t mapped = 0;
  // The prototype has the recording's spelling, with the capital letter and now in UTF-8, not the
  // small letter used in the session.
  for (const geometry::ReadComponent& c : geometry::read_step_assembly(step).components)
    if (c.prototype == "3404579\u041435") ++mapped;
  EXPECT_EQ(mapped, 12u) << "every rivet of that code takes the mapped shape, none a plain one";
}

// One line of a recording as the plug-in writes it.
std::string point_line(const std::string& label, const double p[3], const Vec3& a) {
  char line[256];
  // Numbers are cut to five decimals, so an axis is no longer quite a unit vector: 0.57735 three
  // times has a squared length of about 0.999999. The export has to bring it back to unit length.
  std::snprintf(line, sizeof line,
                "SA 3404579D35, 095, %s, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0\r\n", label.c_str(),
                p[0], p[1], p[2], a[0], a[1], a[2]);
  return line;
}

TEST_F(Export, CsvAnglesGiveBackItsDirectionsInEitherFrame) {
  // A tilt of 0.00001 is the smallest that survives the five decimals of a recorded line, so these
  // two axes come as near to the poles as a recording can without being on them.
  std::vector<Vec3> axes = {{0, 0, 1},  {0, 0, -1},      {1, 0, 0},        {-1, 0, 0},   {0, 1, 0},
                            {0, -1, 0}, {0.00001, 0, 1}, {0, 0.00001, -1}, {0.6, 0.8, 0}};
  std::mt19937_64 random(4180);
  std::uniform_real_distribution<double> uniform(-1, 1);
  while (axes.size() < 200) axes.push_back({uniform(random), uniform(random), uniform(random)});
  std::string text =
      "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n$$PATH, 03KL27A01, " + std::to_string(axes.size()) + "\r\n";
  for (std::size_t i = 0; i < axes.size(); ++i) {
    // Ten millimetres apart along X, so that no two fasteners stand in the same place.
    double p[3] = {10.0 * static_cast<double>(i), 0, 0};
    char label[32];
    std::snprintf(label, sizeof label, "03KL27A01_%02zu", i + 1);
    text += point_line(label, p, unit(axes[i]));
  }
  std::string fpdf = out("axes.fpdf");
  std::ofstream(fpdf, std::ios::binary) << text;
  // Without a session the directions are in the work frame and with one in the part's. The angles
  // must agree with the directions of their own row in both.
  for (bool session : {false, true}) {
    std::string csv = out(session ? "axes-part.csv" : "axes-work.csv");
    Exported e = run(fpdf, ExportFormat::CSV, csv, session, "");
    // A status of 1 is accepted, because axes made up like these may well give findings; only a
    // refusal would spoil the test.
    ASSERT_LE(e.status, 1) << e.err;
    auto rows = table(csv);
    ASSERT_EQ(rows.size(), axes.size());
    for (const auto& row : rows) {
      Vec3 direction{std::stod(row.at("direction_x")), std::stod(row.at("direction_y")),
                     std::stod(row.at("direction_z"))};
      zema_fpdf::EulerZYZ angles{std::stod(row.at("euler_zyz_intrinsic_alpha_deg")),
                                 std::stod(row.at("euler_zyz_intrinsic_beta_deg")),
                                 std::stod(row.at("euler_zyz_intrinsic_gamma_deg"))};
      EXPECT_LT(distance(zema_fpdf::euler_zyz_axis(angles), direction), 1e-9) << row.at("label");
      // Tighter than the rounding of the recorded axis allows, which is off by up to about 1e-5,
      // so this holds only if the export writes a normalised direction with enough digits.
      EXPECT_NEAR(dot(direction, direction), 1, 1e-11);
      EXPECT_EQ(row.at("part_x_mm").empty(), !session);
    }
    EXPECT_EQ(nlohmann::json::parse(read(csv + ".json"))["frame"], session ? "part" : "work");
  }
}

TEST_F(Export, RefusesPlainlyAndLeavesWhatWasThere) {
  std::string kept = out("kept.step");
  // Known content at the output path: the refusals that aim at this file must leave it as it is,
  // which is checked after the loop.
  std::ofstream(kept) << "before";
  std::string broken_session = out("session.json");
  {
    // The session's geometry maps the rivet to a file that is no STEP: nothing is written.
    nlohmann::json session = nlohmann::json::parse(read(SESSION));
    std::ofstream(out("broken.stp")) << "not STEP";
    fs::copy(SOURCE / "examples/parts", dir_ / "parts",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    session["geometry"]["D:\\fasteners\\3404579D35.prt"] = "broken.stp";
    std::ofstream(broken_session) << session.dump();
  }
  // One refusal: what is asked for and a piece of the message it must give. Cases that leave most
  // out pass 0 and expect to be refused for another reason; the last two set it to 16, one less
  // than the example's 17 fasteners.
  struct Case {
    const char* what;
    std::string fpdf, output, session;
    ExportFormat format;
    std::string said;
    std::size_t most = 0;
  } cases[] = {
      {"a recording that can't be read", out("missing.fpdf"), kept, SESSION, ExportFormat::STEP, "cannot read"},
      {"the input as the output", EXAMPLE_FPDF, EXAMPLE_FPDF, SESSION, ExportFormat::CSV, "is the input file itself"},
      {"a folder that isn't there", EXAMPLE_FPDF, out("no/such/folder/x.glb"), SESSION, ExportFormat::GLTF,
       "cannot write"},
      {"a fastener shape that can't be read", EXAMPLE_FPDF, kept, broken_session, ExportFormat::STEP, "broken.stp"},
      {"the same for glTF", EXAMPLE_FPDF, kept, broken_session, ExportFormat::GLTF, "broken.stp"},
      {"standard output", EXAMPLE_FPDF, "-", SESSION, ExportFormat::CSV, "writes a file"},
      {"more fasteners than a STEP file takes", EXAMPLE_FPDF, kept, SESSION, ExportFormat::STEP,
       "17 fasteners, more than the 16 a STEP export takes", 16},
      {"the same for glTF", EXAMPLE_FPDF, kept, SESSION, ExportFormat::GLTF, "more than the 16 a glTF", 16},
  };
  for (const Case& c : cases) {
    ExportOptions options;
    options.most = c.most;
    options.format = c.format;
    options.output = c.output;
    options.part.session_path = c.session;
    options.part.rules_path = RULES;
    std::ostringstream err;
    // Each refusal returns 2, which keeps it apart from the 1 of an export that was written with
    // findings.
    EXPECT_EQ(zema_fpdf::export_command(c.fpdf, options, err), 2) << c.what;
    EXPECT_NE(err.str().find(c.said), std::string::npos) << c.what << ": " << err.str();
  }
  EXPECT_EQ(read(kept), "before");
  // A table that can't take its place (a folder stands there): its note stays as it was.
  fs::create_directory(out("table.csv"));
  std::ofstream(out("table.csv.json")) << "before";
  // The table and its note have to change together: when the table can't be put in place, a new
  // note would describe a table that isn't there.
  EXPECT_EQ(run(EXAMPLE_FPDF, ExportFormat::CSV, out("table.csv")).status, 2);
  EXPECT_EQ(read(out("table.csv.json")), "before");
  // Looks through the folder after all the refusals above for names that begin with a dot, which
  // would be working files that a failed export didn't remove.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

}  // namespace
