// The quick JSON reader: it reads what the thorough reader (nlohmann) reads, to the same
// values, and stops with Unusual on everything the thorough reader refuses.
#include "sim/input/json_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;
using sim::JsonReader;

namespace {

// The document the quick reader sees, built as the thorough reader builds it.
Json build(JsonReader& r) {
  switch (r.peek()) {
    case '{': {
      Json object = Json::object();
      r.object([&](std::string_view key) {
        // Copied before the value is read, so the name does not depend on how long the reader
        // keeps the key's view valid; that has a test of its own. Assigning by name lets the last
        // of two equal keys win, as nlohmann does.
        std::string name(key);
        object[name] = build(r);
      });
      return object;
    }
    case '[': {
      Json array = Json::array();
      // The position is not needed: elements arrive in order and each callback reads exactly one
      // value.
      r.array([&](std::size_t) { array.push_back(build(r)); });
      return array;
    }
    case '"':
      return std::string(r.string());
    case 't':
    case 'f':
    case 'n': {
      // The word is whatever lies between the positions before and after the skip. Anything but
      // true and false becomes null here, so a misspelling such as "tru" has to be stopped by the
      // reader, not by this function.
      const char* start = r.position();
      r.skip();
      std::string word(start, r.position());
      return word == "true" ? Json(true) : word == "false" ? Json(false) : Json(nullptr);
    }
    default: {
      // Each kind returns its own C++ type, so nlohmann stores a signed, unsigned or real number
      // accordingly and expect_same can compare the types.
      JsonReader::Number n = r.number();
      switch (n.kind) {
        case JsonReader::Number::Kind::integer:
          return n.integer;
        case JsonReader::Number::Kind::unsigned_integer:
          return n.unsigned_integer;
        case JsonReader::Number::Kind::real:
          return n.real;
      }
      return nullptr;
    }
  }
}

Json read_quickly(const std::string& text) {
  JsonReader r(text);
  Json document = build(r);
  // Needed to refuse what follows a complete value: without it "1 2" would pass as 1 and "[] []"
  // as an empty array.
  r.end();
  return document;
}

// Only Unusual counts as stopping. Any other exception passes through and fails the test.
bool unusual(const std::string& text) {
  try {
    read_quickly(text);
  } catch (const JsonReader::Unusual&) {
    return true;
  }
  return false;
}

// Catches the base class of nlohmann's exceptions, so every kind of refusal it reports counts.
bool thorough_reader_refuses(const std::string& text) {
  try {
    Json document = Json::parse(text);
  } catch (const Json::exception&) {
    return true;
  }
  return false;
}

// Same value and same kind of number, bit for bit for reals.
void expect_same(const Json& quick, const Json& thorough, const std::string& text) {
  // Checked apart from the text because a signed and an unsigned 17 print alike.
  EXPECT_EQ(quick.type(), thorough.type()) << text;
  EXPECT_EQ(quick.dump(-1, ' ', false, Json::error_handler_t::strict), thorough.dump()) << text;
  if (thorough.is_number_float() && quick.is_number_float()) {
    double a = quick.get<double>(), b = thorough.get<double>();
    // Compares the bytes because == would take -0.0 and 0.0 for equal.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text;
  }
}

}  // namespace

TEST(json_reader, reads_what_the_thorough_reader_reads_to_the_same_values) {
  const std::string texts[] = {
      "0",
      "-0",
      "17",
      "-17",
      "123456789012345678",
      "-123456789012345678",
      "0.5",
      "-0.0",
      "1e5",
      "1E+5",
      "2.5e-3",
      "0.949502401",
      "-2003.2848",
      "1912.611",
      "0.1234567890123456789",
      "9007199254740993.0",
      "1.7976931348623157e308",
      "4.9e-324",
      "123456789e-30",
      "true",
      "false",
      "null",
      R"("")",
      R"("plain")",
      R"("D:\\fasteners\\3404579D35.prt")",
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u0041\u00e9\u0416\u20ac")",
      R"("\ud83d\ude00")",
      R"("\u0000")",
      "\"Результат анализа\"",
      "\"\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9\"",
      " \t\r\n[ 1 , [ ] , { } , {\"a\" : [true, null]} ] \n",
      R"({"b": 1, "a": 2, "c": {"d": [1, 2.5, "x"]}})",
      R"({"a": 1, "a": 2})",
      R"({"D:\\application\\zema.dlg": "dialogs/zema.dlg"})",
  };
  for (const std::string& text : texts) expect_same(read_quickly(text), Json::parse(text), text);
}

