// The remote asset reader: addresses, the validation table, and reads through the cache against a
// loopback HTTPS server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>

#include "asset_cache/gate.h"
#include "network_fixture.h"
#include "platform/cache_folder.h"
#include "remote_assets/asset_check.h"
#include "remote_assets/remote_asset_reader.h"
#include "remote_assets/sha256.h"
#include "remote_assets/vps_url.h"

namespace velmora {

using asset_cache::asset_cache_users;
using net::HttpUrl;
using net::ServerNames;
using net::url_text;
using remote_assets::AssetKind;
using remote_assets::open_vps_asset_cache;
using remote_assets::read_remote_asset;
using remote_assets::sha256_of;
using remote_assets::vps_cache_key;
using remote_assets::vps_cache_path;
using remote_assets::vps_components_check;
using remote_assets::vps_url;
using remote_assets::write_partial_then_rename;

namespace {

namespace fs = std::filesystem;

// These are the texts vps_url gives for a refused base address and for a refused relative path.
// The tables compare whole results against them.
const std::string base_text = "Укажите HTTPS-адрес папки с ресурсами Velmora";
const std::string path_text = "Некорректный путь к ресурсу VPS";

// Renders a success as its normalised address text and a failure as its error, so one string
// comparison checks either outcome.
std::string outcome(const Result<HttpUrl>& url) { return url ? url_text(*url) : url.error(); }
template <class T>
std::string failure(const Result<T>& result) {
  // Successes read as "<ok>", which the link test expects from reads that mend the cache.
  return result ? "<ok>" : result.error();
}

// The smallest GLB 2 file: a header and one JSON chunk.
std::string tiny_glb() {
  // The length is passed because the literal holds NUL bytes, and without it the constructor would
  // stop at the first one.
  std::string glb("glTF\x02\0\0\0\x18\0\0\0\x04\0\0\0JSON{}  ", 24);
  return glb;
}

TEST(VpsUrlTest, JoinsBaseAndPathOrRefusesThem) {
  struct Case {
    std::string base;
    std::string path;
    std::string expected;
  };
  // Bases are trimmed and lower-cased, and they lose a trailing slash and the default HTTPS port.
  // The path is then joined with one slash. Plain HTTP passes for the loopback hosts shown and is
  // refused for another host. Credentials, a query, a fragment, a missing scheme, a NUL anywhere,
  // and a base of 2,049 bytes (20 plus 2,029) all refuse the base.
  const std::vector<Case> cases = {
      {"https://velmora.app/velmora/catalog", "v1/status.json", "https://velmora.app/velmora/catalog/v1/status.json"},
      {" https://velmora.app/velmora/catalog/ \n", "v1/status.json",
       "https://velmora.app/velmora/catalog/v1/status.json"},
      {"https://velmora.app", "v1/status.json", "https://velmora.app/v1/status.json"},
      {"HTTPS://Velmora.APP:443/a", "b", "https://velmora.app/a/b"},
      {"http://localhost/x", "a", "http://localhost/x/a"},
      {"http://127.0.0.2:8080", "a", "http://127.0.0.2:8080/a"},
      {"http://[::1]:81/", "a", "http://[::1]:81/a"},
      {"http://example.com", "a", base_text},
      {"ftp://localhost/x", "a", base_text},
      {"https://user@velmora.app/x", "a", base_text},
      {"https://velmora.app/x?q=1", "a", base_text},
      {"https://velmora.app/x#f", "a", base_text},
      {"velmora.app/x", "a", base_text},
      {"https://velmora.app/" + std::string(2049 - 20, 'a'), "a", base_text},
      // Cut at the NUL, the address would name another folder of the server.
      {std::string("https://velmora.app/ok") + '\0' + "/velmora/catalog", "v2/components.json", base_text},
      {std::string("https://velmora.app\0.evil.test", 30), "a", base_text},
      {"https://velmora.app", "", path_text},
      {"https://velmora.app", "/a", path_text},
      {"https://velmora.app", "a//b", path_text},
      {"https://velmora.app", "a/../b", path_text},
      {"https://velmora.app", "./a", path_text},
      {"https://velmora.app", "a%2fb", path_text},
      {"https://velmora.app", "a b", path_text},
      {"https://velmora.app", std::string("a\0b", 3), path_text},
      {"https://velmora.app", std::string(1025, 'a'), path_text},
      {"https://velmora.app/velmora/../catalog", "a", path_text},
  };
  // Paths must be non-empty and relative. They must contain no empty, dot or dot-dot segment, no
  // encoded slash, no space and no NUL, and 1,025 bytes is too long. A dot-dot segment inside the
  // base also draws the path text.
  for (const auto& c : cases) EXPECT_EQ(outcome(vps_url(c.base, c.path)), c.expected) << c.base << " + " << c.path;
  // 2,048 bytes pass the length rule and meet the path rule instead.
  EXPECT_EQ(outcome(vps_url("https://velmora.app/" + std::string(2048 - 20, 'a'), "a")), path_text);
}

TEST(VpsUrlTest, CacheKeysShareOneCopyPerCatalogueFile) {
  // The first server name stands for the second: a key built from an address on the first host
  // names the second, so both hosts share one copy.
  const ServerNames servers{"velmora.app", "catalog.velmora.app"};
  auto blob = vps_url("https://127.0.0.1:8443/velmora/catalog", "v1/blobs/" + std::string(64, 'a') + ".glb");
  // A cache path is the root, a two-character folder, then a 62-character file name.
  EXPECT_EQ(vps_cache_path("vps-assets-v1", *blob, AssetKind::asset, servers),
            "vps-assets-v1/d1/d6393482b95389231d0822b1583f3865e1236b407f58d1e22e343934ac50bf");
  auto index = vps_url("https://velmora.app/velmora/catalog", "v2/components.json");
  EXPECT_EQ(vps_cache_key(*index, AssetKind::manifest, servers),
            "manifest:https://catalog.velmora.app/velmora/catalog/v2/components.json");
  EXPECT_EQ(vps_cache_path("vps-assets-v1", *index, AssetKind::manifest, servers),
            "vps-assets-v1/77/48d614587b7f09ae91c009f808d56e9ff71b4ba7420c3e7023e781f577943c");
  auto same = vps_url("https://catalog.velmora.app/velmora/catalog", "v2/components.json");
  // A catalogue fetch and a cachedcatalogue read of one file share a key even across the two host
  // names, so the read finds what the fetch stored.
  EXPECT_EQ(vps_cache_key(*same, AssetKind::catalogue, servers),
            vps_cache_key(*index, AssetKind::cachedcatalogue, servers));
  // Another host, or a folder whose name only extends the base's, gets a key of its own.
  for (const char* other : {"https://other.app/velmora/catalog", "https://velmora.app/velmora/catalogue"}) {
    auto url = vps_url(other, "v2/components.json");
    EXPECT_NE(vps_cache_key(*url, AssetKind::manifest, servers), vps_cache_key(*index, AssetKind::manifest, servers))
        << other;
  }
}

TEST(VpsComponentsCheckTest, EveryBodyPassesOneValidation) {
  // Lists every object the components index needs, all ten of them, each empty.
  const std::string index_objects =
      R"("models":{},"weapons":{},"gloves":{},"agents":{},"viewmodels":{},"agentPresets":{},"agentClips":{},"appearances":{},"paints":{},"props":{})";
  const std::string blob = "blob bytes";
  // A blob path names the digest of its body, and the GLB blob below does the same for the tiny
  // GLB.
  const std::string blob_path = "/c/v1/blobs/" + sha256_of(blob) + ".bin";
  const std::string glb = tiny_glb();
  const std::string glb_path = "/c/v1/blobs/" + sha256_of(glb) + ".glb";
  std::string wrong_length = glb;
  // A copy of the valid GLB with byte 8 replaced, which must fail the GLB check.
  wrong_length[8] = 25;
  struct Case {
    AssetKind kind;
    std::string path;
    std::string body;
    std::string text;  // empty: passes
  };
  const std::string size = "Размер файла с VPS выходит за допустимые пределы";
  const std::string broken = "VPS вернул повреждённый JSON";
  const std::string shape = "VPS вернул JSON в неподдерживаемом формате";
  const std::string bad_index = "VPS вернул некорректный индекс ресурсов";
  const std::string bad_glb = "VPS вернул повреждённую 3D-модель GLB";
  // A status body must fit in 32,768 bytes: "{}" plus 32,766 spaces passes, one byte more fails,
  // and so does an empty body. Status and manifest bodies must be JSON objects, and nesting 5,000
  // deep counts as broken JSON.
  const std::vector<Case> cases = {
      {AssetKind::status, "/v1/status.json", "{}" + std::string(32766, ' '), ""},
      {AssetKind::status, "/v1/status.json", "{}" + std::string(32767, ' '), size},
      {AssetKind::status, "/v1/status.json", "", size},
      {AssetKind::status, "/v1/status.json", "\"text\"", shape},
      {AssetKind::manifest, "/a.json", "7", shape},
      {AssetKind::manifest, "/a.json", "{", broken},
      {AssetKind::manifest, "/a.json", std::string(5000, '[') + std::string(5000, ']'), broken},
      {AssetKind::manifest, "/c/v2/components.json", R"({"version":2,"revision":"r",)" + index_objects + "}", ""},
      {AssetKind::manifest, "/c/v2/components.json", R"({"version":2.0,"revision":"r",)" + index_objects + "}",
       bad_index},
      {AssetKind::manifest, "/c/v2/components.json", R"({"version":2,"revision":"",)" + index_objects + "}", bad_index},
      {AssetKind::manifest, "/c/v2/components.json",
       R"({"version":2,"revision":"r",)" + index_objects.substr(0, index_objects.find(",\"props\"")) + "}", bad_index},
      {AssetKind::asset, blob_path, blob, ""},
      {AssetKind::asset, blob_path, blob + "!", "Контрольная сумма файла VPS не совпадает"},
      {AssetKind::asset, "/c/v1/blobs/" + sha256_of(blob), blob, "Некорректное имя файла VPS"},
      {AssetKind::asset, "/c/v1/blobs/" + std::string(64, 'A') + ".bin", blob,
       "Контрольная сумма файла VPS не совпадает"},
      {AssetKind::asset, glb_path, glb, ""},
      {AssetKind::asset, "/c/m.glb", glb.substr(0, 19), bad_glb},
      {AssetKind::asset, "/c/m.glb", wrong_length, bad_glb},
      {AssetKind::asset, "/c/m.bin", "anything", ""},
      {AssetKind::asset, "/c/m.json", "[]", ""},
  };
  // A components index needs version as the integer 2, a non-empty revision and every listed
  // object. Blob names must carry an extension, and their digest is matched as written, so
  // upper-case hex fails the checksum. Any .glb is checked as a GLB, while the other non-blob
  // bodies shown pass as they are.
  for (const auto& c : cases) {
    auto checked = vps_components_check(c.kind, c.path, c.body);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.text) << c.path << " " << c.body.substr(0, 40);
  }
}

// Each test gets a fresh fixture, so caches and request counts start empty.
class RemoteAssetReaderTest : public ::testing::Test {
 protected:
  std::string base() { return net.url("/velmora/catalog"); }
  // Publishes bytes as a blob named by their digest; gives back its path below the base.
  std::string publish_blob(const std::string& bytes, const std::string& extension = ".bin") {
    // Naming the file by its digest makes the blob checks pass, and the extension picks which body
    // check also applies.
    const std::string path = "v1/blobs/" + sha256_of(bytes) + extension;
    testing::write_file(net.files() / "velmora/catalog" / path, bytes);
    return path;
  }
  fs::path cached(const std::string& path, AssetKind kind) {
    // Computes where the reader keeps its copy of a path, under vps-assets-v1 in the data folder,
    // so tests can read or damage it directly.
    return vps_cache_path(net.data_dir() / "vps-assets-v1", *vps_url(base(), path), kind);
  }
  // Counts the requests the server saw for a path, which tells cache hits apart from fetches.
  std::size_t gets(const std::string& path) { return net.server().requests_for("/velmora/catalog/" + path); }

