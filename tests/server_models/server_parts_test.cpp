// Server keys, the components index checks, blob paths and placing fetched files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "remote_assets/sha256.h"
#include "server_models/server_blobs.h"
#include "server_models/server_components.h"
#include "server_models/server_key.h"
#include "support/test_files.h"

namespace velmora {

using remote_assets::sha256_of;
using server_models::check_server_blob_path;
using server_models::link_or_copy_file;
using server_models::parse_server_components;
using server_models::require_published_paint;
using server_models::server_cache_key;
using server_models::server_model_identity;
using server_models::server_model_kind;
using server_models::server_prop_identity;

namespace {

namespace fs = std::filesystem;

// Blob paths of the accepted shape: v1/blobs/, 64 hex digits and an extension.
const std::string a_blob = "v1/blobs/" + std::string(64, 'a') + ".glb";
const std::string b_blob = "v1/blobs/" + std::string(64, 'b') + ".glb";

// Builds an origin with the given base URL, a fixed 16-digit text and an empty third value. The
// default base has no trailing slash.
records::Origin origin(std::string base = "https://velmora.app/velmora/catalog") {
  return {std::move(base), "0123456789abcdef", std::nullopt};
}

// The keys are pinned digests, so any change to how an identity is written shows up here. A
// trailing slash on the base, or an empty rather than absent animation map, each gives a different
// key.
TEST(ServerKeyTest, KeysOfModelsAndPropsMatchTheirPins) {
  records::Prop no_animations{b_blob, std::nullopt, std::nullopt};
  records::Prop empty_animations{b_blob, std::map<std::string, std::string>{}, std::nullopt};
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {server_model_identity(origin(), 7, 282, a_blob), "0a981c7c1a7bd93ed1b9a52c8a607415d05dc168"},
      {server_model_identity(origin(), 7, 0, a_blob), "9ae57e83b066afee302a84a52eaded44922153bf"},
      {server_model_identity(origin("https://velmora.app/velmora/catalog/"), 7, 0, a_blob),
       "3700ab31d26d8c340a7f8b3ee3e5f22bb2b43f71"},
      {server_prop_identity(origin(), "keychain-38", no_animations), "18ce9395f56f9a2ef30a68f2f1711aec4f02a6d5"},
      {server_prop_identity(origin(), "keychain-38", empty_animations), "2db86bd81ed49286a2a560a00130fd83a4c6a6cb"},
  };
  for (const auto& [identity, digits] : cases) {
    // Props are keyed with server_model_kind too, which supplies the "e2" part of every key here.
    const std::string key = server_cache_key(server_model_kind, identity);
    EXPECT_EQ(key, "0000000000000002-e2-" + digits) << identity.dump();
    // 16 digits, a dash, "e2", a dash and 40 hex digits make 60 characters.
    EXPECT_EQ(key.size(), 60u);
  }
}

TEST(ServerKeyTest, TextsAreWrittenWithOnlyTheRequiredEscapes) {
  // Control characters, quotes and non-ASCII text as the identity's writer must put them.
  const nlohmann::json identity =
      nlohmann::json::array({"a\"\\\b\t\n\f\r\x01"
                             "é/"});
  const std::string expected_text = "[\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001é/\"]";
  // The key ends in the first 40 hex digits of the SHA-256 of exactly that text.
  EXPECT_EQ(server_cache_key("e2", identity), "0000000000000002-e2-" + sha256_of(expected_text).substr(0, 40));
}

// Builds the smallest index that reads: version 2, revision r1 and eleven empty sections. The
// case's change is applied before the index is written out.
std::string index_text(const std::function<void(nlohmann::json&)>& change) {
  nlohmann::json document = {{"version", 2}, {"revision", "r1"}};
  for (const char* key : {"models", "weapons", "gloves", "agents", "viewmodels", "agentPresets", "agentClips",
                          "agentClipWeapons", "appearances", "paints", "props"})
    document[key] = nlohmann::json::object();
  change(document);
  return document.dump();
}

TEST(ServerComponentsTest, VersionRevisionAndSectionsDecideWhetherAnIndexIsRead) {
  const std::string unsupported = "Версия ресурсов сервера не поддерживается";
  const std::string damaged = "Индекс ресурсов сервера повреждён: ";
  struct Case {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    std::string expected;  // "" when read, else the text or its start
  };
  // An unsupported version or an empty revision gives one message. A missing section or a version
  // of the wrong type gives the damaged prefix. agentClipWeapons may be absent, and extra keys or
  // null prop fields are accepted.
  const std::vector<Case> cases = {
      {"as published", [](nlohmann::json&) {}, ""},
      {"version 3", [](nlohmann::json& d) { d["version"] = 3; }, unsupported},
      {"empty revision", [](nlohmann::json& d) { d["revision"] = ""; }, unsupported},
      {"no props", [](nlohmann::json& d) { d.erase("props"); }, damaged},
      {"version as text", [](nlohmann::json& d) { d["version"] = "2"; }, damaged},
      {"no agentClipWeapons", [](nlohmann::json& d) { d.erase("agentClipWeapons"); }, ""},
      {"the publisher's further keys",
       [](nlohmann::json& d) {
         d["agentLibrary"] = nullptr;
         d["images"] = {{"sticker-1", "x"}};
         d["appearances"]["7-282"] = {{"legacy", true}, {"paint", "v2/paint/r1/7-282.json"}};
         d["props"]["keychain-38"] = {
             {"animations", nullptr}, {"materialNotice", nullptr}, {"model", b_blob}, {"sourceMaterial", nullptr}};
       },
       ""},
  };
  for (const auto& c : cases) {
    auto index = parse_server_components(index_text(c.change));
    if (c.expected.empty()) {
      EXPECT_TRUE(index) << c.name << ": " << index.error();
    } else {
      ASSERT_FALSE(index) << c.name;
      EXPECT_TRUE(index.error().starts_with(c.expected)) << c.name << ": " << index.error();
    }
  }
  // A null animations value reads as no animations.
  auto published = parse_server_components(index_text([](nlohmann::json& d) {
    d["props"]["keychain-38"] = {{"animations", nullptr}, {"materialNotice", nullptr}, {"model", b_blob}};
  }));
  ASSERT_TRUE(published);
  EXPECT_FALSE(published->props.at("keychain-38").animations);
}

TEST(ServerComponentsTest, APublishedFinishNamesItsModelKeyByTheLegacyFlag) {
  // 7-0 is not legacy and 7-44 is, so 7-44's model key is "7-1" while 7-0 keeps its own.
  const std::map<std::string, records::Appearance> appearances = {{"7-0", {false}}, {"7-44", {true}}};
  EXPECT_EQ(*require_published_paint(appearances, 7, 0), "7-0");
  EXPECT_EQ(*require_published_paint(appearances, 7, 44), "7-1");
  EXPECT_EQ(require_published_paint(appearances, 7, 4242).error(), "Выбранное покрытие ещё не опубликовано на сервере");
  // A definition with no appearances at all fails with the same message as an unknown paint.
  EXPECT_EQ(require_published_paint(appearances, 60, 0).error(), "Выбранное покрытие ещё не опубликовано на сервере");
}

TEST(ServerBlobTest, BlobPathsAreCheckedBeforeAnyDownload) {
  const std::string path_text = "Некорректный путь к ресурсу сервера";
  const std::string name_text = "Некорректное имя ресурса сервера";
  // Upper-case and lower-case hex are both accepted, as this mix shows.
  const std::string hex = std::string(32, 'A') + std::string(32, 'f');
  // The prefix must be exactly v1/blobs/. After it, the name must be 64 hex digits, one dot and an
  // extension of letters or digits, so PNG2 passes while .gl.b, an empty extension and g_b are
  // refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v1/blobs/" + hex + ".glb", ""},
      {"v1/blobs/" + std::string(64, '0') + ".PNG2", ""},
      {"v1/blobs/" + std::string(63, 'a') + ".glb", name_text},
      {"v1/blobs/" + std::string(65, 'a') + ".glb", name_text},
      {"v1/blobs/" + std::string(63, 'a') + "g.glb", name_text},
      {"v1/blobs/" + hex + ".gl.b", name_text},
      {"v1/blobs/" + hex + ".", name_text},
      {"v1/blobs/" + hex + ".g_b", name_text},
      {"v1/blobs/" + hex, name_text},
      {"v1/blobs/", name_text},
      {"v1/blobs" + hex + ".glb", path_text},
      {"v1/blob/" + hex + ".glb", path_text},
      {"../v1/blobs/" + hex + ".glb", path_text},
      {"", path_text},
  };
  for (const auto& [path, expected] : cases) {
    auto checked = check_server_blob_path(path);
    EXPECT_EQ(checked ? "" : checked.error(), expected) << path;
  }
}

