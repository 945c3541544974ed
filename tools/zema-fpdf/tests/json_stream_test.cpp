// The streaming JSON writer writes what nlohmann's dump() writes for the same document,
// compact and indented, and refuses a document it can't write that way.
#include "tools/zema-fpdf/json_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using zema_fpdf::JsonStream;

// Writes `value` through the stream, arrays and objects element by element.
void streamed(JsonStream& out, const nlohmann::json& value) {
  if (value.is_object()) {
    out.begin_object();
    // nlohmann::json keeps an object's members sorted by key, so this loop hands them over in the
    // ascending order the stream insists on; an insertion-ordered json type could make key() throw
    // here.
    for (const auto& [key, member] : value.items()) {
      out.key(key);
      streamed(out, member);
    }
    out.end_object();
  } else if (value.is_array()) {
    out.begin_array();
    for (const nlohmann::json& element : value) streamed(out, element);
    out.end_array();
  } else if (value.is_number_integer()) {
    // Unsigned numbers take this branch too, so one above the range of long long would change in
    // the conversion; the documents below hold only small integers.
    out.integer(value.get<long long>());
  } else {
    out.value(value);
  }
}

TEST(zema_fpdf_json_stream, writes_what_dump_writes_compact_and_indented) {
  // In nested braces, a list whose elements are all pairs starting with a string becomes an
  // object, any other list an array: "blocks" is an array of two objects, the second empty.
  const nlohmann::json documents[] = {
      nlohmann::json::object(),
      nlohmann::json::array(),
      {{"a", 1}},
      {{"blocks", {{{"count", 10}, {"route", "03KL27M01"}}, nlohmann::json::object()}},
       {"empty", nlohmann::json::array()},
       {"nested", {{"x", {1, -2, {{"deep", nullptr}}}}, {"y", 1e-5}, {"z", "line\nbreak \"quoted\""}}},
       {"title", "Заклёпки"}},
  };
  // For dump(), -1 means compact, on one line, and 2 means two spaces a level.
  for (const nlohmann::json& document : documents)
    for (int indent : {-1, 2}) {
      SCOPED_TRACE(document.dump() + " indent " + std::to_string(indent));
      std::ostringstream text;
      JsonStream out(text, indent);
      streamed(out, document);
      EXPECT_EQ(text.str(), document.dump(indent));
    }
  // A whole value given at some depth is indented as the document around it.
  nlohmann::json document = {{"a", {{"b", {1, 2}}}}, {"c", {{"d", true}}}};
  std::ostringstream text;
  JsonStream out(text, 2);
  // "b" must stand four spaces in, though document["a"].dump(2) alone would put it at two.
  out.begin_object().key("a").value(document["a"]).key("c").value(document["c"]).end_object();
  EXPECT_EQ(text.str(), document.dump(2));
}

TEST(zema_fpdf_json_stream, keeps_a_script_element_closed_and_refuses_what_dump_would_not_write) {
  std::ostringstream text;
  JsonStream script(text, -1, true);
  script.begin_object().key("name").value("</script><!--").key("raw").begin_plain_string().plain("QUJD");
  script.end_plain_string().end_object();
  EXPECT_EQ(text.str(), R"({"name":"\u003c/script>\u003c!--","raw":"QUJD"})");

  // Each chain breaks the rules at its last call; dump() could write neither unsorted nor repeated
  // keys.
  const struct {
    const char* what;
    void (*write)(JsonStream&);
  } refused[] = {
      {"a key out of order", [](JsonStream& j) { j.begin_object().key("b").integer(1).key("a"); }},
      {"a key twice", [](JsonStream& j) { j.begin_object().key("a").integer(1).key("a"); }},
      {"a member without a key", [](JsonStream& j) { j.begin_object().integer(1); }},
      {"a key in an array", [](JsonStream& j) { j.begin_array().key("a"); }},
      {"an object ended as an array", [](JsonStream& j) { j.begin_object().end_array(); }},
      {"an object ended after its key", [](JsonStream& j) { j.begin_object().key("a").end_object(); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::ostringstream sink;
    JsonStream json(sink);
    EXPECT_THROW(c.write(json), std::logic_error);
  }
}

}  // namespace
