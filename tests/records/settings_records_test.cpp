/*
 * Checks the text forms of Settings and WindowSize. Each case reads a JSON text and writes it
 * back, so one expected string checks both the value read and the form written. A failed read is
 * compared by its error text, which carries an "error: " prefix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "record_cases.h"
#include "records/settings_records.h"

namespace velmora::records {
namespace {

using testing::read_and_write;
using testing::TextCase;

// The Settings cases go through read_settings and write_settings by name, and a failure returns
// the reader's text, line and column included.
std::string settings_round_trip(std::string_view text) {
  auto settings = read_settings(text);
  return settings ? write_settings(*settings) : "error: " + settings.error();
}

TEST(SettingsRecord, TextForm) {
  // clear is kept sorted with duplicates dropped, and it defaults to empty when absent. A
  // one-element array fills limitGb alone. limitGb takes the whole u64 range but no float, not
  // even 5.0. An error's column is the value's last character: in {"limitGb": -1} the 1 sits at
  // column 14, and a missing field is reported at the closing brace, column 16.
  const TextCase cases[] = {
      {R"({"limitGb": 10})", R"({"limitGb":10,"clear":[]})"},
      {R"({"limitGb": 0})", R"({"limitGb":0,"clear":[]})"},
      {R"({"limitGb": 5, "clear": ["x", "x"]})", R"({"limitGb":5,"clear":["x"]})"},
      {R"({"limitGb": 18446744073709551615})", R"({"limitGb":18446744073709551615,"clear":[]})"},
      {R"([7])", R"({"limitGb":7,"clear":[]})"},
      {R"([7,["b","a"]])", R"({"limitGb":7,"clear":["a","b"]})"},
      {R"({"clear": ["a"]})", "error: missing field `limitGb` at line 1 column 16"},
      {R"({"limitGb": -1})", "error: invalid value: integer `-1`, expected u64 at line 1 column 14"},
      {R"({"limitGb": 2.5})", "error: invalid type: floating point `2.5`, expected u64 at line 1 column 15"},
      {R"({"limitGb": 5.0})", "error: invalid type: floating point `5.0`, expected u64 at line 1 column 15"},
      {R"({"limitGb": "5"})", "error: invalid type: string \"5\", expected u64 at line 1 column 15"},
      {R"({"limitGb": 5, "clear": null})", "error: invalid type: null, expected a sequence at line 1 column 28"},
      {R"({"limitGb": 5, "clear": [1]})", "error: invalid type: integer `1`, expected a string at line 1 column 26"},
      {R"([])", "error: invalid length 0, expected struct Settings with 2 elements at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_round_trip(c.input), c.expected) << c.input;
  // Reading from a JSON value applies the same rule, so the repeated "k" collapses to one.
  auto from_value = read_settings_value(nlohmann::json{{"limitGb", 3}, {"clear", {"k", "k"}}});
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, (Settings{3, {"k"}}));
}

TEST(WindowSizeRecord, TextForm) {
  // Integer sizes come back written with .0, and maximized must be a real boolean, so 0 is
  // refused.
  const TextCase cases[] = {
      {R"({"width": 1280, "height": 720, "maximized": false})", R"({"width":1280.0,"height":720.0,"maximized":false})"},
      {R"([1280.5,720,true])", R"({"width":1280.5,"height":720.0,"maximized":true})"},
      {R"({"width": 1280, "height": 720})", "error: missing field `maximized` at line 1 column 30"},
      {R"({"width": 1280, "height": 720, "maximized": 0})",
       "error: invalid type: integer `0`, expected a boolean at line 1 column 45"},
      {R"([1280,720])", "error: invalid length 2, expected struct WindowSize with 3 elements at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_and_write<WindowSize>(c.input), c.expected) << c.input;
  // A NaN width is written as null, and that text cannot be read back because null is not accepted
  // for the width.
  auto text = write_text(WindowSize{NAN, 720, false});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"width":null,"height":720.0,"maximized":false})");
  EXPECT_FALSE(read_text<WindowSize>(*text));
}

}  // namespace
}  // namespace velmora::records