  testing::NetworkFixture net;
};

TEST_F(RemoteAssetReaderTest, ABlobIsStoredOnceAndServedFromTheCache) {
  const std::string bytes(300000, 'b');
  const std::string path = publish_blob(bytes);
  auto first = read_remote_asset(base(), path, AssetKind::asset);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, bytes);
  EXPECT_EQ(testing::read_file(cached(path, AssetKind::asset)), bytes);
  // With the server stopped a network read cannot succeed, so the second answer must come from the
  // copy.
  net.server().stop();
  auto second = read_remote_asset(base(), path, AssetKind::asset);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, bytes);
  EXPECT_EQ(gets(path), 1u);
  // No cache users remain once the reads have returned.
  EXPECT_EQ(asset_cache_users(), 0u);
}

// A copy that is not the server's (cut, changed, or a link to a file of the user's in place of one
// whose name carries no digest) is never answered: the file is fetched again and stored in its place.
TEST_F(RemoteAssetReaderTest, ATruncatedTamperedOrLinkedCopyReadsAsAMissAndIsReplaced) {
  const std::string glb = tiny_glb();
  const std::string blob = publish_blob(glb, ".glb");
  const std::string manifest = "v1/sticker/9/manifest.json";
  const std::string preview = "v1/previews/9.bin";
  testing::write_file(net.files() / "velmora/catalog" / manifest, R"({"server":1})");
  testing::write_file(net.files() / "velmora/catalog" / preview, "server preview");
  const fs::path users = net.data_dir() / "users-file.json";
  testing::write_file(users, R"({"user":1})");
  // Builds a damage step that overwrites the copy with the given bytes.
  const auto replace_by = [](const std::string& bytes) {
    return [bytes](const fs::path& copy) { testing::write_file(copy, bytes); };
  };
  // Swaps the copy for a link to the user's own file.
  const auto link_to_users = [&](const fs::path& copy) {
    fs::remove(copy);
    fs::create_symlink(users, copy);
  };
  struct Case {
    std::string name;
    std::string path;
    AssetKind kind;
    std::string served;
    std::function<void(const fs::path&)> damage;
  };
  const std::vector<Case> cases = {
      {"cut blob", blob, AssetKind::asset, glb, replace_by(glb.substr(0, 10))},
      {"changed blob", blob, AssetKind::asset, glb, replace_by(std::string(glb.size(), 'x'))},
      {"linked manifest", manifest, AssetKind::manifest, R"({"server":1})", link_to_users},
      {"linked asset", preview, AssetKind::asset, "server preview", link_to_users},
  };
  // Each round reads once to fill the cache, damages the copy, and reads again. The answer must be
  // the server's bytes, the copy must be a plain file holding them, and the server must have seen
  // exactly one more request.
  for (const auto& c : cases) {
    ASSERT_TRUE(read_remote_asset(base(), c.path, c.kind)) << c.name;
    const fs::path copy = cached(c.path, c.kind);
    const std::size_t fetched = gets(c.path);
    c.damage(copy);
    auto again = read_remote_asset(base(), c.path, c.kind);
    ASSERT_TRUE(again) << c.name << ": " << again.error();
    EXPECT_EQ(*again, c.served) << c.name;
    EXPECT_FALSE(fs::is_symlink(copy)) << c.name;
    EXPECT_EQ(testing::read_file(copy), c.served) << c.name;
    EXPECT_EQ(gets(c.path), fetched + 1) << c.name;
  }
  // The user's file still holds its bytes, so each link was replaced rather than written through.
  EXPECT_EQ(testing::read_file(users), R"({"user":1})");
}

