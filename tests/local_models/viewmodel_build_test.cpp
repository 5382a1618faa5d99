// The first-person road end to end: the synthetic game, the real decompiler stand-in, the cache.
#include "local_models/viewmodel_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "glb/glb_file.h"
#include "glb/glb_fixtures.h"
#include "local_game.h"
#include "local_models/commands.h"
#include "support/blender.h"

namespace velmora {

using local_models::prepare_local_viewmodel_command;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds a viewmodel request from a weapon definition plus an optional weapon finish, glove
// definition and glove finish, in that order.
records::LocalViewModelRequest viewmodel(std::uint32_t definition, std::optional<std::uint32_t> paint = std::nullopt,
                                         std::optional<std::uint32_t> gloves = std::nullopt,
                                         std::optional<std::uint32_t> glove_paint = std::nullopt) {
  return {definition, paint, gloves, glove_paint};
}

// Each test gets its own work folder and builds its own game, because write_game chooses between
// the full game and the small one.
class ViewModelBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = work_.path() / "home";
    data_ = work_.path() / "velmora-qa-x";
    environment_ = std::make_unique<testing::LocalGameEnvironment>(home_, data_);
  }

  // full selects the game with every resource; otherwise the small game gets no extra resources.
  void write_game(bool full) {
    ASSERT_TRUE(full ? testing::write_full_local_game(home_) : testing::write_local_game(home_, {}));
  }

  fs::path root() const { return data_ / "local-models-v1"; }

  Result<std::string> prepare(const records::LocalViewModelRequest& request) {
    return prepare_local_viewmodel_command(request);
  }

  // Names of build folders, those with the "stage-" prefix, left in the cache root; none should
  // remain once a build ends.
  std::vector<std::string> stage_folders() const {
    std::vector<std::string> found;
    if (!fs::exists(root())) return found;
    for (const auto& entry : fs::directory_iterator(root())) {
      if (entry.path().filename().string().starts_with("stage-")) found.push_back(entry.path().filename());
    }
    return found;
  }

  std::string call_log() const {
    std::ifstream in(environment_->call_log());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static json model_json(const fs::path& glb) {
    auto document = glb::load_glb_document(glb);
    EXPECT_TRUE(document) << document.error();
    return document ? document->json() : json();
  }

  testing::TempDir work_;
  fs::path home_;
  fs::path data_;
  std::unique_ptr<testing::LocalGameEnvironment> environment_;
};

// Maps a list of glTF node indices to the names of those nodes.
std::vector<std::string> names_of(const json& tree, const json& indices) {
  std::vector<std::string> names;
  for (const auto& index : indices) names.push_back(tree["nodes"][index.get<std::size_t>()]["name"]);
  return names;
}

