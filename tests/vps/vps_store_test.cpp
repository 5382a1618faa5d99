// The blob store, the entry check and the binding of an output folder to one archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "support/test_files.h"
#include "vps/vps_store.h"

namespace velmora {

using vps::AgentLibraryLoader;
using vps::check_export_source;
using vps::export_agent_library;
using vps::publish_entry;
using vps::PublishOutcome;
using vps::stage_name;
using vps::store_blob;
using vps::stored_blob_intact;
using vps::verify_published_entry;

namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

std::string sha256_of(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  for (unsigned char b : digest) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

class StoreTest : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  fs::path v1_ = temp_.path() / "out" / "v1";
  fs::path source(const std::string& name, std::string_view bytes) {
    const fs::path path = temp_.path() / "src" / name;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
    return path;
  }
};

TEST_F(StoreTest, BlobsAreNamedByContentAndLowerCasedExtension) {
  const std::string hex = sha256_of("glTF-bytes");
  auto first = store_blob(v1_, source("Model.GLB", "glTF-bytes"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, hex + ".glb");
  EXPECT_EQ(read_file(v1_ / "blobs" / *first), "glTF-bytes");

  // The same bytes under another name reuse the blob without a write.
  struct stat before {};
  // Records the blob's inode before the second store, so the test can tell whether the file was
  // left in place or replaced.
  ASSERT_EQ(::stat((v1_ / "blobs" / *first).c_str(), &before), 0);
  // The source name differs but the bytes match, so the expected result is the same hash-named
  // blob as before.
  auto second = store_blob(v1_, source("other.glb", "glTF-bytes"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  struct stat after {};
  ASSERT_EQ(::stat((v1_ / "blobs" / *first).c_str(), &after), 0);
  // The inode only changes if a new file is renamed over the old one, so equal inodes show that
  // the existing blob was reused without being rewritten.
  EXPECT_EQ(after.st_ino, before.st_ino);  // a rewrite would have renamed a new file over it
  // Neither store may leave a staging file behind in the blobs folder.
  for (const auto& item : fs::directory_iterator(v1_ / "blobs"))
    EXPECT_FALSE(item.path().filename().string().starts_with(".velmora-stage-"));
}

TEST_F(StoreTest, NamesWithoutAUsableExtensionAreRefused) {
  // These names cover no dot, an empty extension, and extensions containing '_' or '-'. Each must
  // be refused with the same message.
  for (const char* name : {"model", "model.", "model.gl_b", "model.gl-b"}) {
    auto stored = store_blob(v1_, source(name, "x"));
    ASSERT_FALSE(stored) << name;
    EXPECT_EQ(stored.error(), "Неизвестное расширение ресурса") << name;
  }
}

TEST_F(StoreTest, ABlobCutShortOrOverwrittenIsReplacedAndAMissingSourceIsAnIoError) {
  const std::string hex = sha256_of("whole content");
  fs::create_directories(v1_ / "blobs");
  // The first damaged copy is short. The second has the same length but one changed character, so
  // the intact check must compare content, not size.
  for (const char* damaged : {"whole", "whole cOntent"}) {
    write_file(v1_ / "blobs" / (hex + ".png"), damaged);
    EXPECT_FALSE(stored_blob_intact(v1_, hex + ".png")) << damaged;
    auto stored = store_blob(v1_, source("a.png", "whole content"));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(read_file(v1_ / "blobs" / *stored), "whole content") << damaged;
    EXPECT_TRUE(stored_blob_intact(v1_, *stored));
  }

  // A source that does not exist must yield the I/O error prefix, not the extension error.
  auto missing = store_blob(v1_, temp_.path() / "nothing.png");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Ошибка записи или чтения пакета ресурсов: ")) << missing.error();
}

TEST_F(StoreTest, PublishedEntriesAreVerified) {
  const std::string hex = sha256_of("m");
  fs::create_directories(v1_ / "blobs");
  write_file(v1_ / "blobs" / (hex + ".glb"), "m");
  // An uppercase-hex copy of the blob is also written, so a manifest naming the hash in upper case
  // can resolve to a real file.
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_file(v1_ / "blobs" / (upper + ".glb"), "m");
  const fs::path entry = v1_ / "model" / "7-0";
  fs::create_directories(entry);
  // local.txt sits inside the entry and outside.txt one level above it. The "../outside.txt" case
  // must therefore fail even though that file exists.
  write_file(entry / "local.txt", "x");
  write_file(v1_ / "model" / "outside.txt", "x");
  const std::string io = "Ошибка записи или чтения пакета ресурсов: ";
  struct Case {
    std::string manifest;
    std::string error;  // empty: passes; ending in "*": a prefix
  };
  // The accepted cases are a blob named in either case and a file local to the entry. The refused
  // cases are empty or absent files, a non-string name, a 63-digit hash, an empty or '_'
  // extension, an absent blob, a path that escapes the entry, and truncated JSON, which may fail
  // with any message.
  const std::vector<Case> cases = {
      {R"({"files":{"model":"v1/blobs/)" + hex + R"(.glb"}})", ""},
      {R"({"files":{"model":"v1/blobs/)" + upper + R"(.glb"}})", ""},
      {R"({"files":{"a":"local.txt"}})", ""},
      {R"({"files":{}})", "В записи отсутствуют файлы ресурсов"},
      {R"({"result":{}})", "В записи отсутствуют файлы ресурсов"},
      {R"({"files":{"model":5}})", "Некорректное имя ресурса"},
      {R"({"files":{"model":"v1/blobs/)" + hex.substr(1) + R"(.glb"}})", "Некорректное имя ресурса"},
      {R"({"files":{"model":"v1/blobs/)" + hex + R"(."}})", "Некорректное имя ресурса"},
      {R"({"files":{"model":"v1/blobs/)" + hex + R"(.g_b"}})", "Некорректное имя ресурса"},
      {R"({"files":{"model":"v1/blobs/)" + sha256_of("absent") + R"(.glb"}})", io + "*"},
      {R"({"files":{"a":"../outside.txt"}})", io + "*"},
      {R"({"files":)", "*"},
  };
  for (const auto& c : cases) {
    write_file(entry / "manifest.json", c.manifest);
    auto verified = verify_published_entry(v1_, entry);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << c.manifest << " " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.manifest;
      // A trailing '*' turns the expected error into a prefix. For example, io + "*" accepts any
      // I/O error detail after the prefix.
      if (c.error.ends_with("*"))
        EXPECT_TRUE(verified.error().starts_with(c.error.substr(0, c.error.size() - 1))) << verified.error();
      else
        EXPECT_EQ(verified.error(), c.error) << c.manifest;
    }
  }
  // Once the manifest itself is removed, verifying the entry must report an I/O error.
  fs::remove(entry / "manifest.json");
  auto without = verify_published_entry(v1_, entry);
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().starts_with(io));
}

TEST_F(StoreTest, AnOutputFolderIsBoundToOneArchive) {
  const fs::path out = temp_.path() / "out";
  // 0x1234 is stored as sixteen zero-padded hex digits, "0000000000001234". A second check with
  // the same stamp passes against that file.
  const std::uint64_t stamp = 0x1234;
  fs::create_directories(out);
  ASSERT_TRUE(check_export_source(out, stamp));
  EXPECT_EQ(read_file(out / "export-source.json"), R"({"archiveStamp":"0000000000001234"})");
  EXPECT_TRUE(check_export_source(out, stamp));

  auto other = check_export_source(out, 0x1235);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Архив CS2 изменился. Выберите новую папку для выпуска ресурсов");
  // The number 4660 equals 0x1234, yet it is refused just like an array or an empty object, so
  // only the string form can match a stamp.
  for (const char* text : {R"({"archiveStamp":4660})", R"([])", R"({})"}) {
    write_file(out / "export-source.json", text);
    auto refused = check_export_source(out, stamp);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), "Архив CS2 изменился. Выберите новую папку для выпуска ресурсов");
  }

