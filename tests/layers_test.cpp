// The layers of the tree (tests/layers.txt): every source belongs to a layer, and every
// project file it reaches through its includes, directly or on and on, belongs to its own
// layer or to one it may use; only the objects of the host-symbols folder define the
// host's C symbols (read from the built objects with nm). The checker is tried first on
// small planted tables and trees, so that a check that passes everything fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Layer {
  std::string name;
  std::vector<std::string> places;  // folders (ending in /) and files
  std::set<std::string> layers;     // the layers it may include, itself and the used ones, on down
  std::set<std::string> files;      // and the single files it may include
};

struct Table {
  std::vector<Layer> layers;
  std::string host_symbols;
  std::set<std::pair<std::string, std::string>> known;  // file, included
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool is_folder(const std::string& place) { return !place.empty() && place.back() == '/'; }

bool under(const std::string& path, const std::string& place) {
  return is_folder(place) ? path.rfind(place, 0) == 0 : path == place;
}

// Reads the table; throws std::runtime_error, naming the line, for a line it can't take,
// among them a use of a layer defined further down (an edge that runs upward).
Table parse_table(const std::string& text) {
  Table t;
  std::map<std::string, std::size_t> by_name;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    std::vector<std::string> w = words(line.substr(0, line.find('#')));
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      throw std::runtime_error("tests/layers.txt:" + std::to_string(number) + ": " + why + ": " + line);
    };
    if (w[0] == "layer") {
      if (w.size() < 3) fail("a layer needs a name and a place");
      Layer layer{w[1], {}, {w[1]}, {}};
      if (by_name.count(layer.name)) fail("the layer " + layer.name + " is defined twice");
      auto uses = std::find(w.begin(), w.end(), "uses");
      layer.places.assign(w.begin() + 2, uses);
      if (layer.places.empty()) fail("a layer needs a place");
      for (auto used = uses == w.end() ? uses : uses + 1; used != w.end(); ++used) {
        if (used->find('/') != std::string::npos) {
          layer.files.insert(*used);
          continue;
        }
        auto below = by_name.find(*used);
        if (below == by_name.end())
          fail(*used + " is no layer defined above this line (a layer uses only layers below it)");
        const Layer& l = t.layers[below->second];
        layer.layers.insert(l.layers.begin(), l.layers.end());
        layer.files.insert(l.files.begin(), l.files.end());
      }
      by_name[layer.name] = t.layers.size();
      t.layers.push_back(std::move(layer));
    } else if (w[0] == "host-symbols" && w.size() == 2) {
      t.host_symbols = w[1];
    } else if (w[0] == "known" && w.size() == 3) {
      t.known.insert({w[1], w[2]});
    } else {
      fail("can't read the line");
    }
  }
  return t;
}

// The layer a file belongs to: the one with the longest place that holds it; null if none.
const Layer* layer_of(const Table& t, const std::string& file) {
  const Layer* found = nullptr;
  std::size_t longest = 0;
  for (const Layer& layer : t.layers)
    for (const std::string& place : layer.places)
      if (under(file, place) && place.size() > longest) {
        found = &layer;
        longest = place.size();
      }
  return found;
}

using Includes = std::map<std::string, std::vector<std::string>>;  // source: the project files it includes

// What is wrong with a tree of sources against the table, one line per fault; `known`
// edges are left out of the tree (and those that are not in it are faults).
std::vector<std::string> faults(const Table& t, const Includes& includes) {
  std::vector<std::string> out;
  std::set<std::pair<std::string, std::string>> known_seen;
  for (const auto& [source, included] : includes) {
    const Layer* layer = layer_of(t, source);
    if (!layer) {
      out.push_back(source + " is in no layer of tests/layers.txt");
      continue;
    }
    // Every file the source reaches, with the file that includes it on the way.
    std::map<std::string, std::string> reached_from{{source, ""}};
    std::vector<std::string> todo{source};
    while (!todo.empty()) {
      std::string file = todo.back();
      todo.pop_back();
      auto edges = includes.find(file);
      if (edges == includes.end()) continue;
      for (const std::string& next : edges->second) {
        if (t.known.count({file, next})) {
          known_seen.insert({file, next});
          continue;
        }
        if (reached_from.emplace(next, file).second) todo.push_back(next);
      }
    }
    for (const auto& [file, from] : reached_from) {
      if (file == source) continue;
      const Layer* owner = layer_of(t, file);
      if (layer->files.count(file) || (owner && layer->layers.count(owner->name))) continue;
      std::string chain = file;
      for (std::string at = from; !at.empty(); at = reached_from.at(at)) chain = at + " -> " + chain;
      out.push_back(source + " (layer " + layer->name + ") reaches " + file + ", of " +
                    (owner ? "layer " + owner->name : "no layer") + ", which it may not use: " + chain);
    }
  }
  for (const auto& known : t.known)
    if (!known_seen.count(known))
      out.push_back(known.first + " no longer includes " + known.second +
                    ": remove its known line from tests/layers.txt");
  return out;
}

