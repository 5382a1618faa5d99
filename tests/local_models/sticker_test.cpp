// Sticker materials from the synthetic game through the real decompiler stand-in, and the sticker
// cache's entry checks on hand-made folders.
#include "local_models/sticker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "glb/material_params.h"
#include "glb/png_image.h"
#include "local_game.h"
#include "local_models/build_lock.h"
#include "local_models/commands.h"
#include "local_models/exporter.h"
#include "local_models/sticker_export.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "steam/steam.h"
#include "support/png_files.h"
#include "support/programs.h"
#include "support/run_process.h"

namespace velmora {

using local_models::kStickerAssetLimit;
using local_models::load_sticker_entry;
using local_models::local_build_lock;
using local_models::parse_sticker_material_text;
using local_models::prepare_local_sticker_command;
using local_models::prepare_sticker_material;
using local_models::read_local_sticker;
using local_models::read_local_sticker_command;
using local_models::sticker_cache_dir_name;
using local_models::sticker_cache_key;
using local_models::sticker_export_lock;
using local_models::sticker_params;
using local_models::write_scratch_map;
using model_cache::archive_stamp;
using platform::PoisonableLock;
using steam::find_cs2_archive;
using steam::saved_cs2_archive_path;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::vector<std::string> sticker_resources = {
    "stickers/dreamhack/dh_gologo1.vmat_c",
    "stickers/dreamhack/dh_gologo1_holo.vmat_c",
};

glb::png::Image decoded(std::string_view bytes) {
  auto image = glb::png::decode_png(bytes, {1u << 26, "too large"});
  EXPECT_TRUE(image) << image.error();
  return image ? *image : glb::png::Image{};
}

class StickerTest : public testing::LocalGameTest {
 protected:
  static void SetUpTestSuite() {
    make_game("velmora-sticker-game",
              [](const fs::path& home) { return testing::write_local_game(home, sticker_resources); });
  }
  static void TearDownTestSuite() { remove_game(); }

  fs::path root() const { return data_ / sticker_cache_dir_name; }

  json prepare(const std::string& sticker) {
    auto answer = prepare_local_sticker_command(sticker);
    EXPECT_TRUE(answer) << sticker << ": " << answer.error();
    return answer ? json::parse(*answer) : json();
  }
};

// The exact answer is compared as a string, so this pins both the key and the order of the JSON
// fields, not only their values.
TEST_F(StickerTest, AStickerIsExportedOnceAndItsFilesAreServedByAssetName) {
  // The key is built from the archive's stamp and the material path, so the test can compute it
  // before making any request.
  auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
  ASSERT_TRUE(stamp);
  const std::string key = sticker_cache_key(stamp->stamp, "stickers/dreamhack/dh_gologo1.vmat_c");
  // The first prepare exports the sticker; the second, at the later check, must come from the
  // cache entry, which keeps the run count at 1.
  const auto text = prepare_local_sticker_command("sticker-1");
  ASSERT_TRUE(text) << text.error();
  const json answer = json::parse(*text);
  EXPECT_EQ(*text,
            R"({"key":")" + key +
                R"(","model":"material","params":{"TextureFoilSticker0":"[1.000000 1.000000 1.000000 0.000000]",)"
                R"("g_flColorBoostSticker0":"1.000000"},"images":{"color":"color","normal":"normal",)"
                R"("roughness":"roughness","scratches":"scratches","wear":"wear"}})");
  EXPECT_EQ(environment_->calls(), 1u);
  EXPECT_EQ(prepare("sticker-1"), answer);
  EXPECT_EQ(environment_->calls(), 1u);
  // Neither the staging folder nor the raw export folder may remain once the entry is finished.
  EXPECT_FALSE(fs::exists(root() / (key + ".staging")));
  EXPECT_FALSE(fs::exists(root() / key / "raw"));

  // Assets are read by the names listed under "images"; scratches is stored as a one-channel grey
  // PNG, as StickerScratchMapTest shows.
  auto scratches = read_local_sticker_command(key, "scratches");
  ASSERT_TRUE(scratches) << scratches.error();
  EXPECT_EQ(decoded(*scratches).channels, 1u);
  auto material = read_local_sticker_command(key, "material");
  ASSERT_TRUE(material);
  EXPECT_NE(material->find("\"TextureColorSticker0\""), std::string::npos);

