// The STEP reader as a hostile file meets it: each attack ends in a ReadError with a true
// reason, within the limits, and never takes the program down (SECURITY.md's table of
// attacks on the reader holds these, by name). The files are the example's rivet with one
// edit each.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "geometry/part.h"
#include "geometry/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using geometry::Part;
using geometry::ReadError;
using geometry::ReadOptions;
using geometry_tests::example_part;

const std::string& rivet() {
  static const std::string text = example_part("3404579D35.stp");
  return text;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  std::size_t at = text.find(what);
  if (at == std::string::npos) throw std::logic_error("the rivet has no " + what);
  return text.replace(at, what.size(), with);
}

// New entities before the end of the data section.
std::string with_entities(const std::string& text, const std::string& entities) {
  return replaced(text, "ENDSEC;\nEND-ISO", entities + "ENDSEC;\nEND-ISO");
}

// A face's surface an offset of an offset … `depth` deep, the last of itself when
// `cycle`, of the face's own plane otherwise.
std::string offset_chain(int depth, bool cycle) {
  std::string chain;
  for (int i = 0; i < depth; ++i) {
    int next = i + 1 < depth ? 90001 + i : (cycle ? 90000 : 33);
    chain += "#" + std::to_string(90000 + i) + " = OFFSET_SURFACE('',#" + std::to_string(next) + ",0.1,.F.);\n";
  }
  return with_entities(
      replaced(rivet(), "#17 = ADVANCED_FACE('',(#18),#33,.T.);", "#17 = ADVANCED_FACE('',(#18),#90000,.T.);"), chain);
}

