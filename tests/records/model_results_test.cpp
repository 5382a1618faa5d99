/*
 * Checks that LocalExport, and the LocalPaint nested in it, read from JSON text and write back as
 * expected. A table of text cases covers the object form and the six-element array form, null and
 * unknown keys, duplicate keys and trailing text. The value-form tests go through to_value and
 * write_json, which sort keys and widen floats. Each text case goes through read_and_write, so the
 * expected column holds either the rewritten text or the error prefixed with "error: ".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "record_cases.h"
#include "records/json.h"
#include "records/model_results.h"

namespace velmora::records {
namespace {

using testing::read_and_write;
using testing::TextCase;

// Written text puts keys in declaration order (key, model, paintError, materialNotice, animations)
// whatever the input order is. A key repeated inside the animations map keeps its last value, so
// idle ends up as c and the map is written with its keys sorted.
TEST(LocalExportRecord, TextForm) {
  // The array form must hold exactly six elements. Two elements give a length error, and a seventh
  // is reported as trailing characters rather than as a length error.
  const TextCase cases[] = {
      {R"({"key":"k","model":"model"})", R"({"key":"k","model":"model"})"},
      // null and unknown keys read as absent; absent optionals are left out
      {R"({"model":"m","extra":{"a":[1,{"b":null}]},"key":"k","paint":null,"animations":null})",
       R"({"key":"k","model":"m"})"},
      {R"({"key":"k","model":"m","animations":{"inspect":"b","idle":"a","idle":"c"},"materialNotice":"Показан базовый материал модели.","paintError":"x"})",
       R"({"key":"k","model":"m","paintError":"x","materialNotice":"Показан базовый материал модели.","animations":{"idle":"c","inspect":"b"}})"},
      {R"(["k","m",null,null,null,null])", R"({"key":"k","model":"m"})"},
      {R"({"key":"k"})", "error: missing field `model` at line 1 column 11"},
      {R"(["k","m"])", "error: invalid length 2, expected struct LocalExport with 6 elements at line 1 column 9"},
      {R"(["k","m",null,null,null,null,null])", "error: trailing characters at line 1 column 30"},
      {R"({"key":"k","key":"k","model":"m"})", "error: duplicate field `key` at line 1 column 16"},
      {R"({"key":"k","paint":null,"paint":null,"model":"m"})", "error: duplicate field `paint` at line 1 column 31"},
      {R"("k")", "error: invalid type: string \"k\", expected struct LocalExport at line 1 column 3"},
      {R"({"key":"k","model":"m"} x)", "error: trailing characters at line 1 column 25"},
      {"{\"key\":\"k\",\"model\":\"m\"} \r\n\t", R"({"key":"k","model":"m"})"},
  };
  // Each row streams its input into the failure message, since all rows run in one loop and the
  // message must show which one failed.
  for (const auto& c : cases) EXPECT_EQ(read_and_write<LocalExport>(c.input), c.expected) << c.input;
}

// Numbers in min and max are written back as floats, so 1 becomes 1.0 and 0 becomes 0.0. style is
// a u32: 4294967295 reads, but 4294967296, -1 and 1.0 are rejected. The images map is written with
// its keys sorted, so b then a comes back as a then b.
TEST(LocalPaintRecord, TextForm) {
  const TextCase cases[] = {
      // "style" is written as null when absent, "inputs" left out
      {R"({"vmat":"a.vmat","images":{},"legacy":false,"min":0.06,"max":1})",
       R"({"vmat":"a.vmat","images":{},"style":null,"legacy":false,"min":0.06,"max":1.0})"},
      {R"({"max":0.8,"min":0,"legacy":true,"style":4294967295,"images":{"b":"2","a":"1"},"inputs":"i","vmat":"v"})",
       R"({"vmat":"v","inputs":"i","images":{"a":"1","b":"2"},"style":4294967295,"legacy":true,"min":0.0,"max":0.8})"},
      {R"(["v",null,{},null,false,0.1,1])",
       R"({"vmat":"v","images":{},"style":null,"legacy":false,"min":0.1,"max":1.0})"},
      {R"(["v",null,{},null,false,0.1])",
       "error: invalid length 6, expected struct LocalPaint with 7 elements at line 1 column 28"},
      {R"({"vmat":"v","legacy":false,"min":0,"max":1})", "error: missing field `images` at line 1 column 43"},
      {R"({"vmat":"v","images":{},"min":0,"max":1})", "error: missing field `legacy` at line 1 column 40"},
      {R"({"vmat":"v","images":{},"legacy":false,"max":1})", "error: missing field `min` at line 1 column 47"},
      {R"({"vmat":"v","images":{},"style":4294967296,"legacy":false,"min":0,"max":1})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 42"},
      {R"({"vmat":"v","images":{},"style":-1,"legacy":false,"min":0,"max":1})",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 34"},
      {R"({"vmat":"v","images":{},"style":1.0,"legacy":false,"min":0,"max":1})",
       "error: invalid type: floating point `1.0`, expected u32 at line 1 column 35"},
      {R"({"vmat":"v","images":[],"legacy":false,"min":0,"max":1})",
       "error: invalid type: sequence, expected a map at line 1 column 22"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_and_write<LocalPaint>(c.input), c.expected) << c.input;
}

TEST(LocalPaintRecord, ValueFormSortsKeysAndWidensFloats) {
  // 0.06f is not exact in binary. The text form writes it as 0.06, while the value form widens it
  // to a double and shows 0.05999999865889549. Reading the value back still compares equal,
  // because the double narrows to the same float.
  LocalPaint paint{"v", std::nullopt, {{"color", "c.png"}}, std::nullopt, true, 0.06f, 1.0f};
  auto value = to_value(paint);
  ASSERT_TRUE(value);
  EXPECT_EQ(
      write_json(*value),
      R"({"images":{"color":"c.png"},"legacy":true,"max":1.0,"min":0.05999999865889549,"style":null,"vmat":"v"})");
  auto back = read_value<LocalPaint>(*value);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, paint);
}

// NaN and infinity have no JSON number, so the value holds null for both. The value form lists
// keys alphabetically at every level, including inside paint.
TEST(LocalExportRecord, ValueFormOrderAndNonFiniteFloats) {
  LocalExport result{"k", "model", LocalPaint{"v", "i", {}, 3, false, NAN, INFINITY},
                     "e", "n",     std::map<std::string, std::string>{{"idle", "a"}}};
  auto value = to_value(result);
  ASSERT_TRUE(value);
  EXPECT_EQ(
      write_json(*value),
      R"({"animations":{"idle":"a"},"key":"k","materialNotice":"n","model":"model","paint":{"images":{},"inputs":"i","legacy":false,"max":null,"min":null,"style":3,"vmat":"v"},"paintError":"e"})");
  // The text form writes the non-finite floats as null too, and that text no longer reads.
  auto text = write_text(result);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("min":null,"max":null)"), std::string::npos) << *text;
  // The written text has null where min and max are floats, and the reader does not take null for
  // them.
  EXPECT_FALSE(read_text<LocalExport>(*text));
}

// The long key and a nonzero style with 0.08f are set, and all three trailing optionals are
// absent. Writing and reading back must give a record equal member by member, so both the floats
// and the absent fields survive the text form.
TEST(LocalExportRecord, ReadBackGivesAnEqualRecord) {
  LocalExport result{"0123456789abcdef-7-1449",
                     "model",
                     LocalPaint{"paint.vmat", std::nullopt, {{"g_tColor", "color.png"}}, 7, true, 0.0f, 0.08f},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt};
  auto text = write_text(result);
  ASSERT_TRUE(text);
  auto back = read_text<LocalExport>(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, result);
}

}  // namespace
}  // namespace velmora::records
