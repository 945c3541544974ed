// The pull reader of the input files: it reads what JSON's reference reader here
// (nlohmann) reads, to the same values; it refuses what that refuses, and what JSON leaves
// open but no input file may hold, each with its place; and naming a place costs time
// linear in the text, however deep the nesting.
#include "formats/json_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;
using formats::JsonReader;

namespace {

// The document the pull reader sees, built as nlohmann builds it.
Json build(JsonReader& r, const char* end) {
  // The kind only says what stands ahead; each case then takes exactly one value from the reader.
  // Objects and arrays recurse inside the reader's callback, which must consume the member's value
  // before it returns. The end pointer is passed down solely for the whole-number case.
  switch (r.kind()) {
    case JsonReader::Kind::object: {
      Json object = Json::object();
      // The key is copied into a string of its own, since the object outlives the view the
      // callback is given. Members may come in any order: nlohmann's object sorts its keys, so
      // {"b": 1, "a": 2} dumps alike on both sides.
      r.object([&](std::string_view key) { object[std::string(key)] = build(r, end); });
      return object;
    }
    case JsonReader::Kind::array: {
      Json array = Json::array();
      r.array([&](std::size_t) { array.push_back(build(r, end)); });
      return array;
    }
    case JsonReader::Kind::text:
      return std::string(r.string());
    case JsonReader::Kind::boolean:
      return r.boolean();
    case JsonReader::Kind::null:
      r.take_null();
      return nullptr;
    case JsonReader::Kind::whole: {
      // As a whole number where 64 bits hold it, as nlohmann keeps it; else a double.
      JsonReader alone("number", r.position(), end);
      // The try at 64 bits runs on a second reader over the same bytes, so a failure leaves r
      // where it stood. 17 comes back as an integer; 18446744073709551615 passes the int64 limit,
      // throws, and is read again by r as a double.
      try {
        std::int64_t whole = alone.int64();
        // The value is already known from the other reader; this call only moves r past the
        // number, without which the enclosing array or object would find it still there.
        r.number();
        return whole;
      } catch (const formats::InputError&) {
        return r.number();
      }
    }
    case JsonReader::Kind::real:
      return r.number();
  }
  // Each case above returns, so this is reached only by a kind that has no case.
  return nullptr;
}

// The order matters: the byte order mark goes before any value, and end() comes last to refuse
// whatever follows the document. The text must outlive the reader, whose positions point into the
// text's own buffer; that is why the buffer's end can bound the second reader in build().
Json read(const std::string& text) {
  JsonReader r("t.json", text);
  r.skip_byte_order_mark();
  Json document = build(r, text.data() + text.size());
  r.end();
  return document;
}

// An empty result means the text was read without complaint, which no expected message in the
// refusal tests equals. Only InputError is caught, so an exception of another type still fails the
// test that called.
std::string error_of(const std::string& text) {
  try {
    read(text);
  } catch (const formats::InputError& e) {
    return e.what();
  }
  return "";
}

// The common base of nlohmann's exceptions is caught, because not every refusal is a parse error:
// 1e999 is well formed and is refused as out of range.
bool nlohmann_refuses(const std::string& text) {
  try {
    Json document = Json::parse(text);
  } catch (const Json::exception&) {
    return true;
  }
  return false;
}

// Same value, bit for bit for reals.
void expect_same(const Json& ours, const Json& theirs, const std::string& text) {
  // nlohmann keeps a whole number above the int64 limit as unsigned, while build() made a double
  // of it. Both are compared as doubles, so 18446744073709551615 is 18446744073709551616.0 on
  // either side.
  if (theirs.is_number_unsigned() && ours.is_number_float()) {
    EXPECT_EQ(ours.get<double>(), static_cast<double>(theirs.get<std::uint64_t>())) << text;
    return;
  }
  // Dumps are compared rather than values, since nlohmann's == takes 1 and 1.0 for equal while
  // their dumps differ. The strict handler throws if a string of ours is not valid UTF-8.
  EXPECT_EQ(ours.dump(-1, ' ', false, Json::error_handler_t::strict), theirs.dump()) << text;
  // With == the values 0.0 and -0.0 would pass for the same, so the bytes are compared. This
  // reaches a real that is the whole document; reals inside arrays and objects are held to their
  // dumps.
  if (theirs.is_number_float() && ours.is_number_float()) {
    double a = ours.get<double>(), b = theirs.get<double>();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text;
  }
}

}  // namespace