TEST_F(RemoteAssetReaderTest, ACachedBlobOfSeveralReadPiecesIsCheckedToItsLastByte) {
  // (5 << 20) / 2 is 2,621,440 bytes.
  std::string bytes((5u << 20) / 2, '\0');  // two and a half read pieces
  // The bytes vary along the file, so flipping one changes the content.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string path = publish_blob(bytes);
  ASSERT_TRUE(read_remote_asset(base(), path, AssetKind::asset));
  // Damage is placed in the first piece, one and a half pieces in, and at the last byte. Each must
  // be found, forcing a fetch that restores the server's bytes.
  for (const std::size_t at : {std::size_t(0), std::size_t(3u << 20) / 2, bytes.size() - 1}) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 1);
    testing::write_file(cached(path, AssetKind::asset), damaged);
    auto again = read_remote_asset(base(), path, AssetKind::asset);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again == bytes) << "damage at " << at;
  }
  auto hit = read_remote_asset(base(), path, AssetKind::asset);
  ASSERT_TRUE(hit) << hit.error();
  EXPECT_TRUE(*hit == bytes);
  // One first fetch plus three refetches; the final read is a hit and makes no request.
  EXPECT_EQ(gets(path), 4u);
}

TEST_F(RemoteAssetReaderTest, ABadBodyIsAnsweredAndNothingIsStored) {
  // The name claims a digest the body cannot match, so the read fails its checksum and no copy is
  // kept.
  const std::string path = "v1/blobs/" + std::string(64, 'c') + ".bin";
  testing::write_file(net.files() / "velmora/catalog" / path, "not the named bytes");
  EXPECT_EQ(failure(read_remote_asset(base(), path, AssetKind::asset)), "Контрольная сумма файла VPS не совпадает");
  EXPECT_FALSE(fs::exists(cached(path, AssetKind::asset)));
  // A path the server lacks gets the not-yet-published text.
  EXPECT_EQ(failure(read_remote_asset(base(), "v1/missing.json", AssetKind::manifest)),
            "Этот ресурс ещё не опубликован на VPS");
  // A path with a dot-dot segment is refused by the path rule, whatever the base.
  EXPECT_EQ(failure(read_remote_asset("https://127.0.0.1:1/x", "../a", AssetKind::asset)), path_text);
}