TEST(json_reader, reads_reals_exactly_as_the_thorough_reader) {
  // Many shapes of number, on both of the quick reader's ways: its exact arithmetic and the
  // correctly rounded conversion for the rest.
  unsigned long long state = 12345;
  // A fixed start gives the same numbers on every run, so a failure can be repeated. The
  // multiplication wraps by the rules of unsigned arithmetic, and the shift drops the low bits,
  // which are the least random in such a generator.
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
  };
  char text[64];
  for (int i = 0; i < 200000; ++i) {
    // Up to 4 digits, up to 10, or all that next() gives. As 3 and 4 share no factor, these sizes
    // meet each of the four forms below.
    unsigned long long digits = next() % (i % 3 == 0 ? 10000ull : i % 3 == 1 ? 10000000000ull : 1ull << 62);
    int scale = static_cast<int>(next() % 20);
    // With digits 12005 form 0 writes 12.005, the padding keeping the zeros. Form 1 with scale 7
    // writes -12005e-7. Form 2 has exponents from -25 to 32. Form 3 pads to scale + 1 places, so
    // 42 with scale 4 becomes 0.00042.
    int form = i % 4;
    if (form == 0)
      std::snprintf(text, sizeof text, "%llu.%0*llu", digits / 1000, 3, digits % 1000);
    else if (form == 1)
      std::snprintf(text, sizeof text, "-%llue-%d", digits, scale);
    else if (form == 2)
      std::snprintf(text, sizeof text, "%llue%d", digits, scale * 3 - 25);
    else
      std::snprintf(text, sizeof text, "0.%0*llu", scale + 1, digits);
    Json quick = read_quickly(text), thorough = Json::parse(text);
    double a = quick.get<double>(), b = thorough.get<double>();
    // Stops at the first difference, which keeps one fault from being reported many thousand
    // times.
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text;
  }
}

TEST(json_reader, stops_on_everything_the_thorough_reader_refuses) {
  // Next to broken structure and numbers stand strings with a surrogate that lacks its partner,
  // and raw bytes that break the rules of UTF-8.
  const std::string texts[] = {
      "",
      " ",
      "[1,]",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\": 1,}",
      "{1: 2}",
      "[",
      "{",
      "01",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "-",
      "--1",
      "0x10",
      "tru",
      "nul",
      "True",
      "[true false]",
      "1 2",
      "\"open",
      "\"tab\there\"",
      "\"bad \\x escape\"",
      "\"\\u12\"",
      "\"\\ud83d\"",
      "\"\\ude00\"",
      "\"\\ud83d\\u0041\"",
      "\"\xC0\x80\"",
      "\"\xE0\x80\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\x80\"",
      "\"\xD0\"",
      "[] []",
      "/* comment */ 1",
  };
  for (const std::string& text : texts) {
    // Checks the table itself: a text that nlohmann accepts does not belong here, whatever the
    // quick reader does with it.
    EXPECT_TRUE(thorough_reader_refuses(text)) << text;
    EXPECT_TRUE(unusual(text)) << text;
  }
}

TEST(json_reader, leaves_the_unusual_to_the_thorough_reader) {
  // Valid, but read the thorough way: a byte-order mark, whole numbers of more than 18
  // digits, numbers out of a double's range, very deep nesting.
  const std::string texts[] = {
      "\xEF\xBB\xBF[1]",
      "1234567890123456789",
      "-1234567890123456789",
      "1e400",
      std::string(300, '[') + std::string(300, ']'),
  };
  // The message is cut to 20 characters, since the nested text is 600 long.
  for (const std::string& text : texts) EXPECT_TRUE(unusual(text)) << text.substr(0, 20);
}

TEST(json_reader, a_key_stays_valid_while_its_value_is_read) {
  // Keys and values contain escapes, so their decoded text does not stand in the input as it is
  // and a view cannot simply point there.
  JsonReader r(R"({"a\u0062": {"c\u0064": "\u0065f"}, "plain": "g\u0068"})");
  std::string seen;
  r.object([&](std::string_view key) {
    // Kept as a view, not a copy: it is read again after the nested object with its own escaped
    // key and value, and would show the damage if that reading had overwritten it.
    std::string_view outer = key;
    if (key == "ab") {
      r.object([&](std::string_view inner) {
        seen += std::string(inner) + "=";
        seen += std::string(r.string()) + ";";
      });
    } else {
      seen += std::string(r.string()) + ";";
    }
    seen += std::string(outer) + "|";
  });
  // The inner pair comes first because the outer key is appended only after its value: cd=ef; then
  // ab|, then gh; and plain|.
  EXPECT_EQ(seen, "cd=ef;ab|gh;plain|");
}

TEST(json_reader, text_is_windows_1251_and_a_character_it_lacks_is_unusual) {
  std::string out;
  JsonReader cyrillic("\"Идем дальше\"");
  cyrillic.text(out);
  // One byte for each of the 11 characters, where the UTF-8 input has two for every letter.
  EXPECT_EQ(out, "\xC8\xE4\xE5\xEC \xE4\xE0\xEB\xFC\xF8\xE5");
  JsonReader escaped(R"("\u0416")");
  escaped.text(out);
  // The same string is passed again and now holds only Ж, so text() replaces what was there and
  // does not append.
  EXPECT_EQ(out, "\xC6");
  JsonReader chinese("\"日本\"");
  EXPECT_THROW(chinese.text(out), JsonReader::Unusual);
}
