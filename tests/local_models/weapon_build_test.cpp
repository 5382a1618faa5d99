// The weapon road end to end: the synthetic game, the real decompiler stand-in, the cache folders.
#include "local_models/weapon_build.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "app/commands.h"
#include "asset_cache/gate.h"
#include "glb/glb_fixtures.h"
#include "local_game.h"
#include "local_models/build_lock.h"
#include "local_models/commands.h"
#include "local_models/exporter.h"
#include "local_models/model_files.h"
#include "model_cache/model_cache.h"
#include "support/programs.h"
#include "support/run_process.h"

namespace velmora {

using asset_cache::asset_cache_users;
using local_models::AssetFiles;
using local_models::clip_cancel_check;
using local_models::export_paint;
using local_models::local_build_lock;
using local_models::local_model_key;
using local_models::new_cache_entry;
using local_models::paint_missing_input_error;
using local_models::prepare_exporter_dir;
using local_models::prepare_local_model_command;
using local_models::read_local_model_command;
using model_cache::is_valid_glb_file;
using platform::PoisonableLock;

namespace {

namespace fs = std::filesystem;
using app::program_commands;
using core::BoundCommand;
using nlohmann::json;

constexpr std::uint32_t ak47 = 7;
constexpr std::uint32_t composite_paint = 1002;  // a ".vcompmat_c" finish with its own textures
constexpr std::uint32_t missing_paint = 2;       // a finish whose material the archive lacks

using testing::ipc_program;

// Resources added to the small game: one composite finish with its eight textures, and one glove
// finish material.
const std::vector<std::string> paint_resources = {
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries.vcompmat_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_ao.vtex_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_color.vtex_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_grunge.vtex_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_mask.vtex_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_metal.vtex_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_normal.vtex_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_pattern.vtex_c",
    "weapons/paints/so_berries_and_cherries/so_berries_and_cherries_rough.vtex_c",
    "materials/models/weapons/customization/paints_gloves/vmats/sporty_violet_beadwork.vmat_c",
};
constexpr std::uint32_t violet_beadwork = 1405;  // a glove finish of the Sport Gloves

// Builds a weapon request from a definition and an optional finish.
records::LocalModelRequest request(std::uint32_t definition, std::optional<std::uint32_t> paint = std::nullopt) {
  return {definition, paint};
}

// One synthetic game, holding the paint resources, is shared by every test of the suite.
class WeaponBuildTest : public testing::LocalGameTest {
 protected:
  static void SetUpTestSuite() {
    make_game("velmora-road-game",
              [](const fs::path& home) { return testing::write_local_game(home, paint_resources); });
  }
  static void TearDownTestSuite() { remove_game(); }

  fs::path root() const { return data_ / "local-models-v1"; }

  // Returns the parsed answer, or a null json after recording a failure.
  json prepare(const records::LocalModelRequest& model) {
    auto answer = prepare_local_model_command(model);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? json::parse(*answer) : json();
  }