TEST(json_reader, reads_what_the_reference_reader_reads_to_the_same_values) {
  const std::string texts[] = {
      "0",
      "-0",
      "17",
      "-17",
      "123456789012345678",
      "-123456789012345678",
      "9223372036854775807",
      "-9223372036854775808",
      "18446744073709551615",
      "123456789012345678901234567890",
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
      "1e-400",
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
      "\"Результат анализа\"",
      "\"\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9\"",
      " \t\r\n[ 1 , [ ] , { } , {\"a\" : [true, null]} ] \n",
      R"({"b": 1, "a": 2, "c": {"d": [1, 2.5, "x"]}})",
      R"({"D:\\application\\zema.dlg": "dialogs/zema.dlg"})",
      "\xEF\xBB\xBF[1]",
      std::string(300, '[') + std::string(300, ']'),
  };
  // The failure message carries just the first 40 bytes, enough to tell the cases apart without
  // printing 600 brackets.
  for (const std::string& text : texts) expect_same(read(text), Json::parse(text), text.substr(0, 40));
}

TEST(json_reader, reads_reals_exactly_as_the_reference_reader) {
  // Many shapes of number, on both of the reader's ways: its exact arithmetic and the
  // correctly rounded conversion for the rest.
  unsigned long long state = 12345;
  // A linear congruential generator with a fixed start, so each run tries the same numbers and a
  // failure can be repeated. The product wraps modulo 2^64, which unsigned arithmetic defines. The
  // low bits of such a generator repeat soonest; the shift drops 11 of them and leaves values
  // below 2^53.
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
  };
  char text[64];
  for (int i = 0; i < 200000; ++i) {
    // The size goes by i modulo 3 and the form by i modulo 4. As 3 and 4 share no factor, all
    // twelve pairings come up: up to 4 digits, up to 10, or the full 53-bit value, in each of the
    // four forms.
    unsigned long long digits = next() % (i % 3 == 0 ? 10000ull : i % 3 == 1 ? 10000000000ull : 1ull << 62);
    int scale = static_cast<int>(next() % 20);
    int form = i % 4;
    // With digits 17 the forms give 0.017; with scale 3, -17e-3; with scale 10, 17e5, as 10 * 3 -
    // 25 is 5; with scale 4, 0.00017. The zero padding keeps the fraction's place: 12045 must
    // become 12.045, not 12.45. The longest text is well within the 64 bytes.
    if (form == 0)
      std::snprintf(text, sizeof text, "%llu.%0*llu", digits / 1000, 3, digits % 1000);
    else if (form == 1)
      std::snprintf(text, sizeof text, "-%llue-%d", digits, scale);
    else if (form == 2)
      std::snprintf(text, sizeof text, "%llue%d", digits, scale * 3 - 25);
    else
      std::snprintf(text, sizeof text, "0.%0*llu", scale + 1, digits);
    double a = read(text).get<double>(), b = Json::parse(text).get<double>();
    // ASSERT stops at the first difference; a fault in the conversion could otherwise print many
    // thousands of failures.
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text;
  }
}