  // The holographic one adds its mask, through one more run for the compiled mask texture.
  const json holo = prepare("sticker-2");
  EXPECT_EQ(holo["images"], (json{{"color", "color"},
                                  {"mask", "mask"},
                                  {"normal", "normal"},
                                  {"roughness", "roughness"},
                                  {"scratches", "scratches"},
                                  {"spectrum", "spectrum"},
                                  {"wear", "wear"}}));
  // One run came from sticker-1 and two from sticker-2, which makes 3.
  EXPECT_EQ(environment_->calls(), 3u);
}

TEST_F(StickerTest, UnknownStickersAndBadKeysAreRefused) {
  // Ids are matched exactly: a capital letter, a trailing space, index 0 and the empty id all get
  // the same refusal.
  for (const std::string id : {"Sticker-1", "sticker-1 ", "sticker-0", ""})
    EXPECT_EQ(prepare_local_sticker_command(id).error(), "Native CS2 sticker material is unavailable") << id;
  // A key must be exactly 64 characters from the hex alphabet: 3 and 63 fail on length, 64 'g's
  // fail on the alphabet, and 65 fails on length.
  for (const std::string& key : {std::string("abc"), std::string(63, 'a'), std::string(64, 'g'), std::string(65, 'a')})
    EXPECT_EQ(read_local_sticker_command(key, "color").error(), "Invalid sticker cache key") << key;
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(environment_->calls(), 0u);
}

// Calls prepare_sticker_material directly on each velmora material of the small game, one staging
// folder each, to check which images each material gives.
TEST_F(StickerTest, TheSmallGamesMaterialsExportAsTheirTexturesAllow) {
  auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
  ASSERT_TRUE(stamp);
  const std::set<std::string> plain = {"color", "normal", "roughness", "scratches", "wear"};
  struct Case {
    std::string material;
    std::set<std::string> images;
    std::string error;
  };
  // Each case gives either the exact set of image names the entry must hold, or the exact error
  // expected when no entry is made.
  const std::vector<Case> cases = {
      {"sticker_velmora", plain, ""},
      {"sticker_velmora_holo", {"color", "mask", "normal", "roughness", "scratches", "spectrum", "wear"}, ""},
      {"sticker_velmora_glitter",
       {"color", "glitterMask", "glitterNormal", "normal", "roughness", "scratches", "wear"},
       ""},
      // The default normal map has no file and is left out.
      {"sticker_velmora_paper", {"color", "roughness", "scratches", "wear"}, ""},
      {"sticker_velmora_nocolor", {}, "CS2 sticker has no color map"},
      {"sticker_velmora_missing", {}, "CS2 sticker texture is missing: roughness"},
  };
  for (const Case& c : cases) {
    // A fresh staging folder per material, so no case sees another case's files.
    const fs::path staging = work_.path() / (c.material + ".staging");
    fs::create_directories(staging);
    // The material path is built from the case name; the key passed is "k".
    auto entry = prepare_sticker_material(data_ / "local-models-v1", {}, stamp->archive,
                                          "stickers/velmora/" + c.material + ".vmat_c", staging, "k");
    if (!c.error.empty()) {
      ASSERT_FALSE(entry) << c.material;
      EXPECT_EQ(entry.error(), c.error) << c.material;
      continue;
    }
    ASSERT_TRUE(entry) << c.material << ": " << entry.error();
    std::set<std::string> images;
    // Every image in the result must be listed in files as "<name>.png" and exist as a regular
    // file in the staging folder.
    for (const auto& [name, asset] : entry->result.images) {
      images.insert(name);
      EXPECT_EQ(entry->files.at(name), name + ".png");
      EXPECT_TRUE(fs::is_regular_file(staging / (name + ".png"))) << name;
    }
    EXPECT_EQ(images, c.images) << c.material;
    // In every successful case the material text is listed as "material.vmat" beside the images.
    EXPECT_EQ(entry->files.at("material"), "material.vmat");
    EXPECT_FALSE(fs::exists(staging / "raw")) << c.material;
  }
}