bool is_source(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".js" || ext == ".mjs";
}

// Every source of the tree under `root`, relative to it: build folders, the installed
// modules and hidden folders left out.
std::vector<std::string> sources_of(const fs::path& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name[0] == '.' || name == "node_modules" || (it.depth() == 0 && name.rfind("build", 0) == 0))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && is_source(it->path()))
      files.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The project file a C++ #include "NAME" of `file` means: NAME from the root, beside the
// file, or the one project file of that name (an include folder of a target's own).
std::string resolve_cpp(const fs::path& root, const std::string& file, const std::string& name,
                        const std::vector<std::string>& all) {
  if (fs::is_regular_file(root / name)) return name;
  std::string beside = fs::path(folder_of(file) + name).lexically_normal().generic_string();
  if (fs::is_regular_file(root / beside)) return beside;
  std::string found;
  for (const std::string& f : all)
    if (f.size() > name.size() && f.compare(f.size() - name.size() - 1, std::string::npos, "/" + name) == 0) {
      if (!found.empty()) return "";
      found = f;
    }
  return found;
}

// The includes of every source under `root`; `unresolved` gets those that name no
// project file. A JavaScript module's imports of a package ("three", "node:fs") are no
// project files and are left out.
Includes includes_of(const fs::path& root, const std::vector<std::string>& files,
                     std::vector<std::string>* unresolved) {
  static const std::regex cpp_include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::regex js_import(R"re((?:\bfrom|\bimport)\s*\(?\s*["'](\.{1,2}/[^"']+)["'])re");
  Includes out;
  for (const std::string& file : files) {
    std::vector<std::string>& edges = out[file];
    std::string text = test::read_file(root / file);
    bool js = file.size() > 3 && (file.ends_with(".js") || file.ends_with(".mjs"));
    if (js) {
      for (std::sregex_iterator m(text.begin(), text.end(), js_import), end; m != end; ++m) {
        std::string target = fs::path(folder_of(file) + (*m)[1].str()).lexically_normal().generic_string();
        if (fs::is_regular_file(root / target))
          edges.push_back(target);
        else
          unresolved->push_back(file + ": imports \"" + (*m)[1].str() + "\", no project file");
      }
      continue;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, cpp_include)) continue;
      std::string target = resolve_cpp(root, file, m[1], files);
      if (target.empty())
        unresolved->push_back(file + ": #include \"" + m[1].str() + "\" is no project file (or names several)");
      else
        edges.push_back(target);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

const fs::path root = ZEMA_SOURCE_DIR;

// ---- The checker on planted tables and trees ----------------------------------------

const char planted_table[] = R"(
layer text   lib/text/
layer lib    lib/        uses text
layer host   lib/host/
layer state  lib/state/  uses text host
layer tool   tool/       uses lib/records.h text
layer app    app/        uses state
)";

TEST(layers_checker, a_tree_that_keeps_the_table_has_no_fault) {
  Table t = parse_table(planted_table);
  Includes tree = {{"lib/text/cp.h", {}},
                   {"lib/host/api.h", {}},
                   {"lib/state/state.h", {"lib/text/cp.h", "lib/host/api.h"}},
                   {"lib/records.h", {"lib/text/cp.h"}},
                   {"tool/main.cpp", {"lib/records.h", "tool/tool.h"}},
                   {"tool/tool.h", {}},
                   {"app/main.cpp", {"lib/state/state.h", "lib/host/api.h", "lib/text/cp.h"}}};
  EXPECT_EQ(joined(faults(t, tree)), "");
}