  // Nothing of a build in progress may stay behind in the cache root.
  void expect_no_stage_folders() const {
    if (!fs::exists(root())) return;
    for (const auto& entry : fs::directory_iterator(root()))
      EXPECT_FALSE(entry.path().filename().string().starts_with("stage-")) << entry.path();
  }
};

TEST_F(WeaponBuildTest, WeaponWithoutPaintIsBuiltOnceAndServedAsOneValidatedGlb) {
  const json answer = prepare(request(ak47));
  ASSERT_TRUE(answer.is_object());
  const std::string key = answer["key"];
  // The key is a 16-hex stamp, the definition and the finish, with 0 when no finish is given.
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{16}-7-0"))) << key;
  EXPECT_EQ(answer, (json{{"key", key}, {"model", "model"}}));
  expect_no_stage_folders();
  // Only the finished entry is left in its folder: no scratch or paint work folders.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root() / key)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"entry.json", "model.glb"}));

  const std::size_t calls = environment_->calls();
  EXPECT_EQ(calls, 1u);
  // "paintIndex" 0 is "no finish": the same key, answered from the cache.
  EXPECT_EQ(prepare(request(ak47, 0)), answer);
  // Asking again without a finish is also served from the same cache entry.
  EXPECT_EQ(prepare(request(ak47)), answer);
  EXPECT_EQ(environment_->calls(), calls);

  // The served bytes are the whole model.glb; they must be longer than the 12-byte GLB header and
  // start with the "glTF" magic.
  auto bytes = read_local_model_command(key, "model");
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_GT(bytes->size(), 12u);
  EXPECT_EQ(bytes->substr(0, 4), "glTF");
  EXPECT_EQ(*bytes, testing::read_file(root() / key / "model.glb"));
  // The glTF validator check runs only when its tools are installed.
  if (!testing::validator_installed()) GTEST_SKIP() << "tools/node_modules is missing";
  EXPECT_EQ(testing::validator_errors(root() / key / "model.glb"), "");
}

TEST_F(WeaponBuildTest, CompositePaintIsExportedBesideTheModelAndReadByAssetName) {
  const json answer = prepare(request(ak47, composite_paint));
  ASSERT_TRUE(answer.is_object());
  const std::string key = answer["key"];
  EXPECT_TRUE(key.ends_with("-7-1002")) << key;
  EXPECT_FALSE(answer.contains("paintError")) << answer.dump();
  ASSERT_TRUE(answer.contains("paint")) << answer.dump();
  const json& paint = answer["paint"];
  // The answer names its assets: "paint" is the material and "inputs" the composite inputs; legacy
  // and style describe the finish.
  EXPECT_EQ(paint["vmat"], "paint");
  EXPECT_EQ(paint["inputs"], "inputs");
  EXPECT_EQ(paint["legacy"], false);
  EXPECT_EQ(paint["style"], 1);
  ASSERT_FALSE(paint["images"].empty());
  // Image keys are texture paths under paint/ or inputs/ with forward slashes only; every value is
  // an asset name starting with "tex-".
  for (const auto& [texture, asset] : paint["images"].items()) {
    EXPECT_EQ(texture.find('\\'), std::string::npos);
    EXPECT_TRUE(texture.starts_with("paint/") || texture.starts_with("inputs/")) << texture;
    EXPECT_EQ(asset.get<std::string>().rfind("tex-", 0), 0u) << asset;
  }
  // Every asset the answer names reads back; the material is the decompiler's text.
  auto material = read_local_model_command(key, "paint");
  ASSERT_TRUE(material) << material.error();
  EXPECT_NE(material->find("csgo_customweapon"), std::string::npos);
  EXPECT_TRUE(read_local_model_command(key, "inputs"));
  for (const auto& [texture, asset] : paint["images"].items()) {
    auto png = read_local_model_command(key, asset.get<std::string>());
    ASSERT_TRUE(png) << asset << ": " << png.error();
    // Bytes 1 to 3 of a PNG signature read "PNG".
    EXPECT_EQ(png->substr(1, 3), "PNG");
  }
  // The raw export folder is gone once its textures have been converted.
  EXPECT_FALSE(fs::exists(root() / key / "paint-raw"));
  expect_no_stage_folders();
}

TEST_F(WeaponBuildTest, GlovePaintTakesItsPrefixAndHasNoCompositeInputs) {
  // Sets up the exporter folder under the cache root and gives back what export_paint takes as its
  // first argument.
  auto cli = prepare_exporter_dir(root());
  ASSERT_TRUE(cli) << cli.error();
  // The archive inside the synthetic home's Steam library.
  const fs::path archive =
      *home_ / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";
  const fs::path build = work_.path() / "build";
  fs::create_directories(build);
  AssetFiles files = {{"model", "model.glb"}};
  // With the prefix "glove-" every asset the paint adds to files is prefixed, and no inputs asset
  // is made.
  auto paint = export_paint(*cli, archive, 5030, composite_paint, build, "glove-", files);
  ASSERT_TRUE(paint) << paint.error();
  EXPECT_EQ(paint->vmat, "glove-paint");
  EXPECT_EQ(paint->inputs, std::nullopt);
  EXPECT_EQ(files["glove-paint"], "glove-paint.vcompmat");
  std::vector<std::string> assets;
  for (const auto& [texture, asset] : paint->images) {
    assets.push_back(asset);
    EXPECT_EQ(files[asset], asset + ".png");
    EXPECT_TRUE(fs::exists(build / (asset + ".png")));
  }
  std::sort(assets.begin(), assets.end());
  ASSERT_FALSE(assets.empty());
  // Sorted, the first texture asset is "glove-tex-0".
  EXPECT_EQ(assets.front(), "glove-tex-0");
  EXPECT_FALSE(fs::exists(build / "glove-paint-raw"));

  // An unknown finish leaves the caller's files as they were.
  const AssetFiles before = files;
  // Finish 4000000000 does not exist; on this failure files must be left exactly as it was, so no
  // asset may be added before the export succeeds.
  auto unknown = export_paint(*cli, archive, 5030, 4000000000u, build, "glove-", files);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Для этого покрытия не найден локальный материал");
  EXPECT_EQ(files, before);
}

// The page paints a glove finish from its layer mask, surface map and pattern, each found among
// the exported images by file name.
TEST_F(WeaponBuildTest, GloveFinishIsAGloveMaterialWhoseMapsAreAllExported) {
  auto cli = prepare_exporter_dir(root());
  ASSERT_TRUE(cli) << cli.error();
  const fs::path archive =
      *home_ / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";
  const fs::path build = work_.path() / "build";
  fs::create_directories(build);
  AssetFiles files = {{"model", "model.glb"}};
  auto paint = export_paint(*cli, archive, 5030, violet_beadwork, build, "glove-", files);
  ASSERT_TRUE(paint) << paint.error();
  // The material text is read through the file name that files records for "glove-paint".
  const std::string material = testing::read_file(build / files["glove-paint"]);
  EXPECT_NE(material.find("\"shader\" \"csgo_customglove.vfx\""), std::string::npos) << material;
  std::set<std::string> images;
  for (const auto& [texture, asset] : paint->images) images.insert(fs::path(texture).stem().string());
  // For each parameter, the quoted path after its name is cut out, and its stem must match the
  // stem of some exported image.
  for (const std::string parameter : {"TextureLayerMask", "TextureSurfaceProperties", "TexturePattern"}) {
    const auto at = material.find("\"" + parameter + "\" \"");
    ASSERT_NE(at, std::string::npos) << parameter << " in " << material;
    // The start skips the opening quote, the name and the three characters quote, space, quote;
    // for "TexturePattern" (14 characters) the path starts 18 characters after the match.
    const auto start = at + parameter.size() + 4;
    const std::string path = material.substr(start, material.find('"', start) - start);
    EXPECT_TRUE(images.contains(fs::path(path).stem().string())) << parameter << ": " << path;
  }
}

TEST_F(WeaponBuildTest, FailedFinishStillDeliversTheModelAndIsRebuiltOnTheNextRequest) {
  const json first = prepare(request(ak47, missing_paint));
  ASSERT_TRUE(first.is_object());
  ASSERT_TRUE(first.contains("paintError")) << first.dump();
  EXPECT_FALSE(first.contains("paint"));
  EXPECT_FALSE(first["paintError"].get<std::string>().empty());
  const std::string key = first["key"];
  EXPECT_FALSE(fs::exists(root() / key / "paint-raw"));
  EXPECT_TRUE(read_local_model_command(key, "model"));

  const std::size_t calls = environment_->calls();
  const json second = prepare(request(ak47, missing_paint));
  // The answer is the same, yet the finish is tried again, because an entry carrying a paint error
  // is not reused.
  EXPECT_EQ(second, first);
  EXPECT_GT(environment_->calls(), calls);
  expect_no_stage_folders();
}

// Each damage is applied to the built entry; the next prepare must notice it, rebuild under the
// same key, and serve the original texture bytes again.
TEST_F(WeaponBuildTest, RejectedEntriesAreDeletedAndBuiltAgain) {
  const std::string key = prepare(request(ak47, composite_paint))["key"];
  const fs::path folder = root() / key;
  const std::vector<std::pair<std::string, std::function<void()>>> damages = {
      {"damaged entry", [&] { testing::write_file(folder / "entry.json", "{"); }},
      {"entry of another key",
       [&] {
         // This entry.json parses but carries a key other than the folder's.
         testing::write_file(
             folder / "entry.json",
             R"({"result":{"key":"0000000000000000-7-0","model":"model"},"files":{"model":"model.glb"}})");
       }},
      {"file outside the folder",
       [&] {
         // This entry.json lists a file name that leaves the folder.
         testing::write_file(
             folder / "entry.json",
             R"({"result":{"key":")" + key + R"(","model":"model"},"files":{"model":"model.glb","x":"../x"}})");
       }},
      {"model header", [&] { testing::write_file(folder / "model.glb", "glTF but no model"); }},
      {"texture cut in its middle",
       [&] { fs::resize_file(folder / "tex-0.png", fs::file_size(folder / "tex-0.png") / 2); }},
  };
  // Kept from before any damage, to compare with the rebuilt texture.
  const std::string texture = testing::read_file(folder / "tex-0.png");
  for (const auto& [name, damage] : damages) {
    damage();
    const std::size_t calls = environment_->calls();
    EXPECT_EQ(prepare(request(ak47, composite_paint))["key"], key) << name;
    EXPECT_GT(environment_->calls(), calls) << name;
    EXPECT_TRUE(is_valid_glb_file(folder / "model.glb")) << name;
    auto served = read_local_model_command(key, "tex-0");
    EXPECT_TRUE(served && *served == texture) << name;
  }
  expect_no_stage_folders();
}

TEST_F(WeaponBuildTest, AFileOrALinkAtTheKeyIsReplacedWithoutFollowingIt) {
  const std::string key = prepare(request(ak47))["key"];
  const fs::path place = root() / key;
  // A folder outside the cache, reached through a link at the key: it must stay untouched.
  const fs::path outside = work_.path() / "outside";
  fs::create_directories(outside);
  testing::write_file(outside / "keep.txt", "keep");
  const std::vector<std::pair<std::string, std::function<void()>>> plants = {
      {"file", [&] { testing::write_file(place, "not a folder"); }},
      {"link to a folder outside", [&] { fs::create_directory_symlink(outside, place); }},
  };
  for (const auto& [name, plant] : plants) {
    // The built folder is removed first, so each plant stands alone at the key.
    fs::remove_all(place);
    plant();
    const std::size_t calls = environment_->calls();
    const json answer = prepare(request(ak47));
    EXPECT_EQ(answer["key"], key) << name;
    EXPECT_GT(environment_->calls(), calls) << name;
    // After the rebuild the key is a real folder again, not a link.
    EXPECT_FALSE(fs::is_symlink(place)) << name;
    EXPECT_TRUE(is_valid_glb_file(place / "model.glb")) << name;
    EXPECT_TRUE(read_local_model_command(key, "model")) << name;
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(outside)) names.insert(entry.path().filename());
  // Nothing was added to the linked folder or removed from it.
  EXPECT_EQ(names, (std::set<std::string>{"keep.txt"}));
  EXPECT_EQ(testing::read_file(outside / "keep.txt"), "keep");
  expect_no_stage_folders();
}

TEST_F(WeaponBuildTest, AnEntryBeingBuiltAgainStaysReadableThroughout) {
  // With missing_paint every prepare rebuilds the entry. The reader thread must never fail while
  // that happens, so a rebuild may never expose a missing or partial entry.
  const std::string key = prepare(request(ak47, missing_paint))["key"];
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  std::atomic<int> failed = 0;
  std::string first_failure;  // written by the reader alone
  std::thread reader([&] {
    // The reader makes at least one read, even if the builds end first.
    while (!done || reads == 0) {
      auto bytes = read_local_model_command(key, "model");
      ++reads;
      // Only the text of the first failure is kept.
      if (!bytes && failed++ == 0) first_failure = bytes.error();
    }
  });
  const std::size_t calls = environment_->calls();
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(prepare_local_model_command(request(ak47, missing_paint)));
  done = true;
  reader.join();
  EXPECT_GT(environment_->calls(), calls) << "every request built the failed finish again";
  EXPECT_EQ(failed.load(), 0) << "of " << reads.load() << " reads, first: " << first_failure;
  expect_no_stage_folders();
}

TEST_F(WeaponBuildTest, SeparateProcessesAskingForOneItemBuildItOnce) {
  // Every velmora-ipc inherits the game, the data folder and the call log from this process.
  std::vector<testing::ProcessResult> results(6);
  std::vector<std::thread> callers;
  for (auto& result : results)
    callers.emplace_back([&result] {
      result = testing::run_process({ipc_program, "prepare_local_model", R"({"request":{"definitionIndex":7}})"});
    });
  for (auto& caller : callers) caller.join();
  for (const auto& result : results) {
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, results[0].out);
  }
  // Six processes together cause a single build.
  EXPECT_EQ(environment_->calls(), 1u);
  expect_no_stage_folders();
}

TEST_F(WeaponBuildTest, StageFoldersOfEndedProgramsAreRemovedAtTheNextBuild) {
  // The pid of a process that has ended, so stages named with it count as left over.
  const std::string dead = std::to_string(testing::ended_process_id());
  const std::string alive = std::to_string(::getpid());
  const fs::path outside = work_.path() / "outside";
  testing::write_file(outside / "keep.txt", "keep");
  struct Case {
    std::string name;
    bool link_to_outside;  // the entry is a link to a folder outside the cache
    bool removed;
  };
  // Only names of the form "stage-<pid>-<number>" with an ended pid are removed. A live pid, a
  // missing or non-numeric part, a suffix or another prefix keeps the entry.
  const std::vector<Case> cases = {
      {"stage-" + dead + "-1700000000000000000", false, true},
      {"stage-" + dead + "-1", true, true},
      {"stage-" + alive + "-1700000000000000000", false, false},
      {"stage-" + dead, false, false},
      {"stage-" + dead + "-1.tmp", false, false},
      {"stage--1", false, false},
      {"stage-x" + dead + "-1", false, false},
      {"other-" + dead + "-1", false, false},
  };
  for (const Case& c : cases) {
    if (c.link_to_outside) {
      fs::create_directories(root());
      // The stage name itself is a link to the outside folder; it is removed as a link and its
      // target is kept.
      fs::create_directory_symlink(outside, root() / c.name);
    } else {
      testing::write_file(root() / c.name / "raw.glb", "partial");
      // A link inside a left-over stage is removed as a link too.
      fs::create_directory_symlink(outside, root() / c.name / "escape");
    }
  }

  prepare(request(ak47));
  // symlink_status checks the entry itself, so a link counts as present even when its target is
  // ignored.
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(root() / c.name)), c.removed) << c.name;
  // The file behind the links survives the cleanup.
  EXPECT_EQ(testing::read_file(outside / "keep.txt"), "keep");
}

