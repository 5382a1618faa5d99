/*
 * Tests the lower-level parts of the model cache one at a time: key folder lookup, asset name
 * resolution inside a key folder, size-limited reads, GLB header checks and the accepted key
 * shape. Also covered are a store that publishes a staging folder given raw entry text and a
 * usability callback, and an archive stamp hashing a file's path, size and modification time. Each
 * fixture test gets a fresh temporary directory holding a cache root. CacheStoreTest adds staged
 * builds and a callback that checks key and model as a builder does before reuse. Tables run in
 * loops, and several tests plant links, pipes or non-files to show names are checked before
 * anything is read or replaced.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "model_cache/entry_files.h"
#include "model_cache/model_cache.h"
#include "support/test_files.h"

namespace velmora {

using model_cache::archive_stamp;
using model_cache::archive_stamp_hash;
using model_cache::ArchiveStamp;
using model_cache::cache_entry_has_bad_file;
using model_cache::cache_key_dir;
using model_cache::CacheEntryUsable;
using model_cache::check_cache_entry_model;
using model_cache::create_cache_staging_dir;
using model_cache::ExistingKeyDir;
using model_cache::is_cache_entry_key;
using model_cache::is_valid_glb_file;
using model_cache::kCacheEntryFileLimit;
using model_cache::kModelFileLimit;
using model_cache::read_cache_entry_text;
using model_cache::read_file_limited;
using model_cache::resolve_asset_path;
using model_cache::stamp_hex;
using model_cache::store_cache_entry;
using model_cache::StoreOutcome;
using model_cache::unix_to_file_time;

namespace {

namespace fs = std::filesystem;

// The platform's own message for ENOENT, so expected errors match the text any missing file
// produces.
const std::string kNotFound = std::system_category().message(ENOENT);

// A GLB header declaring `declared` bytes, padded to `actual` bytes.
std::string glb_bytes(std::uint32_t declared, std::size_t actual, std::uint32_t version = 2) {
  std::string bytes = "glTF";
  // The version comes before the declared length, each as four little-endian bytes; the default 2
  // is the version the check accepts, and version 1 fails.
  for (std::uint32_t field : {version, declared})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((field >> (8 * i)) & 0xff));
  bytes.resize(actual, ' ');
  return bytes;
}

class ModelCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-cache-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // cache_key_dir results are compared with paths under root, so root must already be in
    // resolved form.
    dir = fs::canonical(pattern);
    root = dir / "local-models-v1";
    fs::create_directories(root);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A complete key folder as a builder would leave it.
  fs::path make_entry(const std::string& key, std::string_view entry_json = "{}") {
    // With the default "{}" the entry text names no key; tests that need a usable entry pass their
    // own text.
    const fs::path folder = root / key;
    fs::create_directories(folder);
    write(folder / "model.glb", glb_bytes(24, 24));
    write(folder / "entry.json", entry_json);
    return folder;
  }
  fs::path dir;
  fs::path root;
};

// Maps a Result to "ok" or its error text, so each table row compares with a single EXPECT_EQ.
std::string error_of(const Result<fs::path>& result) { return result ? std::string("ok") : result.error(); }

TEST_F(ModelCacheTest, CacheKeyDirRules) {
  // 64 characters is the longest key accepted; the 65-character case below is rejected.
  const std::string longest(64, 'a');
  for (const std::string& key : {std::string("a"), longest, std::string("ABCDEF-0123")})
    fs::create_directories(root / key);
  // A regular file sits where the key folder would be, giving "invalid cache directory" rather
  // than not found.
  write(root / "0f", "not a folder");
  fs::create_directories(dir / "elsewhere");
  // A link leaving the root is refused even though its target is a real folder.
  fs::create_directory_symlink(dir / "elsewhere", root / "e1");
  fs::create_directory_symlink(root / "a", root / "e2");  // a link to a sibling stays inside

  struct Case {
    std::string key;
    std::string expected;  // "ok" or the error text
  };
  // Malformed keys fail before the disk is touched, a well-formed key with no folder gives the
  // system's not-found text, and entries that are not folders inside root give "invalid cache
  // directory".
  const Case cases[] = {
      {"a", "ok"},
      {longest, "ok"},
      {"ABCDEF-0123", "ok"},
      {"e2", "ok"},
      {"", "invalid key"},
      {std::string(65, 'a'), "invalid key"},
      {"ab_c", "invalid key"},
      {"../a", "invalid key"},
      {"abc", kNotFound},
      {"0f", "invalid cache directory"},
      {"e1", "invalid cache directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(cache_key_dir(root, c.key)), c.expected) << c.key;
  EXPECT_EQ(*cache_key_dir(root, "a"), root / "a");
  // A link to a sibling resolves to the sibling's own path, not the link's.
  EXPECT_EQ(*cache_key_dir(root, "e2"), root / "a");
  // A missing root reads as not found, the same as a missing key folder.
  EXPECT_EQ(error_of(cache_key_dir(dir / "missing-root", "a")), kNotFound);
}

TEST_F(ModelCacheTest, AssetNamesMustResolveDirectlyInsideTheFolder) {
  const fs::path folder = make_entry("00ff");
  fs::create_directories(folder / "sub");
  write(dir / "secret.txt", "outside");
  fs::create_symlink(dir / "secret.txt", folder / "leak.glb");
  // From root/00ff, ../../secret.txt reaches dir/secret.txt, so a relative link leaves the folder
  // as surely as an absolute one.
  fs::create_symlink("../../secret.txt", folder / "relative-leak.glb");
  fs::create_symlink(folder / "model.glb", folder / "alias.glb");
  fs::create_symlink(dir / "nowhere", folder / "dangling.glb");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

  struct Case {
    std::string name;
    std::string expected;
  };
  // Names with a backslash, a slash, non-ASCII bytes or nothing at all are rejected as names. ".",
  // "..", "sub", the outward links and the pipe are rejected by where they lead or what they are.
  // Missing files and dangling links read as not found.
  const Case cases[] = {
      {"model.glb", "ok"},
      {"alias.glb", "ok"},
      {"a\\b", "invalid asset name"},
      {"sub/model.glb", "invalid asset name"},
      {"mod\xc3\xa9l.glb", "invalid asset name"},
      {"", "invalid asset name"},
      {".", "invalid asset location"},
      {"..", "invalid asset location"},
      {"sub", "invalid asset location"},
      {"leak.glb", "invalid asset location"},
      {"relative-leak.glb", "invalid asset location"},
      {"pipe", "invalid asset location"},
      {"missing.glb", kNotFound},
      {"dangling.glb", kNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(resolve_asset_path(folder, c.name)), c.expected) << c.name;
  // A link inside the folder resolves to its target's path.
  EXPECT_EQ(*resolve_asset_path(folder, "alias.glb"), folder / "model.glb");

  // An entry's own files are never reached through a link, not even one to a file beside it.
  std::map<std::string, std::string> files = {{"model", "model.glb"}};
  // Unlike resolve_asset_path, the bad-file check rejects alias.glb although the name resolves to
  // a file in the same folder.
  EXPECT_FALSE(cache_entry_has_bad_file(files, folder));
  EXPECT_FALSE(cache_entry_has_bad_file({}, folder));
  EXPECT_TRUE(cache_entry_has_bad_file({{"preview", "alias.glb"}}, folder));
  files["texture"] = "leak.glb";
  EXPECT_TRUE(cache_entry_has_bad_file(files, folder));
}

// The limit is inclusive: 1000 bytes read at limit 1000 and fail at 999, and an empty file reads
// at limit 0.
TEST_F(ModelCacheTest, ReadFileLimitedStopsPastTheLimit) {
  write(dir / "exact", std::string(1000, 'x'));
  EXPECT_EQ(read_file_limited(dir / "exact", 1000)->size(), 1000u);
  EXPECT_EQ(read_file_limited(dir / "exact", 999).error(), "asset too large");
  EXPECT_EQ(read_file_limited(dir / "missing", 10).error(), kNotFound);
  write(dir / "empty", "");
  EXPECT_EQ(read_file_limited(dir / "empty", 0)->size(), 0u);

  // entry.json is held to kCacheEntryFileLimit the same way, and a missing one reads as not found.
  const fs::path folder = make_entry("ab", std::string(kCacheEntryFileLimit, ' '));
  EXPECT_EQ(read_cache_entry_text(folder)->size(), kCacheEntryFileLimit);
  write(folder / "entry.json", std::string(kCacheEntryFileLimit + 1, ' '));
  EXPECT_EQ(read_cache_entry_text(folder).error(), "asset too large");
  fs::remove(folder / "entry.json");
  EXPECT_EQ(read_cache_entry_text(folder).error(), kNotFound);
}

// The smallest accepted file declares and holds 20 bytes. Declaring 19 fails, the declared length
// must equal the file size both ways, and a header cut to 11 bytes, version 1 or a differently
// cased magic all fail.
TEST_F(ModelCacheTest, GlbFileCheck) {
  struct Case {
    std::string name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"smallest", glb_bytes(20, 20), true},
      {"length field 19", glb_bytes(19, 19), false},
      {"trailing byte", glb_bytes(24, 25), false},
      {"short file", glb_bytes(24, 20), false},
      {"version 1", glb_bytes(20, 20, 1), false},
      {"header cut", glb_bytes(20, 20).substr(0, 11), false},
      {"magic", "GLTF" + glb_bytes(20, 20).substr(4), false},
  };
  for (const auto& c : cases) {
    write(dir / "m.glb", c.bytes);
    EXPECT_EQ(is_valid_glb_file(dir / "m.glb"), c.valid) << c.name;
  }
  // A missing file is simply not a valid GLB; the check returns false rather than an error.
  EXPECT_FALSE(is_valid_glb_file(dir / "missing.glb"));

  // The size limit, with sparse files so the test stays cheap.
  for (const std::uint64_t size : {kModelFileLimit, kModelFileLimit + 1}) {
    // Only the 12 header bytes are written, declaring the full size; resize_file then extends the
    // file to exactly that size, so only the limit decides.
    write(dir / "big.glb", glb_bytes(static_cast<std::uint32_t>(size), 12));
    fs::resize_file(dir / "big.glb", size);
    EXPECT_EQ(is_valid_glb_file(dir / "big.glb"), size == kModelFileLimit) << size;
  }
}

// Arguments are the folder, the key looked up, the key the entry names, the model asset name and
// the files map. The key must match exactly, including case, and the asset must be listed, resolve
// inside the folder and be a valid GLB.
TEST_F(ModelCacheTest, LoadedEntryMustNameItsKeyAndAValidModel) {
  const fs::path folder = make_entry("0123abcd");
  write(folder / "short.glb", glb_bytes(19, 19));
  struct Case {
    std::string entry_key;
    std::map<std::string, std::string> files;
    bool usable;
  };
  const Case cases[] = {
      {"0123abcd", {{"model", "model.glb"}}, true},     {"0123ABCD", {{"model", "model.glb"}}, false},
      {"0123abcd", {{"preview", "model.glb"}}, false},  {"0123abcd", {}, false},
      {"0123abcd", {{"model", "../model.glb"}}, false}, {"0123abcd", {{"model", "short.glb"}}, false},
  };
  for (const auto& c : cases) {
    const auto checked = check_cache_entry_model(folder, "0123abcd", c.entry_key, "model", c.files);
    EXPECT_EQ(checked.has_value(), c.usable) << c.entry_key << " " << c.files.size();
    if (!checked) {
      // Every failing case reports the same text, so the cause is not told apart.
      EXPECT_EQ(checked.error(), "invalid model entry");
    }
  }
}

// Accepted keys have a lowercase "e" followed by at least one digit, then exactly 40 hex digits in
// either case after the last dash. Keys such as "00000000000000ab-7-44", which cache_key_dir
// accepts, fail here.
TEST(CacheEntryKeyTest, OnlyServerKeysPass) {
  const std::string digest(40, 'a');
  struct Case {
    std::string key;
    bool server;
  };
  const Case cases[] = {
      {"0000000000000002-e2-" + digest, true},
      {"0000000000000002-e5-" + std::string(40, 'F'), true},
      {"0000000000000002-e123-" + digest, true},
      {"0000000000000002-e2-" + digest.substr(1), false},
      {"0000000000000002-e2-" + digest + "a", false},
      {"0000000000000002-e-" + digest, false},
      {"0000000000000002-E2-" + digest, false},
      {"0000000000000002-e2-" + digest.substr(1) + "g", false},
      {"00000000000000ab-7-44", false},
      {"0000000000000002-e", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cache_entry_key(c.key), c.server) << c.key;
}

class CacheStoreTest : public ModelCacheTest {
 protected:
  fs::path staged_build(std::string_view model = glb_bytes(24, 24)) {
    auto staging = create_cache_staging_dir(root);
    EXPECT_TRUE(staging) << staging.error();
    write(*staging / "model.glb", model);
    return *staging;
  }
  // The reuse test of a builder: the folder names this key and holds a valid model.
  static CacheEntryUsable usable_for(std::string key) {
    return [key](const fs::path& folder) {
      const std::string text = read(folder / "entry.json");
      return check_cache_entry_model(folder, key, text, "model", {{"model", "model.glb"}}).has_value();
    };
  }
};

// The staging folder is created directly in root, named with this process's id and then a further
// part.
TEST_F(CacheStoreTest, StagingFolderIsNamedByProcessAndTime) {
  const fs::path staging = staged_build();
  const std::string name = staging.filename().string();
  EXPECT_EQ(staging.parent_path(), root);
  EXPECT_TRUE(name.starts_with("stage-" + std::to_string(::getpid()) + "-")) << name;
}

TEST_F(CacheStoreTest, StorePublishesTheStagedFolderUnderItsKey) {
  const fs::path staging = staged_build();
  // The entry text is the key itself, matching what usable_for reads back.
  const auto stored = store_cache_entry(root, staging, "0a-7-44", "0a-7-44", usable_for("0a-7-44"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, StoreOutcome::Stored);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(read(root / "0a-7-44" / "entry.json"), "0a-7-44");
  EXPECT_TRUE(is_valid_glb_file(root / "0a-7-44" / "model.glb"));
}

// 24 declared but 30 bytes present: the store fails before writing entry.json and creates no key
// folder.
TEST_F(CacheStoreTest, InvalidStagedModelWritesNothing) {
  const fs::path staging = staged_build(glb_bytes(24, 30));
  const auto stored = store_cache_entry(root, staging, "0a", "{}", usable_for("0a"));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Экспортёр не создал корректную 3D-модель");
  EXPECT_FALSE(fs::exists(staging / "entry.json"));
  EXPECT_FALSE(fs::exists(root / "0a"));
}

// 0b's folder holds text usable for 0b, so the store succeeds with WinnerKept. The empty 0c folder
// and 0d's foreign text make it refuse instead. In every case the existing folder is left alone
// and the staging folder, now with its entry.json, remains for the builder to remove.
TEST_F(CacheStoreTest, AnExistingKeyFolderIsNeverReplaced) {
  make_entry("0b", "0b");               // usable winner
  fs::create_directories(root / "0c");  // empty: a plain rename would replace it
  make_entry("0d", "someone else");     // unusable winner

  struct Case {
    std::string key;
    bool winner_kept;
  };
  for (const Case& c : {Case{"0b", true}, Case{"0c", false}, Case{"0d", false}}) {
    const fs::path staging = staged_build();
    // 0c has no entry.json, so `before` is empty there and stays empty afterward.
    const std::string before = read(root / c.key / "entry.json");
    const auto stored = store_cache_entry(root, staging, c.key, c.key, usable_for(c.key));
    if (c.winner_kept) {
      ASSERT_TRUE(stored) << stored.error();
      EXPECT_EQ(*stored, StoreOutcome::WinnerKept);
    } else {
      ASSERT_FALSE(stored) << c.key;
      EXPECT_TRUE(stored.error().starts_with("Не удалось сохранить модель в кэше: ")) << stored.error();
    }
    EXPECT_EQ(read(root / c.key / "entry.json"), before) << c.key;
    EXPECT_TRUE(fs::exists(staging / "entry.json")) << "the builder deletes its staging folder";
  }
}

TEST_F(CacheStoreTest, AFileOrALinkAtTheKeyGivesWayWithoutBeingFollowed) {
  // A folder outside the cache that a link at the key leads to; it must stay exactly as it is.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  write(outside / "entry.json", "outside");
  fs::create_directories(root / "0a");
  write(root / "0a" / "entry.json", "sibling");

  struct Case {
    std::string key;
    std::function<void(const fs::path&)> plant;
  };
  // A plain file, a link leaving the cache, a link to a sibling key folder and a dangling link:
  // each is taken away and the staged folder published in its place, in both modes.
  const Case cases[] = {
      {"1a", [&](const fs::path& place) { write(place, "not a folder"); }},
      {"1b", [&](const fs::path& place) { fs::create_directory_symlink(outside, place); }},
      {"1c", [&](const fs::path& place) { fs::create_directory_symlink(root / "0a", place); }},
      {"1d", [&](const fs::path& place) { fs::create_symlink(dir / "nowhere", place); }},
  };
  for (const ExistingKeyDir existing : {ExistingKeyDir::Keep, ExistingKeyDir::Replace}) {
    for (const Case& c : cases) {
      const fs::path place = root / c.key;
      // remove_all removes a link itself, not what it points to.
      fs::remove_all(place);
      c.plant(place);
      const fs::path staging = staged_build();
      const auto stored = store_cache_entry(root, staging, c.key, c.key, usable_for(c.key), existing);
      ASSERT_TRUE(stored) << c.key << ": " << stored.error();
      EXPECT_EQ(*stored, StoreOutcome::Stored) << c.key;
      EXPECT_FALSE(fs::is_symlink(place)) << c.key;
      EXPECT_EQ(read(place / "entry.json"), c.key);
    }
  }
  // The target of each link is untouched afterward: the outside folder and sibling keep their
  // text, and the dangling target was never created.
  EXPECT_EQ(read(outside / "entry.json"), "outside");
  EXPECT_EQ(read(root / "0a" / "entry.json"), "sibling");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// With Replace, an unusable, empty or usable existing folder alike gives way; the old one goes to
// the staging name and is deleted there.
TEST_F(CacheStoreTest, ReplaceSwapsAnExistingKeyFolderAndDeletesTheOldOne) {
  make_entry("0b", "someone else");     // unusable entry
  fs::create_directories(root / "0c");  // empty folder
  make_entry("0d", "0d");               // usable: a builder under the lock still replaces it
  for (const std::string key : {"0b", "0c", "0d"}) {
    const fs::path staging = staged_build();
    // The marker exists only in the new build, showing the key folder now holds the staged
    // contents.
    write(staging / "marker", "new");
    const auto stored = store_cache_entry(root, staging, key, key, usable_for(key), ExistingKeyDir::Replace);
    ASSERT_TRUE(stored) << key << ": " << stored.error();
    EXPECT_EQ(*stored, StoreOutcome::Stored);
    EXPECT_EQ(read(root / key / "entry.json"), key);
    EXPECT_EQ(read(root / key / "marker"), "new");
    EXPECT_FALSE(fs::exists(staging)) << "the old folder left at the staging name is deleted";
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Only the three key folders remain, with no leftover staging or old folders.
  EXPECT_EQ(names, (std::vector<std::string>{"0b", "0c", "0d"}));
}

TEST_F(CacheStoreTest, ConcurrentStoresOfOneKeyAgreeOnOneWinner) {
  constexpr int kBuilders = 6;
  const std::string key = "0000000000000002-e2-" + std::string(40, 'c');
  std::vector<fs::path> stagings;
  for (int i = 0; i < kBuilders; ++i) stagings.push_back(staged_build());
  // Each slot starts as a "not run" failure, and each thread writes only its own slot, so the
  // threads share no written state.
  std::vector<Result<StoreOutcome>> outcomes(kBuilders, fail("not run"));
  std::vector<std::thread> builders;
  for (int i = 0; i < kBuilders; ++i)
    builders.emplace_back([&, i] { outcomes[i] = store_cache_entry(root, stagings[i], key, key, usable_for(key)); });
  for (auto& builder : builders) builder.join();

  int stored = 0;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome) << outcome.error();
    stored += *outcome == StoreOutcome::Stored;
  }
  // All six calls succeed, exactly one publishes, and the rest find that winner usable and keep
  // it.
  EXPECT_EQ(stored, 1);
  EXPECT_TRUE(cache_key_dir(root, key));
}

// Repeated slashes, "." parts, a trailing slash and a leading double slash give the same stamp.
// Different case, a backslash, a moved slash or a leading dot on the name give a different one,
// and size and time each change it too.
TEST(ArchiveStampTest, PathSpellingsOfOneFileShareAStamp) {
  const std::uint64_t size = 1234567, time = 134117966451234567;
  const std::uint64_t stamp = archive_stamp_hash("/games/cs2/game/csgo/pak01_dir.vpk", size, time);
  for (const char* same : {"/games//cs2/game/csgo/pak01_dir.vpk", "/games/./cs2/game/csgo/./pak01_dir.vpk",
                           "/games/cs2/game/csgo/pak01_dir.vpk/", "//games/cs2/game/csgo/pak01_dir.vpk"})
    EXPECT_EQ(archive_stamp_hash(same, size, time), stamp) << same;
  for (const char* other : {"/games/cs2/game/csgo/PAK01_dir.vpk", "/games/cs2/game/csgo\\pak01_dir.vpk",
                            "/games/cs2/game/csg/opak01_dir.vpk", "/games/cs2/game/csgo/.pak01_dir.vpk"})
    EXPECT_NE(archive_stamp_hash(other, size, time), stamp) << other;
  EXPECT_NE(archive_stamp_hash("/games/cs2/game/csgo/pak01_dir.vpk", size + 1, time), stamp);
  EXPECT_NE(archive_stamp_hash("/games/cs2/game/csgo/pak01_dir.vpk", size, time + 1), stamp);
}

TEST(ArchiveStampTest, PinnedStamps) {
  // Stamps stored by earlier runs are compared with new ones, so they must never drift.
  struct Case {
    std::string path;
    std::uint64_t size, file_time, stamp;
  };
  const Case cases[] = {
      {"/home/player/.steam/steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk", 1234567,
       134117966451234567, 0x53ff5f3db8171efd},
      {"/games/cs2/game/csgo/pak01_dir.vpk", 0, 116444736000000000, 0x1a72bc7317253e25},
      {"relative/pak01_dir.vpk", 42, 1, 0x10e507386d55cb47},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_stamp_hash(c.path, c.size, c.file_time), c.stamp) << c.path;
  // Stamps are written as 16 lowercase hex digits, zero-padded on the left.
  EXPECT_EQ(stamp_hex(0x1a72bc7317253e25), "1a72bc7317253e25");
  EXPECT_EQ(stamp_hex(2), "0000000000000002");
}

TEST(ArchiveStampTest, FileTimeCountsFrom1601In100NanosecondSteps) {
  // Unix time 0 is 116444736000000000 steps after the start of 1601.
  EXPECT_EQ(unix_to_file_time(0, 0), 116444736000000000u);
  // 1767323045 seconds is 17673230450000000 steps and 123456789 ns is 1234567 more. Adding the
  // 116444736000000000 offset gives 134117966451234567.
  EXPECT_EQ(unix_to_file_time(1767323045, 123456789), 134117966451234567u);
}

TEST_F(ModelCacheTest, ArchiveStampOfARealFile) {
  const fs::path archive = dir / "game" / "csgo" / "pak01_dir.vpk";
  fs::create_directories(archive.parent_path());
  write(archive, "VPK header");
  const timespec times[2] = {{1767323045, 123456789}, {1767323045, 123456789}};
  // Sets both access and modification time to the instant from the conversion test above.
  ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);

  int searches = 0;
  auto none = []() -> std::optional<fs::path> { return std::nullopt; };
  auto found = [&]() -> std::optional<fs::path> {
    ++searches;
    return archive;
  };
  // The saved path is used as is: the search callback is never called, as searches stays 0.
  const auto from_saved = archive_stamp([&] { return std::optional(archive); }, found);
  ASSERT_TRUE(from_saved) << from_saved.error();
  EXPECT_EQ(searches, 0);
  EXPECT_EQ(from_saved->archive, archive);
  // The stamp hashes the path, the 10 bytes of "VPK header" and the file time 134117966451234567
  // derived from the times set above.
  EXPECT_EQ(from_saved->stamp, archive_stamp_hash(archive.native(), 10, 134117966451234567));

  // With no saved path the search is used, and finding the same file gives the same stamp.
  const auto from_search = archive_stamp(none, found);
  ASSERT_TRUE(from_search);
  EXPECT_EQ(from_search->stamp, from_saved->stamp);

  // With neither a saved nor a found archive the error is fixed text, not a system message.
  EXPECT_EQ(archive_stamp(none, none).error(), "Архив установленной CS2 не найден в библиотеках Steam");
  // A saved path that no longer exists gives a prefixed error carrying the system's not-found
  // text.
  EXPECT_EQ(archive_stamp([&] { return std::optional(dir / "gone.vpk"); }, none).error(),
            "Не удалось проверить архив CS2: " + kNotFound);
}

// The archive and the cache's files are looked at through their own descriptors: a pipe, socket or
// device put in place after a name was checked reads as missing and holds nothing up.
TEST_F(ModelCacheTest, NonFilesReadAsMissing) {
  const auto none = []() -> std::optional<fs::path> { return std::nullopt; };
  // Each kind of non-file from the test support helpers is made at the same path in turn.
  for (const std::string& kind : testing::non_file_kinds) {
    const fs::path path = dir / "non-file";
    fs::remove(path);
    ASSERT_TRUE(testing::make_non_file(kind, path)) << kind;
    // The results start as failures and are overwritten inside the call, so each assertion below
    // sees what that kind produced.
    Result<ArchiveStamp> stamp = fail("");
    Result<std::string> bytes = fail("");
    bool glb = true;
    EXPECT_TRUE(testing::returns_by_itself({path}, [&] {
      stamp = archive_stamp([&] { return std::optional(path); }, none);
      bytes = read_file_limited(path, 100);
      glb = is_valid_glb_file(path);
    })) << kind;
    ASSERT_FALSE(stamp) << kind;
    EXPECT_EQ(stamp.error(), "Не удалось проверить архив CS2: " + kNotFound) << kind;
    ASSERT_FALSE(bytes) << kind;
    EXPECT_EQ(bytes.error(), kNotFound) << kind;
    EXPECT_FALSE(glb) << kind;
  }
  // A link to a regular file is read through.
  write(dir / "target", "bytes");
  fs::remove(dir / "non-file");
  fs::create_symlink(dir / "target", dir / "non-file");
  EXPECT_EQ(read_file_limited(dir / "non-file", 100).value(), "bytes");
  EXPECT_TRUE(archive_stamp([&] { return std::optional(dir / "non-file"); }, none));
}

}  // namespace
}  // namespace velmora
