/*
 * Tests two readers of one components document. read_server_components builds the server's
 * Components record and rejects bad fields with the reader's error text.
 * read_components_manifest_text and read_components_manifest fill the publisher's
 * PublishedComponents record, and write_components_manifest writes it back. Most server cases
 * start from kPublished and change one fragment with published_with, so each case differs from a
 * document known to read in just that fragment. The publisher tests check that reading, writing
 * and reading again gives the same bytes, and a last test covers the short record that
 * write_components_report emits.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "record_cases.h"
#include "records/components.h"
#include "records/published_components.h"

namespace velmora::records {
namespace {

using testing::read_and_write;

// A document as the publisher writes it, with the keys the server reader does not know.
constexpr std::string_view kPublished =
    R"({"version":2,"revision":"00000000000000ab","agentLibrary":"v2/library/00000000000000ab.json",)"
    R"("models":{"7-0":"v1/blobs/a.glb"},"weapons":{"7-0":"v1/blobs/w.glb"},)"
    R"("gloves":{"5030":{"viewmodel":"v1/blobs/gv.glb","world":"v1/blobs/gw.glb"}},)"
    R"("agents":{"agent-4613":{"body":"v1/blobs/b.glb","eyeMaterials":2}},)"
    R"("viewmodels":{"7-0":{"arms":"v1/blobs/arms.glb","cameraFov":62.0,"cameraPosition":[0.0,0.0,0.0],)"
    R"("cameraTarget":[0.0,0.0,1.0],"clips":{"idle":"v1/blobs/i.glb"},"defaultGloves":"v1/blobs/g.glb","weapon":"v1/blobs/w.glb"}},)"
    R"("agentPresets":{"0":{"idle":"v1/blobs/p.glb"}},"agentClips":{"walk":"v1/blobs/c.glb"},"agentClipWeapons":{"walk":[7,1]},)"
    R"("paints":{"7-1449":"v2/paint/00000000000000ab/7-1449.json"},)"
    R"("appearances":{"7-0":{"legacy":false},"7-1449":{"legacy":true,"paint":"v2/paint/00000000000000ab/7-1449.json"}},)"
    R"("props":{"keychain-38":{"animations":null,"materialNotice":null,"model":"v1/blobs/k.glb","sourceMaterial":"m.vmat_c"}},)"
    R"("images":{}})";

// Replaces the first occurrence of `from` in the published document.
std::string published_with(std::string_view from, std::string_view to) {
  std::string text(kPublished);
  // If the fragment is not in kPublished, the EXPECT fails the current test and prints the
  // fragment, so a mistyped case is reported rather than passing unnoticed.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  return text;
}

// kPublished carries keys such as agentLibrary, paints, images and sourceMaterial that the server
// record has no field for. The checks take one field of each kind: maps of structs, a float, a
// fixed three-element array, a list of u32 and optional fields left null.
TEST(ServerComponents, ReadsThePublishedDocument) {
  auto components = read_server_components(kPublished);
  ASSERT_TRUE(components) << components.error();
  EXPECT_EQ(components->version, 2u);
  EXPECT_EQ(components->agents.at("agent-4613"), Agent{"v1/blobs/b.glb"});
  EXPECT_EQ(components->gloves.at("5030").world, "v1/blobs/gw.glb");
  const auto& rig = components->viewmodels.at("7-0");
  EXPECT_EQ(rig.camera_fov, 62.0f);
  EXPECT_EQ(rig.camera_target, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(components->agent_clip_weapons.at("walk"), (std::vector<std::uint32_t>{7, 1}));
  EXPECT_TRUE(components->appearances.at("7-1449").legacy);
  // animations and materialNotice are JSON null in the document and compare equal to std::nullopt,
  // while sourceMaterial is skipped.
  EXPECT_EQ(components->props.at("keychain-38"), (Prop{"v1/blobs/k.glb", std::nullopt, std::nullopt}));
}

TEST(ServerComponents, ReadingRules) {
  // The accepted edits show that agentClipWeapons may be absent, that version and revision are
  // checked only for type, and that an empty clip-weapon list is allowed. A repeated key inside a
  // map is accepted, while a repeated top-level field such as models is an error. The rejected
  // edits cover a u32 written as a float, as a negative, or above 4294967295, a three-element
  // array given two values, a boolean given a string or null, a map given null, and a Prop without
  // model.
  struct Case {
    std::string document;
    std::string expected;  // "ok" or the error text
  } cases[] = {
      {published_with(R"("agentClipWeapons":{"walk":[7,1]},)", ""), "ok"},
      {published_with(R"("version":2)", R"("version":3)"), "ok"},
      {published_with(R"("revision":"00000000000000ab")", R"("revision":"")"), "ok"},
      {published_with(R"("models":{"7-0":"v1/blobs/a.glb"})", R"("models":{"7-0":"x","7-0":"v1/blobs/a.glb"})"), "ok"},
      {published_with(R"("version":2)", R"("version":2.0)"),
       "invalid type: floating point `2.0`, expected u32 at line 1 column 14"},
      {published_with(R"("version":2)", R"("version":-1)"),
       "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {published_with(R"("cameraPosition":[0.0,0.0,0.0])", R"("cameraPosition":[0.0,0.0])"),
       "invalid length 2, expected an array of length 3"},
      {published_with(R"("legacy":false)", R"("legacy":"true")"), "invalid type: string \"true\", expected a boolean"},
      {published_with(R"("legacy":false)", R"("legacy":null)"), "invalid type: null, expected a boolean"},
      {published_with(R"("walk":[7,1])", R"("walk":[4294967296])"),
       "invalid value: integer `4294967296`, expected u32"},
      {published_with(R"("agentClipWeapons":{"walk":[7,1]})", R"("agentClipWeapons":null)"),
       "invalid type: null, expected a map"},
      {published_with(R"("walk":[7,1])", R"("walk":[])"), "ok"},
      {published_with(R"("gloves":{)", R"("models":{},"gloves":{)"), "duplicate field `models`"},
      {published_with(R"("model":"v1/blobs/k.glb",)", ""), "missing field `model`"},
  };
  for (const auto& c : cases) {
    auto read = read_server_components(c.document);
    const std::string outcome = read ? "ok" : read.error();
    // starts_with lets an expected text leave out the trailing " at line L column C" that some of
    // these errors carry.
    EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome << "\n expected: " << c.expected;
  }
}

TEST(ServerComponents, MissingKeysAndArrayForm) {
  // A record may also be a JSON array whose elements fill the fields in order. Prop accepts a
  // single element and writes the other two fields as null, so its trailing fields have defaults.
  EXPECT_EQ(read_and_write<Prop>(R"(["m"])"), R"({"model":"m","animations":null,"materialNotice":null})");
  EXPECT_EQ(read_and_write<Prop>(R"(["m",{"a":"b"}])"),
            R"({"model":"m","animations":{"a":"b"},"materialNotice":null})");
  // Gloves has no default for its second field, so one element fails against the declared count of
  // 2. Column 5 is the closing bracket of the five-byte text.
  EXPECT_EQ(read_and_write<Gloves>(R"(["v"])"),
            "error: invalid length 1, expected struct Gloves with 2 elements at line 1 column 5");
  // Column 2 is the closing bracket of "[]", where the first required element was expected.
  EXPECT_EQ(read_and_write<Appearance>(R"([])"),
            "error: invalid length 0, expected struct Appearance with 1 element at line 1 column 2");

  const std::string no_gloves_no_props =
      R"({"version":2,"revision":"r","models":{},"weapons":{},"agents":{},"viewmodels":{},)"
      R"("agentPresets":{},"agentClips":{},"appearances":{},"paints":{}})";
  // gloves and props are both absent, and the error names gloves. This check therefore shows only
  // that gloves is required.
  auto missing = read_server_components(no_gloves_no_props);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("missing field `gloves`")) << missing.error();

  // The tenth element is defaulted: nine elements report 10, twelve report 12.
  const std::string nine = R"([2,"r",{},{},{},{},{},{},{}])";
  auto short9 = read_server_components(nine);
  ASSERT_FALSE(short9);
  // Column 28 is the closing bracket of the 28-byte text, and the twelve-element text below is 37
  // bytes long for the same reason.
  EXPECT_EQ(short9.error(), "invalid length 10, expected struct Components with 13 elements at line 1 column 28");
  auto twelve = read_server_components(R"([2,"r",{},{},{},{},{},{},{},{},{},{}])");
  ASSERT_FALSE(twelve);
  EXPECT_EQ(twelve.error(), "invalid length 12, expected struct Components with 13 elements at line 1 column 37");
  // Thirteen elements read, and "7-0" lands in models, which puts models third in the array order.
  auto full = read_server_components(R"([2,"r",{"7-0":"m"},{},{},{},{},{},{},{},{},{},{}])");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->models.at("7-0"), "m");
}

// ---- the publisher's record ----------------------------------------------------------------

std::string manifest_text(const PublishedComponents& index) {
  // out starts empty, so the returned text holds only what the writer produced for this record.
  std::string out;
  write_components_manifest(out, index);
  return out;
}

std::string manifest_round_trip(std::string_view text) {
  // A read failure becomes "error: " plus the reader's text, so success and failure compare as a
  // single string in the table tests.
  auto index = read_components_manifest_text(text);
  return index ? manifest_text(*index) : "error: " + index.error();
}

// A default record as written: every field at its default, agentLibrary as null, and the top-level
// keys in the record's field order rather than sorted.
constexpr std::string_view kDefaultManifest =
    R"({"version":0,"revision":"","agentLibrary":null,"models":{},"weapons":{},"gloves":{},"agents":{},)"
    R"("viewmodels":{},"agentPresets":{},"agentClips":{},"agentClipWeapons":{},"paints":{},"appearances":{},)"
    R"("props":{},"images":{}})";

TEST(PublishedComponentsRecord, DefaultsAndReadingRules) {
  // Unlike the server reader, the publisher's reader defaults every missing field. Both {} and []
  // give kDefaultManifest, unknown keys are skipped, and [2,"r"] fills version and revision.
  // Sixteen array elements are one more than the fifteen fields, and the error points at column
  // 48, where the sixteenth element starts. In the other errors the column is the last byte of the
  // faulty value or of the repeated key, for example 14 for the "0" ending 2.0 in {"version":2.0}.
  const testing::TextCase cases[] = {
      {"{}", kDefaultManifest},
      {"[]", kDefaultManifest},
      {R"({"agentLibrary":null,"unknown":[{"a":1}]})", kDefaultManifest},
      {R"({"version":2,"revision":"0123456789abcdef"})",
       R"({"version":2,"revision":"0123456789abcdef","agentLibrary":null,"models":{},"weapons":{},"gloves":{},"agents":{},)"
       R"("viewmodels":{},"agentPresets":{},"agentClips":{},"agentClipWeapons":{},"paints":{},"appearances":{},)"
       R"("props":{},"images":{}})"},
      {R"([2,"r"])",
       R"({"version":2,"revision":"r","agentLibrary":null,"models":{},"weapons":{},"gloves":{},"agents":{},)"
       R"("viewmodels":{},"agentPresets":{},"agentClips":{},"agentClipWeapons":{},"paints":{},"appearances":{},)"
       R"("props":{},"images":{}})"},
      {R"([0,"",null,{},{},{},{},{},{},{},{},{},{},{},{},{}])", "error: trailing characters at line 1 column 48"},
      {R"({"models":{},"models":{}})", "error: duplicate field `models` at line 1 column 21"},
      {R"({"models":null})", "error: invalid type: null, expected a map at line 1 column 14"},
      {R"({"version":4294967296})", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"version":-1})", "error: invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"version":2.0})", "error: invalid type: floating point `2.0`, expected u32 at line 1 column 14"},
      {R"("x")", "error: invalid type: string \"x\", expected struct Components at line 1 column 3"},
  };
  // Each failure prints its input, so a broken row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(manifest_round_trip(c.input), c.expected) << c.input;
}

TEST(PublishedComponentsRecord, EntriesAreKeptAndWrittenInKeyOrder) {
  // The input has map keys out of order, the key "7-0" repeated, struct members out of order, a
  // bare number as a glove value, a partial viewmodel and float text at full width. The expected
  // output sorts map keys by bytes, so "10-0" comes before "7-0". The repeated key keeps its last
  // value b2. Members of agents and props are written sorted. The number 12, the partial viewmodel
  // and -0.0 and 1e-7 pass through unchanged.
  const std::string input =
      R"({"models":{"7-1":"c","7-0":"b","10-0":"a","7-0":"b2"},"gloves":{"5030":12},)"
      R"("agents":{"agent-1":{"eyeMaterials":2,"body":"b"}},"agentClipWeapons":{"walk":[7,1],"run":[]},)"
      R"("viewmodels":{"7-0":{"cameraFov":0.10000000149011612,"cameraPosition":[0.0,-0.0,1e-7]}},)"
      R"("props":{"p":{"sourceMaterial":null,"model":"m","materialNotice":"Показан базовый материал модели.","animations":null}}})";
  const std::string written = manifest_round_trip(input);
  EXPECT_EQ(
      written,
      R"({"version":0,"revision":"","agentLibrary":null,"models":{"10-0":"a","7-0":"b2","7-1":"c"},"weapons":{},)"
      R"("gloves":{"5030":12},"agents":{"agent-1":{"body":"b","eyeMaterials":2}},)"
      R"("viewmodels":{"7-0":{"cameraFov":0.10000000149011612,"cameraPosition":[0.0,-0.0,1e-7]}},)"
      R"("agentPresets":{},"agentClips":{},"agentClipWeapons":{"run":[],"walk":[7,1]},"paints":{},"appearances":{},)"
      R"("props":{"p":{"animations":null,"materialNotice":"Показан базовый материал модели.","model":"m","sourceMaterial":null}},)"
      R"("images":{}})");
  // Byte-stable: what was written reads back as the same record and writes the same bytes.
  auto again = read_components_manifest_text(written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(manifest_text(*again), written);
}

TEST(PublishedComponentsRecord, PublishedDocumentIsByteStable) {
  auto index = read_components_manifest_text(kPublished);
  ASSERT_TRUE(index) << index.error();
  const std::string once = manifest_text(*index);
  // kPublished is already in the writer's form, so a single read and write reproduces it exactly,
  // including the keys the server reader skips and the 62.0 field of view.
  EXPECT_EQ(once, kPublished);
  auto back = read_components_manifest_text(once);
  ASSERT_TRUE(back);
  EXPECT_EQ(manifest_text(*back), once);
}

TEST(PublishedComponentsRecord, ReadFromTheOutputFolder) {
  const auto file =
      std::filesystem::temp_directory_path() / ("velmora-components-" + std::to_string(::getpid()) + ".json");
  // The file gets a trailing CRLF, yet the written record still equals kPublished, so the file
  // reader accepts JSON white space after the document.
  std::ofstream(file, std::ios::binary) << kPublished << "\r\n";
  auto index = read_components_manifest(file);
  // The file is removed before any assertion can return early, which also lets the second read
  // below find it missing.
  std::filesystem::remove(file);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(manifest_text(*index), kPublished);
  auto missing = read_components_manifest(file);
  ASSERT_FALSE(missing);
  // The error for a missing file is the system message for ENOENT alone, with no prefix or path
  // added.
  EXPECT_EQ(missing.error(), std::system_category().message(ENOENT));
}

TEST(ComponentsReportRecord, Written) {
  std::string out;
  write_components_report(out, {1, {}});
  EXPECT_EQ(out, R"({"completed":1,"errors":{}})");
  out.clear();
  write_components_report(out, {3, {{"model/7-0", "failed"}, {"agent/agent-1", "Не удалось"}}});
  // Error keys are written sorted, so agent/agent-1 precedes model/7-0 even though it was given
  // second.
  EXPECT_EQ(out, R"({"completed":3,"errors":{"agent/agent-1":"Не удалось","model/7-0":"failed"}})");
}

}  // namespace
}  // namespace velmora::records