TEST_F(RemoteAssetReaderTest, CataloguesRefreshTheCopyThatTheOtherKindsRead) {
  testing::write_file(net.files() / "velmora/catalog/v1/catalog.json", R"({"rev":1})");
  // cachedcatalogue only reads a stored copy, so before any catalogue fetch it fails with the
  // no-local-copy text.
  EXPECT_EQ(failure(read_remote_asset(base(), "v1/catalog.json", AssetKind::cachedcatalogue)),
            "Локальная копия каталога ещё не загружена");
  EXPECT_EQ(*read_remote_asset(base(), "v1/catalog.json", AssetKind::catalogue), R"({"rev":1})");
  const fs::path copy = cached("v1/catalog.json", AssetKind::catalogue);
  // A catalogue copy is stored with an .index file beside it.
  EXPECT_TRUE(fs::exists(copy.string() + ".index"));
  testing::write_file(net.files() / "velmora/catalog/v1/catalog.json", R"({"rev":2})");
  // With the server at rev 2, cachedcatalogue and manifest reads still answer the stored rev 1. A
  // catalogue read fetches and stores rev 2.
  EXPECT_EQ(*read_remote_asset(base(), "v1/catalog.json", AssetKind::cachedcatalogue), R"({"rev":1})");
  EXPECT_EQ(*read_remote_asset(base(), "v1/catalog.json", AssetKind::manifest), R"({"rev":1})");
  EXPECT_EQ(*read_remote_asset(base(), "v1/catalog.json", AssetKind::catalogue), R"({"rev":2})");
  net.server().stop();
  // With the server down, catalogue falls back to its stored copy. A file never stored fails with
  // the unavailable text, whether read as a catalogue or as status.
  EXPECT_EQ(*read_remote_asset(base(), "v1/catalog.json", AssetKind::catalogue), R"({"rev":2})");
  EXPECT_EQ(failure(read_remote_asset(base(), "v1/other.json", AssetKind::catalogue)),
            "VPS недоступен, а этот ресурс ещё не сохранён на диске");
  EXPECT_EQ(failure(read_remote_asset(base(), "v1/status.json", AssetKind::status)),
            "VPS недоступен, а этот ресурс ещё не сохранён на диске");
}

