// The reader's healing, chosen by measurement: every STEP file of a corpus nobody here
// wrote (Debian's packages: files of a dozen CAD systems and translators), read with the
// healing the reader uses and with the kernel's default, reads the same: faces, solids,
// volume and bounding box. Its packages are installed by tools/install-deps where
// ZEMA_WITH_CORPUS=1 asks (.ci/run asks); where one is absent the test is skipped, and
// fails instead where ZEMA_WITH_CORPUS=1 is set.
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include "geometry/kernel/shape.h"
#include "geometry/kernel/step_reading.h"
#include "geometry/kernel/step_text_feed.h"
#include "geometry/part.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where the corpus's packages put their STEP files.
struct CorpusFolder {
  const char* path;
  const char* package;
};
const CorpusFolder CORPUS_FOLDERS[] = {
    {"/usr/share/freecad/Mod/Idf/Idflibs", "freecad-common"},
    {"/usr/share/opencascade/data/step", "occt-misc"},
    {"/usr/share/doc/gmsh-doc/doc/gmsh", "gmsh-doc"},
    {"/usr/share/doc/netgen/examples", "netgen-doc"},
    {"/usr/share/doc/calculix-cgx-examples/examples/cad", "calculix-cgx-examples"},
};

// The packages whose folders are not there, or "" when all are.
std::string missing_packages() {
  std::string missing;
  for (const CorpusFolder& folder : CORPUS_FOLDERS)
    if (std::error_code ec; !fs::is_directory(folder.path, ec)) missing += std::string(" ") + folder.package;
  return missing;
}

bool corpus_required() {
  const char* asked = std::getenv("ZEMA_WITH_CORPUS");
  return asked && std::string(asked) == "1";
}

std::string contents(const fs::path& path) {
  std::string bytes;
  gzFile file = gzopen(path.c_str(), "rb");  // a file not compressed is read as it is
  if (!file) return bytes;
  char buffer[1 << 16];
  for (int n; (n = gzread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  gzclose(file);
  return bytes;
}

struct Facts {
  int faces = 0, solids = 0;
  double volume = 0;
  double box[6] = {};
};

Facts facts_of(const TopoDS_Shape& shape) {
  Facts f;
  TopTools_IndexedMapOfShape faces, solids;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  TopExp::MapShapes(shape, TopAbs_SOLID, solids);
  f.faces = faces.Extent();
  f.solids = solids.Extent();
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props);
  f.volume = props.Mass();
  Bnd_Box box;
  BRepBndLib::AddOptimal(shape, box, false, false);
  box.Get(f.box[0], f.box[1], f.box[2], f.box[3], f.box[4], f.box[5]);
  return f;
}

// The corpus's files by their bytes (packages ship some twice), or none where its packages
// are absent: skipped then, unless ZEMA_WITH_CORPUS=1 asks for it.
std::map<std::string, fs::path> corpus_files() {
  std::map<std::string, fs::path> corpus;
  for (const CorpusFolder& folder : CORPUS_FOLDERS) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder.path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string name = it->path().filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      bool step =
          name.ends_with(".stp") || name.ends_with(".step") || name.ends_with(".stp.gz") || name.ends_with(".step.gz");
      if (step && it->is_regular_file()) corpus.emplace(contents(it->path()), it->path());
    }
  }
  return corpus;
}

// The corpus and the examples' parts, by their bytes.
std::map<std::string, fs::path> corpus_and_example_files() {
  std::map<std::string, fs::path> files = corpus_files();
  for (const char* part : {"3004787D50.stp", "3404579D35.stp", "KL27.010.stp"}) {
    fs::path path = fs::path(ZEMA_SOURCE_DIR) / "examples/parts" / part;
    files.emplace(contents(path), path);
  }
  return files;
}

#define SKIP_WITHOUT_CORPUS()                                                               \
  if (std::string missing = missing_packages(); !missing.empty()) {                         \
    if (corpus_required()) FAIL() << "the corpus's packages are not installed:" << missing; \
    GTEST_SKIP() << "the corpus's packages are not installed:" << missing                   \
                 << " (ZEMA_WITH_CORPUS=1 tools/install-deps installs them)";               \
  }

