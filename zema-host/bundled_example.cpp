/*
 * Feeds the session and script parsers from a compiled-in table of file texts instead of the disk,
 * with one lookup by name behind both.
 */
#include "zema-host/bundled_example.h"

#include <map>
#include <string>
#include <string_view>

namespace bundled_example {

// Generated from examples/ by the build: file name → content.
extern const std::map<std::string_view, std::string_view> files;

const std::map<std::string_view, std::string_view>& all_files() { return files; }

namespace {

sim::InputText file(const std::string& name) {
  auto found = files.find(name);
  if (found == files.end()) throw sim::InputError("(bundled example)/" + name + ": not bundled");
  return {"(bundled example)/" + name, std::string(found->second)};
}

}  // namespace

sim::Session session() {
  // Each name the parser asks for is looked up exactly as given, so "./a.json" would miss a key
  // "a.json" and throw InputError.
  return sim::parse_session(file("example-session.json"), [](const std::string& relative) { return file(relative); });
}

std::vector<sim::Step> script() { return sim::parse_script(file("example-script.json")); }

}  // namespace bundled_example