TEST_F(RemoteAssetReaderTest, AComponentsIndexKeepsItsIndexMarker) {
  const std::string index =
      R"({"version":2,"revision":"r","models":{},"weapons":{},"gloves":{},"agents":{},"viewmodels":{},"agentPresets":{},"agentClips":{},"appearances":{},"paints":{},"props":{}})";
  testing::write_file(net.files() / "velmora/catalog/v2/components.json", index);
  // A components index read as a manifest also gets an .index marker. Once the marker is removed,
  // the next read restores it from the stored copy without a second request.
  ASSERT_TRUE(read_remote_asset(base(), "v2/components.json", AssetKind::manifest));
  const fs::path marker = cached("v2/components.json", AssetKind::manifest).string() + ".index";
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);
  ASSERT_TRUE(read_remote_asset(base(), "v2/components.json", AssetKind::manifest));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(gets("v2/components.json"), 1u);
}

TEST_F(RemoteAssetReaderTest, ConcurrentReadsOfOneMissingBlobMakeOneRequest) {
  const std::string bytes(2 << 20, 'z');
  const std::string path = publish_blob(bytes);
  std::vector<std::thread> readers;
  // Ten readers race for a blob not yet cached. Each must get the right bytes while the server
  // sees one request.
  std::atomic<int> right{0};
  for (int i = 0; i < 10; ++i)
    readers.emplace_back([&] {
      auto read = read_remote_asset(base(), path, AssetKind::asset);
      if (read && *read == bytes) ++right;
    });
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(right, 10);
  EXPECT_EQ(gets(path), 1u);
}

