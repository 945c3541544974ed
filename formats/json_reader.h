// The one reader of the JSON input files (the simulated host's, and a session read by the
// tools): a strict pull reader that reads straight into the caller's structures, with no
// document tree between, and always knows where it is. Every problem — a syntax error or a value the caller refuses —
// is an InputError naming the file, the line and column, the JSON pointer of the value and the reason, found from the
// reader's own position: nothing is read twice to find it.
//
// It reads JSON as RFC 8259 has it (a UTF-8 byte-order mark at the start is passed
// over), and refuses what JSON leaves open but no input file of ours may hold: a key
// given twice in one object, the character U+0000 in a text, a number out of a double's
// range, nesting deeper than max_depth.
//
// A window of a longer text can be read too (the script, a step at a time): then the
// reader throws Starved where the window ends before what it reads does, and the caller
// reads again over a larger window.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/input_text.h"

namespace formats {

// Where a window of a text begins within its file.
struct TextOrigin {
  std::size_t line = 1;
  std::size_t column = 1;
};

class JsonReader {
 public:
  struct Starved {};  // the window ends before the value does

  enum class Kind { object, array, text, whole, real, boolean, null };

  static constexpr int max_depth = 512;

  // Reads [begin, end) of the file `name`; `complete`: nothing of the file follows the
  // window. The text must outlive the reader.
  JsonReader(std::string_view name, const char* begin, const char* end, TextOrigin origin = {}, bool complete = true);
  JsonReader(std::string_view name, std::string_view text) : JsonReader(name, text.data(), text.data() + text.size()) {}

  // Reads on from `at`, within the window (whose start the places are counted from).
  void start_at(const char* at) {
    at_ = at;
    path_[0].start = at;
  }

  // The value read first stands for the element `index` of an array around it (a step
  // of a script read alone), so that its pointer is "/index/...".
  void root_is_element(std::size_t index);

  // The kind of the next value; a syntax error when none comes.
  Kind kind();
  static const char* kind_name(Kind kind);  // "an object", "a whole number", ...

  // An object's members: member(key) for each, which must read the member's value. The
  // key stays valid until the object ends.
  template <class Member>
  void object(Member&& member);
  // An array's elements: element(index) for each, which must read the element.
  template <class Element>
  void array(Element&& element);

  std::string_view string();    // a text in UTF-8, valid until the next text is read
  void utf8(std::string& out);  // likewise, into out
  void text(std::string& out);  // a text in Windows-1251 (the form the plug-in sees)
  std::string text() {
    std::string out;
    text(out);
    return out;
  }
  std::int32_t int32();  // a whole number of 32 bits
  std::int64_t int64();  // a whole number of 64 bits
  double number();       // any number
  bool boolean();
  bool take_null();  // takes a null when one comes next
  void skip();       // any value
  void end();        // nothing but white space is left

  // Punctuation, for an array read a piece at a time.
  char peek();  // the next byte after white space, 0 at the end of the window
  bool take(char c);
  const char* position() const { return at_; }
  void skip_byte_order_mark();

  // The place of the value being read (an object's member: its key), to name later.
  struct Mark {
    const char* start = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool member = false;
  };
  Mark mark() const { return path_[path_size_ - 1]; }

  // A marked place with its whole pointer, to name after its object has ended.
  struct Place {
    const char* start = nullptr;
    std::string pointer;
  };
  Place place_of(const Mark& mark) const;
  std::string pointer() const;  // of the value being read

  // A problem of the value being read, of one marked in the object being read, or of a
  // place kept from earlier in the same text.
  [[noreturn]] void fail(std::string_view problem) const;
  [[noreturn]] void fail_at(const Mark& mark, std::string_view problem) const;
  [[noreturn]] void fail_at(const Place& place, std::string_view problem) const;
  // A problem at the reader's position: a syntax error.
  [[noreturn]] void syntax_error(std::string_view problem) const { fail_here(at_, problem); }
  // A key of no known member, with the closest known key offered.
  [[noreturn]] void unknown_key(std::string_view key, const std::vector<std::string_view>& known) const;

  // A text for a message: in quotes, its control characters escaped.
  static std::string quote(std::string_view text);

  // A UTF-8 text as Windows-1251, failing at the value being read when it can't be.
  std::string to_code_page(std::string_view utf8) const;

 private:
  struct Number {
    Kind kind = Kind::whole;
    bool negative = false;
    bool fits = true;  // whole: the magnitude fits 64 bits
    std::uint64_t magnitude = 0;
    double real = 0;
    const char* start = nullptr;
    const char* stop = nullptr;  // just past it
  };

  // A number's text: its sign, its whole and fraction digits, its exponent.
  struct NumberShape {
    bool negative = false;
    bool whole = true;  // neither a fraction nor an exponent
    const char* whole_start = nullptr;
    const char* whole_stop = nullptr;
    const char* fraction_start = nullptr;
    const char* fraction_stop = nullptr;
    int exponent = 0;            // kept within 100000
    const char* stop = nullptr;  // just past it
  };
  // Its digits as one whole number, scaled by a power of ten.
  struct Significand {
    std::uint64_t digits = 0;
    int scale = 0;
    bool exact = true;  // every digit is in `digits`
  };