TEST(StepCorpus, ChosenHealingReadsEveryFileAsTheKernelsDefault) {
  SKIP_WITHOUT_CORPUS();
  std::map<std::string, fs::path> corpus = corpus_files();
  ASSERT_GE(corpus.size(), 30u) << "the corpus's packages hold fewer STEP files than they did";
  double chosen_seconds = 0, default_seconds = 0;
  int faces = 0;
  for (const auto& [bytes, path] : corpus) {
    auto start = Clock::now();
    geometry::StepShape chosen = geometry::read_step_shape(path.filename().string(), bytes, geometry::Healing::chosen);
    auto middle = Clock::now();
    geometry::StepShape full =
        geometry::read_step_shape(path.filename().string(), bytes, geometry::Healing::kernel_default);
    chosen_seconds += std::chrono::duration<double>(middle - start).count();
    default_seconds += std::chrono::duration<double>(Clock::now() - middle).count();
    Facts a = facts_of(chosen.shape), b = facts_of(full.shape);
    faces += b.faces;
    EXPECT_EQ(a.faces, b.faces) << path;
    EXPECT_EQ(a.solids, b.solids) << path;
    EXPECT_NEAR(a.volume, b.volume, 1e-9 * std::max(1.0, std::abs(b.volume))) << path;
    double size = std::hypot(b.box[3] - b.box[0], b.box[4] - b.box[1], b.box[5] - b.box[2]);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(a.box[k], b.box[k], 1e-9 * std::max(1.0, size)) << path;
  }
  std::printf("%zu files, %d faces: %.2f s with the reader's healing, %.2f s with the kernel's default\n",
              corpus.size(), faces, chosen_seconds, default_seconds);
}

// The kernel's scanner fed the file in blocks (geometry/kernel/step_text_feed.h) reads
// every file of the corpus and the examples' parts into the same entities, and the same
// shape byte for byte, as the scanner reading it by itself one character at a time.
TEST(StepCorpus, TheScannerFedInBlocksReadsEveryFileAsItselfByCharacters) {
  SKIP_WITHOUT_CORPUS();
  std::map<std::string, fs::path> files = corpus_and_example_files();
  for (const auto& [bytes, path] : files) {
    // By itself first, then fed: the reading through the project's reader sets the
    // kernel's healing and unit, and its transfer is done under the same.
    geometry::StepShape fed = geometry::read_step_shape(path.filename().string(), bytes);
    STEPControl_Reader by_itself;
    std::istringstream stream(bytes);
    ASSERT_EQ(by_itself.ReadStream("part.stp", stream), IFSelect_RetDone) << path;
    by_itself.TransferRoots();

    auto& fed_reader = *std::static_pointer_cast<STEPControl_Reader>(fed.reading);
    const Handle(StepData_StepModel)& a = fed_reader.StepModel();
    const Handle(StepData_StepModel)& b = by_itself.StepModel();
    ASSERT_EQ(a->NbEntities(), b->NbEntities()) << path;
    for (int i = 1; i <= a->NbEntities(); ++i)
      ASSERT_EQ(a->Value(i)->DynamicType(), b->Value(i)->DynamicType()) << path << " #" << a->IdentLabel(a->Value(i));
    EXPECT_TRUE(geometry::to_binary(fed.shape) == geometry::to_binary(by_itself.OneShape())) << path;
  }
}

TEST(StepCorpus, TheScannerTakesTheFileInBlocks) {
  std::string bytes = contents(fs::path(ZEMA_SOURCE_DIR) / "examples/parts/KL27.010.stp");
  geometry::StepTextFeed feed(bytes);
  STEPControl_Reader reader;
  std::istringstream stream(bytes);
  ASSERT_EQ(reader.ReadStream("KL27.010.stp", stream), IFSelect_RetDone);
  EXPECT_GT(feed.asked(), 0u) << "the kernel's scanner no longer reads through the function the feed replaces";
  EXPECT_LT(feed.asked(), bytes.size() / 1000 + 10);
}

