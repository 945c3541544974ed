/*
 * Parses a JSON text into a tree, hands out values by JSON pointer with their type checked, and
 * reports wrong ones as an InputError with line and column. The tree keeps no positions, so an
 * error about a value reads the kept text again: a counting iterator tells how far the parser has
 * come, and a SAX handler rebuilds the pointer of each value until it meets the one at fault. That
 * second reading is paid for only by failing input.
 */
#include "sim/input/json_input.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "text/cp1251.h"

namespace sim {

namespace {

// An iterator over the text that tells how far the parser has read.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char* base = nullptr;
  // A pointer, since the parser works on its own copies of the iterator: they share one count,
  // which can be read during and after the parse.
  std::size_t* consumed = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    *consumed = static_cast<std::size_t>(at - base);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
  bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

// Finds where the value at a JSON pointer stands, by reading the text once more.
class PlaceFinder : public nlohmann::json_sax<Json> {
 public:
  PlaceFinder(std::string_view text, std::string target, const std::size_t* consumed)
      : text_(text), target_(std::move(target)), consumed_(consumed) {}

  std::optional<std::size_t> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (!value()) return false;
    stack_.push_back({true, "", 0, 0, 0});
    return true;
  }
  bool key(string_t& key) override {
    Level& level = stack_.back();
    level.key = key;
    // Noted now, when the parser stands just past the key's closing quote; by the time the value
    // is announced it has read on past the colon.
    level.key_end = *consumed_;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!value()) return false;
    stack_.push_back({false, "", 0, 0, 0});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Level {
    bool is_object;
    std::string key;
    std::size_t key_end;
    std::size_t next_index;  // of an array: the index the next element gets
    std::size_t current;     // of an array: the index of the element being read
  };

  // Writes the pointer the way json_pointer::to_string does, so that the two compare as text: key
  // a/b in element 2 of a root array gives /2/a~1b.
  std::string current_pointer() const {
    std::string pointer;
    for (const Level& level : stack_) {
      pointer += '/';
      if (level.is_object) {
        for (char c : level.key) {
          if (c == '~')
            pointer += "~0";
          else if (c == '/')
            pointer += "~1";
          else
            pointer += c;
        }
      } else {
        pointer += std::to_string(level.current);
      }
    }
    return pointer;
  }

  // A value begins; false stops the reading once the target is found.
  bool value() {
    // The first element gets 0. Counting comes before the comparison because current is part of
    // the pointer; a member of an object has been named by key() beforehand.
    if (!stack_.empty() && !stack_.back().is_object) stack_.back().current = stack_.back().next_index++;
    bool matched = current_pointer() == target_;
    if (matched) found = start_of_current();
    return !matched;
  }

  std::size_t start_of_current() const {
    if (!stack_.empty() && stack_.back().is_object) {
      // The member's key: back from its closing quote to its opening one.
      std::size_t end = stack_.back().key_end;
      // In {"a":1} the key ends at offset 4, so the search starts at 2, inside the quotes, and
      // stops at the opening quote at 1. An empty key starts on its opening quote at once.
      std::size_t i = end >= 2 ? end - 2 : 0;
      while (i > 0 && !(text_[i] == '"' && text_[i - 1] != '\\')) --i;
      return i;
    }
    // An array element or the root: back over the token just read.
    std::size_t i = *consumed_;
    // The parser reads one character past a number but not past a text. In [12,3] it has consumed
    // 4 when 12 is announced: i starts on the comma at 3 and goes back over the digits to 1.
    if (i > 0) --i;
    if (text_[i] == '"') {  // a text: back to its opening quote
      if (i > 0) --i;
      while (i > 0 && !(text_[i] == '"' && text_[i - 1] != '\\')) --i;
      return i;
    }
    while (i > 0 && (std::isalnum(static_cast<unsigned char>(text_[i - 1])) || text_[i - 1] == '.' ||
                     text_[i - 1] == '-' || text_[i - 1] == '+'))
      --i;
    return i;
  }

  std::string_view text_;
  std::string target_;
  const std::size_t* consumed_;
  std::vector<Level> stack_;
};

std::string type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a text";
    case Json::value_t::boolean:
      return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "a whole number";
    case Json::value_t::number_float:
      return "a number";
    default:
      return "something else";
  }
}

std::string display_pointer(const Json::json_pointer& where) {
  std::string s = where.to_string();
  return s.empty() ? "the file" : s;
}

}  // namespace

