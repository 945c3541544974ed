// A quick, strict reader of JSON text, for the large input files (a session's assembly,
// a long script): it reads straight into the caller's structures, with no document tree
// between.
//
// It reads only well-formed JSON, and of that only what is usual. Anything else — a
// syntax error, a byte-order mark, a whole number of more than 18 digits, a number out
// of a double's range, nesting deeper than a few hundred levels — ends the reading with
// JsonReader::Unusual, and the caller reads the file once more the thorough way
// (JsonInput), which names the problem with its place, or reads what is unusual but valid.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class JsonReader {
 public:
  struct Unusual {};  // thrown: read the text the thorough way

  JsonReader(const char* begin, const char* end) : at_(begin), end_(end) {}
  explicit JsonReader(std::string_view text) : JsonReader(text.data(), text.data() + text.size()) {}

  // The next byte after white space, or 0 at the end of the text.
  char peek() {
    skip_space();
    return at_ < end_ ? *at_ : '\0';
  }
  bool take(char c) {  // takes c when it comes next
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) throw Unusual{};
  }
  void end() {  // nothing but white space is left
    if (peek() != '\0' || at_ != end_) throw Unusual{};
  }
  const char* position() const { return at_; }

  // A string's text in UTF-8, escapes decoded; valid until the next string is read.
  std::string_view string();
  // A string's text in Windows-1251 (the form the plug-in sees).
  void text(std::string& out);

  struct Number {
    enum class Kind { integer, unsigned_integer, real } kind = Kind::integer;
    std::int64_t integer = 0;            // integer: a negative whole number (or zero as "-0")
    std::uint64_t unsigned_integer = 0;  // unsigned_integer: a whole number of zero or more
    double real = 0;                     // real: a number with a fraction or an exponent
    double as_double() const;
  };
  Number number();

  void skip();  // any value

  // An object's members: member(key) for each, which reads the value. A key stays valid
  // until the object's next key.
  template <class Member>
  void object(Member&& member) {
    expect('{');
    if (take('}')) return;
    enter();
    do {
      std::string_view key = this->key();
      expect(':');
      member(key);
    } while (take(','));
    expect('}');
    --depth_;
  }

  // An array's elements: element(index) for each, which reads the element.
  template <class Element>
  void array(Element&& element) {
    expect('[');
    if (take(']')) return;
    enter();
    std::size_t index = 0;
    do element(index++);
    while (take(','));
    expect(']');
    --depth_;
  }

 private:
  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  void enter() {
    if (++depth_ > 256) throw Unusual{};
  }
  std::string_view key();
  void utf8_sequence();  // one multi-byte UTF-8 sequence at at_, checked, passed over
  unsigned hex4();

  const char* at_;
  const char* end_;
  int depth_ = 0;
  std::string decoded_;  // a string's text with its escapes decoded
  // Likewise a key's, one for each depth; a deque, so that a deeper level never moves the
  // key an outer level still holds.
  std::deque<std::string> keys_;
  bool ascii_ = true;  // the last string read is ASCII only
};

}  // namespace sim