// Returns 0 when stat fails, so a missing file never matches an existing file's inode.
ino_t inode_of(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(ServerBlobTest, AFileIsLinkedOnOneFileSystemAndCopiedAcrossTwo) {
  testing::TempDir temp;
  const fs::path source = temp.path() / "cached.glb";
  const std::string bytes(300'000, 'z');
  testing::write_file(source, bytes);

  // Within one file system the target is a hard link that shares the source's inode.
  ASSERT_TRUE(link_or_copy_file(source, temp.path() / "linked.glb"));
  EXPECT_EQ(inode_of(temp.path() / "linked.glb"), inode_of(source));

  // /dev/shm serves as the second file system, where no link is possible and the file has to be
  // copied.
  ASSERT_TRUE(fs::is_directory("/dev/shm"));
  // The process id keeps concurrent runs from sharing this folder.
  const fs::path other = fs::path("/dev/shm") / ("velmora-copy-" + std::to_string(::getpid()));
  fs::create_directories(other);
  auto copied = link_or_copy_file(source, other / "copied.glb");
  const std::string copy = testing::read_file(other / "copied.glb");
  const ino_t copy_inode = inode_of(other / "copied.glb");
  // The folder is removed before the assertions, which could return early and leave it behind.
  fs::remove_all(other);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copy, bytes);
  EXPECT_NE(copy_inode, inode_of(source));

  // A missing source fails with the cache-save message.
  auto refused = link_or_copy_file(temp.path() / "missing.glb", temp.path() / "nowhere.glb");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Не удалось сохранить файл в кэше: ")) << refused.error();
}

}  // namespace
}  // namespace velmora
