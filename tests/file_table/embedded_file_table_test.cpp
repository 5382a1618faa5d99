/*
 * Builds a file table by running the velmora-file-table tool as a separate process over a
 * temporary dist folder. It then reads back the index, blob and assembly the tool wrote and opens
 * them with EmbeddedFileTable::open. Tests check byte-exact lookups with content types, one stored
 * copy of repeated contents, extra files named on the command line, lookups over thousands of
 * paths, exact-path matching, sorted SHA-256 policy digests, an empty table when dist is missing,
 * rejection of cut or altered data, and the table linked into this binary.
 */
#include "file_table/embedded_file_table.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace velmora {

using file_table::embedded_csp_digests;
using file_table::embedded_file_table;
using file_table::EmbeddedFileTable;

namespace {

namespace fs = std::filesystem;

const fs::path tool = fs::path(VELMORA_BINARY_DIR) / "tools/file-table/velmora-file-table";

// A file that cannot be opened yields an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The same seed always gives the same bytes; each char keeps only the low 8 bits of a 32-bit draw.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

// Base64 via EVP_EncodeBlock turns the 32-byte SHA-256 into 44 characters plus a terminating NUL,
// which fits in 64; the result is wrapped as 'sha256-…' in single quotes.
std::string policy_digest(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char encoded[64];
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

// Runs the build tool over a folder and opens what it wrote.
class BuiltTable {
 public:
  // Both folders are single-quoted here, while added goes in unquoted, so callers quote it
  // themselves. Output is discarded, and tests only check whether exit_code is zero. The table is
  // opened even when the tool failed, and error then records why.
  explicit BuiltTable(const fs::path& dist, const fs::path& out, const std::string& added = "") {
    const std::string command =
        tool.string() + " '" + dist.string() + "' '" + out.string() + "' " + added + " >/dev/null 2>&1";
    exit_code = std::system(command.c_str());
    index = read_file(out / "file_table.index");
    blob = read_file(out / "file_table.blob");
    assembler = read_file(out / "file_table.S");
    auto opened = EmbeddedFileTable::open(index, blob);
    if (opened)
      table = *opened;
    else
      error = opened.error();
  }
  int exit_code = -1;
  std::string index, blob, assembler, error;
  std::shared_ptr<const EmbeddedFileTable> table;
};

class FileTableTest : public testing::Test {
 protected:
  // The process id and the test name keep each folder apart from other runs; leftovers are removed
  // first.
  void SetUp() override {
    root = fs::temp_directory_path() / ("velmora-file-table-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "dist");
  }
  void TearDown() override { fs::remove_all(root); }
  std::unique_ptr<BuiltTable> build(const std::string& added = "") {
    return std::make_unique<BuiltTable>(root / "dist", root / "out", added);
  }
  fs::path root;
};

// The blob bound is 2000 + 5000 + 4300 + 200 = 11500 bytes, so the 20014-byte script must shrink
// below a tenth of its size. Paths with a space, Cyrillic letters or a newline, and an empty file,
// must all come back.
TEST_F(FileTableTest, EveryFileComesBackByteForByteWithItsContentType) {
  const std::map<std::string, std::pair<std::string, std::string>> files = {
      {"/index.html",
       {"<!doctype html><script type=\"module\" src=\"/assets/main.js\"></script>", "text/html; charset=utf-8"}},
      {"/assets/main.js", {std::string(20000, 'a') + "console.log(1)", "text/javascript; charset=utf-8"}},
      {"/assets/empty.css", {"", "text/css; charset=utf-8"}},
      {"/prop-icons/knife 1.webp", {random_bytes(5000, 1), "image/webp"}},
      {"/models/демо.glb", {random_bytes(300, 2) + std::string(4000, '\0'), "model/gltf-binary"}},
      {"/data/with\nnewline.bin", {std::string(1, '\0'), "application/octet-stream"}},
  };
  // Each key loses its leading slash to become a file under dist.
  for (const auto& [path, file] : files) write_file(root / "dist" / path.substr(1), file.first);
  auto built = build();
  ASSERT_EQ(built->exit_code, 0);
  ASSERT_TRUE(built->table) << built->error;
  EXPECT_EQ(built->table->size(), files.size());
  for (const auto& [path, file] : files) {
    auto found = built->table->lookup(path);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(found->bytes, file.first) << path;
    EXPECT_EQ(found->content_type, file.second) << path;
  }
  // Text shrinks under brotli; random bytes are kept raw rather than grown.
  EXPECT_LT(built->blob.size(), 20000u / 10 + 5000 + 4300 + 200);
}

TEST_F(FileTableTest, IdenticalContentsAreStoredOnce) {
  const std::string icon = random_bytes(64 * 1024, 7);
  for (int i = 0; i < 5; ++i) write_file(root / "dist" / ("icons/" + std::to_string(i) + ".webp"), icon);
  write_file(root / "dist/other.webp", random_bytes(1000, 8));
  auto built = build();
  ASSERT_TRUE(built->table) << built->error;
  // Five 64 KiB copies fit under one copy plus 1100 bytes only if they are stored once; a second
  // stored copy would add 65536 bytes.
  EXPECT_LT(built->blob.size(), icon.size() + 1000 + 100);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(built->table->lookup("/icons/" + std::to_string(i) + ".webp")->bytes, icon);
}

// The build adds the decompiler's licence beside the front-end's files; a path the front-end
// already has is refused rather than silently replaced.
TEST_F(FileTableTest, AFileNamedByTheBuildIsCarriedUnderItsPath) {
  write_file(root / "dist/index.html", "<!doctype html>");
  write_file(root / "licence/LICENSE", "MIT License\n");
  // Extra files follow the two folders as '/path=file'.
  auto built = build("'/source2-viewer-license.txt=" + (root / "licence/LICENSE").string() + "'");
  ASSERT_EQ(built->exit_code, 0);
  ASSERT_TRUE(built->table) << built->error;
  EXPECT_EQ(built->table->size(), 2u);
  EXPECT_EQ(built->table->lookup("/source2-viewer-license.txt")->bytes, "MIT License\n");

  // Each of these must fail the build: the path already exists in dist, the source file is
  // missing, or the path lacks its leading slash.
  for (const std::string& added :
       {"'/index.html=" + (root / "licence/LICENSE").string() + "'",
        "'/missing.txt=" + (root / "licence/none").string() + "'", std::string("'no-slash=x'")})
    EXPECT_NE(build(added)->exit_code, 0) << added;
}

// i % 37 spreads 6000 files over 37 folders, each file holding its own number. Since (i + 1) % 37
// never equals i % 37, the shifted path never names a stored file and must miss.
TEST_F(FileTableTest, PerfectHashFindsEveryOneOfManyPathsAndNothingElse) {
  constexpr int count = 6000;
  for (int i = 0; i < count; ++i)
    write_file(root / "dist" / ("prop-icons/" + std::to_string(i % 37) + "/item_" + std::to_string(i) + ".webp"),
               std::to_string(i));
  auto built = build();
  ASSERT_TRUE(built->table) << built->error;
  ASSERT_EQ(built->table->size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string path = "/prop-icons/" + std::to_string(i % 37) + "/item_" + std::to_string(i) + ".webp";
    auto found = built->table->lookup(path);
    ASSERT_TRUE(found) << path;
    ASSERT_EQ(found->bytes, std::to_string(i));
    // A neighbour in the wrong folder lands in some slot too; the stored path turns it away.
    ASSERT_FALSE(
        built->table->lookup("/prop-icons/" + std::to_string((i + 1) % 37) + "/item_" + std::to_string(i) + ".webp"));
  }
}

// secret.txt lies outside dist; no spelling of a path other than the stored one may produce a hit.
TEST_F(FileTableTest, OnlyTheExactStoredPathIsAnswered) {
  write_file(root / "dist/index.html", "<p>home</p>");
  write_file(root / "dist/assets/app.js", "1");
  write_file(root / "secret.txt", "outside");
  auto built = build();
  ASSERT_TRUE(built->table) << built->error;
  ASSERT_TRUE(built->table->lookup("/index.html"));
  for (const char* path :
       {"", "/", "index.html", "/index.html/", "//index.html", "/./index.html", "/assets/../index.html", "/INDEX.HTML",
        "/index.html?v=2", "/../secret.txt", "/assets/../../secret.txt", "/assets", "/index.htm"})
    EXPECT_FALSE(built->table->lookup(path)) << path;
  // This 12-byte key is /index.html followed by a NUL, so keys are compared by their full length
  // and not as C strings.
  EXPECT_FALSE(built->table->lookup(std::string("/index.html\0", 12)));
}

// The two identical scripts give one digest and the stylesheet gives none. The upper-case SCRIPT
// block is still read, and the list comes back sorted.
TEST_F(FileTableTest, PolicyDigestsCoverScriptFilesAndInlinePageScripts) {
  const std::string inline_script = "window.boot = 1;";
  write_file(root / "dist/index.html",
             "<html><head><script type=\"module\" crossorigin src=\"/assets/main.js\"></script>"
             "<SCRIPT>" +
                 inline_script + "</SCRIPT><script type=\"module\"></script></head></html>");
  write_file(root / "dist/assets/main.js", "export {};");
  write_file(root / "dist/assets/copy-of-main.js", "export {};");
  write_file(root / "dist/studio-sw.js", "");
  write_file(root / "dist/assets/main.css", "body{}");
  auto built = build();
  ASSERT_TRUE(built->table) << built->error;
  const std::vector<std::string> expected = {"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='",
                                             policy_digest("export {};"), policy_digest(inline_script)};
  std::vector<std::string> sorted_expected = expected;
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(built->table->csp_digests(), sorted_expected);
}

// Without dist the tool still succeeds, writing an empty table whose assembly still carries the
// .incbin directive.
TEST_F(FileTableTest, MissingDistFolderGivesAnEmptyTable) {
  fs::remove_all(root / "dist");
  auto built = build();
  EXPECT_EQ(built->exit_code, 0);
  ASSERT_TRUE(built->table) << built->error;
  EXPECT_EQ(built->table->size(), 0u);
  EXPECT_TRUE(built->table->csp_digests().empty());
  EXPECT_FALSE(built->table->lookup("/index.html"));
  EXPECT_NE(built->assembler.find(".incbin"), std::string::npos);
}

// Cutting the index to 20 bytes or by one byte, cutting the blob by one byte, or flipping the
// lowest bit of the index's first byte each makes open fail.
TEST_F(FileTableTest, DamagedIndexIsRefused) {
  write_file(root / "dist/index.html", std::string(3000, 'x'));
  write_file(root / "dist/b.txt", "b");
  auto built = build();
  ASSERT_TRUE(built->table) << built->error;
  EXPECT_FALSE(EmbeddedFileTable::open(built->index.substr(0, 20), built->blob));
  EXPECT_FALSE(EmbeddedFileTable::open(built->index.substr(0, built->index.size() - 1), built->blob));
  EXPECT_FALSE(EmbeddedFileTable::open(built->index, built->blob.substr(0, built->blob.size() - 1)));
  std::string wrong_magic = built->index;
  wrong_magic[0] ^= 1;
  EXPECT_FALSE(EmbeddedFileTable::open(wrong_magic, built->blob));
}

// Reads the table linked into this test binary; without a front-end build, only its presence is
// checked. embedded_csp_digests must return the very object the table holds, which is why
// addresses are compared.
TEST(CarriedFileTable, HoldsTheFrontEndBuildWhenThereIsOne) {
  const fs::path dist = fs::path(VELMORA_SOURCE_DIR) / "web/dist";
  auto table = embedded_file_table();
  ASSERT_TRUE(table);
  if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "built without the front-end";
  auto index = table->lookup("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->bytes, read_file(dist / "index.html"));
  // The licence notices, the brand pictures and the backdrop that the program ships.
  for (const char* path : {"/catalog-license.txt", "/source2-viewer-license.txt", "/brand/velmora-app-icon.svg",
                           "/brand/velmora-app-icon.png", "/brand/velmora-mark.svg", "/brand/velmora-mark.png",
                           "/backdrops/warehouse-studio.webp", "/onboarding/slingshot-loadout.webp", "/studio-sw.js"})
    EXPECT_TRUE(table->lookup(path)) << path;
  EXPECT_NE(table->lookup("/catalog-license.txt")->bytes.find("@ianlucas/cs2-lib"), std::string::npos);
  EXPECT_EQ(&embedded_csp_digests(), &table->csp_digests());
}

}  // namespace
}  // namespace velmora
