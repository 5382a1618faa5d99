/*
 * Tests write_json, which serializes an nlohmann::json tree compactly with sorted keys. It also
 * tests text::append_f64 and text::append_f32, which append the shortest text that reads back as
 * the same double or float. Non-finite numbers become null at both widths, and whole numbers keep
 * a trailing ".0".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "records/json.h"
#include "records/json_text.h"

namespace velmora::records {
namespace {

using nlohmann::json;

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
  std::string raw = std::string("\"\\\b\f\n\r\t\x01\x1f/\x7f") + "\xc3\xa9\xf0\x9f\x98\x80" + std::string(1, '\0');
  EXPECT_EQ(write_json(json(raw)), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/\x7f\xc3\xa9\xf0\x9f\x98\x80\\u0000\"");
}

TEST(JsonWriter, CompactWithoutWhiteSpace) {
  json v = json::parse(R"({"z": [1, -2, {"k": null}], "a": true, "m": false, "s": ""})");
  EXPECT_EQ(write_json(v), R"({"a":true,"m":false,"s":"","z":[1,-2,{"k":null}]})");
  EXPECT_EQ(write_json(json::array()), "[]");
  EXPECT_EQ(write_json(json::object()), "{}");
  EXPECT_EQ(write_json(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(write_json(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

struct FloatCase {
  double value;
  const char* text;
};

// f64: positional for decimal exponents -5..15, otherwise an exponent; whole numbers keep ".0".
TEST(JsonWriter, DoublesTakeTheShortestRoundTripForm) {
  // At the f64 boundaries, 1e15 (exponent 15) is still positional while 1e16 switches to an
  // exponent. Likewise 0.00001 (exponent -5) stays positional while 0.000001 becomes 1e-6.
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1e300, "1e300"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    text::append_f64(out, c.value);
    EXPECT_EQ(out, c.text);
    // Only finite values are read back, since the others are written as null.
    if (std::isfinite(c.value)) {
      auto back = parse_json(out);
      ASSERT_TRUE(back) << out;
      EXPECT_EQ(back->get<double>(), c.value) << out;
    }
  }
}

// f32: the shortest digits of the 32-bit value; positional for decimal exponents -6..12.
TEST(JsonWriter, FloatsUseTheirOwnWidth) {
  struct Case {
    float value;
    const char* text;
  };
  // At 32 bits the positional range is different: 1e12 stays positional while 1e13 does not, and
  // 0.000001 stays positional although it is 1e-6 at 64 bits.
  const Case cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    text::append_f32(out, c.value);
    EXPECT_EQ(out, c.text);
  }
  // The same value written at 64 bits shows its full width.
  EXPECT_EQ(write_json(json(static_cast<double>(0.1f))), "0.10000000149011612");
}

TEST(JsonWriter, NonFiniteValuesInATreeAreNull) {
  json v = json::array({std::nan(""), std::numeric_limits<double>::infinity(), 2.0});
  // Non-finite values turn into null wherever they sit in a tree, and 2.0 keeps its ".0" beside
  // them.
  EXPECT_EQ(write_json(v), "[null,null,2.0]");
}

}  // namespace
}  // namespace velmora::records