TEST(layers_checker, an_upward_edge_a_reach_through_a_file_and_a_source_in_no_layer_fail) {
  Table t = parse_table(planted_table);
  struct Case {
    const char* what;
    Includes tree;
    std::string fault;  // a part of a fault expected
  };
  const Case cases[] = {
      {"a lower layer includes a higher one",
       {{"lib/state/state.h", {"app/app.h"}}, {"app/app.h", {}}},
       "lib/state/state.h (layer state) reaches app/app.h, of layer app"},
      {"side by side: no chain of uses from text to host",
       {{"lib/text/cp.h", {"lib/host/api.h"}}, {"lib/host/api.h", {}}},
       "lib/text/cp.h (layer text) reaches lib/host/api.h"},
      {"a file it may include brings in what it may not (transitive)",
       {{"tool/main.cpp", {"lib/records.h"}}, {"lib/records.h", {"lib/host/api.h"}}, {"lib/host/api.h", {}}},
       "tool/main.cpp -> lib/records.h -> lib/host/api.h"},
      {"a file of a used layer that is not named",
       {{"tool/main.cpp", {"lib/other.h"}}, {"lib/other.h", {}}},
       "reaches lib/other.h, of layer lib"},
      {"a source in no layer", {{"loose/a.cpp", {}}}, "loose/a.cpp is in no layer"},
  };
  for (const Case& c : cases) {
    std::string found = joined(faults(t, c.tree));
    EXPECT_NE(found.find(c.fault), std::string::npos) << c.what << ":\n" << found;
  }
}

TEST(layers_checker, a_known_edge_is_left_out_until_it_is_gone) {
  Table t = parse_table(std::string(planted_table) + "known lib/text/cp.h app/app.h\n");
  EXPECT_EQ(joined(faults(t, {{"lib/text/cp.h", {"app/app.h"}}, {"app/app.h", {}}})), "");
  std::vector<std::string> gone = faults(t, {{"lib/text/cp.h", {}}});
  ASSERT_EQ(gone.size(), 1u) << joined(gone);
  EXPECT_NE(gone[0].find("no longer includes app/app.h"), std::string::npos) << gone[0];
}

