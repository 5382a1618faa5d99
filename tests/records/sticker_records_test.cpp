/*
 * Checks the text forms of sticker records: a material as a four-element array or as an object, an
 * entry holding its result and a file map, and a paint package whose keys may come in any order.
 */
#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/sticker_records.h"

namespace velmora::records {
namespace {

using testing::read_and_write;
using testing::TextCase;

TEST(StickerRecords, TextForms) {
  const TextCase material_cases[] = {
      {R"(["k", "m", {}, {}])", R"({"key":"k","model":"m","params":{},"images":{}})"},
      {R"(["k", "m", {}])",
       "error: invalid length 3, expected struct StickerMaterial with 4 elements at line 1 column 14"},
  };
  for (const auto& c : material_cases) EXPECT_EQ(read_and_write<StickerMaterial>(c.input), c.expected) << c.input;

  // Unknown keys at either level are dropped and params come back sorted by key. A result lacking
  // images, or an entry lacking files, is refused.
  const TextCase entry_cases[] = {
      {R"({"result":{"key":"k","model":"material","params":{"b":"1","a":"0"},"images":{"color":"c.png"},"x":1},"files":{"c.png":"c.png"},"y":[]})",
       R"({"result":{"key":"k","model":"material","params":{"a":"0","b":"1"},"images":{"color":"c.png"}},"files":{"c.png":"c.png"}})"},
      {R"({"result":{"key":"k","model":"material","params":{}},"files":{}})",
       "error: missing field `images` at line 1 column 52"},
      {R"({"result":["k","m",{},{}]})", "error: missing field `files` at line 1 column 26"},
  };
  for (const auto& c : entry_cases) EXPECT_EQ(read_and_write<Entry>(c.input), c.expected) << c.input;

  // A value written by write_sticker_entry reads back equal to the original, and the material text
  // lists params by key, a before z.
  Entry entry{{"k", "material", {{"z", "1"}, {"a", "2"}}, {{"color", "color.png"}}}, {{"color.png", "color.png"}}};
  const std::string text = write_sticker_entry(entry);
  auto back = read_sticker_entry(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, entry);
  EXPECT_EQ(write_sticker_material(entry.result),
            R"({"key":"k","model":"material","params":{"a":"2","z":"1"},"images":{"color":"color.png"}})");
}

TEST(PaintPackageRecord, ReadsInAnyKeyOrder) {
  auto package = read_paint_package(
      R"({"files":{"a.png":"v1/blobs/x.png"},"paint":{"images":{"g":"a.png"},"legacy":false,"max":1.0,"min":0.0,"style":null,"vmat":"p.vmat"}})");
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->paint.vmat, "p.vmat");
  EXPECT_EQ(package->files.at("a.png"), "v1/blobs/x.png");
  // min 0 and max 1 are read here as integers without complaint. files must be a JSON object, and
  // an array is refused at column 74, where its opening bracket sits.
  auto bad = read_paint_package(R"({"paint":{"vmat":"v","images":{},"legacy":false,"min":0,"max":1},"files":[]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: sequence, expected a map at line 1 column 74");
}

}  // namespace
}  // namespace velmora::records
