// Reading the simulated host's input files (session, script, dialog definitions): JSON,
// UTF-8, checked strictly. Every problem becomes an InputError whose message names the
// file and, where the problem has a place in the text, its line and column.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim {

using Json = nlohmann::json;

struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of one input file, with the name its messages use.
struct InputText {
  std::string name;
  std::string text;
};

// A parsed input file. Checks report through `fail`, which finds the place of the value
// at a JSON pointer in the text (only when a problem is found, so parsing stays fast).
class JsonInput {
 public:
  explicit JsonInput(InputText input);  // throws InputError on a syntax error

  const Json& root() const { return root_; }
  const std::string& name() const { return input_.name; }

  [[noreturn]] void fail(const Json::json_pointer& where, const std::string& problem) const;

  // Checked access, each failing with the place of the value.
  void only_keys(const Json::json_pointer& where, std::initializer_list<std::string_view> keys) const;
  std::string text(const Json::json_pointer& where) const;  // as Windows-1251
  std::int32_t integer(const Json::json_pointer& where) const;
  double number(const Json::json_pointer& where) const;
  bool boolean(const Json::json_pointer& where) const;
  const Json& at(const Json::json_pointer& where) const { return root_.at(where); }
  const Json& array(const Json::json_pointer& where) const;
  const Json& object(const Json::json_pointer& where) const;

 private:
  InputText input_;
  Json root_;
};

// "line L, column C" of a byte offset in a text.
std::string place_of(std::string_view text, std::size_t offset);

// A UTF-8 text from an input file as Windows-1251; throws InputError naming the character.
std::string to_code_page(const std::string& utf8, const std::string& what);

// Reads a whole file; throws InputError when it can't.
InputText read_input_file(const std::string& path);

}  // namespace sim