TEST_F(WeaponBuildTest, RequestsThatCannotBeBuiltFailBeforeTouchingTheCache) {
  auto unknown = prepare_local_model_command(request(999999));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "У этого предмета нет локальной модели");
  // The unknown item is refused before the cache root even exists.
  EXPECT_FALSE(fs::exists(root()));

  // A HOME with no Steam library, so no game archive can be found.
  testing::ScopedEnv no_archive("HOME", (work_.path() / "empty-home").string());
  auto without_game = prepare_local_model_command(request(ak47));
  ASSERT_FALSE(without_game);
  EXPECT_EQ(without_game.error(), "Архив установленной CS2 не найден в библиотеках Steam");
}

TEST_F(WeaponBuildTest, ConcurrentRequestsForOneItemRunTheDecompilerOnce) {
  std::vector<std::thread> threads;
  std::vector<Result<std::string>> answers(4);
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = prepare_local_model_command(request(ak47)); });
  for (auto& thread : threads) thread.join();
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, *answers[0]);
  }
  EXPECT_EQ(environment_->calls(), 1u);
  expect_no_stage_folders();
}

TEST_F(WeaponBuildTest, ReadsRefuseAnythingButAListedAssetOfAValidEntry) {
  const std::string key = prepare(request(ak47))["key"];
  const fs::path folder = root() / key;
  struct Case {
    std::string key;
    std::string asset;
    std::string error;
  };
  // Keys that escape, are lengthened, are too long or name no folder count as not in the cache. An
  // asset must be a listed name exactly, case included. Listed files that leave the folder,
  // contain a space, are absent, are cut PNGs or are links are refused as unavailable.
  const std::vector<Case> cases = {
      {"../" + key, "model", "Локальная модель не найдена в кэше"},
      {key + "x", "model", "Локальная модель не найдена в кэше"},
      {std::string(65, 'a'), "model", "Локальная модель не найдена в кэше"},
      {"0000000000000000-7-0", "model", "Локальная модель не найдена в кэше"},
      {key, "model.glb", "Файл модели не найден"},
      {key, "Model", "Файл модели не найден"},
      {key, "up", "Файл модели недоступен"},
      {key, "spaced", "Файл модели недоступен"},
      {key, "absent", "Файл модели недоступен"},
      {key, "cut", "Файл модели недоступен"},
      {key, "linked", "Файл модели недоступен"},
  };
  // A PNG cut after its signature, and a link beside the model to the model itself.
  testing::write_file(folder / "cut.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  // A relative link beside the model that points to model.glb itself; it is still refused.
  fs::create_symlink("model.glb", folder / "linked.glb");
  testing::write_file(folder / "entry.json",
                      R"({"result":{"key":")" + key +
                          R"(","model":"model"},"files":{"model":"model.glb","up":"../model.glb","spaced":"a b",)"
                          R"("absent":"absent.png","cut":"cut.png","linked":"linked.glb"}})");
  for (const Case& c : cases) {
    auto read = read_local_model_command(c.key, c.asset);
    ASSERT_FALSE(read) << c.key << " " << c.asset;
    EXPECT_EQ(read.error(), c.error) << c.key << " " << c.asset;
  }
  // An entry.json holding an array instead of an object is reported as damaged.
  testing::write_file(folder / "entry.json", "[]");
  auto damaged = read_local_model_command(key, "model");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), "Запись локальной модели повреждена");
  // Every refused read gave its use of the asset cache back.
  EXPECT_EQ(asset_cache_users(), 0u);
}

