// Both GLB reader families on the same broken and odd containers, and the two writers' layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "glb/glb_bytes.h"
#include "glb/glb_document.h"
#include "glb/glb_file.h"
#include "glb_fixtures.h"
#include "records/json.h"
#include "support/test_files.h"

namespace velmora::glb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::chunk;
using testing::glb_file;
using testing::glb_of;
using testing::kBin;
using testing::kJson;
using testing::TempDir;
using testing::u32_at;
using testing::u32le;

// Both reader families share this end-of-file text.
constexpr const char* kEof = "unexpected end of file";
const std::string kDoc = R"({"asset":{"version":"2.0"}})";

// Takes the expected text from the same parser, so the cases follow its wording.
std::string json_error(std::string_view text) { return records::parse_json(text).error(); }

// The in-memory and file readers word their errors differently, so each case carries both.
struct BrokenCase {
  const char* name;
  std::string bytes;
  std::string in_memory;  // parse_glb_bytes
  std::string document;   // load_glb_document
};

// Both readers require a chunk header after the JSON: a file that ends after it, or has only three
// more bytes, is truncated in both. A BIN length of 0xFFFFFFFF must be refused as too long and not
// wrap around.
std::vector<BrokenCase> broken_cases() {
  const std::string good_json = chunk(kJson, kDoc);
  return {
      {"five_bytes", std::string("glTF\x02", 5), "invalid GLB header", kEof},
      {"wrong_magic", "glTx" + glb_file(good_json + chunk(kBin, "")).substr(4), "invalid GLB header",
       "Некорректный GLB первого лица"},
      {"version_one", glb_file(good_json + chunk(kBin, ""), 1), "invalid GLB header", "Некорректный GLB первого лица"},
      {"magic_and_version_only", "glTF" + u32le(2) + std::string(2, '\0'), "truncated GLB", kEof},
      {"declared_length_wrong", glb_file(good_json + chunk(kBin, ""), 2, 999), "invalid GLB header",
       "Некорректный GLB первого лица"},
      {"header_without_chunk", glb_file(std::string(4, '\0')), "truncated GLB", kEof},
      {"first_chunk_not_json", glb_file(chunk(kBin, kDoc) + chunk(kBin, "")), "unexpected GLB chunk",
       "Некорректный блок GLB"},
      // The type is looked at before the length.
      {"first_chunk_not_json_and_too_long", glb_file(chunk(kBin, kDoc, 9999)), "unexpected GLB chunk",
       "Некорректный блок GLB"},
      {"json_longer_than_file", glb_file(chunk(kJson, kDoc, 9999)), "invalid GLB chunk", "Неполный блок GLB"},
      {"nothing_after_json", glb_file(good_json), "truncated GLB", kEof},
      {"partial_chunk_header_after_json", glb_file(good_json + "abc"), "truncated GLB", kEof},
      {"second_chunk_not_bin", glb_file(good_json + chunk(kJson, "1234")), "unexpected GLB chunk",
       "Некорректный блок GLB"},
      {"bin_longer_than_file", glb_file(good_json + chunk(kBin, "1234", 5000)), "invalid GLB chunk",
       "Неполный блок GLB"},
      {"bin_length_overflows", glb_file(good_json + chunk(kBin, "1234", 0xFFFFFFFF)), "invalid GLB chunk",
       "Неполный блок GLB"},
      {"json_does_not_parse", glb_file(chunk(kJson, "{\"a\":") + chunk(kBin, "")), json_error("{\"a\":"),
       json_error("{\"a\":")},
      {"empty_json_chunk_of_twenty_bytes", glb_file(chunk(kJson, "")), json_error(""), json_error("")},
  };
}

// GoogleTest prints a parameter through PrintTo, so failures show the case name and not its bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenContainerTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenContainerTest, EachFamilyReportsItsOwnText) {
  const BrokenCase& c = GetParam();
  json tree;
  auto in_memory = parse_glb_bytes(c.bytes, tree);
  ASSERT_FALSE(in_memory);
  EXPECT_EQ(in_memory.error(), c.in_memory);

  TempDir dir;
  testing::write_file(dir.path() / "broken.glb", c.bytes);
  auto loaded = load_glb_document(dir.path() / "broken.glb");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), c.document);
}

