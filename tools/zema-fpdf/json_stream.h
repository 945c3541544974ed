// JSON written as it is made, a value at a time, so that a document of a million
// fasteners is never held whole (the view page's data). Each small value goes through
// nlohmann::json's own serializer and the structure around it is written as its dump()
// writes it, so the text is byte for byte what dump() gives for the same document: an
// object's keys must therefore come in dump()'s order (sorted), which the writer holds to.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zema_fpdf {

class JsonStream {
 public:
  // `indent` as dump() takes it (-1: compact). `for_script`: every "<" written as
  // \u003c, so that no text can end a script element or open a comment in it.
  explicit JsonStream(std::ostream& out, int indent = -1, bool for_script = false)
      : out_(out), indent_(indent), for_script_(for_script) {}

  JsonStream& begin_object();
  JsonStream& end_object();
  JsonStream& begin_array();
  JsonStream& end_array();
  // The next member's key: after the one before it in sorted order (std::logic_error else).
  JsonStream& key(std::string_view name);
  // A whole value, as dump() writes it (bytes that are not UTF-8 replaced).
  JsonStream& value(const nlohmann::json& value);
  JsonStream& integer(long long value);
  // A string whose text is written in pieces that need no escape (base64, say).
  JsonStream& begin_plain_string();
  JsonStream& plain(std::string_view text);
  JsonStream& end_plain_string();

 private:
  struct Level {
    bool object;
    bool empty = true;
    std::string last_key;
  };
  std::ostream& out_;
  int indent_;
  bool for_script_;
  bool after_key_ = false;
  std::vector<Level> levels_;

  void element();     // the separator before a value in the open container
  void line_break();  // with an indent: a new line at the open depth
  void write(std::string_view text);
};

// A member of an object written by a JsonStream: its key, and what writes its value.
struct JsonMember {
  std::string key;
  std::function<void(JsonStream&)> write;
};

}  // namespace zema_fpdf