TEST_F(WeaponBuildTest, ReadingTouchesOnlyServerEntries) {
  const std::string local_key = prepare(request(ak47))["key"];
  // A server-style key: a 16-hex stamp, "-e2-", then 40 characters.
  const std::string server_key = "0000000000000002-e2-" + std::string(40, 'a');
  fs::copy(root() / local_key, root() / server_key);
  testing::write_file(root() / server_key / "entry.json",
                      R"({"result":{"key":")" + server_key + R"(","model":"model"},"files":{"model":"model.glb"}})");
  // Both entries are set two hours back, so a refresh shows as more than an hour later.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const std::string& key : {local_key, server_key}) fs::last_write_time(root() / key / "entry.json", old_time);

  ASSERT_TRUE(read_local_model_command(local_key, "model"));
  ASSERT_TRUE(read_local_model_command(server_key, "model"));
  EXPECT_EQ(fs::last_write_time(root() / local_key / "entry.json"), old_time);
  EXPECT_GT(fs::last_write_time(root() / server_key / "entry.json"), old_time + std::chrono::hours(1));
}

TEST_F(WeaponBuildTest, ABuildThatThrewLeavesEveryLaterBuildRefused) {
  // The poisoned lock lasts for the process, so the case runs in a child of its own.
  EXPECT_EXIT(
      {
        try {
          // Throwing while this guard is held poisons local_build_lock for the rest of the child
          // process.
          PoisonableLock::Guard guard(local_build_lock());
          throw std::runtime_error("synthetic failure");
        } catch (const std::runtime_error&) {
        }
        auto refused = prepare_local_model_command(request(ak47));
        std::exit(!refused && refused.error() == "Локальный экспорт недоступен" && !fs::exists(root()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The text a command's binding answers when its body throws; nothing for a command bound without one.
std::optional<std::string> local_task_failure_text(std::string_view command, std::string_view description) {
  // Looks the command up in the program's command table; an unknown command, or one bound without
  // a failure handler, gives nullopt.
  const BoundCommand* bound = program_commands().find(command);
  if (!bound || !bound->failure) return std::nullopt;
  return bound->failure->text(description);
}

TEST(LocalCommandTest, TaskFailuresGetTheCommandsPrefixAndBodyErrorsNone) {
  // Model commands prefix the description. The sticker commands and steam_assets pass it through
  // unchanged, and the folder commands replace it with a fixed text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"prepare_local_model", "Не удалось подготовить модель: boom"},
      {"prepare_local_viewmodel", "Не удалось подготовить вид от первого лица: boom"},
      {"prepare_local_prop", "Не удалось подготовить предмет: boom"},
      {"read_local_model", "Не удалось прочитать модель: boom"},
      {"prepare_local_sticker", "boom"},
      {"read_local_sticker", "boom"},
      {"set_cs2_folder", "Не удалось проверить папку CS2"},
      {"choose_cs2_folder", "Не удалось открыть выбор папки"},
      {"steam_assets", "boom"},
  };
  for (const auto& [command, text] : cases) EXPECT_EQ(local_task_failure_text(command, "boom"), text) << command;
  // asset_cache_status is bound without a failure handler.
  EXPECT_EQ(local_task_failure_text("asset_cache_status", "boom"), std::nullopt);
}

TEST(LocalBuildPiecesTest, KeysEntriesAndPaintInputs) {
  // Key form: the stamp as 16 zero-padded hex digits, then the definition and the finish, with 0
  // both for an absent finish and for finish 0. The largest values, 2^64-1 and 2^32-1, are printed
  // in full.
  EXPECT_EQ(local_model_key(0x1f, request(7)), "000000000000001f-7-0");
  EXPECT_EQ(local_model_key(0x1f, request(7, 0)), "000000000000001f-7-0");
  EXPECT_EQ(local_model_key(~0ull, request(4294967295u, 4294967295u)), "ffffffffffffffff-4294967295-4294967295");

  // A new entry for key "k" has model "model" and lists only model.glb.
  const records::CacheEntry entry = new_cache_entry("k");
  EXPECT_EQ(entry.result.model, "model");
  EXPECT_EQ(entry.files, (AssetFiles{{"model", "model.glb"}}));

  // With no files the input is missing and an error is returned; when "tex-0" is listed, the
  // prefixed name "glove-tex-0" comes back.
  EXPECT_EQ(paint_missing_input_error({}, "glove-", "tex-0").error(), "В покрытии отсутствует нужная текстура");
  EXPECT_EQ(*paint_missing_input_error({{"tex-0", "tex-0.png"}}, "glove-", "tex-0"), "glove-tex-0");

  // clip_cancel_check passes while the flag is false and gives the cancel error once it is set.
  std::atomic<bool> cancelled = false;
  EXPECT_TRUE(clip_cancel_check(cancelled));
  cancelled = true;
  EXPECT_EQ(clip_cancel_check(cancelled).error(), "Загрузка анимации отменена");
}

}  // namespace
}  // namespace velmora
