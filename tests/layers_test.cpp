// The layers held by the build: every project include of every source file in a folder
// with a rule of tests/layers.txt stays within what the rule allows (for sim/, also what
// its library links in CMake), and only the objects of the host-symbols folder define the
// host's C symbols (read from the built objects with nm).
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

const fs::path root = ZEMA_SOURCE_DIR;

struct Table {
  std::map<std::string, std::vector<std::string>> allow;  // folder: allowed folders and files
  std::map<std::string, std::vector<std::string>> never;
  std::vector<std::string> sim_links;
  std::string host_symbols;
  std::set<std::pair<std::string, std::string>> known;  // file, included
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Table read_table() {
  Table t;
  std::istringstream lines(test::read_file(root / "tests/layers.txt"));
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    std::string keyword = w[0];
    w.erase(w.begin());
    if (keyword == "allow" || keyword == "never") {
      auto colon = std::find(w.begin(), w.end(), ":");
      if (colon == w.end()) throw std::runtime_error("tests/layers.txt: no ':' in: " + line);
      for (auto f = w.begin(); f != colon; ++f)
        (keyword == "allow" ? t.allow : t.never)[*f].insert((keyword == "allow" ? t.allow : t.never)[*f].end(),
                                                            colon + 1, w.end());
    } else if (keyword == "sim-links") {
      t.sim_links = w;
    } else if (keyword == "host-symbols" && w.size() == 1) {
      t.host_symbols = w[0];
    } else if (keyword == "known" && w.size() == 2) {
      t.known.insert({w[0], w[1]});
    } else {
      throw std::runtime_error("tests/layers.txt: can't read: " + line);
    }
  }
  return t;
}

bool under(const std::string& path, const std::string& entry) {
  return entry.back() == '/' ? path.rfind(entry, 0) == 0 : path == entry;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The libraries of the sim-links CMake files: each one's folder, and what it may use.
struct Libraries {
  std::map<std::string, std::string> folder;                               // library: folder
  std::map<std::string, std::vector<std::pair<std::string, bool>>> links;  // library: (dependency, passed on)

  // The libraries whose headers `library` may include, as CMake passes them on.
  std::set<std::string> usable_by(const std::string& library) const {
    std::set<std::string> out{library};
    std::vector<std::string> todo;
    if (auto l = links.find(library); l != links.end())
      for (const auto& [dependency, passed] : l->second) todo.push_back(dependency);
    while (!todo.empty()) {
      std::string next = todo.back();
      todo.pop_back();
      if (!out.insert(next).second) continue;
      if (auto l = links.find(next); l != links.end())
        for (const auto& [dependency, passed] : l->second)
          if (passed) todo.push_back(dependency);
    }
    return out;
  }
};

Libraries read_libraries(const std::vector<std::string>& files) {
  Libraries libs;
  static const std::regex call(R"((add_library|target_link_libraries)\s*\(([^)]*)\))");
  for (const std::string& file : files) {
    std::string text;
    std::istringstream lines(test::read_file(root / file));
    for (std::string line; std::getline(lines, line);) text += line.substr(0, line.find('#')) + "\n";
    for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
      std::vector<std::string> w = words((*m)[2]);
      if (w.empty()) continue;
      if ((*m)[1] == "add_library") {
        std::string name = w[0];
        std::string by_name = name.rfind("zema_sim_", 0) == 0 ? "sim/" + name.substr(9) + "/" : "";
        if (!by_name.empty() && fs::is_directory(root / by_name)) {
          libs.folder[name] = by_name;
        } else {
          for (std::size_t i = 1; i < w.size(); ++i)
            if (w[i].rfind("${PROJECT_SOURCE_DIR}/", 0) == 0) {
              libs.folder[name] = folder_of(w[i].substr(22));
              break;
            }
        }
      } else {
        bool passed = true;  // no keyword: passed on, as CMake's plain signature does
        for (std::size_t i = 1; i < w.size(); ++i) {
          if (w[i] == "PUBLIC" || w[i] == "INTERFACE" || w[i] == "PRIVATE") {
            passed = w[i] != "PRIVATE";
            continue;
          }
          libs.links[w[0]].push_back({w[i], passed});
        }
      }
    }
  }
  return libs;
}

