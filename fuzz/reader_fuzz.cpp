// The libFuzzer target of the input reader: raw text read as JSON, as a session, a script
// (whole and through its file a window at a time) and a dialog definition. Whatever the
// text, the reader ends with a value or an InputError whose message names the file and a
// place; nlohmann is the oracle for well-formedness: what it refuses, the reader refuses,
// and what the reader refuses that nlohmann takes is one of the rules the reader adds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/json_reader.h"
#include "sim/data/dialog_definition.h"
#include "sim/data/script.h"
#include "sim/data/session.h"

namespace {

// A message of the reader: "NAME: line L, column C: POINTER: REASON", or one of a file
// that can't be read; NAME is the file's, or for a session the dialog definition's it names.
void check_message(const std::string& message, const std::string& name) {
  auto of = [&](const std::string& file) {
    return message.rfind(file + ": line ", 0) == 0 || message.rfind(file + ": can't be read", 0) == 0;
  };
  if (!of(name) && !(name == "s.json" && of("d.dlg"))) {
    std::fprintf(stderr, "a message without its place: %s\n", message.c_str());
    std::abort();
  }
}

template <class Read>
std::string error_of(const std::string& name, Read&& read) {
  try {
    read();
  } catch (const sim::InputError& e) {
    check_message(e.what(), name);
    return e.what();
  }
  return "";
}

// The rules the reader adds to JSON, which nlohmann does not hold.
bool added_rule(const std::string& message) {
  for (const char* rule :
       {"is given twice", "can't hold the character U+0000", "nested deeper than", "a NUL byte", "the file is empty"})
    if (message.find(rule) != std::string::npos) return true;
  return false;
}

std::string script_file() {
  static std::string path = [] {
    char name[] = "/tmp/reader-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // JSON as such, against the oracle.
  std::string ours = error_of("f.json", [&] {
    formats::JsonReader r("f.json", text);
    r.skip_byte_order_mark();
    r.skip();
    r.end();
  });
  bool theirs = nlohmann::json::accept(text);
  if (ours.empty() && !theirs) {
    std::fprintf(stderr, "the reader took what nlohmann refuses\n");
    std::abort();
  }
  if (!ours.empty() && theirs && !added_rule(ours)) {
    std::fprintf(stderr, "the reader refused what nlohmann takes: %s\n", ours.c_str());
    std::abort();
  }

  // The three formats: a value or an InputError, never anything else.
  error_of("s.json", [&] {
    sim::parse_session({"s.json", text}, [](const std::string&) {
      return sim::InputText{"d.dlg", R"({"items": [{"id": "A", "kind": "list", "entries": ["x"], "value": 0}]})"};
    });
  });
  error_of("d.dlg", [&] { sim::parse_dialog_definition({"d.dlg", text}, "D:\\application\\zema.dlg"); });
  error_of("d.dlg", [&] { sim::parse_dialog_definition({"d.dlg", text}); });

  // A script, whole and through its file: the same steps, or the same message.
  const std::string path = script_file();
  std::size_t whole_steps = 0, file_steps = 0;
  std::string whole = error_of(path, [&] { whole_steps = sim::parse_script({path, text}).size(); });
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string by_file = error_of(path, [&] {
    auto steps = sim::open_script(path);
    while (steps->next()) {
      steps->take();
      ++file_steps;
    }
  });
  if (whole != by_file || whole_steps != file_steps) {
    std::fprintf(stderr, "the script read whole and through its file differ:\n%s\n%s\n", whole.c_str(),
                 by_file.c_str());
    std::abort();
  }
  return 0;
}
