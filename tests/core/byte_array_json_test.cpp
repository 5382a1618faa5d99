/*
 * Checks parse_with_byte_arrays, which parses JSON text and turns arrays of byte values that are
 * long enough into binary values. The first test compares its result with nlohmann::json::parse
 * after turning any binary back into a plain array, so any other difference fails. The second
 * requires the plain parser's exact error text for malformed input. The third passes a 5000-byte
 * array through read_argument as a command's png argument.
 */
#include "core/byte_array_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_reader.h"

namespace velmora {

using core::CommandArgs;
using core::parse_with_byte_arrays;
using core::read_argument;

namespace {

// The text of an array of `count` bytes 0, 1, …, 255, 0, … with `tail` appended inside the brackets.
std::string byte_array(int count, const std::string& tail = "") {
  std::string text = "[";
  // For example, byte_array(3) gives "[0,1,2]" and byte_array(4, ",256") gives "[0,1,2,3,256]".
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(i % 256);
  return text + tail + "]";
}

TEST(ByteArrayJsonTest, LongByteArraysBecomeBinaryAndEverythingElseIsThePlainDocument) {
  const std::string four = byte_array(4);
  struct Case {
    std::string text;
    bool binary_png;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"png":)" + four + R"(,"english":true})", true},
           {R"({"png":[],"english":true})", false},  // too short to be worth it
           {R"({"png":)" + byte_array(4, ",256") + "}", false},
           {R"({"png":)" + byte_array(4, ",-1") + "}", false},
           {R"({"png":)" + byte_array(4, ",1.0") + "}", false},
           {R"({"png":)" + byte_array(4, ",[1]") + "}", false},
           {R"({"png":)" + byte_array(4, ",null") + "}", false},
           {R"({"png":[1,2],"png":)" + four + "}", true},  // a repeated key keeps its last value
           {"[" + byte_array(3) + R"(,{"a":[[7,8],"x"]},-3,2.5e3,"é"])", false},
       }) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_with_byte_arrays(c.text, 4);
    ASSERT_TRUE(parsed) << parsed.error();
    const nlohmann::json plain = nlohmann::json::parse(c.text);
    if (c.binary_png) {
      ASSERT_TRUE(parsed->at("png").is_binary());
      const std::vector<std::uint8_t> bytes = parsed->at("png").get_binary();
      EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1, 2, 3}));
      (*parsed)["png"] = bytes;
    }
    EXPECT_EQ(*parsed, plain);
  }
}

TEST(ByteArrayJsonTest, MalformedTextFailsWithThePlainParsersText) {
  // Covers a trailing comma, text after the document, empty input and a number with a leading
  // zero.
  for (const std::string text : {R"({"png":[1,2,})", R"({"png":[1,2]} x)", "", R"({"png":[01]})"}) {
    SCOPED_TRACE(text);
    std::string plain_error;
    try {
      const nlohmann::json parsed = nlohmann::json::parse(text);
      ADD_FAILURE() << "parsed: " << parsed.dump();
    } catch (const nlohmann::json::exception& e) {
      plain_error = e.what();
    }
    auto parsed = parse_with_byte_arrays(text, 1);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), plain_error);
  }
}

TEST(ByteArrayJsonTest, ByteListArgumentsReadTheBinaryValue) {
  // The 5000 elements cycle through 0..255, so index 300 holds 44; no count is passed here.
  const std::string text = R"({"png":)" + byte_array(5000) + "}";
  auto parsed = parse_with_byte_arrays(text);
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->at("png").is_binary());
  // The args hold a pointer into parsed, so parsed must outlive them.
  const CommandArgs args{"save_screenshot", shell::PayloadKind::Json, &*parsed};
  auto bytes = read_argument<std::vector<std::uint8_t>>(args, "png");
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_EQ(bytes->size(), 5000u);
  for (std::size_t i = 0; i < bytes->size(); ++i) ASSERT_EQ((*bytes)[i], i % 256) << i;
}

}  // namespace
}  // namespace velmora