// Columns count characters from 1, not bytes: in the text with Ж before 0xFF, the bad byte is the
// fourth but stands in column 3. The path names the element once its value is being read, so a NUL
// after "[1," is laid to /1, while "[1,]" is laid to the array itself, here the file.
TEST(json_reader, refuses_what_the_reference_reader_refuses_naming_the_place_and_the_reason) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Texts holding a NUL byte are built with an explicit length, since a plain literal would be cut
  // at that byte. An expected message may stop early, as it is compared as a prefix.
  const Case cases[] = {
      {"", "t.json: line 1, column 1: the file: the file is empty"},
      {" ", "t.json: line 1, column 2: the file: the file ends where a value should follow"},
      {"[1,]", "t.json: line 1, column 4: the file: expected a value after ',', found ']'"},
      {"[1 2]", "t.json: line 1, column 4: the file: expected ',' or ']' in an array, found '2'"},
      {"{\"a\" 1}", "t.json: line 1, column 6: /a: expected ':' after the key, found '1'"},
      {"{\"a\": 1,}", "t.json: line 1, column 9: the file: expected a key after ',', found '}'"},
      {"{1: 2}", "t.json: line 1, column 2: the file: expected a key in quotes, found '1'"},
      {"[", "t.json: line 1, column 2: /0: the file ends where a value should follow"},
      {"{", "t.json: line 1, column 2: the file: the file ends inside an object; expected a key in quotes"},
      {"{\"a\": 1", "t.json: line 1, column 8: the file: the file ends inside an object; expected ',' or '}'"},
      {"01", "t.json: line 1, column 1: the file: a number can't begin with 0 followed by a digit"},
      {"1.", "t.json: line 1, column 3: the file: a number needs a digit after '.'"},
      {".5", "t.json: line 1, column 1: the file: expected a value, found '.'"},
      {"+1", "t.json: line 1, column 1: the file: expected a value, found '+'"},
      {"1e", "t.json: line 1, column 3: the file: a number needs a digit in its exponent"},
      {"1e+", "t.json: line 1, column 4: the file: a number needs a digit in its exponent"},
      {"-", "t.json: line 1, column 2: the file: a number needs a digit after '-'"},
      {"--1", "t.json: line 1, column 2: the file: a number needs a digit after '-'"},
      {"0x10", "t.json: line 1, column 2: the file: expected the end of the file after the value, found 'x'"},
      {"tru", "t.json: line 1, column 1: the file: expected a value, found 'tru'"},
      {"nul", "t.json: line 1, column 1: the file: expected a value, found 'nul'"},
      {"True", "t.json: line 1, column 1: the file: expected a value, found 'T'"},
      {"[true false]", "t.json: line 1, column 7: the file: expected ',' or ']' in an array, found 'f'"},
      {"1 2", "t.json: line 1, column 3: the file: expected the end of the file after the value, found '2'"},
      {"1e999", "t.json: line 1, column 1: the file: the number 1e999 is out of range"},
      {"-1e999", "t.json: line 1, column 1: the file: the number -1e999 is out of range"},
      {"\"open", "t.json: line 1, column 6: the file: the file ends inside a text; expected its closing '\"'"},
      {"\"tab\there\"", "t.json: line 1, column 5: the file: a text holds the control character U+0009, which must"},
      {"\"bad \\x escape\"", "t.json: line 1, column 6: the file: unknown escape \\x in a text"},
      {"\"\\u12\"", "t.json: line 1, column 6: the file: a \\u escape takes four hexadecimal digits, found '\"'"},
      {"\"\\ud83d\"", "t.json: line 1, column 2: the file: a \\u escape holds a high surrogate without a low one"},
      {"\"\\ude00\"", "t.json: line 1, column 2: the file: a \\u escape holds a low surrogate without a high one"},
      {"\"\\udc00\"", "t.json: line 1, column 2: the file: a \\u escape holds a low surrogate without a high one"},
      {"\"\\udfff\"", "t.json: line 1, column 2: the file: a \\u escape holds a low surrogate without a high one"},
      {"\"\\udbff\\udbff\"", "t.json: line 1, column 2: the file: a \\u escape holds a high surrogate without"},
      {"\"\\ud83d\\u0041\"", "t.json: line 1, column 2: the file: a \\u escape holds a high surrogate without"},
      {"\"\xC0\x80\"", "t.json: line 1, column 2: the file: a text holds a byte that is not UTF-8 (0xC0)"},
      {"\"\xE0\x80\x80\"", "t.json: line 1, column 2: the file: a text holds a byte that is not UTF-8 (0xE0)"},
      {"\"\xED\xA0\x80\"", "t.json: line 1, column 2: the file: a text holds a byte that is not UTF-8 (0xED)"},
      {"\"\xF5\x80\x80\x80\"", "t.json: line 1, column 2: the file: a text holds a byte that is not UTF-8 (0xF5)"},
      {"\"\xF4\x90\x80\x80\"", "t.json: line 1, column 2: the file: a text holds a byte that is not UTF-8 (0xF4)"},
      {"\"\x80\"", "t.json: line 1, column 2: the file: a text holds a byte that is not UTF-8 (0x80)"},
      {"\"\xD0\"", "t.json: line 1, column 2: the file: a text holds a byte that is not UTF-8 (0xD0)"},
      {"[] []", "t.json: line 1, column 4: the file: expected the end of the file after the value, found '['"},
      {"/* comment */ 1", "t.json: line 1, column 1: the file: expected a value, found '/'"},
      {"{\"a\": [1, {\"b\": x}]}", "t.json: line 1, column 17: /a/1/b: expected a value, found 'x'"},
      {"[\"a\",\n  \"b\" \"c\"]", "t.json: line 2, column 7: the file: expected ',' or ']' in an array, found '\"'"},
      {"\"Ж\xFF\"", "t.json: line 1, column 3: the file: a text holds a byte that is not UTF-8 (0xFF)"},
      {std::string("[\"a\0b\"]", 7), "t.json: line 1, column 4: /0: a text holds a NUL byte"},
      {std::string("[1,\0]", 5), "t.json: line 1, column 4: /1: expected a value, found a NUL byte"},
  };
  for (const Case& c : cases) {
    // This keeps the table honest: a text that nlohmann accepts belongs in the next test, not
    // here.
    EXPECT_TRUE(nlohmann_refuses(c.text)) << c.text;
    std::string message = error_of(c.text);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.text;
  }
}