TEST(layers_checker, a_table_that_uses_a_layer_not_yet_defined_is_refused) {
  const std::pair<const char*, const char*> tables[] = {
      {"layer low a/ uses high\nlayer high b/\n", "high is no layer defined above this line"},
      {"layer self a/ uses self\n", "self is no layer defined above this line"},
      {"layer a a/\nlayer a b/\n", "defined twice"},
      {"layer a\n", "a layer needs a name and a place"},
      {"allow a/ : b/\n", "can't read the line"},
  };
  for (const auto& [table, why] : tables) {
    try {
      parse_table(table);
      ADD_FAILURE() << "taken: " << table;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
}

TEST(layers_checker, the_trees_sources_and_includes_are_read_from_disk) {
  test::TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    fs::create_directories((dir.path() / name).parent_path());
    std::ofstream(dir.path() / name, std::ios::binary) << text;
  };
  write("lib/state/state.h", "#include \"lib/text/cp.h\"\n#include <vector>\n#include \"nowhere.h\"\n");
  write("lib/text/cp.h", "");
  write("app/page.js",
        "import { a } from \"./parts.js\";\nimport * as THREE from \"three\";\nimport \"../gone.js\";\n");
  write("app/parts.js", "");
  write("build-here/skipped.cpp", "");
  write("web/node_modules/skipped.js", "");
  std::vector<std::string> files = sources_of(dir.path());
  EXPECT_EQ(joined(files), "app/page.js\napp/parts.js\nlib/state/state.h\nlib/text/cp.h\n");
  std::vector<std::string> unresolved;
  Includes tree = includes_of(dir.path(), files, &unresolved);
  EXPECT_EQ(joined(tree["lib/state/state.h"]), "lib/text/cp.h\n");
  EXPECT_EQ(joined(tree["app/page.js"]), "app/parts.js\n");
  EXPECT_EQ(unresolved.size(), 2u) << joined(unresolved);
}

// ---- The tree itself ------------------------------------------------------------------

TEST(layers, every_source_reaches_only_what_its_layer_may_use) {
  Table t = parse_table(test::read_file(root / "tests/layers.txt"));
  std::vector<std::string> files = sources_of(root);
  ASSERT_GT(files.size(), 150u);
  std::vector<std::string> unresolved;
  Includes tree = includes_of(root, files, &unresolved);
  EXPECT_EQ(joined(unresolved), "");
  std::size_t edges = 0;
  for (const auto& [file, included] : tree) edges += included.size();
  EXPECT_GT(edges, 300u);
  EXPECT_EQ(joined(faults(t, tree)), "");
  for (const Layer& layer : t.layers)
    for (const std::string& place : layer.places)
      EXPECT_TRUE(fs::exists(root / place)) << "layer " << layer.name << ": " << place << " is not in the tree";
}

// The formats sit below the simulated host and the tools: the host may read the FPDF file
// with the formats' reader, and the formats may reach nothing of a tool's.
TEST(layers, the_formats_serve_the_host_and_the_tools_and_reach_up_to_neither) {
  Table t = parse_table(test::read_file(root / "tests/layers.txt"));
  std::vector<std::string> files = sources_of(root);
  std::vector<std::string> unresolved;
  Includes tree = includes_of(root, files, &unresolved);
  struct Case {
    const char* source;
    const char* included;
    const char* fault;  // "" when the include is allowed
  };
  const Case cases[] = {
      {"sim/browser/planted.cpp", "formats/fpdf_reader.h", ""},
      {"tools/zema-fpdf/planted.cpp", "formats/fpdf_reader.h", ""},
      {"bench/planted.cpp", "formats/fpdf_reader.h", ""},
      {"formats/planted.cpp", "tools/zema-fpdf/commands.h", "formats/planted.cpp (layer formats) reaches"},
      {"formats/planted.cpp", "sim/data/session.h", "formats/planted.cpp (layer formats) reaches"},
      {"formats/planted.cpp", "plugin/state/run_state.h", "formats/planted.cpp (layer formats) reaches"},
  };
  for (const Case& c : cases) {
    Includes planted = tree;
    planted[c.source] = {c.included};
    std::string found = joined(faults(t, planted));
    if (*c.fault == '\0')
      EXPECT_EQ(found, "") << c.source << " -> " << c.included;
    else
      EXPECT_NE(found.find(c.fault), std::string::npos) << c.source << " -> " << c.included << ":\n" << found;
  }
}

// The source an object of the build was compiled from, relative to the root: CMake names
// it TARGET.dir/SOURCE.o under the target's folder's build files, SOURCE relative to the
// target's source folder ("__" for "..").
std::string source_of_object(const std::string& object, const std::string& library, const fs::path& source_dir) {
  std::string marker = "/" + library + ".dir/";
  std::size_t at = object.find(marker);
  if (at == std::string::npos) return "";
  std::string rel = object.substr(at + marker.size());
  rel = rel.substr(0, rel.rfind('.'));  // .o, .obj
  for (std::size_t up; (up = rel.find("__/")) != std::string::npos;) rel.replace(up, 2, "..");
  return (source_dir / rel).lexically_normal().lexically_relative(root).generic_string();
}

// The objects of each library as the build made them (tests/CMakeLists.txt writes the
// list: the library, its source folder, its objects); their defined C symbols read with nm.
TEST(layers, only_the_serving_folder_defines_the_hosts_c_symbols) {
  Table t = parse_table(test::read_file(root / "tests/layers.txt"));
  ASSERT_FALSE(t.host_symbols.empty());
  std::istringstream lines(test::read_file(fs::path(ZEMA_BUILD_DIR) / "tests/layer_objects.txt"));
  static const std::regex host_symbol(R"(^(UF_|uc[0-9]|zema_)\w*$)");
  int serving = 0, libraries = 0;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');)
      if (!f.empty()) fields.push_back(f);
    if (fields.size() < 3) continue;
    ++libraries;
    const std::string& library = fields[0];
    std::vector<std::string> command = {"nm", "--defined-only", "-A"};
    command.insert(command.end(), fields.begin() + 2, fields.end());
    test::ProcessResult nm = test::run_process(command);
    ASSERT_TRUE(nm.exited(0)) << nm.describe() << nm.err;
    std::istringstream symbols(nm.out);
    for (std::string entry; std::getline(symbols, entry);) {
      std::vector<std::string> w = words(entry);
      if (w.size() < 2) continue;
      const std::string& name = w.back();
      const std::string& type = w[w.size() - 2];
      // Functions only: the plug-in's own data (its callback table) may carry the prefix.
      if ((type != "T" && type != "W" && type != "i") || !std::regex_match(name, host_symbol)) continue;
      std::string object = w[0].substr(0, w[0].rfind(':'));
      std::string source = source_of_object(object, library, fields[1]);
      ASSERT_FALSE(source.empty()) << object << " is no object of " << library;
      if (under(source, t.host_symbols))
        ++serving;
      else
        ADD_FAILURE() << source << " (" << library << ") defines the host symbol " << name << "; only "
                      << t.host_symbols << " may";
    }
  }
  EXPECT_GE(libraries, 5);
  EXPECT_GT(serving, 20) << t.host_symbols << " defines the host operations and platform functions";
}

}  // namespace
