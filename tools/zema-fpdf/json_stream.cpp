// The streaming JSON writer (json_stream.h).
#include "tools/zema-fpdf/json_stream.h"

#include <charconv>
#include <stdexcept>

namespace zema_fpdf {

// Text that may hold "<" must pass through here; structural characters go straight to out_. With
// for_script, "a<b" goes out as "a", the escape, then "b" by the last write.
void JsonStream::write(std::string_view text) {
  if (!for_script_) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    return;
  }
  // A "<" stands only inside strings in JSON, where the escape reads back as the same character.
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<')) {
    out_.write(text.data(), static_cast<std::streamsize>(lt));
    out_ << "\\u003c";
    text.remove_prefix(lt + 1);
  }
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void JsonStream::line_break() {
  if (indent_ < 0) return;
  out_ << '\n';
  for (std::size_t i = 0; i < levels_.size() * static_cast<std::size_t>(indent_); ++i) out_ << ' ';
}

// Called once before each value. In an object, key() has already written the comma and line break,
// so only the pending key is used up; in an array both are written here. At the top level nothing
// is needed.
void JsonStream::element() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.object) {
    if (!after_key_) throw std::logic_error("JsonStream: a member without its key");
    after_key_ = false;
    return;
  }
  if (!level.empty) out_ << ',';
  level.empty = false;
  line_break();
}

JsonStream& JsonStream::key(std::string_view name) {
  if (levels_.empty() || !levels_.back().object || after_key_)
    throw std::logic_error("JsonStream: a key outside an object");
  Level& level = levels_.back();
  // The comparison is strict and bytewise, so a repeated key is refused too, and "Z" must come
  // before "a".
  if (!level.empty && !(level.last_key < name))
    throw std::logic_error("JsonStream: key \"" + std::string(name) + "\" out of order");
  if (!level.empty) out_ << ',';
  level.empty = false;
  level.last_key = name;
  line_break();
  write(nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  out_ << (indent_ < 0 ? ":" : ": ");
  after_key_ = true;
  return *this;
}

JsonStream& JsonStream::begin_object() {
  element();
  out_ << '{';
  levels_.push_back({true, true, {}});
  return *this;
}

JsonStream& JsonStream::begin_array() {
  element();
  out_ << '[';
  levels_.push_back({false, true, {}});
  return *this;
}

JsonStream& JsonStream::end_object() {
  if (levels_.empty() || !levels_.back().object || after_key_) throw std::logic_error("JsonStream: no object to end");
  bool empty = levels_.back().empty;
  // The level is popped before the line break so that the closing brace stands at the parent's
  // depth. An empty object stays "{}" on one line, as dump() has it.
  levels_.pop_back();
  if (!empty) line_break();
  out_ << '}';
  return *this;
}

JsonStream& JsonStream::end_array() {
  if (levels_.empty() || levels_.back().object) throw std::logic_error("JsonStream: no array to end");
  bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty) line_break();
  out_ << ']';
  return *this;
}

JsonStream& JsonStream::value(const nlohmann::json& value) {
  element();
  std::string text = value.dump(indent_, ' ', false, nlohmann::json::error_handler_t::replace);
  if (indent_ < 0 || levels_.empty()) {
    write(text);
    return *this;
  }
  // dump() indents a value from the left margin; here it stands at the open depth.
  std::string margin(levels_.size() * static_cast<std::size_t>(indent_), ' ');
  std::string_view rest = text;
  // Line breaks inside strings are escaped by dump(), so each raw one is layout and the margin
  // after it can't alter a string. With indent 2 at depth 1, each following line gets 2 more
  // spaces.
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    write(rest.substr(0, end + 1));
    out_ << margin;
    rest.remove_prefix(end + 1);
  }
  write(rest);
  return *this;
}

JsonStream& JsonStream::integer(long long value) {
  element();
  // The longest long long takes 20 characters with its sign, so to_chars can't run out of room.
  char text[24];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  out_.write(text, end - text);
  return *this;
}

// The separator is written once here, so the pieces that follow join without commas until
// end_plain_string().
JsonStream& JsonStream::begin_plain_string() {
  element();
  out_ << '"';
  return *this;
}

// Bypasses write(), so even with for_script nothing is escaped: the caller must pass no quotes,
// backslashes, control characters or "<".
JsonStream& JsonStream::plain(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  return *this;
}

JsonStream& JsonStream::end_plain_string() {
  out_ << '"';
  return *this;
}

}  // namespace zema_fpdf
