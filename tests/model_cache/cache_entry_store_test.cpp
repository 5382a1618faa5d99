/*
 * Tests loading and storing of whole cache entry records. load_cache_entry must accept only an
 * entry.json that parses as a CacheEntry naming its own key, and whose "model" file is a valid GLB
 * directly inside the key folder. store_cache_entry must publish a staged build folder under its
 * key, keep or refuse a folder already there, and let a reader see a complete entry while the
 * folder is replaced again and again. Each test gets a fresh temporary directory holding a cache
 * root, removed afterward. Helpers write GLB headers, serialize sample records, lay out key
 * folders and create staging folders through create_cache_staging_dir.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "model_cache/entry_files.h"
#include "model_cache/model_cache.h"
#include "records/cache_entry.h"

namespace velmora {

using model_cache::cache_entry_has_bad_file;
using model_cache::cache_key_dir;
using model_cache::create_cache_staging_dir;
using model_cache::ExistingKeyDir;
using model_cache::kCacheEntryFileLimit;
using model_cache::load_cache_entry;
using model_cache::store_cache_entry;

namespace {

namespace fs = std::filesystem;
using records::CacheEntry;

// Builds a GLB header: the magic, then version 2 and the declared length, each as four
// little-endian bytes, for 12 bytes in all. It is then padded with spaces or cut to `actual`, so
// (24, 24) is 12 header bytes and 12 spaces, and (24, 25) is one byte longer than it claims.
std::string entry_glb_bytes(std::uint32_t declared, std::size_t actual) {
  std::string bytes = "glTF";
  for (std::uint32_t field : {2u, declared})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((field >> (8 * i)) & 0xff));
  bytes.resize(actual, ' ');
  return bytes;
}

// A minimal record whose key is the given one and whose "model" asset maps to model.glb, the file
// key_folder writes.
CacheEntry sample_entry(const std::string& key) {
  CacheEntry entry;
  entry.result = {key, "model", std::nullopt, std::nullopt, "notice", std::nullopt};
  entry.files = {{"model", "model.glb"}};
  return entry;
}

// A failed serialization is recorded as a test failure and gives an empty string, so the case
// still runs and fails on its comparison.
std::string text_of(const CacheEntry& entry) {
  auto text = records::write_text(entry);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

class CacheEntryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the created folder's name;
    // canonical stores its resolved form.
    std::string pattern = (fs::temp_directory_path() / "velmora-entry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = fs::canonical(pattern);
    root = dir / "local-models-v1";
    fs::create_directories(root);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the next call reads them.
  static void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A key folder with a valid model and the given entry text.
  fs::path key_folder(const std::string& key, std::string_view entry_json) {
    const fs::path folder = root / key;
    fs::create_directories(folder);
    write(folder / "model.glb", entry_glb_bytes(24, 24));
    write(folder / "entry.json", entry_json);
    return folder;
  }
  // Folds both steps of a load into one string for table comparison: "dir: " plus the error when
  // the key folder cannot be found, "ok" for a loaded record, or else the loader's own error text.
  std::string load_outcome(const std::string& key) {
    auto folder = cache_key_dir(root, key);
    if (!folder) return "dir: " + folder.error();
    auto entry = load_cache_entry(*folder, key);
    return entry ? "ok" : entry.error();
  }
  // The staging folder starts with only model.glb, a valid 24-byte GLB unless a test passes broken
  // bytes.
  fs::path staged_build(std::string_view model = entry_glb_bytes(24, 24)) {
    auto staging = create_cache_staging_dir(root);
    EXPECT_TRUE(staging) << staging.error();
    write(*staging / "model.glb", model);
    return *staging;
  }
  fs::path dir;
  fs::path root;
};

TEST_F(CacheEntryStoreTest, LoadAcceptsOnlyAUsableEntry) {
  const std::string key = "0123456789abcdef-7-0";
  const std::string good = text_of(sample_entry(key));
  std::string exactly_limit = good;
  // Padding with trailing spaces, which the parser accepts, brings the text to exactly
  // kCacheEntryFileLimit bytes, so that case and the next one differ only in size: one more space
  // is over the limit.
  exactly_limit.resize(kCacheEntryFileLimit, ' ');
  std::string over_limit = exactly_limit + " ";

  // Each variant breaks one rule: the model file is a link leaving the folder, declares length 19,
  // declares less than its size, names the parent folder, or the record's model asset is
  // "preview", which files does not list.
  CacheEntry outside = sample_entry(key);
  outside.files["model"] = "link.glb";
  CacheEntry short_model = sample_entry(key);
  short_model.files["model"] = "short.glb";
  CacheEntry parent_model = sample_entry(key);
  parent_model.files["model"] = "../model.glb";
  CacheEntry other_asset = sample_entry(key);
  other_asset.result.model = "preview";
  CacheEntry padded_model = sample_entry(key);
  padded_model.files["model"] = "padded.glb";

  struct Case {
    std::string name;
    std::string entry_json;
    std::string expected;
  } cases[] = {
      {"good", good, "ok"},
      {"whitespace after", good + " \r\n\t\n", "ok"},
      {"exactly the limit", exactly_limit, "ok"},
      {"one byte over", over_limit, "asset too large"},
      {"trailing data", good + "x", "trailing characters at line 1 column " + std::to_string(good.size() + 1)},
      {"another key", text_of(sample_entry("0123456789ABCDEF-7-0")), "invalid model entry"},
      {"model through a link out of the folder", text_of(outside), "invalid model entry"},
      {"declared length 19", text_of(short_model), "invalid model entry"},
      {"declared length shorter than the file", text_of(padded_model), "invalid model entry"},
      {"model outside by name", text_of(parent_model), "invalid model entry"},
      {"model asset not listed", text_of(other_asset), "invalid model entry"},
      {"no files", R"({"result":{"key":"0123456789abcdef-7-0","model":"model"},"files":{}})", "invalid model entry"},
      {"not a record", R"({"result":{"key":"k","model":"model"}})", "missing field `files` at line 1 column 38"},
  };
  // The folder and every file the variants name are rebuilt for each case and removed afterward,
  // so no case sees what another left.
  for (const auto& c : cases) {
    const fs::path folder = key_folder(key, c.entry_json);
    // outside.glb is itself a valid GLB, so the link case can fail only because the link leaves
    // the folder.
    write(dir / "outside.glb", entry_glb_bytes(24, 24));
    fs::create_symlink(dir / "outside.glb", folder / "link.glb");
    write(folder / "short.glb", entry_glb_bytes(19, 19));
    write(folder / "padded.glb", entry_glb_bytes(24, 25));
    EXPECT_EQ(load_outcome(key), c.expected) << c.name;
    fs::remove_all(folder);
  }
}

TEST_F(CacheEntryStoreTest, LoadGivesBackTheStoredRecord) {
  const std::string key = "00ff-1-2";
  CacheEntry entry = sample_entry(key);
  // a.png is listed but not yet written, so the file check reports a bad file until it exists and
  // is whole.
  entry.files["a.png"] = "a.png";
  entry.server = records::Origin{"https://assets.test", "r1", std::nullopt};
  const fs::path folder = key_folder(key, text_of(entry));
  auto loaded = load_cache_entry(folder, key);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, entry);
  // Listed files must exist directly in the folder.
  EXPECT_TRUE(cache_entry_has_bad_file(loaded->files, folder));
  // A PNG must hold its chunks up to IEND: the smallest whole one is its signature, IHDR and IEND.
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  // IHDR is a 4-byte length of 13, the type, 13 data bytes and 4 CRC bytes; IEND has length 0, the
  // type and 4 CRC bytes, all zero here. The check accepts these zero bytes, and without IEND it
  // still reports the file bad.
  const std::string ihdr = std::string("\0\0\0\x0dIHDR", 8) + std::string(13 + 4, '\0');
  const std::string iend = std::string("\0\0\0\0IEND", 8) + std::string(4, '\0');
  write(folder / "a.png", signature + ihdr);
  EXPECT_TRUE(cache_entry_has_bad_file(loaded->files, folder));
  write(folder / "a.png", signature + ihdr + iend);
  EXPECT_FALSE(cache_entry_has_bad_file(loaded->files, folder));
  // An empty file map has nothing that can be bad.
  EXPECT_FALSE(cache_entry_has_bad_file({}, folder));
}

TEST_F(CacheEntryStoreTest, LoadReadsNothingOutsideTheKeyFolder) {
  // Pipes outside the folder: opening one for reading would block, so a loader that followed
  // the links would never come back.
  const fs::path entry_pipe = dir / "entry-pipe";
  const fs::path model_pipe = dir / "model-pipe";
  ASSERT_EQ(::mkfifo(entry_pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(model_pipe.c_str(), 0600), 0);

  // Key "0a" has no entry file of its own, only a link to the pipe, which the loader reports as an
  // invalid asset location without opening it.
  const fs::path linked_entry = root / "0a";
  fs::create_directories(linked_entry);
  fs::create_symlink(entry_pipe, linked_entry / "entry.json");

  // Key "0b" has a normal entry whose model names a link to the other pipe, so only the model
  // check can reach it.
  CacheEntry entry = sample_entry("0b");
  entry.files["model"] = "pipe.glb";
  const fs::path linked_model = key_folder("0b", text_of(entry));
  fs::create_symlink(model_pipe, linked_model / "pipe.glb");

  // The loads run on another thread so a blocked open cannot hang the test itself.
  auto outcomes = std::async(std::launch::async, [&] { return load_outcome("0a") + " | " + load_outcome("0b"); });
  if (outcomes.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the write end without blocking lets a reader stuck in open return and then see end
    // of file. Without it the future's destructor, which waits for the task, would hang after FAIL
    // returns.
    for (const fs::path& pipe : {entry_pipe, model_pipe}) ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the loader opened a file outside its folder";
  }
  EXPECT_EQ(outcomes.get(), "invalid asset location | invalid model entry");
}

TEST_F(CacheEntryStoreTest, StorePublishesTheRecord) {
  const std::string key = "0a-7-44";
  CacheEntry entry = sample_entry(key);
  const fs::path staging = staged_build();
  auto stored = store_cache_entry(root, staging, key, entry);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, entry);
  // Publishing moves the staging folder to the key, so nothing is left under the staging name.
  EXPECT_FALSE(fs::exists(staging));
  // Absent optional fields are left out, and the notice is written under materialNotice.
  EXPECT_EQ(read(root / key / "entry.json"),
            R"({"result":{"key":"0a-7-44","model":"model","materialNotice":"notice"},"files":{"model":"model.glb"}})");
  auto folder = cache_key_dir(root, key);
  ASSERT_TRUE(folder);
  auto loaded = load_cache_entry(*folder, key);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, entry);
}

TEST_F(CacheEntryStoreTest, StoreOverAnExistingKeyFolder) {
  CacheEntry winner = sample_entry("0b");
  winner.result.material_notice = "first";
  // The winner's notice differs from the record stored next, which shows which of the two the call
  // returns.
  key_folder("0b", text_of(winner));
  key_folder("0c", text_of(sample_entry("0d")));  // names another key: not usable

  const fs::path staging = staged_build();
  // The existing usable folder wins: the call succeeds and returns the record already on disk, not
  // the one passed in.
  auto kept = store_cache_entry(root, staging, "0b", sample_entry("0b"));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, winner);
  EXPECT_TRUE(fs::exists(staging / "entry.json")) << "the staging folder is the builder's to delete";

  const fs::path second = staged_build();
  // 0c's entry names key 0d, so it is unusable; the store refuses with an error and leaves that
  // folder as it was.
  auto refused = store_cache_entry(root, second, "0c", sample_entry("0c"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Не удалось сохранить модель в кэше: ")) << refused.error();
  EXPECT_EQ(read(root / "0c" / "entry.json"), text_of(sample_entry("0d")));

  // Declared 24 but 30 bytes long: the model is checked before entry.json is written, so neither
  // the staging entry nor the key folder appears.
  const fs::path broken = staged_build(entry_glb_bytes(24, 30));
  auto invalid = store_cache_entry(root, broken, "0e", sample_entry("0e"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Экспортёр не создал корректную 3D-модель");
  EXPECT_FALSE(fs::exists(broken / "entry.json"));
  EXPECT_FALSE(fs::exists(root / "0e"));
}

TEST_F(CacheEntryStoreTest, ReadersFindAnEntryWhileItIsReplacedAgainAndAgain) {
  const std::string key = "0a-7-99999";
  CacheEntry entry = sample_entry(key);
  entry.result.paint_error = "no finish";  // the kind of entry a builder replaces
  key_folder(key, text_of(entry));

  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  std::atomic<int> failed = 0;
  std::string first_failure;  // written by the reader alone
  std::thread reader([&] {
    // `reads == 0` makes the reader load at least once, even if every store finishes before it
    // starts.
    while (!done || reads == 0) {
      const std::string outcome = load_outcome(key);
      ++reads;
      // Only the first failure is saved, since failed++ returns 0 just once.
      if (outcome != "ok" && failed++ == 0) first_failure = outcome;
    }
  });
  // Each round changes the notice, so every store writes different text and a reader could catch a
  // mix of two rounds.
  for (int round = 0; round < 40; ++round) {
    entry.result.material_notice = "round " + std::to_string(round);
    // Replace swaps the folder in even though the existing one is usable.
    auto stored = store_cache_entry(root, staged_build(), key, entry, ExistingKeyDir::Replace);
    if (!stored) {
      ADD_FAILURE() << stored.error();
      break;
    }
    EXPECT_EQ(*stored, entry);
  }
  done = true;
  reader.join();
  // Zero failures means no read ever found the key folder missing or half written during the
  // swaps.
  EXPECT_EQ(failed.load(), 0) << "of " << reads.load() << " reads, first: " << first_failure;
  EXPECT_EQ(read(root / key / "entry.json"), text_of(entry));
  // Only the key folder remains, so every staging folder and every swapped-out old folder was
  // deleted.
  for (const auto& found : fs::directory_iterator(root)) EXPECT_EQ(found.path().filename(), key);
}

}  // namespace
}  // namespace velmora