  // The keys of one object so far, to refuse one given twice: where each was given, or
  // where the one already given stands.
  class Keys {
   public:
    const char* insert(std::string_view key, const char* start);

   private:
    std::array<std::pair<std::string_view, const char*>, 8> few_;
    std::size_t count_ = 0;
    std::unique_ptr<std::unordered_map<std::string_view, const char*>> many_;
  };

  // The scanning loops move a local pointer: a store to at_ through a char might alias any
  // member, so the compiler would write at_ back at every byte.
  void skip_space() {
    const char* p = at_;
    while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    at_ = p;
  }
  bool at_end() const {  // the window ends here: throws Starved when the file goes on
    if (!complete_) throw Starved{};
    return true;
  }
  void push(const Mark& level) {
    if (path_size_ == path_.size()) path_.resize(path_.size() * 2);
    path_[path_size_++] = level;
  }
  void enter();
  void leave() { --depth_; }
  void begin_object();
  std::string_view key();
  void colon();
  bool next_member(char close);  // after a member: ',' (true) or the close (false)
  void expect_value_start(const char* what);
  Number scan_number();
  NumberShape number_shape() const;
  static Significand significand(const NumberShape& shape);
  static bool exact_value(const NumberShape& shape, const Significand& digits, double* value);
  double rounded_value(const char* start, const char* stop, bool negative, const Significand& digits) const;
  Number read_number(const char* expected);
  void literal(std::string_view word);
  void utf8_sequence();
  unsigned hex4();
  [[noreturn]] void type_error(const char* expected);
  [[noreturn]] void type_error_at(const char* value, const char* expected);
  [[noreturn]] void fail_here(const char* at, std::string_view problem) const;
  [[noreturn]] void fail_with(const char* at, const std::string& pointer, std::string_view problem) const;
  std::string describe_next(const char* at) const;
  std::string line_and_column(const char* at) const;  // "line L, column C"

  std::string_view name_;
  const char* begin_;
  const char* at_;
  const char* end_;
  TextOrigin origin_;
  bool complete_;
  int depth_ = 0;
  std::vector<Mark> path_;  // the root, then each member or element read into
  std::size_t path_size_ = 1;
  std::string decoded_;                                     // a text's bytes with its escapes decoded
  std::vector<std::unique_ptr<std::string>> escaped_keys_;  // keys with escapes, while their object lasts
  bool ascii_ = true;                                       // the last text read is ASCII only
};

template <class Member>
void JsonReader::object(Member&& member) {
  begin_object();
  if (take('}')) {
    leave();
    return;
  }
  Keys keys;
  std::size_t owned = escaped_keys_.size();
  do {
    skip_space();
    const char* start = at_;
    std::string_view k = key();
    push({start, k, 0, true});
    if (const char* first = keys.insert(k, start); first != start)
      fail(quote(k) + " is given twice (first at " + line_and_column(first) + ")");
    colon();
    member(k);
    --path_size_;
  } while (next_member('}'));
  escaped_keys_.resize(owned);
  leave();
}

template <class Element>
void JsonReader::array(Element&& element) {
  skip_space();
  if (at_ >= end_ || *at_ != '[') type_error("an array");
  enter();
  ++at_;
  if (take(']')) {
    leave();
    return;
  }
  std::size_t index = 0;
  do {
    skip_space();
    push({at_, {}, index, false});
    element(index++);
    --path_size_;
  } while (next_member(']'));
  leave();
}

// The members an object may have, each read by its own function into the target; the
// one table states both what is known and how each is read.
template <class Target>
struct Member {
  std::string_view key;
  void (*read)(JsonReader& r, Target& target);
};

// What members an object read by read_members had, and where each stood.
template <class Target>
class SeenMembers {
 public:
  explicit SeenMembers(const std::vector<Member<Target>>& members) : members_(members) {}
  bool has(std::string_view key) const { return starts_[index_of(key)] != nullptr; }
  // The place of a member that was given.
  JsonReader::Mark at(std::string_view key) const {
    std::size_t i = index_of(key);
    return {starts_[i], members_[i].key, 0, true};
  }
  void saw(std::size_t i, const char* start) { starts_[i] = start; }

 private:
  std::size_t index_of(std::string_view key) const {
    std::size_t i = 0;
    while (i < members_.size() && members_[i].key != key) ++i;
    return i;  // starts_[members_.size()] stays null
  }
  const std::vector<Member<Target>>& members_;
  std::array<const char*, 16> starts_{};  // no object of ours has more members
};

// Reads an object of the members in `members` into `target`; a key of none is refused
// with the closest known key offered.
template <class Target>
SeenMembers<Target> read_members(JsonReader& r, Target& target, const std::vector<Member<Target>>& members) {
  SeenMembers<Target> seen(members);
  r.object([&](std::string_view key) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].key == key) {
        seen.saw(i, r.mark().start);
        members[i].read(r, target);
        return;
      }
    }
    std::vector<std::string_view> known;
    for (const Member<Target>& m : members) known.push_back(m.key);
    r.unknown_key(key, known);
  });
  return seen;
}

}  // namespace formats
