// The server model and prop builds against a loopback asset server: the frame's reuse and
// rebuild rules, the finish's files, progress messages and the failures that store nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "asset_cache/gate.h"
#include "model_cache/model_cache.h"
#include "records/json.h"
#include "remote_assets/remote_asset_reader.h"
#include "remote_assets/vps_url.h"
#include "server_models/server_builds.h"
#include "server_models/server_frame.h"
#include "server_models/server_paint.h"
#include "server_tree_fixture.h"

namespace velmora {

using asset_cache::AssetCacheUse;
using asset_cache::begin_asset_cache_maintenance;
using model_cache::cache_key_dir;
using model_cache::load_cache_entry;
using platform::PoisonableLock;
using remote_assets::AssetKind;
using remote_assets::read_remote_asset;
using remote_assets::vps_cache_path;
using remote_assets::vps_url;
using server_models::fetch_server_paint_material;
using server_models::prepare_server_model;
using server_models::prepare_server_prop;
using server_models::run_server_build_in;
using server_models::server_build_lock;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ServerBuildTest : public ::testing::Test {
 protected:
  // 7-0 and 7-282 (legacy) with a model each; 7-282's finish has a material and one texture.
  void SetUp() override {
    // The two models differ only by their tag, so comparing a stored model.glb with tagged_glb
    // shows which index entry a build took. Each returned string is the served path that index
    // entries name and that requests_for counts.
    modern_ = tree_.blob(testing::tagged_glb("modern"));
    legacy_ = tree_.blob(testing::tagged_glb("legacy"));
    vmat_ = tree_.blob("material", "vmat");
    texture_ = tree_.blob("texture", "png");
    // The finish's record names the file "paint" as its vmat and maps the g_tMask image to
    // "wear_mask", and both are files of this same package.
    const std::string package = tree_.paint_package("7-282", {{"paint", vmat_}, {"wear_mask", texture_}},
                                                    tree_.paint_record("paint", {{"g_tMask", "wear_mask"}}));
    // 7-0's appearance is not legacy and 7-282's is, so 7-282 takes its model from the "7-1"
    // entry, which is why its stored model.glb carries the legacy tag. The prop reuses the modern
    // model and carries a notice that its answer must repeat.
    tree_.index(
        {{"models", {{"7-0", modern_}, {"7-1", legacy_}}},
         {"appearances", {{"7-0", {{"legacy", false}}}, {"7-282", {{"legacy", true}, {"paint", package}}}}},
         {"paints", {{"7-282", package}}},
         {"props", {{"keychain-38", {{"model", modern_}, {"materialNotice", "Показан базовый материал модели."}}}}}});
  }

  // Errors pass through unchanged. A successful answer is assumed to parse, so the parse result is
  // dereferenced without a check.
  Result<json> model(std::uint32_t definition, std::optional<std::uint32_t> paint) {
    records::LocalModelRequest request{definition, paint};
    auto answer = prepare_server_model(tree_.base_url(), request, tree_.context().progress);
    if (!answer) return fail(std::move(answer.error()));
    return *records::parse_json(*answer);
  }

  // Tests call this after both successful and failed builds to require that no folder named
  // "stage-..." is left under the models root. When nothing was ever built the root may not exist,
  // and the list is empty.
  std::vector<std::string> stage_folders() {
    std::vector<std::string> found;
    if (!fs::exists(tree_.models_root())) return found;
    for (const auto& item : fs::directory_iterator(tree_.models_root()))
      if (item.path().filename().string().starts_with("stage-")) found.push_back(item.path().filename().string());
    return found;
  }

  // gtest makes a new fixture for each test, so request counters, messages and stored entries
  // start empty every time.
  testing::ServerTreeFixture tree_;
  // These are the served paths of the four blobs SetUp publishes. Tests keep them to count
  // requests and to reuse them in indexes of their own.
  std::string modern_, legacy_, vmat_, texture_;
};

TEST_F(ServerBuildTest, AFinishedModelIsStoredThenReusedWithoutAnyRequest) {
  auto first = model(7, 282);
  ASSERT_TRUE(first) << first.error();
  const std::string key = (*first)["key"];
  // The whole answer text is compared, so key order, the image map and the wear range written as
  // 0.0 and 1.0 are pinned too. Only the key is taken from the answer itself.
  EXPECT_EQ(
      records::write_json(*first),
      R"({"key":")" + key +
          R"(","model":"model","paint":{"images":{"g_tMask":"wear_mask"},"legacy":false,"max":1.0,"min":0.0,"style":null,"vmat":"paint"}})");
  // The entry lives in a folder named by the key and holds the model, the material and the texture
  // under the names the answer and the entry's file map report.
  const fs::path folder = tree_.models_root() / key;
  EXPECT_EQ(testing::read_file(folder / "model.glb"), testing::tagged_glb("legacy"));
  EXPECT_EQ(testing::read_file(folder / "paint.vmat"), "material");
  EXPECT_EQ(testing::read_file(folder / "wear_mask.png"), "texture");
  auto entry = records::parse_json(testing::read_file(folder / "entry.json"));
  // The entry records the server and index revision it came from, with a null weapon definition
  // for this build.
  EXPECT_EQ((*entry)["server"],
            json({{"baseUrl", tree_.base_url()}, {"revision", "r1"}, {"weaponDefinition", nullptr}}));
  EXPECT_EQ((*entry)["files"], json({{"model", "model.glb"}, {"paint", "paint.vmat"}, {"wear_mask", "wear_mask.png"}}));

  // Backdating entry.json by two hours lets the check after the reuse show that reusing the entry
  // touched it again.
  fs::last_write_time(folder / "entry.json", fs::file_time_type::clock::now() - std::chrono::hours(2));
  // The reuse must make no request at all, so neither the model nor the index is fetched a second
  // time.
  const std::size_t requests = tree_.requests();
  auto again = model(7, 282);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(tree_.requests(), requests) << "the index comes from the remote asset cache too";
  EXPECT_GT(fs::last_write_time(folder / "entry.json"), fs::file_time_type::clock::now() - std::chrono::minutes(1));

  // No paint index and paint index 0 are one request.
  auto plain = model(7, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*model(7, 0), *plain);
  EXPECT_FALSE(plain->contains("paint"));
  // The plain build gets a key of its own, distinct from the painted build's, and its answer has
  // no paint member.
  EXPECT_NE((*plain)["key"], key);
  // After three builds, no staging folder remains.
  EXPECT_TRUE(stage_folders().empty());
}