// nlohmann is not asked here, because it is more lenient: of two equal keys, for one, it keeps the
// last. Here the error stands at the second key and also tells where the first is.
TEST(json_reader, refuses_what_json_leaves_open_but_no_input_file_may_hold) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", "t.json: line 1, column 10: /a: \"a\" is given twice (first at line 1, column 2)"},
      {R"({"a": {"x": 1, "y": 2, "x": 3}})",
       "t.json: line 1, column 24: /a/x: \"x\" is given twice (first at line 1, column 8)"},
      {R"({"a\u0062": 1, "ab": 2})",
       "t.json: line 1, column 16: /ab: \"ab\" is given twice (first at line 1, column 2)"},
      {R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k3":0})",
       "t.json: line 1, column 74: /k3: \"k3\" is given twice (first at line 1, column 16)"},
      // nlohmann takes a NUL byte for the end of the text.
      {std::string("{}\0junk", 7),
       "t.json: line 1, column 3: the file: expected the end of the file after the value, "
       "found a NUL byte"},
      {R"(["\u0000"])", "t.json: line 1, column 3: /0: a text can't hold the character U+0000"},
      {R"({"a": "x\u0000y"})", "t.json: line 1, column 9: /a: a text can't hold the character U+0000"},
      // A key is named escaped, in its pointer and in quotes: its control characters and
      // DEL, whether the file has them as escapes or as they are.
      {"{\"a\x7F\": 1, \"a\x7F\": 2}", "t.json: line 1, column 11: /a\\u007F: \"a\\u007F\" is given twice"},
      {R"({"a\u007f": 1, "a\u007f": 2})", "t.json: line 1, column 16: /a\\u007F: \"a\\u007F\" is given twice"},
      {R"({"a\u0001": 1, "a\u0001": 2})", "t.json: line 1, column 16: /a\\u0001: \"a\\u0001\" is given twice"},
      {std::string(600, '[') + std::string(600, ']'),
       "t.json: line 1, column 513: /0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0"},
  };
  for (const Case& c : cases) {
    std::string message = error_of(c.text);
    // The whole message is added because the expected one is only a prefix, and the text is cut
    // since one case runs to 1200 bytes.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.text.substr(0, 60) << "\ngave: " << message;
  }
}