TEST_F(ViewModelBuildTest, WeaponKnifeAndGloveAnswersAndTheRiggedFile) {
  write_game(true);
  auto answer = prepare(viewmodel(7));
  ASSERT_TRUE(answer) << answer.error();
  // The key is a 16-hex stamp, then "-b1-", the definition and three zeros for the absent finish,
  // gloves and glove finish. The answer names four clips and a fixed camera.
  const std::regex seven(
      R"(\{"key":"[0-9a-f]{16}-b1-7-0-0-0","model":"model","idleClip":"idle","inspectClip":"inspect","drawClip":"draw",)"
      R"("reloadClip":"reload","cameraPosition":\[0\.0,0\.0,0\.0\],"cameraTarget":\[0\.0,0\.0,1\.0\],"cameraFov":62\.0\})");
  EXPECT_TRUE(std::regex_match(*answer, seven)) << *answer;
  const std::string key = json::parse(*answer)["key"];

  const json tree = model_json(root() / key / "model.glb");
  // The scene roots are the arms rig and the gloves; the weapon hangs under the "wpn" node.
  EXPECT_EQ(names_of(tree, tree["scenes"][0]["nodes"]), (std::vector<std::string>{"arms_root", "VelmoraGloves"}));
  std::vector<std::string> animations;
  for (const auto& animation : tree["animations"]) animations.push_back(animation["name"]);
  EXPECT_EQ(animations, (std::vector<std::string>{"draw", "idle", "inspect", "reload"}));
  for (const auto& node : tree["nodes"]) {
    if (node.value("name", "") != "wpn") continue;
    EXPECT_EQ(names_of(tree, node["children"]), (std::vector<std::string>{"VelmoraWeapon"}));
  }

  // The same request again: answered from the cache, no decompiler run.
  const std::size_t calls = environment_->calls();
  // Finish 0, gloves 0 and a glove finish given with no gloves all map to the key of the bare
  // request.
  EXPECT_EQ(prepare(viewmodel(7, 0, 0, 9)), answer) << "no finish and default gloves give the same key";
  EXPECT_EQ(environment_->calls(), calls);

  // Knife definition 500 has no reload clip and a 56 field of view, written with ".0" in the
  // answer text.
  auto knife = prepare(viewmodel(500));
  ASSERT_TRUE(knife) << knife.error();
  const json knife_answer = json::parse(*knife);
  EXPECT_FALSE(knife_answer.contains("reloadClip"));
  EXPECT_EQ(knife_answer["cameraFov"], 56.0);
  EXPECT_NE(knife->find("\"cameraFov\":56.0"), std::string::npos);

  const std::size_t before_refusal = environment_->calls();
  auto not_gloves = prepare(viewmodel(7, std::nullopt, 7));
  ASSERT_FALSE(not_gloves);
  EXPECT_EQ(not_gloves.error(), "Выбранная модель перчаток недоступна");
  auto unknown = prepare(viewmodel(999999));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Для этого оружия не найдены локальные анимации осмотра");
  EXPECT_EQ(environment_->calls(), before_refusal) << "a refused request runs nothing";
  EXPECT_TRUE(stage_folders().empty());
}

TEST_F(ViewModelBuildTest, LegacyPaintTakesTheLegacyClipsAndAFailedReloadIsLeftOut) {
  write_game(true);
  // Definition 40 with finish 44 asks for the "_lgcy" reload clip and never the plain one.
  ASSERT_TRUE(prepare(viewmodel(40, 44)));
  const std::string log = call_log();
  EXPECT_NE(log.find("reload_ssg08_lgcy.vnmclip_c"), std::string::npos);
  EXPECT_EQ(log.find("reload_ssg08.vnmclip_c"), std::string::npos);

  // The deagle's reload does not export; the answer drops reloadClip instead of failing the whole
  // build.
  auto deagle = prepare(viewmodel(1));
  ASSERT_TRUE(deagle) << deagle.error();
  EXPECT_FALSE(json::parse(*deagle).contains("reloadClip"));
  EXPECT_NE(call_log().find("reload_deagle.vnmclip_c"), std::string::npos) << "the reload was tried";
  EXPECT_TRUE(stage_folders().empty());
}

TEST_F(ViewModelBuildTest, AStoredPaintErrorIsBuiltAgainAndAFailedBuildLeavesNothing) {
  write_game(false);  // the small game lacks the finishes' materials
  auto first = prepare(viewmodel(7, 2));
  ASSERT_TRUE(first) << first.error();
  // A missing finish material still gives an answer, carrying weaponPaintError instead of being a
  // failure.
  EXPECT_TRUE(json::parse(*first).contains("weaponPaintError")) << *first;
  const std::size_t calls = environment_->calls();
  ASSERT_TRUE(prepare(viewmodel(7, 2)));
  EXPECT_GT(environment_->calls(), calls) << "an entry with a paint error is not reused";

  // The small game has no clips for the SSG 08: the build fails and leaves no folder of its key.
  auto failed = prepare(viewmodel(40));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(stage_folders().empty());
  // No folder whose name holds "-b1-40-" may remain after the failed build.
  for (const auto& entry : fs::directory_iterator(root()))
    EXPECT_EQ(entry.path().filename().string().find("-b1-40-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace velmora