  // A folder that already holds v1 but has no binding file is refused, and the check must not
  // write a binding file there.
  const fs::path foreign = temp_.path() / "foreign";
  fs::create_directories(foreign / "v1");
  auto refused = check_export_source(foreign, stamp);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Выберите папку без существующего каталога v1");
  EXPECT_FALSE(fs::exists(foreign / "export-source.json"));
}

TEST_F(StoreTest, AnEntryIsPublishedOnceAndASecondPublicationIsSkipped) {
  const fs::path cache = temp_.path() / "cache";
  fs::create_directories(cache);
  write_file(cache / "model.glb", "model bytes");
  const fs::path target = v1_ / "model" / "7-0";
  fs::create_directories(target.parent_path());
  const nlohmann::json result = {{"key", "k"}, {"model", "model"}};
  // Each round uses a fresh staging directory, which is removed afterwards. The first round must
  // publish and the second must skip, because the target already exists.
  for (PublishOutcome expected : {PublishOutcome::published, PublishOutcome::skipped}) {
    const fs::path staging = target.parent_path() / stage_name();
    fs::create_directory(staging);
    // The file map points the result key "model" at model.glb in the cache. The manifest must then
    // record the blob path, not the cache name.
    auto outcome = publish_entry(cache, v1_, staging, result, target, {{"model", "model.glb"}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, expected);
    fs::remove_all(staging);
  }
  // The expected manifest maps each file key to "v1/blobs/<hash>.glb" and carries the result
  // object unchanged.
  EXPECT_EQ(read_file(target / "manifest.json"), R"({"files":{"model":"v1/blobs/)" + sha256_of("model bytes") +
                                                     R"(.glb"},"result":{"key":"k","model":"model"}})");
}

TEST_F(StoreTest, TheAgentLibraryIsWrittenOnceAndThenSkippedWithoutLoading) {
  int loads = 0;
  // The loader counts its calls. Both exports use the same archive and stamp, so the second export
  // must skip without calling the loader, which leaves the count at one.
  const AgentLibraryLoader loader = [&](const fs::path&, std::uint64_t) -> Result<records::AgentClipLibrary> {
    ++loads;
    records::AgentClipLibrary library;
    records::AgentClip clip;
    clip.id = "wave";
    clip.path = "anims/wave.vanim_c";
    library.clips.push_back(clip);
    return library;
  };
  auto first = export_agent_library(v1_, "archive.vpk", 1, loader);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, PublishOutcome::published);
  EXPECT_TRUE(read_file(v1_ / "agent-library" / "manifest.json").starts_with(R"({"clips":[{"id":"wave")"));
  auto second = export_agent_library(v1_, "archive.vpk", 1, loader);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, PublishOutcome::skipped);
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace velmora