TEST(json_reader, naming_the_place_of_an_error_takes_time_linear_in_the_text) {
  // Deep nesting is refused where it passes the bound, however deep it goes on; a long
  // text's error at its end is found in the one pass. The bounds are loose (a quadratic
  // search took 72 s for 100,000 levels); the figures are printed.
  auto timed = [](const std::string& text, std::string& message) {
    // The steady clock never goes back, so a change of the system time during the run can't
    // distort the figure.
    auto start = std::chrono::steady_clock::now();
    message = error_of(text);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The arrays are never closed, but the refusal comes at level 513, before the missing end could
  // be noticed. All three depths must therefore give the same reason.
  for (std::size_t depth : {1000u, 100000u, 1000000u}) {
    std::string message;
    double seconds = timed(std::string(depth, '['), message);
    EXPECT_NE(message.find("nested deeper than 512 levels"), std::string::npos) << message;
    EXPECT_LT(seconds, 10.0) << depth << " levels";
    std::printf("%zu nested arrays: refused in %.6f s\n", depth, seconds);
  }
  std::string wide = "[";
  // Wide enough that a second pass would show, small enough for a sanitizing build on a
  // loaded machine.
  for (int i = 0; i < 20000; ++i) wide += "[[1, 2], {\"a\": \"b\"}],\n";
  wide += "x]";
  std::string message;
  double seconds = timed(wide, message);
  EXPECT_EQ(message, "t.json: line 20001, column 1: /20000: expected a value, found 'x'");
  EXPECT_LT(seconds, 20.0);
  std::printf("an error at the end of %zu bytes: named in %.6f s\n", wide.size(), seconds);
}

TEST(json_reader, a_key_stays_valid_while_its_value_is_read) {
  JsonReader r("t.json", R"({"a\u0062": {"c\u0064": "\u0065f"}, "plain": "g\u0068"})");
  std::string seen;
  r.object([&](std::string_view key) {
    // This copies the view, not the characters. The escapes matter: a decoded key differs from the
    // bytes in the file, so it can't simply point at them, and its storage must not be reused
    // while the nested key and value are decoded.
    std::string_view outer = key;
    if (key == "ab") {
      r.object([&](std::string_view inner) {
        seen += std::string(inner) + "=";
        seen += std::string(r.string()) + ";";
      });
    } else {
      seen += std::string(r.string()) + ";";
    }
    // The outer key is used only now, after its value is read. In the first member that gives
    // "cd=ef;" and then "ab|"; an overwritten key would show here.
    seen += std::string(outer) + "|";
  });
  EXPECT_EQ(seen, "cd=ef;ab|gh;plain|");
}

TEST(json_reader, a_text_is_windows_1251_and_a_character_it_lacks_is_named_at_its_place) {
  // Unlike string(), which build() uses for UTF-8, text() gives one Windows-1251 byte for each
  // character, whether it is written plainly or as an escape.
  EXPECT_EQ(JsonReader("t.json", "\"Идем дальше\"").text(), "\xC8\xE4\xE5\xEC \xE4\xE0\xEB\xFC\xF8\xE5");
  EXPECT_EQ(JsonReader("t.json", R"("\u0416")").text(), "\xC6");
  try {
    JsonReader r("t.json", "{\"name\":\n  [\"a\", \"日本\"]}");
    // The first element, "a", converts and the second throws. Column 9 is the opening quote of
    // that second text, so the place named is the start of the value, not the character itself.
    r.object([&](std::string_view) { r.array([&](std::size_t) { r.text(); }); });
    FAIL();
  } catch (const formats::InputError& e) {
    EXPECT_STREQ(e.what(), "t.json: line 2, column 9: /name/1: the character U+65E5 has no Windows-1251 byte");
  }
}

TEST(json_reader, a_value_of_another_kind_is_named_with_what_was_expected) {
  struct Case {
    std::string text;
    std::function<void(JsonReader&)> read;
    std::string message;
  };
  // Each value is the whole document, so the place is the same throughout and the message can be
  // compared in full. The limits are passed by one: 2147483648 and -2147483649 for 32 bits.
  const Case cases[] = {
      {"\"7\"", [](JsonReader& r) { r.int32(); }, "expected a whole number, found a text"},
      {"7.5", [](JsonReader& r) { r.int32(); }, "expected a whole number, found a number"},
      {"2147483648", [](JsonReader& r) { r.int32(); }, "the number is too large"},
      {"-2147483649", [](JsonReader& r) { r.int32(); }, "the number is too small"},
      {"99999999999999999999", [](JsonReader& r) { r.int64(); }, "the number is too large"},
      {"[]", [](JsonReader& r) { r.number(); }, "expected a number, found an array"},
      {"null", [](JsonReader& r) { r.text(); }, "expected a text, found null"},
      {"1", [](JsonReader& r) { r.boolean(); }, "expected true or false, found a whole number"},
      {"{}", [](JsonReader& r) { r.array([](std::size_t) {}); }, "expected an array, found an object"},
      {"true", [](JsonReader& r) { r.object([](std::string_view) {}); }, "expected an object, found true or false"},
  };
  for (const Case& c : cases) {
    try {
      JsonReader r("t.json", c.text);
      c.read(r);
      // ADD_FAILURE, unlike FAIL, lets the remaining cases run when a read that should have thrown
      // returns.
      ADD_FAILURE() << c.text;
    } catch (const formats::InputError& e) {
      EXPECT_EQ(std::string(e.what()), "t.json: line 1, column 1: the file: " + c.message);
    }
  }
  // The lowest values must be accepted although their magnitude, such as 2147483648, has no
  // positive counterpart in the type; a range check made before the sign is applied would refuse
  // them.
  EXPECT_EQ(JsonReader("t.json", "-2147483648").int32(), INT32_MIN);
  EXPECT_EQ(JsonReader("t.json", "-9223372036854775808").int64(), INT64_MIN);
}