// GoogleTest names each instance after the case; the names hold only letters, digits and
// underscores, which it requires.
INSTANTIATE_TEST_SUITE_P(Containers, BrokenContainerTest, ::testing::ValuesIn(broken_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct GoodCase {
  const char* name;
  std::string bytes;
};

// An unpadded 33-byte JSON chunk and an unknown third chunk are both accepted; writing them back
// gives exactly a padded JSON chunk and a padded BIN chunk.
TEST(GlbContainerTest, OddButValidLayoutsReadInBothFamiliesAndAreWrittenAsTwoChunks) {
  // 33 % 4 = 1, so the writers add three spaces to reach 36.
  const std::string odd_json = R"({"asset":{"version":"2.0"},"x":1})";  // 33 bytes, unpadded
  ASSERT_NE(odd_json.size() % 4, 0u);
  const std::vector<GoodCase> cases = {
      {"unpadded_json", glb_file(chunk(kJson, odd_json) + chunk(kBin, "abcde"))},
      {"third_chunk", glb_file(chunk(kJson, odd_json) + chunk(kBin, "abcde") + chunk(0x12345678, "extra!!!"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json tree;
    auto bin = parse_glb_bytes(c.bytes, tree);
    ASSERT_TRUE(bin) << bin.error();
    EXPECT_EQ(*bin, "abcde");
    EXPECT_EQ(tree["x"], 1);

    // The JSON is padded with spaces and the BIN with zeros, 5 bytes to 8.
    auto assembled = assemble_glb_bytes(tree, *bin, "GLB is too large");
    ASSERT_TRUE(assembled) << assembled.error();
    const std::string expected_json = R"({"asset":{"version":"2.0"},"x":1})" + std::string(3, ' ');
    EXPECT_EQ(*assembled, glb_file(chunk(kJson, expected_json) + chunk(kBin, std::string("abcde\0\0\0", 8))));

    TempDir dir;
    testing::write_file(dir.path() / "in.glb", c.bytes);
    auto document = load_glb_document(dir.path() / "in.glb");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->bin, "abcde");
    ASSERT_TRUE(write_glb(std::move(*document), dir.path() / "out.glb"));
    const std::string written = testing::read_file(dir.path() / "out.glb");
    // The header's total length at offset 8 must equal the file size.
    EXPECT_EQ(u32_at(written, 8), written.size());
    const std::uint32_t json_length = u32_at(written, 12);
    EXPECT_EQ(json_length % 4, 0u);
    // 12 header bytes plus two 8-byte chunk headers make 28; the BIN length sits right after the
    // JSON, at 20 + json_length.
    EXPECT_EQ(28 + json_length + u32_at(written, 20 + json_length), written.size()) << "only two chunks";
    EXPECT_EQ(written.substr(28 + json_length), std::string("abcde\0\0\0", 8));
    auto reloaded = load_glb_document(dir.path() / "out.glb");
    ASSERT_TRUE(reloaded) << reloaded.error();
    json expected = tree;
    // write_glb replaces buffers with one entry of the padded BIN length, 8.
    expected["buffers"] = json::array({{{"byteLength", 8}}});
    EXPECT_EQ(reloaded->json(), expected);
  }
}

// read_glb_document reads only the header and the JSON chunk and leaves the stream after it, so a
// JSON-only file has nothing remaining and a later BIN read reaches end of file.
TEST(GlbContainerTest, JsonOnlyReadAcceptsAFileWithoutBinChunkAndLeavesTheStreamAfterIt) {
  TempDir dir;
  const std::string json_only = glb_file(chunk(kJson, kDoc));
  testing::write_file(dir.path() / "a.glb", json_only);
  json tree;
  auto stream = read_glb_document(dir.path() / "a.glb", tree);
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ(tree["asset"]["version"], "2.0");
  EXPECT_EQ(stream->remaining, 0u);
  auto bin = read_glb_chunk(*stream, kBin);
  ASSERT_FALSE(bin);
  EXPECT_EQ(bin.error(), kEof);
}

// The file layer's system text is passed on, so only part of it is matched.
TEST(GlbContainerTest, MissingFileIsTheFileLayersError) {
  TempDir dir;
  auto loaded = load_glb_document(dir.path() / "absent.glb");
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("No such file"), std::string::npos) << loaded.error();
}

// The writer swaps the two buffers for one of the padded length, drops empty arrays, keeps an
// empty object, writes compact JSON and pads it with fewer than four spaces.
TEST(GlbWriterTest, WriteGlbPadsTheBufferDropsEmptySectionsAndReplacesBuffers) {
  struct Case {
    const char* name;
    std::string bin;
    std::string chunk_bytes;
    std::uint64_t byte_length;
  };
  // Even an empty buffer gets a buffers entry of length 0 and a BIN chunk of length 0.
  const std::vector<Case> cases = {
      {"empty", "", "", 0},
      {"ten_bytes", "0123456789", std::string("0123456789\0\0", 12), 12},
      {"aligned", "01234567", "01234567", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlbDocument document = new_glb_document();
    document.bin = c.bin;
    document.json()["nodes"].push_back({{"name", "root"}});
    document.json()["scenes"][0]["nodes"].push_back(0);
    document.json()["buffers"] = json::array({{{"byteLength", 1}}, {{"byteLength", 2}}});
    document.json()["extras"] = json::object();
    TempDir dir;
    ASSERT_TRUE(write_glb(std::move(document), dir.path() / "out.glb"));
    const std::string written = testing::read_file(dir.path() / "out.glb");
    const std::uint32_t json_length = u32_at(written, 12);
    auto tree = records::parse_json(std::string_view(written).substr(20, json_length));
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ((*tree)["buffers"], json::array({{{"byteLength", c.byte_length}}}));
    for (const char* gone :
         {"accessors", "animations", "bufferViews", "images", "materials", "meshes", "samplers", "skins", "textures"}) {
      EXPECT_FALSE(tree->contains(gone)) << gone;
    }
    EXPECT_TRUE(tree->contains("extras")) << "empty objects stay";
    EXPECT_EQ(u32_at(written, 20 + json_length), c.chunk_bytes.size());
    EXPECT_EQ(u32_at(written, 24 + json_length), kBin);
    EXPECT_EQ(written.substr(28 + json_length), c.chunk_bytes);
    EXPECT_EQ(written.substr(20, json_length).find_first_of("\n\t"), std::string::npos);
    // Counts the trailing spaces: json_length - 1 minus the last non-space position must be under
    // 4.
    EXPECT_EQ((json_length - 1 - written.substr(20, json_length).find_last_not_of(' ')) < 4, true);
  }
}

// nlohmann::json keeps object keys in sorted order, so the compact text is fixed.
TEST(GlbWriterTest, NewDocumentListsItsMembersInKeyOrder) {
  GlbDocument document = new_glb_document();
  EXPECT_EQ(records::write_json(document.json()),
            R"({"accessors":[],"animations":[],"asset":{"generator":"Velmora","version":"2.0"},"bufferViews":[],)"
            R"("images":[],"materials":[],"meshes":[],"nodes":[],"samplers":[],"scene":0,"scenes":[{"nodes":[]}],)"
            R"("skins":[],"textures":[]})");
  EXPECT_TRUE(document.bin.empty());
}

TEST(GlbWriterTest, AssembleRefusesOnePaddingStepPastTheLimitWithTheCallersText) {
  const json tree = json::object();  // "{}" padded to 4 bytes
  // 28 bytes of headers plus the 4-byte "{}" chunk leaves fits bytes of BIN, exactly at
  // kGlbByteLimit.
  const std::uint64_t fits = kGlbByteLimit - 28 - 4;
  // assemble_glb_bytes takes its size check from the head; checking the head alone keeps the
  // test from allocating the file.
  auto at_limit = glb_head_bytes(tree, fits, "charm GLB is too large");
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->total, kGlbByteLimit);
  EXPECT_EQ(u32_at(at_limit->bytes, 8), kGlbByteLimit);
  // The BIN chunk length follows the 4-byte JSON chunk, at offset 20 + 4.
  EXPECT_EQ(u32_at(at_limit->bytes, 20 + 4), fits);
  // One byte more, padded, takes the file over the limit, and the caller's own text is returned.
  auto over = glb_head_bytes(tree, fits + 1, "charm GLB is too large");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "charm GLB is too large");
}

// Seven BIN bytes come back with one padding zero, and the sorted keys put "a" first, so the JSON
// chunk begins {"a":null.
TEST(GlbWriterTest, AssembledBytesReadBackUnchanged) {
  const std::string bin = std::string("\x00\x01\x02\x03\x04\x05\x06", 7);
  json tree = {{"asset", {{"version", "2.0"}}}, {"b", {1, 2.5, "é"}}, {"a", nullptr}};
  auto bytes = assemble_glb_bytes(tree, bin, "GLB is too large");
  ASSERT_TRUE(bytes) << bytes.error();
  json back;
  auto chunk_data = parse_glb_bytes(*bytes, back);
  ASSERT_TRUE(chunk_data) << chunk_data.error();
  EXPECT_EQ(back, tree);
  EXPECT_EQ(*chunk_data, bin + '\0');
  EXPECT_EQ(bytes->substr(20, 8), R"({"a":nul)");
}

TEST(GlbWriterTest, WrittenDocumentsPassTheKhronosValidator) {
  if (!testing::validator_installed()) GTEST_SKIP() << "tools/node_modules is missing";
  GlbDocument document = new_glb_document();
  document.json()["nodes"].push_back({{"name", "root"}, {"rotation", {0, 0, 0, 1}}});
  document.json()["scenes"][0]["nodes"].push_back(0);
  // The second key, with y and w both 0.70710677, is a 90° turn about Y.
  append_quaternion_accessor(document, {{0, 0, 0, 1}, {0, 0.70710677f, 0, 0.70710677f}});
  TempDir dir;
  ASSERT_TRUE(write_glb(std::move(document), dir.path() / "doc.glb"));
  // An empty string means the validator reported no errors.
  EXPECT_EQ(testing::validator_errors(dir.path() / "doc.glb"), "");
}

}  // namespace
}  // namespace velmora::glb
