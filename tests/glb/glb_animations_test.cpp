// Animation names read from the JSON chunk alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "glb/glb_animations.h"
#include "glb_fixtures.h"
#include "support/test_files.h"

#include "records/json.h"

namespace velmora::glb {
namespace {

using testing::chunk;
using testing::glb_file;
using testing::kBin;
using testing::kJson;
using testing::TempDir;
using testing::u32le;
using testing::write_file;

// Entries without a string name, here {} and {"name":3}, give no name, so only idle and walk are
// expected.
const std::string kAnimations = R"({"animations":[{"name":"idle"},{},{"name":3},{"name":"walk"}]})";

// The BIN chunk, and whether the file is cut inside it, does not change the names read.
TEST(GlbAnimationNamesTest, NamesComeFromTheJsonChunkWhateverTheRestHolds) {
  const std::string good = glb_file(chunk(kJson, kAnimations) + chunk(kBin, "12345678"));
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> names;
  };
  // The wrong_declared_length case writes a header length that does not fit the bytes and still
  // reads, unlike the full readers in glb_container_test.
  const std::vector<Case> cases = {
      {"whole_file", good, {"idle", "walk"}},
      {"cut_inside_bin", good.substr(0, good.size() - 3), {"idle", "walk"}},
      {"wrong_declared_length", glb_file(chunk(kJson, kAnimations), 2, 7), {"idle", "walk"}},
      {"no_animations", glb_file(chunk(kJson, "{}")), {}},
      {"animations_not_array", glb_file(chunk(kJson, R"({"animations":{"name":"x"}})")), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path() / "a.glb", c.bytes);
    auto names = read_glb_animation_names(dir.path() / "a.glb");
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, c.names);
  }
}

// Nineteen bytes is less than the 12-byte header plus the 8-byte chunk header, and 30 bytes cuts
// the JSON chunk short, so both end in the end-of-file text.
TEST(GlbAnimationNamesTest, RefusesBadHeadersAndShortFiles) {
  const std::string good = glb_file(chunk(kJson, kAnimations));
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"nineteen_bytes", good.substr(0, 19), "unexpected end of file"},
      {"json_cut_short", good.substr(0, 30), "unexpected end of file"},
      {"version_one", glb_file(chunk(kJson, kAnimations), 1), "invalid GLB animation metadata"},
      {"bin_first", glb_file(chunk(kBin, kAnimations)), "invalid GLB animation metadata"},
      {"json_over_limit", glb_file(u32le(33'554'436) + u32le(kJson)), "invalid GLB animation metadata"},
      {"json_does_not_parse", glb_file(chunk(kJson, "[1,")), records::parse_json("[1,").error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path() / "a.glb", c.bytes);
    auto names = read_glb_animation_names(dir.path() / "a.glb");
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), c.text);
  }
}

TEST(GlbAnimationNamesTest, AJsonChunkAtTheLimitIsRead) {
  std::string text = R"({"animations":[{"name":"idle"}]})";
  // Padding with spaces to exactly 33,554,432 bytes (2^25) keeps the JSON valid at the largest
  // accepted length.
  text.resize(33'554'432, ' ');
  TempDir dir;
  write_file(dir.path() / "a.glb", glb_file(chunk(kJson, text)));
  auto names = read_glb_animation_names(dir.path() / "a.glb");
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"idle"});
}

}  // namespace
}  // namespace velmora::glb
