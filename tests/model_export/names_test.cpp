/*
 * Checks clean_export_name, replace_unsafe_chars and display_path, which turn user-given names
 * into portable file names and paths into printable text.
 */
#include "model_export/names.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace velmora::model_export {
namespace {

// Reserved device names get a leading underscore whatever their case or extension, COM0 included,
// but CONSOLE and COM10 do not. A name left empty after trimming spaces and dots becomes Velmora.
TEST(ExportNames, CleanedForEverySystem) {
  const std::string long_name(200, 'a');
  const struct {
    std::string in, out;
  } cases[] = {
      {"Knife", "Knife"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Aux", "_Aux"},
      {"COM0", "_COM0"},
      {"lpt9.tar.gz", "_lpt9.tar.gz"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {" . .. ", "Velmora"},
      {"", "Velmora"},
      {"a:b?c\td", "a_b_c_d"},
      {"<>\"/\\|*", "_______"},
      {"\xC2\x85x", "_x"},  // U+0085 is a control character
      {"  Нож «Керамбит».  ", "Нож «Керамбит»"},
      {long_name, std::string(84, 'a')},
      {std::string(84, 'b') + " tail", std::string(84, 'b')},
      {"\xE2\x80\x83name\xE2\x80\x83", "name"},  // Unicode white space is trimmed too
  };
  for (const auto& c : cases) EXPECT_EQ(clean_export_name(c.in), c.out) << c.in;
}

TEST(ExportNames, LimitCountsCharactersNotBytes) {
  std::string cyrillic;
  for (int i = 0; i < 90; ++i) cyrillic += "ж";
  // 90 two-byte characters keep 84 characters, which is 168 bytes, so the limit counts characters.
  EXPECT_EQ(replace_unsafe_chars(cyrillic, 84).size(), 84u * 2);
}

// A name may get " (8)" and " Materials.json" after it, or "_" before it, and must still fit 255 bytes.
TEST(ExportNames, WideCharactersAreCutToFitTheByteLimit) {
  // "_" and " (8) Materials.json" add 20 bytes, leaving 235. So 78 three-byte characters (234
  // bytes) fit where 79 would need 237, and 58 four-byte characters take 232, or 233 with a
  // leading "a", where 59 would pass 235.
  const struct {
    std::string in, out;
  } cases[] = {
      {testing::repeated("刀", 84), testing::repeated("刀", 78)},
      {testing::repeated("🔪", 63), testing::repeated("🔪", 58)},
      {"a" + testing::repeated("🔪", 63), "a" + testing::repeated("🔪", 58)},  // never half a character
      {testing::repeated("ж", 84), testing::repeated("ж", 84)},
  };
  for (const auto& c : cases) {
    const std::string name = clean_export_name(c.in);
    EXPECT_EQ(name, c.out) << c.in;
    EXPECT_LE(("_" + name + " (8) Materials.json").size(), 255u) << c.in;
  }
}

TEST(ExportNames, DisplayPathReplacesOnlyInvalidBytes) {
  // Valid UTF-8 passes through unchanged; only the invalid byte becomes a three-byte replacement
  // sequence.
  EXPECT_EQ(display_path("/home/u/Экспорт/Model"), "/home/u/Экспорт/Model");
  EXPECT_EQ(display_path(std::string("/tmp/a\xFF"
                                     "b")),
            "/tmp/a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace velmora::model_export