TEST_F(StickerTest, EightRequestsAtOnceRunOneExport) {
  std::vector<std::future<Result<std::string>>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [] { return prepare_local_sticker_command("sticker-1"); }));
  std::set<std::string> texts;
  for (auto& answer : answers) {
    auto text = answer.get();
    ASSERT_TRUE(text) << text.error();
    texts.insert(*text);
  }
  EXPECT_EQ(texts.size(), 1u);
  EXPECT_EQ(environment_->calls(), 1u);
}

// Six processes started at once must all print the same answer, so the export must be coordinated
// across processes and not only across threads.
TEST_F(StickerTest, SeparateProcessesAskingForOneStickerAllGetIt) {
  // Every velmora-ipc inherits the game, the data folder and the call log from this process.
  std::vector<testing::ProcessResult> results(6);
  std::vector<std::thread> callers;
  for (auto& result : results)
    callers.emplace_back([&result] {
      // Each thread runs the IPC program with the prepare_local_sticker command and a JSON
      // argument naming the sticker.
      result = testing::run_process({testing::ipc_program, "prepare_local_sticker", R"({"stickerId":"sticker-1"})"});
    });
  for (auto& caller : callers) caller.join();
  for (const auto& result : results) {
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, results[0].out);
  }
  // The key from the first process's answer is read back in this process to check the entry the
  // children left.
  const std::string key = json::parse(results[0].out)["key"];
  auto colour = read_local_sticker_command(key, "color");
  ASSERT_TRUE(colour) << colour.error();
  EXPECT_GT(decoded(*colour).width, 0u);
  // Only the finished key folder may remain in the sticker cache root; no staging folder of any
  // child is left.
  for (const auto& entry : fs::directory_iterator(root())) EXPECT_EQ(entry.path().filename(), key);
}

