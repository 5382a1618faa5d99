/*
 * Tests the CacheEntry record's text form. Input in either object or positional array form is read
 * and then written back as compact object text, and read errors report a line and column. A second
 * test fills every part of an entry and expects write_text followed by read_text to give an equal
 * entry.
 */
#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/cache_entry.h"

namespace velmora::records {
namespace {

using testing::read_and_write;
using testing::TextCase;

TEST(CacheEntryRecord, TextForm) {
  // The cases show the written form: the files map is written sorted by key, so "model" comes
  // before "z"; the array form holds five elements (result, files, viewmodel, agent, server); and
  // inside server, an absent weaponDefinition is written as null.
  const TextCase cases[] = {
      // absent optional parts are left out, never written as null
      {R"({"result":{"key":"k","model":"model"},"files":{"model":"model.glb"}})",
       R"({"result":{"key":"k","model":"model"},"files":{"model":"model.glb"}})"},
      {R"({"server":null,"agent":null,"viewmodel":null,"files":{"z":"z.png","model":"model.glb"},"result":{"key":"k","model":"model"}})",
       R"({"result":{"key":"k","model":"model"},"files":{"model":"model.glb","z":"z.png"}})"},
      {R"({"result":{"key":"k","model":"model"},"files":{},"agent":{},"server":{"baseUrl":"b","revision":"r"}})",
       R"({"result":{"key":"k","model":"model"},"files":{},"agent":{},"server":{"baseUrl":"b","revision":"r","weaponDefinition":null}})"},
      {R"([["k","model",null,null,null,null],{"model":"model.glb"},null,null])",
       R"({"result":{"key":"k","model":"model"},"files":{"model":"model.glb"}})"},
      {R"([["k","model",null,null,null,null],{},null,{"glovePaintError":"x"},["b","r",7]])",
       R"({"result":{"key":"k","model":"model"},"files":{},"agent":{"glovePaintError":"x"},"server":{"baseUrl":"b","revision":"r","weaponDefinition":7}})"},
      {R"([["k","model",null,null,null,null],{},null])",
       "error: invalid length 3, expected struct CacheEntry with 5 elements at line 1 column 43"},
      {R"({"files":{}})", "error: missing field `result` at line 1 column 12"},
      {R"({"result":{"key":"k","model":"m"}})", "error: missing field `files` at line 1 column 34"},
      {R"({"result":{"key":"k","model":"m"},"files":{},"files":{}})",
       "error: duplicate field `files` at line 1 column 52"},
  };
  // Each expected string is either the text written back or "error: " followed by the read error.
  for (const auto& c : cases) EXPECT_EQ(read_and_write<CacheEntry>(c.input), c.expected) << c.input;
}

TEST(CacheEntryRecord, FullEntryReadsBackEqual) {
  CacheEntry entry;
  entry.result = {"0123456789abcdef-7-0",
                  "model",
                  LocalPaint{"p.vmat", "i.vmat", {{"a", "a.png"}}, std::nullopt, true, 0.06f, 0.8f},
                  std::nullopt,
                  "notice",
                  std::map<std::string, std::string>{{"idle", "Idle"}}};
  entry.files = {{"model", "model.glb"}, {"a.png", "a.png"}};
  entry.viewmodel = ViewModelData{"i", "n", "d", std::nullopt, {0, 0, 0}, {0, 0, 1}, 62, std::nullopt, "e"};
  entry.agent = AgentPaint{};
  entry.server = Origin{"https://example.test/velmora/catalog", "0000000000000002", 7};
  auto text = write_text(entry);
  ASSERT_TRUE(text);
  // The written text is compact, with no spaces or newlines.
  EXPECT_EQ(text->find_first_of(" \n"), std::string::npos);
  auto back = read_text<CacheEntry>(*text);
  ASSERT_TRUE(back) << back.error();
  // Equality covers every part, including the float fields and the nested optional values.
  EXPECT_EQ(*back, entry);
}

}  // namespace
}  // namespace velmora::records