TEST_F(RemoteAssetReaderTest, OpenAssetCacheAnswersTheCachedFileAndReportsProgress) {
  const std::string bytes(400000, 'q');
  const std::string path = publish_blob(bytes);
  int calls = 0;
  // The callback receives a byte count and an optional total, and it must be called at least once
  // during a fetch.
  auto file = open_vps_asset_cache(base(), path, [&](std::uint64_t, std::optional<std::uint64_t>) { ++calls; });
  ASSERT_TRUE(file) << file.error();
  // The answer is the cached file's path, not its bytes.
  EXPECT_EQ(*file, cached(path, AssetKind::asset));
  EXPECT_EQ(testing::read_file(*file), bytes);
  EXPECT_GE(calls, 1);
  net.server().stop();
  // With the server down an intact copy still opens, and an empty callback is accepted. After the
  // copy is overwritten the open fails, since the copy is checked on open and cannot be fetched
  // again.
  EXPECT_TRUE(open_vps_asset_cache(base(), path, {}));
  testing::write_file(*file, "tampered");
  EXPECT_FALSE(open_vps_asset_cache(base(), path, {}));
}

TEST_F(RemoteAssetReaderTest, AStreamedBlobIsCheckedLikeAnyBodyAndARefusedOneLeavesNothing) {
  const std::string glb = tiny_glb();
  struct Case {
    std::string path;
    std::string bytes;
    std::string text;
  };
  // A blob that matches its name opens and is stored. A digest of other bytes, a .glb that is no
  // GLB, and a .json blob holding broken JSON are all refused.
  const std::vector<Case> cases = {
      {"v1/blobs/" + sha256_of(glb) + ".glb", glb, ""},
      {"v1/blobs/" + sha256_of(glb + "x") + ".glb", glb, "Контрольная сумма файла VPS не совпадает"},
      {"v1/blobs/" + sha256_of("not a model") + ".glb", "not a model", "VPS вернул повреждённую 3D-модель GLB"},
      {"v1/blobs/" + sha256_of("{broken") + ".json", "{broken", "VPS вернул повреждённый JSON"},
  };
  for (const auto& c : cases) {
    testing::write_file(net.files() / "velmora/catalog" / c.path, c.bytes);
    auto file = open_vps_asset_cache(base(), c.path, {});
    EXPECT_EQ(file ? std::string() : file.error(), c.text) << c.path;
    const fs::path copy = cached(c.path, AssetKind::asset);
    if (c.text.empty())
      EXPECT_EQ(testing::read_file(copy), c.bytes);
    else
      EXPECT_FALSE(fs::exists(copy));
    // No .partial- file is left in the copy's folder, whether the open stored the file or refused
    // it.
    for (const auto& entry : fs::directory_iterator(copy.parent_path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-")) << entry.path();
  }
}

TEST_F(RemoteAssetReaderTest, ConcurrentOpensOfOneMissingBlobMakeOneRequest) {
  const std::string bytes(2 << 20, 'y');
  const std::string path = publish_blob(bytes);
  std::vector<std::thread> openers;
  std::atomic<int> right{0};
  // Six openers of one missing blob all get the full file from a single request.
  for (int i = 0; i < 6; ++i)
    openers.emplace_back([&] {
      auto file = open_vps_asset_cache(base(), path, {});
      if (file && testing::read_file(*file) == bytes) ++right;
    });
  for (auto& opener : openers) opener.join();
  EXPECT_EQ(right, 6);
  EXPECT_EQ(gets(path), 1u);
}

// A link planted at the cache folder or at one of its two-digit folders is never written
// through. One at the cache folder is the user's: every road that stores a file refuses with a
// text naming it, and it stays. One at a two-digit folder is the cache's own damage: it goes (the
// link, never what it leads to) and the file is fetched into a real folder.
TEST_F(RemoteAssetReaderTest, LinkedCacheFoldersAreRefusedOrMendedAndNothingLandsBehindThem) {
  const std::string blob = publish_blob(std::string(1000, 'k'));
  const std::string manifest = "v1/sticker/9/manifest.json";
  const std::string catalogue = "v2/catalog.json";
  testing::write_file(net.files() / "velmora/catalog" / manifest, "{}");
  testing::write_file(net.files() / "velmora/catalog" / catalogue, "{}");
  const fs::path root = net.data_dir() / "vps-assets-v1";
  const fs::path elsewhere = net.data_dir() / "elsewhere";
  using Read = std::function<std::string()>;
  const std::vector<std::pair<std::string, Read>> reads = {
      {"asset", [&] { return failure(read_remote_asset(base(), blob, AssetKind::asset)); }},
      {"manifest", [&] { return failure(read_remote_asset(base(), manifest, AssetKind::manifest)); }},
      {"catalogue", [&] { return failure(read_remote_asset(base(), catalogue, AssetKind::catalogue)); }},
      {"streamed blob", [&] { return failure(open_vps_asset_cache(base(), blob, {})); }},
  };
  struct Case {
    std::string name;
    std::function<fs::path(const fs::path& file)> link;  // where the link goes for a file
    std::string start;  // the text's start; the stores name the link after it; none: the read succeeds
  };
  const std::vector<Case> cases = {
      {"root", [&](const fs::path&) { return root; }, "Папка кэша VPS недоступна: "},
      {"two-digit folder", [&](const fs::path& file) { return file.parent_path(); }, ""},
  };
  for (const auto& c : cases) {
    for (const auto& [kind, read] : reads) {
      // Every round starts with no cache and an empty target folder.
      fs::remove_all(root);
      fs::remove_all(elsewhere);
      fs::create_directories(elsewhere);
      // The streamed blob and the asset read share the blob's copy, while the manifest and
      // catalogue reads each have their own.
      const fs::path file = cached(kind == "manifest"    ? manifest
                                   : kind == "catalogue" ? catalogue
                                                         : blob,
                                   kind == "manifest"    ? AssetKind::manifest
                                   : kind == "catalogue" ? AssetKind::catalogue
                                                         : AssetKind::asset);
      // The link goes at the cache root or at the file's two-character folder, and it leads to the
      // empty folder elsewhere.
      const fs::path link = c.link(file);
      fs::create_directories(link.parent_path());
      fs::create_directory_symlink(elsewhere, link);
      const std::string text = read();
      // Nothing may land behind the link in either case.
      EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name << ", " << kind;
      if (c.start.empty()) {
        EXPECT_EQ(text, "<ok>") << c.name << ", " << kind;
        // A mended read leaves the copy as a plain file inside a real folder where the link was.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << c.name << ", " << kind;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(link))) << c.name << ", " << kind;
        continue;
      }
      EXPECT_TRUE(text.starts_with(c.start)) << c.name << ", " << kind << ": " << text;
      // The refusal text ends with the link's path followed by a fixed suffix.
      EXPECT_TRUE(text.ends_with(link.string() + " — ссылка, а не папка")) << c.name << ", " << kind << ": " << text;
      EXPECT_TRUE(fs::is_symlink(link)) << c.name << ", " << kind << ": the link itself stays the user's";
    }
  }
}

TEST_F(RemoteAssetReaderTest, PartialFilesAreExclusiveAndLeaveNothingBehind) {
  const fs::path folder = net.data_dir() / "w";
  // Opens the folder w below the data folder as a cache folder for the writes that follow.
  auto opened = platform::open_cache_folder(net.data_dir(), {"w"});
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(write_partial_then_rename(opened->get(), "target", "bytes"));
  EXPECT_EQ(testing::read_file(folder / "target"), "bytes");
  std::size_t names = 0;
  // Counts names other than target, since the partial file must be gone after the rename.
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename() != "target";
  EXPECT_EQ(names, 0u);
  // A target that cannot be replaced: the partial file goes and the system's text is the answer.
  fs::create_directories(folder / "dir/inner");
  // dir holds dir/inner, so it is a non-empty folder and the write fails.
  EXPECT_FALSE(write_partial_then_rename(opened->get(), "dir", "bytes"));
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-"));
}

}  // namespace
}  // namespace velmora