std::string length_unit(const std::string& factor) {
  return with_entities(replaced(rivet(), "#174 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );",
                                "#174 = ( CONVERSION_BASED_UNIT('INCH',#90100) LENGTH_UNIT() NAMED_UNIT(#90101) );"),
                       "#90100 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(" + factor +
                           "),#90102);\n#90101 = DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                           "#90102 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n");
}

std::string null_vertex() {
  std::string text = rivet();
  std::size_t at = text.find("VERTEX_POINT('',#");
  return text.replace(at, text.find(')', at) - at, "VERTEX_POINT('',$");
}

// The rivet with the circle of its first edge a B-spline of these knots.
std::string spline_edge(const std::string& knots) {
  return replaced(
      rivet(), "#27 = CIRCLE('',#28,4.3);",
      "#27 = B_SPLINE_CURVE_WITH_KNOTS('',1,(#23,#25),.UNSPECIFIED.,.F.,.F.,(2,2)," + knots + ",.UNSPECIFIED.);");
}

// The rivet as the leaf of an assembly `depth` levels deep, each level two instances of the
// one below: 2^depth rivets from a file of some 38 KB at 20 levels.
std::string nested_assembly(int depth) {
  std::string entities;
  auto add = [&](int id, const std::string& text) { entities += "#" + std::to_string(id) + " = " + text + ";\n"; };
  auto ref = [](int id) { return "#" + std::to_string(id); };
  // The rivet's product definition, representation and its origin.
  int child_definition = 5, child_representation = 10, child_origin = 11;
  for (int level = 1; level <= depth; ++level) {
    const int b = 100000 + 100 * level;
    const std::string name = "'A" + std::to_string(level) + "'";
    add(b, "PRODUCT(" + name + "," + name + ",'',(#8))");
    add(b + 1, "PRODUCT_DEFINITION_FORMATION('',''," + ref(b) + ")");
    add(b + 2, "PRODUCT_DEFINITION('design',''," + ref(b + 1) + ",#9)");
    add(b + 3, "PRODUCT_DEFINITION_SHAPE(''," + std::string("''") + "," + ref(b + 2) + ")");
    add(b + 4, "SHAPE_REPRESENTATION('',(" + ref(b + 5) + "," + ref(b + 6) + "," + ref(b + 7) + "),#173)");
    add(b + 5, "AXIS2_PLACEMENT_3D(''," + ref(b + 8) + "," + ref(b + 9) + "," + ref(b + 10) + ")");
    add(b + 6, "AXIS2_PLACEMENT_3D(''," + ref(b + 8) + "," + ref(b + 9) + "," + ref(b + 10) + ")");
    add(b + 7, "AXIS2_PLACEMENT_3D(''," + ref(b + 11) + "," + ref(b + 9) + "," + ref(b + 10) + ")");
    add(b + 8, "CARTESIAN_POINT('',(0.,0.,0.))");
    add(b + 9, "DIRECTION('',(0.,0.,1.))");
    add(b + 10, "DIRECTION('',(1.,0.,0.))");
    add(b + 11, "CARTESIAN_POINT('',(" + std::to_string(level * 10) + ".,0.,0.))");
    add(b + 12, "SHAPE_DEFINITION_REPRESENTATION(" + ref(b + 3) + "," + ref(b + 4) + ")");
    for (int k = 0; k < 2; ++k) {
      const int u = b + 20 + 10 * k;
      add(u, "NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + std::to_string(level) + "." + std::to_string(k) + "','',''," +
                 ref(b + 2) + "," + ref(child_definition) + ",$)");
      add(u + 1, "PRODUCT_DEFINITION_SHAPE('',''," + ref(u) + ")");
      add(u + 2, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + ref(u + 3) + "," + ref(u + 1) + ")");
      add(u + 3, "( REPRESENTATION_RELATIONSHIP('',''," + ref(child_representation) + "," + ref(b + 4) +
                     ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + ref(u + 4) +
                     ") SHAPE_REPRESENTATION_RELATIONSHIP() )");
      add(u + 4,
          "ITEM_DEFINED_TRANSFORMATION(''," + std::string("''") + "," + ref(child_origin) + "," + ref(b + 6 + k) + ")");
    }
    child_definition = b + 2;
    child_representation = b + 4;
    child_origin = b + 5;
  }
  return with_entities(rivet(), entities);
}

// Limits that keep a test short; each case may tighten one.
ReadOptions quick_limits() {
  ReadOptions options;
  options.cache = false;
  options.limits.cpu_seconds = 2;
  options.limits.memory_bytes = std::uint64_t{1} << 30;
  options.limits.wall_seconds = 20;
  return options;
}

// The reason a file is refused for, or "" when it is read.
std::string refusal(const std::string& bytes, const ReadOptions& options = quick_limits()) {
  try {
    Part::read_step_bytes("attack.stp", bytes, options);
    return "";
  } catch (const ReadError& e) {
    return e.what();
  }
}

TEST(StepReader, EveryAttackEndsInItsOwnTrueReason) {
  [[maybe_unused]] ReadOptions little_memory = quick_limits();  // not under the sanitizers, whose shadow memory counts
  little_memory.limits.memory_bytes = 112 << 20;
  std::string points;
  for (int i = 0; i < 200000; ++i) points += "#" + std::to_string(100000 + i) + " = CARTESIAN_POINT('',(1.,2.,3.));\n";
  ReadOptions little_output = quick_limits();
  little_output.limits.output_bytes = 1024;
  ReadOptions no_time = quick_limits();
  no_time.limits.wall_seconds = 0.001;
  std::string parentheses =
      "#90200 = CARTESIAN_POINT(''," + std::string(100000, '(') + std::string(100000, ')') + ");\n";
  struct Case {
    const char* attack;
    std::string bytes;
    ReadOptions options;
    std::string reason;  // what() begins with it
  } cases[] = {
      {"a null where a point belongs", null_vertex(), quick_limits(), "the STEP reader ended on signal"},
      {"a misspelt entity", replaced(rivet(), "VERTEX_POINT", "VERTEX_PIONT"), quick_limits(),
       "holds no shape that can be read"},
      {"a negative reference", replaced(rivet(), "ADVANCED_FACE('',(#18),#33", "ADVANCED_FACE('',(#18),#-5"),
       quick_limits(), ""},
      {"a NUL byte", replaced(rivet(), "ADVANCED_FACE", std::string("ADVANCED\0FACE", 13)), quick_limits(), ""},
      {"an offset surface of itself", offset_chain(1, true), quick_limits(), "the STEP reader ended on signal"},
      {"a cycle of offsets", offset_chain(5, true), quick_limits(), "the STEP reader ended on signal"},
      {"10,000 nested offsets", offset_chain(10000, false), quick_limits(), "the STEP reader ended on signal"},
      {"100,000 nested parentheses", with_entities(rivet(), parentheses), quick_limits(),
       "the STEP reader ended on signal"},
      {"a NAN coordinate", replaced(rivet(), "CARTESIAN_POINT('',(0.,", "CARTESIAN_POINT('',(NAN,"), quick_limits(),
       "has a point that is not a finite number"},
      {"a coordinate of 1.E400", replaced(rivet(), "CARTESIAN_POINT('',(0.,", "CARTESIAN_POINT('',(1.E400,"),
       quick_limits(), "has a point that is not a finite number"},
      {"a unit factor of 1.E400", length_unit("1.E400"), quick_limits(),
       "has a length unit whose factor is not a finite number above 0"},
      {"a unit factor of 0", length_unit("0."), quick_limits(),
       "has a length unit whose factor is not a finite number above 0"},
      {"a unit factor of -25.4", length_unit("-25.4"), quick_limits(),
       "has a length unit whose factor is not a finite number above 0"},
      // A knot written NAN is no number to the kernel's parser, which reads the list
      // without it; one too large to be a number is infinite, and refused.
      {"NaN knots of a B-spline edge", spline_edge("(0.,NAN)"), quick_limits(), ""},
      {"a knot of 1.E400 of a B-spline edge", spline_edge("(0.,1.E400)"), quick_limits(),
       "has a curve knot that is not a finite number (#27)"},
      {"a knot of 1.E400 of a B-spline surface",
       with_entities(rivet(),
                     "#90310 = B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#90311,#90312),(#90313,#90314)),"
                     ".UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,-1.E400),.UNSPECIFIED.);\n"
                     "#90311 = CARTESIAN_POINT('',(0.,0.,0.));\n#90312 = CARTESIAN_POINT('',(0.,1.,0.));\n"
                     "#90313 = CARTESIAN_POINT('',(1.,0.,0.));\n#90314 = CARTESIAN_POINT('',(1.,1.,0.));\n"),
       quick_limits(), "has a surface knot that is not a finite number (#90310)"},
      {"a length unit of KELVIN", replaced(rivet(), "SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT(.MILLI.,.KELVIN.)"),
       quick_limits(), "has a length unit of KELVIN, which is no length"},
#ifndef ZEMA_SANITIZED
      {"more memory than the limit", with_entities(rivet(), points), little_memory,
       "needs more than 112 MiB of memory to read"},
#endif
      {"a shape larger than the output limit", rivet(), little_output,
       "makes a shape of more than 1 KiB (the reader's output limit)"},
      {"a reading past the deadline", rivet(), no_time, "took more than 0.001 s to read"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    std::string reason = refusal(c.bytes, c.options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.attack;
    EXPECT_LT(seconds, c.options.limits.wall_seconds + 1) << c.attack;
  }
}

// An assembly 20 levels deep, two instances a level, is a million rivets from a file of
// 38 KB: its reading ends within the limits with what it ran out of, never as a file that
// is no STEP. The same assembly 3 deep reads as its eight rivets.
TEST(StepReader, ADeeplyNestedAssemblyEndsWithinTheLimits) {
  Part rivet_part = Part::read_step_bytes("rivet.stp", rivet(), quick_limits());
  Part eight = Part::read_step_bytes("nested.stp", nested_assembly(3), quick_limits());
  EXPECT_EQ(eight.face_count(), 8 * rivet_part.face_count());
  EXPECT_EQ(eight.solid_count(), 8u);

  const std::string deep = nested_assembly(20);
  EXPECT_LT(deep.size(), 40000u);
  ReadOptions options = quick_limits();
  auto start = std::chrono::steady_clock::now();
  std::string reason = refusal(deep, options);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(reason == "took more than 2 s of processor time to read" ||
              reason == "needs more than 1 GiB of memory to read")
      << reason;
  EXPECT_LT(seconds, options.limits.wall_seconds + 1);
}

// What is named is what is read, once: a FIFO or a folder is refused without a wait, a link
// is followed where it is given.
TEST(StepReader, OnlyARegularFileIsRead) {
  fs::path folder = fs::temp_directory_path() / ("zema_step_reader_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::path fifo = folder / "fifo.stp", link = folder / "link.stp", file = folder / "rivet.stp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(file, std::ios::binary) << rivet();
  fs::create_symlink(file, link);
  struct Case {
    fs::path path;
    std::string reason;
  } cases[] = {
      {fifo, "is a FIFO, not a regular file"},
      {folder, "is a folder, not a file"},
      {"/dev/zero", "is a device, not a regular file"},
      {link, ""},
  };
  for (const Case& c : cases) {
    std::string reason;
    try {
      Part::read_step(c.path.string(), quick_limits());
    } catch (const ReadError& e) {
      reason = e.what();
    }
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  fs::remove_all(folder);
}

// Random one-byte mutants of the example's parts: each is read or refused, none takes the
// program down or past its limits. Some 300 readings on every core: a few seconds.
TEST(StepReader, RandomMutantsOfTheExamplesAreReadOrRefused) {
  std::vector<std::string> parts;
  for (const char* name : {"3404579D35.stp", "3004787D50.stp", "KL27.010.stp"}) parts.push_back(example_part(name));
  const int mutants = 300;
  const char bytes[] = {'\0', '#', '$', '(', ')', ',', ';', '\'', '-', '.', 'E', '9', 'X', '\n', '*'};
  std::vector<std::string> outcomes(mutants);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next++) < mutants;) {
      std::mt19937 random(static_cast<unsigned>(i));
      std::string text = parts[static_cast<std::size_t>(i) % parts.size()];
      std::size_t at = random() % text.size();
      text[at] = bytes[random() % sizeof bytes];
      outcomes[static_cast<std::size_t>(i)] = refusal(text);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  int refused = 0;
  for (const std::string& outcome : outcomes) {
    refused += !outcome.empty();
    // Never the limits of a small file: a mutant that loops is stopped by the CPU limit.
    EXPECT_EQ(outcome.find("memory"), std::string::npos) << outcome;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, mutants);
}

// The part's queries from many threads at once give what they give one at a time.
TEST(StepReader, QueriesSharedBetweenThreadsAgreeWithOneThread) {
  Part part = Part::read_step_bytes("rivet.stp", rivet(), quick_limits());
  auto [low, high] = part.bounds();
  std::vector<geometry::Vec3> points;
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    geometry::Vec3 p;
    for (int k = 0; k < 3; ++k)
      p[static_cast<std::size_t>(k)] = std::uniform_real_distribution<double>(
          low[static_cast<std::size_t>(k)] - 1, high[static_cast<std::size_t>(k)] + 1)(random);
    points.push_back(p);
  }
  auto measure = [&](std::size_t i) {
    geometry::SurfacePoint s = part.nearest_surface(points[i], 5);
    geometry::Stack stack = part.stack_along(points[i], {0, 0, 1}, 20);
    double edge = s.found ? part.edge_distance(s.face, s.foot) : -1;
    return std::array<double, 4>{s.found ? s.distance : -1, stack.found ? stack.thickness() : -1, edge,
                                 static_cast<double>(s.face)};
  };
  std::vector<std::array<double, 4>> alone(points.size()), shared(points.size());
  {
    // A fresh copy of the part's reading for the threads: its faces' tools built by them.
    Part copy = Part::read_step_bytes("rivet.stp", rivet(), quick_limits());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        for (std::size_t i; (i = next++) < points.size();) {
          if (i % 500 == 0) copy.tessellate(0.1);
          geometry::SurfacePoint s = copy.nearest_surface(points[i], 5);
          geometry::Stack stack = copy.stack_along(points[i], {0, 0, 1}, 20);
          double edge = s.found ? copy.edge_distance(s.face, s.foot) : -1;
          shared[i] = {s.found ? s.distance : -1, stack.found ? stack.thickness() : -1, edge,
                       static_cast<double>(s.face)};
        }
      });
    for (auto& t : threads) t.join();
  }
  for (std::size_t i = 0; i < points.size(); ++i) alone[i] = measure(i);
  EXPECT_EQ(alone, shared);
}

}  // namespace
