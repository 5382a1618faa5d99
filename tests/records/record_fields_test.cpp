// Field value rules, read from text (with positions) and from in-memory values (without).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/ipc_requests.h"
#include "records/json.h"
#include "records/record_io.h"

namespace velmora::records {

// Enums read through the names that text_enum_names returns. A one-name enum expects `only`, and a
// two-name enum produces the "`left` or `right`" wording, as the cases below check.
enum class Solo { only };
constexpr std::array<std::string_view, 1> text_enum_names(Solo) { return {"only"}; }
enum class Side { left, right };
constexpr std::array<std::string_view, 2> text_enum_names(Side) { return {"left", "right"}; }

namespace {

template <class T>
std::string text_outcome(std::string_view input) {
  auto r = read_text<T>(input);
  return r ? "ok" : r.error();
}

// Parses the input into a JSON value and reads from that, so errors come without a position. Input
// that will not parse is marked "bad test input".
template <class T>
std::string value_outcome(std::string_view input) {
  auto v = parse_json(input);
  if (!v) return "bad test input: " + v.error();
  auto r = read_value<T>(*v);
  return r ? "ok" : r.error();
}

// Holds function pointers rather than a type, so one array can mix cases for integers, floats,
// maps, enums and raw JSON.
struct FieldCase {
  std::string (*from_text)(std::string_view);
  std::string (*from_value)(std::string_view);
  std::string input;
  std::string text_error;   // "ok" when it reads
  std::string value_error;  // empty: the text error without its position
};

// Instantiates both outcome functions for T. Leaving value_error out means the value reader should
// give the text error without its position.
template <class T>
FieldCase field(std::string input, std::string text_error, std::string value_error = {}) {
  return {&text_outcome<T>, &value_outcome<T>, std::move(input), std::move(text_error), std::move(value_error)};
}

// Cuts at the last " at line ", so a message that contains that phrase earlier keeps it. When the
// phrase is absent, for example for "ok", the error is returned unchanged.
std::string without_position(const std::string& error) {
  auto at = error.rfind(" at line ");
  return at == std::string::npos ? error : error.substr(0, at);
}

TEST(RecordFields, WrongValuesGiveTheTypeAndValueTexts) {
  using u32 = std::uint32_t;
  // An integer outside the target's range is an "invalid value", while other JSON kinds are an
  // "invalid type". 1e2 counts as floating point and is shown as 100.0. 18446744073709551616 is
  // too big for u64, so it reads as a double, printed 18446744073709552000.0, and gives a type
  // error. String values are shown escaped in the message.
  const FieldCase cases[] = {
      field<u32>("4294967295", "ok"),
      field<u32>("4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"),
      field<u32>("-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"),
      field<u32>("7.0", "invalid type: floating point `7.0`, expected u32 at line 1 column 3"),
      field<u32>("1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"),
      field<u32>("0.000125", "invalid type: floating point `0.000125`, expected u32 at line 1 column 8"),
      field<u32>(R"("7")", "invalid type: string \"7\", expected u32 at line 1 column 3"),
      field<u32>(R"("a\"b\n")", "invalid type: string \"a\\\"b\\n\", expected u32 at line 1 column 8"),
      field<u32>("null", "invalid type: null, expected u32 at line 1 column 4"),
      field<u32>(" true", "invalid type: boolean `true`, expected u32 at line 1 column 5"),
      field<u32>("[1]", "invalid type: sequence, expected u32 at line 1 column 1"),
      field<u32>("{}", "invalid type: map, expected u32 at line 1 column 1"),
      field<std::uint8_t>("256", "invalid value: integer `256`, expected u8 at line 1 column 3"),
      field<std::int8_t>("-129", "invalid value: integer `-129`, expected i8 at line 1 column 4"),
      field<std::int16_t>("-32768", "ok"),
      field<std::int64_t>("9223372036854775808",
                          "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"),
      field<std::uint64_t>("18446744073709551616",
                           "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"),
      field<float>("1", "ok"),
      field<float>("-2.5e3", "ok"),
      field<double>("false", "invalid type: boolean `false`, expected f64 at line 1 column 5"),
      field<float>("null", "invalid type: null, expected f32 at line 1 column 4"),
      field<std::string>("5", "invalid type: integer `5`, expected a string at line 1 column 1"),
      field<bool>("null", "invalid type: null, expected a boolean at line 1 column 4"),
      field<bool>("0", "invalid type: integer `0`, expected a boolean at line 1 column 1"),
      field<std::vector<u32>>("{}", "invalid type: map, expected a sequence at line 1 column 1"),
      field<std::vector<u32>>(R"([1,"x"])", "invalid type: string \"x\", expected u32 at line 1 column 6"),
      field<std::array<float, 3>>("[1,2,3]", "ok"),
      field<std::array<float, 3>>("[1,2]", "invalid length 2, expected an array of length 3 at line 1 column 5"),
      field<std::array<float, 3>>("[1,2,3,4]", "trailing characters at line 1 column 8",
                                  "invalid length 4, expected fewer elements in array"),
      field<std::array<float, 3>>("5", "invalid type: integer `5`, expected an array of length 3 at line 1 column 1"),
      field<std::map<std::string, u32>>("[]", "invalid type: sequence, expected a map at line 1 column 1"),
      field<std::map<std::string, u32>>(R"({"a":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 7"),
      field<std::map<u32, std::string>>(R"({"12":"x","0":"y"})", "ok"),
      field<std::map<u32, std::string>>(R"({"x":"a"})",
                                        "invalid value: expected key to be a number in quotes at line 1 column 4"),
      field<std::map<u32, std::string>>(R"({"-1":"a"})",
                                        "invalid value: expected key to be a number in quotes at line 1 column 5"),
      field<std::map<u32, std::string>>(R"({" 1":"a"})",
                                        "invalid value: expected key to be a number in quotes at line 1 column 5"),
      field<std::map<u32, std::string>>(R"({"4294967296":"a"})",
                                        "invalid value: integer `4294967296`, expected u32 at line 1 column 13"),
      field<std::map<std::uint64_t, u32>>(R"({"18446744073709551615":1})", "ok"),
      field<Solo>(R"("only")", "ok"),
      field<Solo>(R"("x")", "unknown variant `x`, expected `only` at line 1 column 3"),
      field<Side>(R"("up")", "unknown variant `up`, expected `left` or `right` at line 1 column 4"),
      field<Side>(R"({"right":null})", "ok"),
      field<Side>(R"({"right":1})", "invalid type: integer `1`, expected unit at line 1 column 10"),
      field<Side>(R"({})", "invalid value: map, expected map with a single key at line 1 column 2"),
      field<Side>(R"({"left":null,"right":null})",
                  "invalid value: map, expected map with a single key at line 1 column 14"),
      field<Side>("1", "invalid type: integer `1`, expected string or map at line 1 column 1"),
      field<ExportFormat>(R"("GLB")",
                          "unknown variant `GLB`, expected one of `glb`, `gltf`, `fbx`, `dae` at line 1 column 5"),
      field<std::optional<u32>>("null", "ok"),
      field<std::optional<u32>>("\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 3"),
      field<nlohmann::json>(R"({"any":[1,{"x":null}]})", "ok"),
  };
  // Each case is checked twice: once as text with positions, once as a parsed value without them.
  for (const auto& c : cases) {
    EXPECT_EQ(c.from_text(c.input), c.text_error) << c.input;
    // The four-element float array is a special case. Text stops at the fourth element as trailing
    // characters, but the value reader sees the whole array and reports a length error.
    std::string value_error = c.value_error.empty() ? without_position(c.text_error) : c.value_error;
    EXPECT_EQ(c.from_value(c.input), value_error) << c.input;
  }
}

// Repeated map keys keep the last value, so b ends as 3 and key 12 as z. Integer keys are written
// back in numeric order, 3 before 12, not in text order. The raw JSON value is written with sorted
// keys, a before b.
TEST(RecordFields, ValuesReadAsExpected) {
  EXPECT_EQ(*read_text<float>("1"), 1.0f);
  EXPECT_EQ(*read_text<float>("0.1"), 0.1f);
  EXPECT_EQ(*read_text<double>("-7"), -7.0);
  auto map = read_text<std::map<std::string, std::uint32_t>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 3}}));
  auto keyed = read_text<std::map<std::uint32_t, std::string>>(R"({"12":"x","3":"y","12":"z"})");
  ASSERT_TRUE(keyed);
  EXPECT_EQ(*keyed, (std::map<std::uint32_t, std::string>{{3, "y"}, {12, "z"}}));
  EXPECT_EQ(*write_text(*keyed), R"({"3":"y","12":"z"})");
  EXPECT_EQ(*read_text<Side>(R"({"right":null})"), Side::right);
  auto any = read_text<nlohmann::json>(R"({"b":[1,-1,1.5],"a":null})");
  ASSERT_TRUE(any);
  EXPECT_EQ(write_json(*any), R"({"a":null,"b":[1,-1,1.5]})");
}

}  // namespace
}  // namespace velmora::records