TEST_F(StickerTest, StickersExportWhileAModelBuildHoldsItsLock) {
  // This thread holds the model build lock for the whole test; the sticker prepare must still
  // finish within 60 seconds, so it does not wait on that lock.
  PoisonableLock::Guard model_build(local_build_lock());
  auto answer = std::async(std::launch::async, [] { return prepare_local_sticker_command("sticker-1"); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(answer.get());
}

// Removing one listed file makes reads of any asset of the entry fail; the next prepare rebuilds
// under the same key with a second run.
TEST_F(StickerTest, ABrokenEntryIsRefusedByReadsAndRebuiltByTheNextPrepare) {
  const std::string key = prepare("sticker-1")["key"];
  fs::remove(root() / key / "wear.png");
  EXPECT_EQ(read_local_sticker_command(key, "color").error(), "Invalid cached sticker material");
  EXPECT_EQ(prepare("sticker-1")["key"], key);
  EXPECT_EQ(environment_->calls(), 2u);
  EXPECT_TRUE(read_local_sticker_command(key, "wear"));
}

TEST_F(StickerTest, APoisonedStickerLockRefusesExports) {
  // The poisoned lock lasts for the process, so the body runs in a death-test child and reports
  // its verdict only through the exit code.
  EXPECT_EXIT(
      {
        try {
          // Leaving this scope by an exception while the guard is held poisons the lock, as the
          // refusal that follows shows.
          PoisonableLock::Guard guard(sticker_export_lock());
          throw std::runtime_error("synthetic failure");
        } catch (const std::runtime_error&) {
        }
        auto refused = prepare_local_sticker_command("sticker-1");
        std::exit(!refused && refused.error() == "Sticker exporter is unavailable" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A key folder made by hand: "entry.json" and the files it lists.
class StickerEntryTest : public ::testing::Test {
 protected:
  // Points VELMORA_QA_DATA_DIR at a fresh data folder kept for the test's lifetime by qa_, and
  // creates the key folder holding a valid color.png.
  void SetUp() override {
    data_ = work_.path() / "velmora-qa-e";
    qa_ = std::make_unique<testing::ScopedEnv>("VELMORA_QA_DATA_DIR", data_.string());
    folder_ = data_ / sticker_cache_dir_name / key_;
    fs::create_directories(folder_);
    testing::write_file(folder_ / "color.png", png_);
  }

  // Writes entry.json with a result and a files map; images defaults to color only, and an empty
  // key stands for the folder's own key.
  void write_entry(const json& files, const json& images = {{"color", "color"}}, std::string key = "") {
    const json entry = {
        {"result",
         {{"key", key.empty() ? key_ : key}, {"model", "material"}, {"params", json::object()}, {"images", images}}},
        {"files", files}};
    testing::write_file(folder_ / "entry.json", entry.dump());
  }

  // 64 'a's: a key of valid form that also names the folder.
  const std::string key_ = std::string(64, 'a');
  // A 1×1 RGBA PNG; valid reads must return exactly these bytes.
  const std::string png_ = *glb::png::encode_png(glb::png::Image{1, 1, 4, {1, 2, 3, 4}});
  testing::TempDir work_;
  fs::path data_;
  fs::path folder_;
  std::unique_ptr<testing::ScopedEnv> qa_;
};

TEST_F(StickerEntryTest, EntriesAreTrustedOnlyWhenEveryListedFileIsAPlainFileOfTheFolder) {
  // A folder with a PNG-like name, so a listed file can be something other than a regular file.
  fs::create_directory(folder_ / "dir.png");
  const std::string invalid = "Invalid cached sticker material";
  struct Case {
    const char* name;
    json files;
    json images;
    std::string key;
    std::string error;
  };
  const json color = {{"color", "color"}};
  // The result must list a color image and carry the folder's key; every listed name must be a
  // single plain component without spaces, must exist, and must be a regular file. A 128-character
  // name is refused.
  const std::vector<Case> cases = {
      {"valid", {{"color", "color.png"}}, color, "", ""},
      {"no colour image", {{"color", "color.png"}}, {{"normal", "normal"}}, "", invalid},
      {"another key", {{"color", "color.png"}}, color, std::string(64, 'b'), invalid},
      {"missing file", {{"color", "color.png"}, {"wear", "wear.png"}}, color, "", invalid},
      {"a folder", {{"color", "dir.png"}}, color, "", invalid},
      {"parent", {{"color", ".."}}, color, "", invalid},
      {"separator", {{"color", "../color.png"}}, color, "", invalid},
      {"space", {{"color", "color .png"}}, color, "", invalid},
      {"too long", {{"color", std::string(128, 'c')}}, color, "", invalid},
  };
  // Each case rewrites entry.json in place, and every failing case reports the same message.
  for (const Case& c : cases) {
    write_entry(c.files, c.images, c.key);
    auto entry = load_sticker_entry(folder_, key_);
    EXPECT_EQ(entry ? std::string() : entry.error(), c.error) << c.name;
  }
  // A JSON document cut short is refused as well.
  testing::write_file(folder_ / "entry.json", "{");
  EXPECT_FALSE(load_sticker_entry(folder_, key_));
}

TEST_F(StickerEntryTest, ReadsStayInsideTheKeyFolderAndTheSizeLimit) {
  {
    // Whole images padded with sparse bytes after their end: the exact limit is served, one byte
    // more is refused.
    testing::write_file(folder_ / "limit.png", png_);
    // limit.png is exactly kStickerAssetLimit bytes and over.png is one byte more, so the size
    // check lets the limit itself through.
    fs::resize_file(folder_ / "limit.png", kStickerAssetLimit);
    testing::write_file(folder_ / "over.png", png_);
    fs::resize_file(folder_ / "over.png", kStickerAssetLimit + 1);
  }
  // Only color, limit and over are listed in this entry.
  write_entry({{"color", "color.png"}, {"limit", "limit.png"}, {"over", "over.png"}});
  EXPECT_EQ(*read_local_sticker(key_, "color"), png_);
  EXPECT_EQ(read_local_sticker(key_, "limit")->size(), kStickerAssetLimit);
  EXPECT_EQ(read_local_sticker(key_, "over").error(), "asset too large");
  // Reads go by asset name: both the file name "color.png" and an unlisted name get the same
  // unavailable error.
  EXPECT_EQ(read_local_sticker(key_, "color.png").error(), "Sticker map is unavailable");
  EXPECT_EQ(read_local_sticker(key_, "missing").error(), "Sticker map is unavailable");

  // A file that is a link out of the folder leaves the entry untrusted: nothing of it is served.
  testing::write_file(work_.path() / "outside.png", png_);
  // One listed file is a link to a file outside the folder, and that is enough for the whole entry
  // to be refused, color included.
  fs::create_symlink(work_.path() / "outside.png", folder_ / "link.png");
  write_entry({{"color", "color.png"}, {"link", "link.png"}});
  EXPECT_EQ(read_local_sticker(key_, "link").error(), "Invalid cached sticker material");
  EXPECT_EQ(read_local_sticker(key_, "color").error(), "Invalid cached sticker material");

  // A key folder that is a link out of the cache root.
  const std::string linked(64, 'c');
  // The 'c' key is a link to a folder inside the cache root; no read through it is checked.
  fs::create_symlink(folder_, data_ / sticker_cache_dir_name / linked);
  fs::create_directories(work_.path() / "elsewhere");
  const std::string outside(64, 'd');
  // The 'd' key is a link to a folder outside the cache root and is refused as a directory. The
  // 'e' key has no folder at all and gets the system's text for a missing path.
  fs::create_symlink(work_.path() / "elsewhere", data_ / sticker_cache_dir_name / outside);
  EXPECT_EQ(read_local_sticker(outside, "color").error(), "Invalid sticker cache directory");
  EXPECT_EQ(read_local_sticker(std::string(64, 'e'), "color").error(), "No such file or directory");
}

// The same text is parsed by both parsers. For duplicates, the sticker parser keeps the last value
// and glb::parse_material_params keeps the first.
TEST(StickerMaterialTextTest, StickersKeepTheLastValueWhileTheCharmBakeKeepsTheFirst) {
  const std::string text =
      "\"g_flA\" \"1\"\n"
      "\t\"g_flA\" \"2\" // comment\r\n"
      "\"g_flB\" 3\n"
      "\"TextureFoil\" \"[1 1 1 0]\"\n"
      "\"TextureColorSticker0\" \"a/b.vtex\"\n"
      "\"g_tSticker0\" \"a/b.vtex\"\n"
      "\"g_\" \"x\"\n";
  // g_flA appears twice; the leading tab, the trailing // comment and the CRLF do not stop the
  // second one from being read.
  const auto last = parse_sticker_material_text(text);
  const auto first = glb::parse_material_params(text);
  EXPECT_EQ(last.at("g_flA"), "2");
  EXPECT_EQ(first.at("g_flA"), "1");
  // g_flB's value is not quoted, so the sticker parser drops it.
  EXPECT_FALSE(last.contains("g_flB"));
  // The texture-path entries TextureColorSticker0 and g_tSticker0 are left out of the params;
  // TextureFoil, g_flA and the bare "g_" stay.
  EXPECT_EQ(sticker_params(last),
            (std::map<std::string, std::string>{{"TextureFoil", "[1 1 1 0]"}, {"g_", "x"}, {"g_flA", "2"}}));
}

// For a 2×1 RGBA image with pixels (10,20,30,40) and (50,60,70,80), the grey output is {10, 50},
// the first sample of each pixel.
TEST(StickerScratchMapTest, TheFirstSampleOfEachPixelBecomesGrey) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "rgba.png",
                      *glb::png::encode_png(glb::png::Image{2, 1, 4, {10, 20, 30, 40, 50, 60, 70, 80}}));
  ASSERT_TRUE(write_scratch_map(dir.path() / "rgba.png", dir.path() / "out.png"));
  const glb::png::Image grey = decoded(testing::read_file(dir.path() / "out.png"));
  EXPECT_EQ(grey.channels, 1u);
  EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{10, 50}));

  // A header that claims 4097×4097 RGBA is refused as too large, and no output file is left
  // behind.
  testing::write_file(dir.path() / "huge.png", testing::png_header_only(4097, 4097, PNG_COLOR_TYPE_RGBA));
  EXPECT_EQ(write_scratch_map(dir.path() / "huge.png", dir.path() / "huge-out.png").error(),
            "Sticker scratch map is too large");
  EXPECT_FALSE(fs::exists(dir.path() / "huge-out.png"));
}

}  // namespace
}  // namespace velmora