TEST_F(ServerBuildTest, AStaleEntryIsRemovedAndBuiltAgain) {
  // Each spoiler makes the stored entry stale in a different way. They run in order on the same
  // folder, each after the previous rebuild restored it.
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> spoilers = {
      {"paint error",
       [](const fs::path& folder) {
         auto entry = *records::parse_json(testing::read_file(folder / "entry.json"));
         // An entry that records a paint error is not reused.
         entry["result"]["paintError"] = "earlier failure";
         testing::write_file(folder / "entry.json", entry.dump());
       }},
      {"another key",
       [](const fs::path& folder) {
         auto entry = *records::parse_json(testing::read_file(folder / "entry.json"));
         // This key has the right shape but is not the folder's own key.
         entry["result"]["key"] = "0000000000000002-e2-" + std::string(40, '0');
         testing::write_file(folder / "entry.json", entry.dump());
       }},
      // Replaced, not truncated: the entry's file is a link to the remote asset cache's copy.
      {"broken model",
       [](const fs::path& folder) {
         fs::remove(folder / "model.glb");
         testing::write_file(folder / "model.glb", "glTF");
       }},
      {"lost texture", [](const fs::path& folder) { fs::remove(folder / "wear_mask.png"); }},
      {"a file at the key",
       [](const fs::path& folder) {
         // A plain file now sits where the entry's folder should be, and a rebuild has to remove
         // it before it can store the folder again.
         fs::remove_all(folder);
         testing::write_file(folder, "x");
       }},
  };
  auto first = model(7, 282);
  ASSERT_TRUE(first);
  const fs::path folder = tree_.models_root() / std::string((*first)["key"]);
  for (const auto& [name, spoil] : spoilers) {
    spoil(folder);
    auto rebuilt = model(7, 282);
    ASSERT_TRUE(rebuilt) << name << ": " << rebuilt.error();
    EXPECT_EQ(*rebuilt, *first) << name;
    // After each rebuild the stored entry loads under its key, so the rebuild left a complete
    // entry and not just an answer.
    EXPECT_TRUE(load_cache_entry(*cache_key_dir(tree_.models_root(), std::string((*first)["key"])),
                                 std::string((*first)["key"])))
        << name;
    // The texture comes back every time, including after the lost-texture spoiler removed it.
    EXPECT_EQ(testing::read_file(folder / "wear_mask.png"), "texture") << name;
  }
  EXPECT_EQ(tree_.requests_for(legacy_), 1u) << "rebuilds take the model from the remote asset cache";
}