// Counts from 1, in characters rather than bytes: a UTF-8 continuation byte (10xxxxxx) adds no
// column, so a two-byte Cyrillic letter moves the column by one. An offset past the end gives the
// place of the end.
std::string place_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// parse_error is caught first, as it derives from Json::exception and carries a byte offset; the
// second handler has to find the place itself.
JsonInput::JsonInput(InputText input) : input_(std::move(input)) {
  try {
    root_ = Json::parse(input_.text);
  } catch (const Json::parse_error& e) {
    // e.byte is 1-based: the byte at which the parser stopped.
    std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
    // "[json.exception.parse_error.101] parse error at line 1, column 2: REASON"; the
    // reason's "last read" part repeats the text itself, which may not even be UTF-8.
    std::string what = e.what();
    std::size_t colon = what.find(": ");
    std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
    std::size_t last_read = reason.find("; last read: ");
    if (last_read != std::string::npos) {
      // Searched from the end, so that the same words within the quoted text are not taken for the
      // parser's own. The + 1 below drops the closing quote and keeps the part from the semicolon
      // on.
      std::size_t expected = reason.rfind("'; expected ");
      reason = reason.substr(0, last_read) +
               (expected > last_read && expected != std::string::npos ? reason.substr(expected + 1) : "");
    }
    throw InputError(input_.name + ": " + place_of(input_.text, offset) + ": syntax error: " + reason);
  } catch (const Json::exception& e) {
    // A number too large for a double stops the parser without a place: read once more,
    // counting, and go back from where it stopped to the number's start.
    std::size_t consumed = 0;
    CountingIterator first{input_.text.data(), input_.text.data(), &consumed};
    CountingIterator last{input_.text.data() + input_.text.size(), input_.text.data(), &consumed};
    try {
      Json again = Json::parse(first, last);
      (void)again;
    } catch (const Json::exception&) {
    }
    auto in_number = [&](std::size_t i) {
      char c = input_.text[i];
      return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    };
    // In [1e999] the parser has consumed 7: the bracket at 6 is stepped over, then the number is
    // followed back to 1. A number that ends the text has no character after it, so nothing is
    // stepped over.
    std::size_t offset = std::min(consumed, input_.text.size());
    if (offset > 0 && !in_number(offset - 1)) --offset;  // the character read past the number
    while (offset > 0 && in_number(offset - 1)) --offset;
    std::string what = e.what();
    std::size_t bracket = what.find("] ");
    std::string reason = bracket == std::string::npos ? what : what.substr(bracket + 2);
    throw InputError(input_.name + ": " + place_of(input_.text, offset) + ": syntax error: " + reason);
  }
}

// Does not return: callers use the value right after their check, and integer() ends in a call of
// it. When the pointer is not met in the text, the message goes without line and column.
void JsonInput::fail(const Json::json_pointer& where, const std::string& problem) const {
  std::size_t consumed = 0;
  CountingIterator first{input_.text.data(), input_.text.data(), &consumed};
  CountingIterator last{input_.text.data() + input_.text.size(), input_.text.data(), &consumed};
  PlaceFinder finder(input_.text, where.to_string(), &consumed);
  Json::sax_parse(first, last, &finder);
  std::string place = finder.found ? place_of(input_.text, *finder.found) + ": " : "";
  throw InputError(input_.name + ": " + place + display_pointer(where) + ": " + problem);
}

void JsonInput::only_keys(const Json::json_pointer& where, std::initializer_list<std::string_view> keys) const {
  for (const auto& [key, value] : object(where).items()) {
    bool known = false;
    for (std::string_view k : keys) known = known || key == k;
    if (!known) fail(where / key, "unknown key \"" + key + "\"");
  }
}

// The pointer must name a value that exists: at() otherwise throws the library's own exception,
// not InputError. The same holds for the other getters. The result is in Windows-1251, not the
// UTF-8 of the tree.
std::string JsonInput::text(const Json::json_pointer& where) const {
  const Json& value = root_.at(where);
  if (!value.is_string()) fail(where, "expected a text, found " + type_name(value));
  char32_t bad = 0;
  auto converted = cp1251::from_utf8(value.get_ref<const std::string&>(), &bad);
  if (!converted) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(bad));
    fail(where, std::string("the character ") + code + " has no Windows-1251 byte");
  }
  return *converted;
}

std::int32_t JsonInput::integer(const Json::json_pointer& where) const {
  const Json& value = root_.at(where);
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // Tested as unsigned first: 18446744073709551615 turns into -1 as a signed 64-bit number and
    // would pass the range test below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT32_MAX) fail(where, "the number is too large");
    if (v < INT32_MIN || v > INT32_MAX) fail(where, "the number is out of the 32-bit range");
    return static_cast<std::int32_t>(v);
  }
  // 5.0 ends up here too, as the parser stores it as a floating-point number.
  fail(where, "expected a whole number, found " + type_name(value));
}

double JsonInput::number(const Json::json_pointer& where) const {
  const Json& value = root_.at(where);
  if (!value.is_number()) fail(where, "expected a number, found " + type_name(value));
  return value.get<double>();
}

bool JsonInput::boolean(const Json::json_pointer& where) const {
  const Json& value = root_.at(where);
  if (!value.is_boolean()) fail(where, "expected true or false, found " + type_name(value));
  return value.get<bool>();
}

// The reference points into root_, so it must not outlive this JsonInput; the same goes for
// object().
const Json& JsonInput::array(const Json::json_pointer& where) const {
  const Json& value = root_.at(where);
  if (!value.is_array()) fail(where, "expected an array, found " + type_name(value));
  return value;
}

const Json& JsonInput::object(const Json::json_pointer& where) const {
  const Json& value = root_.at(where);
  if (!value.is_object()) fail(where, "expected an object, found " + type_name(value));
  return value;
}

std::string to_code_page(const std::string& utf8, const std::string& what) {
  char32_t bad = 0;
  auto converted = cp1251::from_utf8(utf8, &bad);
  if (!converted) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(bad));
    throw InputError(what + ": the character " + code + " has no Windows-1251 byte");
  }
  return *converted;
}

InputText read_input_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": can't be read");
  // A regular file at once, at its size (a large session is read without copies); then
  // the rest: all of anything else, or what a file grew by meanwhile.
  std::string text;
  std::error_code ec;
  std::uintmax_t size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
  // ec is tested first: on failure file_size returns the largest value of its type, which must not
  // reach resize().
  if (!ec && size > 0) {
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Reading exactly size bytes doesn't set eof, so the rest is tried then too. An empty rest sets
  // the fail bit of the string stream, not of in.
  if (!in.eof()) {
    std::ostringstream rest;
    rest << in.rdbuf();
    text += rest.str();
  }
  // bad() rather than fail(), because a read cut short by the end of the file sets the fail bit
  // too.
  if (in.bad()) throw InputError(path + ": can't be read");
  return {path, std::move(text)};
}

}  // namespace sim