// A plate 60 × 40 × 3 with holes of radius 5 along y = 20 at these x, as STEP.
std::string plate_text(const std::vector<double>& holes) {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(60, 40, 3)).Shape();
  for (double x : holes)
    plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, 20, -1), gp::DZ()), 5, 5).Shape()).Shape();
  fs::path file = fs::temp_directory_path() / ("zema_corpus_plate_" + std::to_string(::getpid()) + ".stp");
  geometry::write_step(plate, file.string(), "2005-03-07T10:15:00");
  std::string text = contents(file);
  fs::remove(file);
  return text;
}

// The first face of several bounds with its second bound's orientation turned, as some
// writers write a hole.
std::string with_a_hole_wire_reversed(std::string text) {
  std::smatch face;
  if (!std::regex_search(text, face, std::regex(R"(ADVANCED_FACE\('',\(#\d+,(#\d+))")))
    throw std::logic_error("no face of several bounds");
  std::size_t at = text.find(face[1].str() + " = FACE_BOUND('',#");
  if (at == std::string::npos) throw std::logic_error("no such bound");
  std::size_t flag = text.find(",.", at) + 2;
  text[flag] = text[flag] == 'T' ? 'F' : 'T';
  return text;
}

// Where the reader sees a shape's wires oriented already it leaves the kernel's fix of
// them out (geometry/kernel/wire_orientation.h): every file of the corpus and the
// examples, and plates with a hole's wire the right and the wrong way round, read into the
// same shape, byte for byte, as with the fix run on every shape.
TEST(StepCorpus, SeeingTheWiresOrientedChangesNoShape) {
  SKIP_WITHOUT_CORPUS();
  std::map<std::string, fs::path> files = corpus_and_example_files();
  std::string plate = plate_text({10, 30, 50});
  files.emplace(plate, "plate.stp");
  files.emplace(with_a_hole_wire_reversed(plate), "plate-with-a-hole-reversed.stp");
  double seeing_seconds = 0, everywhere_seconds = 0;
  for (const auto& [bytes, path] : files) {
    auto start = Clock::now();
    std::string seeing = geometry::to_binary(geometry::read_step_shape("part.stp", bytes).shape);
    auto middle = Clock::now();
    std::string everywhere = geometry::to_binary(
        geometry::read_step_shape("part.stp", bytes, geometry::Healing::chosen_orienting_everywhere).shape);
    seeing_seconds += std::chrono::duration<double>(middle - start).count();
    everywhere_seconds += std::chrono::duration<double>(Clock::now() - middle).count();
    EXPECT_TRUE(seeing == everywhere) << path;
  }
  std::printf("%zu files: %.2f s with the wires' orientation fixed where it is not seen, %.2f s everywhere\n",
              files.size(), seeing_seconds, everywhere_seconds);
}

// A plate with two holes whose STEP file has one hole's wire written the wrong way round,
// as some writers do: the reader sees that face's wires not oriented, the healing's fix of
// them runs, and the plate reads as the kernel's default reads it, with its true volume.
// (Turning the fix off everywhere would make this plate an invalid shape of another
// volume.)
TEST(StepCorpus, ChosenHealingMendsAHoleWireWrittenReversed) {
  std::string text = with_a_hole_wire_reversed(plate_text({15, 45}));
  double volume = 60 * 40 * 3 - 2 * M_PI * 5 * 5 * 3;
  Facts chosen = facts_of(geometry::read_step_shape("plate.stp", text, geometry::Healing::chosen).shape);
  Facts full = facts_of(geometry::read_step_shape("plate.stp", text, geometry::Healing::kernel_default).shape);
  EXPECT_EQ(chosen.faces, full.faces);
  EXPECT_NEAR(full.volume, volume, 1e-3);
  EXPECT_NEAR(chosen.volume, volume, 1e-3);
}

}  // namespace