TEST_F(ServerBuildTest, ALinkAtTheKeyIsRemovedWithoutTouchingWhatItPointsAt) {
  auto first = model(7, 282);
  ASSERT_TRUE(first);
  const std::string key = (*first)["key"];
  const fs::path elsewhere = tree_.network().data_dir() / "elsewhere";
  // The real entry is moved outside the models root and loses its model, then a directory link to
  // it takes the key's place.
  fs::rename(tree_.models_root() / key, elsewhere);
  fs::remove(elsewhere / "model.glb");
  fs::create_directory_symlink(elsewhere, tree_.models_root() / key);
  ASSERT_TRUE(model(7, 282));
  // The build replaced the link with a real folder.
  EXPECT_FALSE(fs::is_symlink(tree_.models_root() / key));
  // The link's target still has its entry.json, so removing the link did not delete anything
  // through it.
  EXPECT_TRUE(fs::exists(elsewhere / "entry.json"));
}

TEST_F(ServerBuildTest, ALinkedModelCacheIsRefusedAndNothingLandsBehindIt) {
  const fs::path elsewhere = tree_.network().data_dir() / "elsewhere";
  fs::create_directories(elsewhere);
  // Here the models root itself is a link to an empty folder.
  fs::create_directory_symlink(elsewhere, tree_.models_root());
  auto refused = model(7, 282);
  EXPECT_EQ(refused ? "<ok>" : refused.error(),
            "Папка кэша недоступна: " + tree_.models_root().string() + " — ссылка, а не папка");
  // Called with the root directly, the frame refuses the link as well.
  auto framed = run_server_build_in(tree_.models_root(), "0000000000000002-e7-" + std::string(40, 'a'), {},
                                    [](const fs::path&, records::CacheEntry&) -> Status { return {}; });
  EXPECT_EQ(framed ? "<ok>" : framed.error(),
            "Не удалось открыть кэш: " + tree_.models_root().string() + " — ссылка, а не папка");
  // Nothing was written through the link into its target.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ServerBuildTest, AStaleEntryThatCannotBeRemovedIsReportedAndNothingIsBuilt) {
  auto first = model(7, 282);
  ASSERT_TRUE(first);
  const fs::path folder = tree_.models_root() / std::string((*first)["key"]);
  // Losing the texture makes the entry stale, so the next build must remove the folder before
  // building.
  fs::remove(folder / "wear_mask.png");
  // Even root cannot delete an immutable file; where the flag is not supported the case is moot.
  testing::write_file(folder / "pinned", "x");
  // chattr fails where the tool or the file system lacks the immutable flag, and then the test is
  // skipped.
  if (std::system(("chattr +i '" + (folder / "pinned").string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no immutable files here";
  auto refused = model(7, 282);
  // The flag is cleared before any assertion can return early, so teardown can still remove the
  // folder.
  if (std::system(("chattr -i '" + (folder / "pinned").string() + "'").c_str()) != 0) ADD_FAILURE() << "still pinned";
  ASSERT_FALSE(refused);
  // The pinned file stops the stale folder's removal, and the build refuses with this message
  // instead of building over it, leaving no staging folder.
  EXPECT_TRUE(refused.error().starts_with("Не удалось обновить кэш: ")) << refused.error();
  EXPECT_TRUE(stage_folders().empty());
}

TEST_F(ServerBuildTest, PublicationChecksAndFailedBuildsStoreNothing) {
  // This index has no 7-0 model, gives 7-282's appearance no paint and publishes no paints, so
  // each case below fails at a different check.
  tree_.index(
      {{"models", {{"7-1", legacy_}}},
       {"appearances", {{"7-0", {{"legacy", false}}}, {"7-282", {{"legacy", true}}}, {"7-5", {{"legacy", true}}}}},
       {"paints", json::object()}});
  // Paint 4242 has no appearance. 7-0's appearance points at the missing "7-0" model. 7-282 is
  // legacy, finds model "7-1", then lacks its material.
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> cases = {
      {7, 4242, "Выбранное покрытие ещё не опубликовано на сервере"},
      {7, 0, "Модель ещё не опубликована на сервере"},
      {7, 282, "Материал выбранного скина ещё не опубликован"},
  };
  for (const auto& [definition, paint, expected] : cases) {
    auto answer = model(definition, paint);
    EXPECT_EQ(answer ? "<ok>" : answer.error(), expected) << definition << "-" << paint;
  }
  // Only the failure after the model's download fetched anything besides the index.
  EXPECT_EQ(tree_.requests_for(legacy_), 1u);
  EXPECT_TRUE(stage_folders().empty());
  // Any entry at all under the models root fails the test, not only staging folders.
  for (const auto& item : fs::directory_iterator(tree_.models_root())) ADD_FAILURE() << item.path();
}

TEST_F(ServerBuildTest, AnIndexWithOtherBytesIsReadAgainNotTakenFromTheLastBuild) {
  ASSERT_TRUE(model(7, 282));
  // The new index no longer publishes 7-282. Removing the remote asset cache's folder drops the
  // stored copy of the old index, so the build must fetch the changed one.
  tree_.index({{"models", {{"7-0", modern_}}}, {"appearances", {{"7-0", {{"legacy", false}}}}}});
  fs::remove_all(tree_.network().data_dir() / "vps-assets-v1");
  auto withdrawn = model(7, 282);
  // The entry stored by the first build is not used: the answer comes from the new index, which
  // refuses.
  EXPECT_EQ(withdrawn ? "<ok>" : withdrawn.error(), "Выбранное покрытие ещё не опубликовано на сервере");
}

// An index with every section (so it passes the download check) whose model entry is no address.
TEST_F(ServerBuildTest, OnlyAnIndexThatPassesTheFullReadIsKept) {
  const std::string index_path = "v2/components.json";
  // This is where the remote asset cache keeps its copy of the index. The checks below read it and
  // plant files in it.
  const fs::path copy = vps_cache_path(tree_.network().data_dir() / "vps-assets-v1",
                                       *vps_url(tree_.base_url(), index_path), AssetKind::manifest);
  // The published index is saved before it is replaced, so it can be served again later.
  const std::string good = testing::read_file(tree_.tree() / index_path);
  // A model entry of 42 instead of a blob path keeps every section present. The index therefore
  // passes the download's check but fails the full read.
  tree_.index({{"models", {{"7-0", 42}}}, {"appearances", {{"7-0", {{"legacy", false}}}}}});
  const std::string half_valid = testing::read_file(tree_.tree() / index_path);
  const std::string damaged = "Индекс ресурсов сервера повреждён: ";

  auto refused = model(7, 0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(damaged)) << refused.error();
  EXPECT_FALSE(fs::exists(copy)) << "a refused index is not stored";

  // The server is mended: the next build reads its index.
  testing::write_file(tree_.tree() / index_path, good);
  auto mended = model(7, 0);
  ASSERT_TRUE(mended) << mended.error();
  // The accepted index is stored byte for byte.
  EXPECT_EQ(testing::read_file(copy), good);

  // A copy an older run stored is dropped and fetched again, once.
  struct Case {
    std::string served;
    bool built;
  };
  // Both rounds plant the half-valid copy in the cache. The first round then serves the good
  // index, and the second serves the half-valid one again.
  for (const auto& [served, built] : {Case{good, true}, Case{half_valid, false}}) {
    testing::write_file(copy, half_valid);
    testing::write_file(tree_.tree() / index_path, served);
    const std::size_t before = tree_.requests_for(index_path);
    auto answer = model(7, 0);
    EXPECT_EQ(bool(answer), built) << (answer ? "" : answer.error());
    // Each round drops the planted copy and fetches the index exactly once, with no retry after a
    // second refusal.
    EXPECT_EQ(tree_.requests_for(index_path), before + 1);
    // A good index replaces the copy, and a refused one leaves no copy at all.
    EXPECT_EQ(fs::exists(copy), built);
  }
}

TEST_F(ServerBuildTest, PropsCarryTheirPublishedExtrasAndFailWhenUnpublished) {
  auto prop = prepare_server_prop(tree_.base_url(), "keychain-38", {});
  ASSERT_TRUE(prop) << prop.error();
  auto answer = *records::parse_json(*prop);
  // A prop's answer carries its published notice next to the key and the model name.
  EXPECT_EQ(*prop, R"({"key":")" + std::string(answer["key"]) +
                       R"(","materialNotice":"Показан базовый материал модели.","model":"model"})");
  // The keychain's model is the modern blob that SetUp published for it.
  EXPECT_EQ(testing::read_file(tree_.models_root() / std::string(answer["key"]) / "model.glb"),
            testing::tagged_glb("modern"));
  // An id that is absent from the props section fails with its own message.
  EXPECT_EQ(prepare_server_prop(tree_.base_url(), "keychain-999999", {}).error(),
            "Предмет ещё не опубликован на сервере");
}

TEST_F(ServerBuildTest, TwoConcurrentRequestsDownloadOnceAndShareOneEntry) {
  // Both answers start as failures, so a thread that never assigned its answer would fail the
  // assertion below.
  std::vector<Result<json>> answers(2, fail(std::string("not run")));
  std::vector<std::thread> callers;
  // Each thread captures its own element by reference and writes only that element.
  for (auto& answer : answers) callers.emplace_back([&] { answer = model(7, 282); });
  for (auto& caller : callers) caller.join();
  ASSERT_TRUE(answers[0] && answers[1]);
  EXPECT_EQ(*answers[0], *answers[1]);
  EXPECT_EQ(tree_.requests_for(legacy_), 1u);
  EXPECT_EQ(tree_.requests_for(vmat_), 1u);
}

TEST_F(ServerBuildTest, ABuildInsideTheCacheReadsWithoutWaitingAndKeepsPassesOut) {
  // While this use of the asset cache is held, no maintenance pass may begin.
  auto use = AssetCacheUse::enter();
  ASSERT_TRUE(use);
  auto pass = begin_asset_cache_maintenance();
  ASSERT_TRUE(pass);
  EXPECT_FALSE(*pass) << "no pass starts while a build is inside";
  // The nested entry of the remote asset reader finds no pass to wait for.
  EXPECT_TRUE(read_remote_asset(tree_.base_url(), "v2/components.json", AssetKind::manifest));
  // A whole build made while the use is still held finishes instead of waiting on itself.
  EXPECT_TRUE(model(7, 282));
}

TEST_F(ServerBuildTest, ABuildThatThrewLeavesEveryLaterServerBuildRefused) {
  // The child process runs this block, so the poisoned lock never reaches the other tests. The
  // child exits 0 only when the build is refused with the export-unavailable text and the model
  // was never requested.
  EXPECT_EXIT(
      {
        try {
          // An exception unwinds this guard, which leaves the build lock poisoned.
          PoisonableLock::Guard guard(server_build_lock());
          throw std::runtime_error("synthetic failure");
        } catch (const std::runtime_error&) {
        }
        auto refused = model(7, 282);
        std::exit(
            !refused && refused.error() == "Локальный экспорт недоступен" && tree_.requests_for(legacy_) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ServerBuildTest, ProgressComesPerDownloadedFileModelFirstAndNeverForCachedFiles) {
  // A 400,000-byte model and a 200,000-byte texture both report progress, while the small material
  // reports nothing.
  const std::string big_model = tree_.blob(testing::tagged_glb("big", 400'000));
  const std::string big_texture = tree_.blob(std::string(200'000, 't'), "png");
  const std::string package = tree_.paint_package("7-44", {{"a_small", vmat_}, {"b_big", big_texture}},
                                                  tree_.paint_record("a_small", {{"g_tMask", "b_big"}}));
  // 7-44 is legacy, so its model is served under "7-1".
  tree_.index({{"models", {{"7-1", big_model}}},
               {"appearances", {{"7-44", {{"legacy", true}, {"paint", package}}}}},
               {"paints", {{"7-44", package}}}});
  ASSERT_TRUE(model(7, 44));
  // Each downloaded file: objects, then one null; the small material sends nothing.
  std::vector<std::vector<json>> groups(1);
  for (const json& message : tree_.messages()) {
    if (message.is_null()) {
      groups.emplace_back();
      continue;
    }
    ASSERT_TRUE(message.is_object()) << message.dump();
    groups.back().push_back(message);
  }
  ASSERT_EQ(groups.size(), 3u) << "two files with progress, each closed";
  EXPECT_TRUE(groups.back().empty());
  // The model's messages come first, and each file's first message reports 0 received of its total
  // size.
  EXPECT_EQ(groups[0].front(), json({{"received", 0}, {"total", 400'000}}));
  EXPECT_EQ(groups[1].front(), json({{"received", 0}, {"total", 200'000}}));
  // When written out, the counts stay integers.
  EXPECT_EQ(records::write_json(groups[0].front()), R"({"received":0,"total":400000})");

  tree_.clear_messages();
  // Removing the stored entries forces a rebuild whose files all come from the remote asset cache.
  fs::remove_all(tree_.models_root());
  ASSERT_TRUE(model(7, 44));
  EXPECT_TRUE(tree_.messages().empty()) << "files from the remote asset cache report nothing";
}

TEST_F(ServerBuildTest, AFailedDownloadAfterProgressIsStillClosedWithNull) {
  // This blob is served with the fixture's corrupt flag, and the test expects its download to fail
  // after progress has started.
  const std::string corrupt = tree_.blob(testing::tagged_glb("corrupt", 300'000), "glb", true);
  tree_.index({{"models", {{"7-0", corrupt}}}, {"appearances", {{"7-0", {{"legacy", false}}}}}});
  auto answer = model(7, 0);
  ASSERT_FALSE(answer);
  const auto messages = tree_.messages();
  ASSERT_GE(messages.size(), 2u);
  // Even though the download failed, the first message is progress and the last is the single null
  // that closes the file.
  EXPECT_TRUE(messages.front().is_object());
  EXPECT_TRUE(messages.back().is_null());
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const json& m) { return m.is_null(); }), 1);
  EXPECT_TRUE(stage_folders().empty());
}

// Calls the paint fetch on its own, with a staging folder belonging to this test and the entry's
// file map, which each call extends.
class ServerPaintTest : public ::testing::Test {
 protected:
  // Each package under a finish of its own: the remote asset cache keeps what it read once.
  Result<std::optional<records::LocalPaint>> fetch(const json& files, const json& paint, std::string_view prefix) {
    // A fresh paint index per call gives each package its own finish key "7-N", so a package the
    // remote asset cache read earlier is never used instead.
    const std::uint32_t paint_index = ++packages_;
    const std::string key = "7-" + std::to_string(paint_index);
    const std::string package = tree_.paint_package(key, files, paint);
    // Only this one package is in the paints map handed over, and entry_files_ persists across
    // calls within one test.
    return fetch_server_paint_material(tree_.context(), {{key, package}}, 7, paint_index, stage_.path(), prefix,
                                       entry_files_);
  }
  // The counter behind those indexes, so the first call uses 1.
  std::uint32_t packages_ = 0;
  testing::ServerTreeFixture tree_;
  testing::TempDir stage_;
  // The map starts with the model's own entry, which the paint files must not reuse.
  std::map<std::string, std::string> entry_files_{{"model", "model.glb"}};
};

TEST_F(ServerPaintTest, PrefixedNamesAreRecordedAndSharedBlobsLinkedTwice) {
  const std::string vmat = tree_.blob("material", "vmat");
  const std::string mask = tree_.blob("mask", "png");
  auto use = AssetCacheUse::enter();
  // Two names share one mask blob, and inputs names the material file as well.
  auto paint = fetch({{"paint", vmat}, {"mask-a_1", mask}, {"mask_b", mask}},
                     {{"images", {{"g_tA", "mask-a_1"}, {"g_tB", "mask_b"}}},
                      {"inputs", "paint"},
                      {"legacy", true},
                      {"max", 0.5},
                      {"min", 0.0},
                      {"style", 7},
                      {"vmat", "paint"}},
                     "weapon-");
  ASSERT_TRUE(paint) << paint.error();
  ASSERT_TRUE(*paint);
  // Every name gets the prefix, both the file names and the names the record points at.
  EXPECT_EQ((*paint)->vmat, "weapon-paint");
  EXPECT_EQ((*paint)->inputs, "weapon-paint");
  EXPECT_EQ((*paint)->images,
            (std::map<std::string, std::string>{{"g_tA", "weapon-mask-a_1"}, {"g_tB", "weapon-mask_b"}}));
  EXPECT_EQ((*paint)->style, 7u);
  // The map gains each prefixed name with a file name built from the blob's extension, next to the
  // model entry.
  EXPECT_EQ(entry_files_, (std::map<std::string, std::string>{{"model", "model.glb"},
                                                              {"weapon-mask-a_1", "weapon-mask-a_1.png"},
                                                              {"weapon-mask_b", "weapon-mask_b.png"},
                                                              {"weapon-paint", "weapon-paint.vmat"}}));
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat((stage_.path() / "weapon-mask-a_1.png").c_str(), &a), 0);
  ASSERT_EQ(::stat((stage_.path() / "weapon-mask_b.png").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino) << "both names link the one cached blob";
  // The shared blob is downloaded only once.
  EXPECT_EQ(tree_.requests_for(mask), 1u);

  // Paint index 0 fetches nothing and changes nothing.
  auto none = fetch_server_paint_material(tree_.context(), {}, 7, 0, stage_.path(), "", entry_files_);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(ServerPaintTest, BrokenPackagesAreRefusedWithTheirTexts) {
  const std::string vmat = tree_.blob("material", "vmat");
  const std::string mask = tree_.blob("mask", "png");
  const std::string bad_name = "Некорректное имя файла покрытия";
  const std::string missing = "В покрытии отсутствует нужная текстура";
  struct Case {
    std::string name;
    json files;
    json paint;
    std::string expected;
  };
  // A record that names "paint" as its material and has no images.
  const json plain = testing::ServerTreeFixture::paint_record("paint");
  // Each case breaks the package in one way. The name cases hold names that cannot be stored next
  // to the model, and the two path cases hold blob paths that the path check refuses.
  const std::vector<Case> cases = {
      {"a dot in a name", {{"paint", vmat}, {"a.b", mask}}, plain, bad_name},
      {"a name that is the model", {{"paint", vmat}, {"model", mask}}, plain, bad_name},
      {"a file that would be model.glb",
       {{"paint", vmat}, {"model", "v1/blobs/" + std::string(64, 'c') + ".glb"}},
       plain,
       bad_name},
      {"no extension", {{"paint", "v1/blobs/" + std::string(64, 'c')}}, plain, "У файла покрытия нет расширения"},
      {"a blob path elsewhere", {{"paint", "v2/x.vmat"}}, plain, "Некорректный путь к ресурсу сервера"},
      {"vmat names no file", {{"other", vmat}, {"zz", mask}}, plain, missing},
      {"an image names no file",
       {{"paint", vmat}},
       testing::ServerTreeFixture::paint_record("paint", {{"g_tMask", "gone"}}),
       missing},
  };
  auto use = AssetCacheUse::enter();
  for (const auto& c : cases) {
    auto paint = fetch(c.files, c.paint, "");
    EXPECT_EQ(paint ? "<ok>" : paint.error(), c.expected) << c.name;
  }
  // The missing material is found only after every file was fetched.
  EXPECT_EQ(tree_.requests_for(mask), 1u);
  EXPECT_TRUE(fs::exists(stage_.path() / "zz.png"));

  // A paints entry whose package file is not served fails.
  auto damaged = fetch_server_paint_material(tree_.context(), {{"7-44", "v2/paint/r1/none.json"}}, 7, 44, stage_.path(),
                                             "", entry_files_);
  ASSERT_FALSE(damaged);
  // A package with no files and none of the record's fields is refused as damaged.
  testing::write_file(tree_.tree() / "v2/paint/r1/7-99.json", R"({"files":{}})");
  auto shapeless = fetch_server_paint_material(tree_.context(), {{"7-99", "v2/paint/r1/7-99.json"}}, 7, 99,
                                               stage_.path(), "", entry_files_);
  ASSERT_FALSE(shapeless);
  EXPECT_TRUE(shapeless.error().starts_with("Материал на сервере повреждён: ")) << shapeless.error();
}

}  // namespace
}  // namespace velmora
