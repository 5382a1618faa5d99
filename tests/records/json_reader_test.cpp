/*
 * Tests parse_json, which turns text into an nlohmann::json tree or returns an error of the form
 * "message at line L column C". The tables fix the exact message and position for each syntax
 * fault, the nesting limit and the storage each number gets. They also cover escape decoding and
 * UTF-8 checks, repeated keys and the white space allowed around a document.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "records/json.h"

namespace velmora::records {
namespace {

struct SyntaxCase {
  std::string input;
  std::string error;
};

// Positions: line is 1-based; column counts the bytes of the line consumed when reading stopped,
// the offending byte included; at the end of input, the bytes of the last line.
TEST(JsonReader, MalformedTextGivesTheReaderTextAndPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // A raw line feed is consumed as the offending byte: the position is the start of the next line.
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[\n1,\n2 x]", "expected `,` or `]` at line 3 column 3"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\x28\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},      // encoded surrogate
      {"\"\xe0\x80\xaf\"", "invalid unicode code point at line 1 column 3"},      // overlong
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
      {"\"\xe2\x82", "EOF while parsing a string at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.input);
    ASSERT_FALSE(value) << c.input;
    EXPECT_EQ(value.error(), c.error) << c.input;
  }
}

TEST(JsonReader, NestingStopsAtTheHundredTwentyEighthBracket) {
  std::string deepest_allowed = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(deepest_allowed));
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += R"({"a":)";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse_json(objects));

  // 127 levels read, and the 128th opening bracket fails at its own column. The mixed case shows
  // that arrays and objects count toward one shared depth.
  auto too_deep = parse_json(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
  auto mixed = parse_json(std::string(127, '[') + "{}" + std::string(127, ']'));
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, NumbersKeepTheirKind) {
  // Non-negative integers, 0 included, are stored unsigned and negative ones signed. Values beyond
  // the u64 or i64 range become floats, as do -0 and 1e2 even though they are whole. 1e-400
  // underflows to 0.0 with no error, unlike 1e400.
  auto value = parse_json(
      "[0, 7, -1, 18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, 1.5, "
      "-0, 1e2, 2.5E-3, 5e-324, 1e-400]");
  ASSERT_TRUE(value) << value.error();
  const auto& a = *value;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::uint64_t>(), 7u);
  EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
  EXPECT_EQ(a[3].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_EQ(a[4].get<double>(), 18446744073709551616.0);
  EXPECT_EQ(a[5].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(a[6].is_number_float());
  EXPECT_EQ(a[7].get<double>(), 1.5);
  EXPECT_TRUE(a[8].is_number_float());
  EXPECT_TRUE(std::signbit(a[8].get<double>()));
  EXPECT_TRUE(a[9].is_number_float());
  EXPECT_EQ(a[10].get<double>(), 0.0025);
  EXPECT_EQ(a[11].get<double>(), 5e-324);
  EXPECT_EQ(a[12].get<double>(), 0.0);
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  auto value = parse_json(R"(["\ud83d\ude00\u00e9\n\t\/\"\\\b\f\r", "caf)"
                          "\xc3\xa9"
                          R"(", "\u0000"])");
  ASSERT_TRUE(value) << value.error();
  // The surrogate pair becomes a single four-byte UTF-8 character, and the other escapes give
  // their single bytes.
  EXPECT_EQ((*value)[0].get<std::string>(), "\xf0\x9f\x98\x80\xc3\xa9\n\t/\"\\\b\f\r");
  EXPECT_EQ((*value)[1].get<std::string>(), "caf\xc3\xa9");
  EXPECT_EQ((*value)[2].get<std::string>(), std::string(1, '\0'));
}

TEST(JsonReader, RepeatedKeyKeepsTheLastValueAndKeysSortByBytes) {
  auto value = parse_json(R"({"b":1,"a":{"x":1},"a":[2],"B":0,"\u00e9":3,"ab":4})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["a"], nlohmann::json::array({2}));
  // "a" keeps its last value, [2]. Keys are sorted by bytes, so "B" precedes lower case and the
  // two-byte UTF-8 key comes after every ASCII key.
  EXPECT_EQ(write_json(*value), "{\"B\":0,\"a\":[2],\"ab\":4,\"b\":1,\"\xc3\xa9\":3}");
}

TEST(JsonReader, AcceptsOnlyJsonWhiteSpaceAroundTheDocument) {
  EXPECT_TRUE(parse_json(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n"));
  auto form_feed = parse_json("1\f");
  ASSERT_FALSE(form_feed);
  // The form feed is not JSON white space, so it counts as trailing text at its own column.
  EXPECT_EQ(form_feed.error(), "trailing characters at line 1 column 2");
}

}  // namespace
}  // namespace velmora::records