// Every source file under the folders that have a rule, relative to the root.
std::vector<std::string> source_files(const Table& t) {
  std::set<std::string> top;
  for (const auto& [folder, allowed] : t.allow) top.insert(folder);
  std::vector<std::string> files;
  for (const std::string& folder : top) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / folder, ec); it != fs::recursive_directory_iterator();
         ++it) {
      std::string ext = it->path().extension().string();
      if (it->is_regular_file() && (ext == ".h" || ext == ".cpp"))
        files.push_back(it->path().lexically_relative(root).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// The project file an #include "NAME" of `file` means: NAME from the root, beside the
// file, or the one project file of that name (an include folder of a target's own).
std::string resolve(const std::string& file, const std::string& name, const std::vector<std::string>& all) {
  if (fs::is_regular_file(root / name)) return name;
  std::string beside = folder_of(file) + name;
  if (fs::is_regular_file(root / beside)) return fs::path(beside).lexically_normal().generic_string();
  std::string found;
  for (const std::string& f : all)
    if (f.size() > name.size() && f.compare(f.size() - name.size() - 1, std::string::npos, "/" + name) == 0) {
      if (!found.empty()) return "";
      found = f;
    }
  return found;
}

}  // namespace

TEST(layers, every_include_of_every_source_file_stays_within_its_folders_rule) {
  Table t = read_table();
  Libraries libs = read_libraries(t.sim_links);
  ASSERT_TRUE(libs.folder.count("zema_sim_serve")) << "sim/CMakeLists.txt names no zema_sim_serve";
  std::vector<std::string> files = source_files(t);
  ASSERT_GT(files.size(), 50u);
  std::set<std::pair<std::string, std::string>> known_seen;
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int edges = 0;
  for (const std::string& file : files) {
    std::string rule;
    for (const auto& [folder, allowed] : t.allow)
      if (under(file, folder) && folder.size() > rule.size()) rule = folder;
    std::vector<std::string> allowed = t.allow[rule];
    if (rule == "sim/") {
      std::string library;
      for (const auto& [name, folder] : libs.folder)
        if (under(file, folder) && folder.rfind("sim/", 0) == 0) library = name;
      if (library.empty()) {
        ADD_FAILURE() << file << ": its folder is no library of " << t.sim_links.front();
        continue;
      }
      for (const std::string& usable : libs.usable_by(library))
        if (libs.folder.count(usable)) allowed.push_back(libs.folder.at(usable));
    }
    std::istringstream lines(test::read_file(root / file));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      std::string included = resolve(file, m[1], files);
      if (included.empty()) {
        ADD_FAILURE() << file << ": #include \"" << m[1] << "\" is no project file (or names several)";
        continue;
      }
      ++edges;
      bool ok = included.rfind(folder_of(file), 0) == 0 ||
                std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return under(included, a); });
      for (const auto& [folder, forbidden] : t.never)
        if (under(file, folder))
          for (const std::string& f : forbidden) ok = ok && !under(included, f);
      if (t.known.count({file, included})) {
        known_seen.insert({file, included});
        continue;
      }
      EXPECT_TRUE(ok) << file << " includes " << included << ", which its rule (" << rule
                      << " in tests/layers.txt) does not allow";
    }
  }
  EXPECT_GT(edges, 100);
  for (const auto& known : t.known)
    EXPECT_TRUE(known_seen.count(known)) << known.first << " no longer includes " << known.second
                                         << ": remove its known line from tests/layers.txt";
}

// The objects of each library as the build made them (tests/CMakeLists.txt writes the
// list); their defined C symbols read with nm.
TEST(layers, only_the_serving_folder_defines_the_hosts_c_symbols) {
  Table t = read_table();
  Libraries libs = read_libraries(t.sim_links);
  std::istringstream lines(test::read_file(fs::path(ZEMA_BUILD_DIR) / "tests/layer_objects.txt"));
  static const std::regex host_symbol(R"(^(UF_|uc[0-9]|zema_)\w*$)");
  int serving = 0, libraries = 0;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');)
      if (!f.empty()) fields.push_back(f);
    if (fields.size() < 2) continue;
    ++libraries;
    std::string library = fields[0];
    std::vector<std::string> command = {"nm", "--defined-only", "-A"};
    command.insert(command.end(), fields.begin() + 1, fields.end());
    test::ProcessResult nm = test::run_process(command);
    ASSERT_TRUE(nm.exited(0)) << nm.describe() << nm.err;
    bool may = libs.folder.count(library) && libs.folder.at(library) == t.host_symbols;
    std::istringstream symbols(nm.out);
    for (std::string entry; std::getline(symbols, entry);) {
      std::vector<std::string> w = words(entry);
      if (w.size() < 2) continue;
      const std::string& name = w.back();
      const std::string& type = w[w.size() - 2];
      // Functions only: the plug-in's own data (its callback table) may carry the prefix.
      if ((type != "T" && type != "W" && type != "i") || !std::regex_match(name, host_symbol)) continue;
      if (may)
        ++serving;
      else
        ADD_FAILURE() << library << " defines the host symbol " << name << " (" << w[0] << "); only " << t.host_symbols
                      << " may";
    }
  }
  EXPECT_GE(libraries, 5);
  EXPECT_GT(serving, 20) << t.host_symbols << " defines the host operations and platform functions";
}
