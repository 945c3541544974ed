// The reader's healing, chosen by measurement: every STEP file of a corpus nobody here
// wrote (Debian's packages: files of a dozen CAD systems and translators), read with the
// healing the reader uses and with the kernel's default, reads the same: faces, solids,
// volume and bounding box. Its packages: freecad-common, occt-misc, gmsh-doc, netgen-doc,
// calculix-cgx-examples (geometry/CMakeLists.txt says how to run it).
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include "geometry/kernel/step_reading.h"
#include "geometry/part.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where the corpus's packages put their STEP files.
const char* const CORPUS_FOLDERS[] = {
    "/usr/share/freecad/Mod/Idf/Idflibs",                 // freecad-common
    "/usr/share/opencascade/data/step",                   // occt-misc
    "/usr/share/doc/gmsh-doc/doc/gmsh",                   // gmsh-doc
    "/usr/share/doc/netgen/examples",                     // netgen-doc
    "/usr/share/doc/calculix-cgx-examples/examples/cad",  // calculix-cgx-examples
};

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

TEST(StepCorpus, ChosenHealingReadsEveryFileAsTheKernelsDefault) {
  // Each file once, by its bytes: packages ship some twice.
  std::map<std::string, fs::path> corpus;
  for (const char* folder : CORPUS_FOLDERS) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string name = it->path().filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      bool step =
          name.ends_with(".stp") || name.ends_with(".step") || name.ends_with(".stp.gz") || name.ends_with(".step.gz");
      if (step && it->is_regular_file()) corpus.emplace(contents(it->path()), it->path());
    }
  }
  ASSERT_GE(corpus.size(), 30u) << "the corpus's packages are not all installed (geometry/CMakeLists.txt)";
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

}  // namespace
