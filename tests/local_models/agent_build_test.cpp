// The agent road end to end: the synthetic game, the real decompiler stand-in, the cache.
#include "local_models/agent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "glb/agent_rig.h"
#include "glb/glb_file.h"
#include "glb/glb_fixtures.h"
#include "local_game.h"
#include "local_models/carried_c4.h"
#include "local_models/commands.h"
#include "support/blender.h"
#include "support/programs.h"

namespace velmora {

using local_models::agent_gear;
using local_models::carried_c4_model;
using local_models::prepare_local_agent_command;
using local_models::prepare_local_viewmodel_command;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parameters are weapon, paint, gloves. The prop id is fixed and the fifth request field stays
// empty.
records::LocalAgentRequest agent(std::optional<std::uint32_t> weapon = std::nullopt,
                                 std::optional<std::uint32_t> weapon_paint = std::nullopt,
                                 std::optional<std::uint32_t> gloves = std::nullopt) {
  return {"agent-5205", weapon, weapon_paint, gloves, std::nullopt};
}

using testing::ipc_program;

// One synthetic game install is shared by every test of the suite. It is built once in
// SetUpTestSuite and removed in TearDownTestSuite.
class AgentBuildTest : public testing::LocalGameTest {
 protected:
  static void SetUpTestSuite() {
    make_game("velmora-agent-game", [](const fs::path& home) { return testing::write_full_local_game(home); });
  }
  static void TearDownTestSuite() { remove_game(); }

  // Cached builds live here, one directory per key.
  fs::path root() const { return data_ / "local-models-v1"; }

  // Returns the parsed answer, or a null json after recording the failure.
  json prepare(const records::LocalAgentRequest& request) {
    auto answer = prepare_local_agent_command(request);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? json::parse(*answer) : json();
  }

  static json model_json(const fs::path& glb) {
    auto document = glb::load_glb_document(glb);
    EXPECT_TRUE(document) << document.error();
    return document ? document->json() : json();
  }
};

// Each default clip is stored under its own name.
const json default_animations = json::parse(R"({"idle":"idle","jump":"jump","pose":"pose","run":"run","walk":"walk"})");

// Returns the last node with that name; when none exists it records a failure and returns 0.
std::size_t node_named(const json& tree, std::string_view name) {
  for (std::size_t i = tree["nodes"].size(); i-- > 0;) {
    if (tree["nodes"][i].value("name", "") == name) return i;
  }
  ADD_FAILURE() << "no node " << name;
  return 0;
}

TEST_F(AgentBuildTest, TheCarriedC4IgnoresThePaintAndPlaysTheDefaultClips) {
  auto text = prepare_local_agent_command(agent(49, 44));
  ASSERT_TRUE(text) << text.error();
  // The key is 16 hex digits, "-c4-", then 16 hex digits. Only the default clips are returned even
  // though paint 44 was requested.
  EXPECT_TRUE(std::regex_match(*text, std::regex(R"(\{"key":"[0-9a-f]{16}-c4-[0-9a-f]{16}","model":"model",)"
                                                 R"("animations":\{"idle":"idle","jump":"jump","pose":"pose",)"
                                                 R"("run":"run","walk":"walk"\}\})")))
      << *text;
  // An unchanged call count shows the second request was answered from the cache, without touching
  // the game environment.
  const std::size_t calls = environment_->calls();
  EXPECT_EQ(prepare_local_agent_command(agent(49)), text) << "the same key without the paint, from the cache";
  EXPECT_EQ(environment_->calls(), calls);

  const std::string key = json::parse(*text)["key"];
  const json tree = model_json(root() / key / "model.glb");
  const std::size_t weapon = node_named(tree, "VelmoraWeapon");
  EXPECT_EQ(tree["nodes"][node_named(tree, "wpn")]["children"], json::array({weapon}));
  // The gear record for the key says a weapon is carried, with definition index 49.
  auto gear = agent_gear(key);
  ASSERT_TRUE(gear && *gear);
  EXPECT_TRUE((*gear)->has_weapon);
  EXPECT_EQ((*gear)->weapon_definition_index, 49u);
}

TEST_F(AgentBuildTest, WeaponAndGlovesAddEightClipsAndBindOnlyAttachBones) {
  // Weapon 7 with gloves 5030 is expected to yield eight clips instead of the five default ones.
  const json answer = prepare(agent(7, std::nullopt, 5030));
  EXPECT_EQ(answer["animations"].size(), 8u) << answer;
  const json tree = model_json(root() / answer["key"].get<std::string>() / "model.glb");
  std::vector<std::string> roots;
  for (const auto& index : tree["scenes"][0]["nodes"]) roots.push_back(tree["nodes"][index.get<std::size_t>()]["name"]);
  EXPECT_EQ(roots, (std::vector<std::string>{"VelmoraAgent", "VelmoraGloves"}));
  EXPECT_EQ(tree["nodes"][node_named(tree, "attachHand_L")]["extras"], json::parse(R"({"velmoraGloveBindOnly":true})"));
  EXPECT_EQ(tree["nodes"][node_named(tree, "wpn")]["children"], json::array({node_named(tree, "VelmoraWeapon")}));
  EXPECT_EQ(tree["animations"].size(), 8u);

  // Without a weapon the default clips; another paint on a real weapon is another key.
  EXPECT_EQ(prepare(agent())["animations"], default_animations);
  EXPECT_NE(prepare(agent(7, 44, 5030))["key"], answer["key"]);

  const std::size_t calls = environment_->calls();
  // 5030 is passed as the weapon here. Both refusals leave the call count unchanged, so they fail
  // before reaching the environment.
  auto refused = prepare_local_agent_command(agent(5030));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Выбранная модель оружия недоступна");
  auto not_agent = prepare_local_agent_command({"keychain-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(not_agent);
  EXPECT_EQ(not_agent.error(), "У этого агента нет локальной 3D-модели");
  EXPECT_EQ(environment_->calls(), calls);
  // No "stage-" directory is left in the cache after the builds and refusals.
  for (const auto& entry : fs::directory_iterator(root()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("stage-")) << entry.path();
}

// The key's hash against an independent computation: CPython 3.11 hashes bytes with SipHash-1-3
// and a zero key when PYTHONHASHSEED is 0 (signed).
TEST_F(AgentBuildTest, IdentityHashMatchesAnIndependentSipHash) {
  const json answer = prepare(agent(49, 44));
  const std::string key = answer["key"];
  // Rebuilds the byte stream the key hash covers. Each string ends with byte 0xff, numbers are
  // little-endian integers, and clip pairs are sorted by their name bytes. The script prints
  // Python's hash of the stream as 16 hex digits.
  const std::string script =
      "import json, struct, sys\n"
      "d = sys.argv[1]\n"
      "resource = json.load(open(d + '/item_index.json'))['agent-5205']['resource']\n"
      "clips = json.load(open(d + '/agent_animation_index.json'))['default']\n"
      "text = lambda s: s.encode() + b'\\xff'\n"
      "stream = text('agent-5205') + text(resource)\n"
      "stream += struct.pack('<Q', 1) + struct.pack('<I', 49) + text('bundled-c4-v1')\n"
      "stream += struct.pack('<Q', 0) + struct.pack('<Q', 0) + struct.pack('<Q', 0)\n"
      "for name in sorted(clips, key=lambda n: n.encode()):\n"
      "    stream += text(name) + text(clips[name])\n"
      "print('%016x' % (hash(stream) & 0xffffffffffffffff))\n";
  // The last argument is the generated data directory, from which the script reads both indexes.
  const auto run =
      testing::run_process({"/usr/bin/python3", "-c", script, std::string(VELMORA_BINARY_DIR) + "/data/generated"},
                           {{"PYTHONHASHSEED", "0"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The hash starts at offset 20, after 16 hex digits and "-c4-".
  EXPECT_EQ(key.substr(20), run.out.substr(0, 16));
}

TEST_F(AgentBuildTest, ReuseRunsNoDecompilerAndStillRecordsTheGear) {
  // Built by another process, so this one's gear table has not seen the key.
  const auto built = testing::run_process(
      {ipc_program, "prepare_local_agent", R"({"request":{"propId":"agent-5205","weaponDefinitionIndex":7}})"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const std::string key = json::parse(built.out)["key"];
  const std::size_t calls = environment_->calls();
  // The same key comes from the cache with no environment calls, yet agent_gear still finds the
  // weapon.
  EXPECT_EQ(prepare(agent(7))["key"], key);
  EXPECT_EQ(environment_->calls(), calls);
  auto gear = agent_gear(key);
  ASSERT_TRUE(gear && *gear);
  EXPECT_EQ((*gear)->weapon_definition_index, 7u);
}

// Every GLB this road writes passes the validator and imports in Blender, in one Blender run.
TEST_F(AgentBuildTest, EveryWrittenModelPassesTheValidatorAndImportsInBlender) {
  // Collects the plain agent, the armed agent, a view model, the carried C4 model and a rigged
  // clip. Each is checked by the validator and imported in one Blender run.
  std::vector<fs::path> files;
  const json plain = prepare(agent(49));
  const json armed = prepare(agent(7, std::nullopt, 5030));
  for (const json* answer : {&plain, &armed})
    files.push_back(root() / (*answer)["key"].get<std::string>() / "model.glb");
  auto viewmodel = prepare_local_viewmodel_command({7, std::nullopt, 5030, std::nullopt});
  ASSERT_TRUE(viewmodel) << viewmodel.error();
  files.push_back(root() / json::parse(*viewmodel)["key"].get<std::string>() / "model.glb");

  const fs::path c4 = work_.path() / "c4.glb";
  const auto bytes = carried_c4_model();
  // The C4 model exists only as bytes in memory, so it is written out to get a file to check.
  std::ofstream(c4, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  files.push_back(c4);

  // One more clip on the armed agent, as the viewer asks for it later.
  const fs::path clip = work_.path() / "fire.glb";
  const fs::path clip_output = work_.path() / "clip.glb";
  // Exports a draw clip from the synthetic game's archive as GLB, for rigging onto the armed
  // agent.
  ASSERT_TRUE(
      testing::run_process({std::string(VELMORA_BINARY_DIR) + "/tools/s2v-standin/velmora-s2v-standin", "-i",
                            (*home_ / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/"
                                      "csgo/pak01_dir.vpk")
                                .string(),
                            "-f", "animation/anims/world/rifle/rifle_ak/draw_ak.vnmclip_c", "-o", clip.string(), "-d",
                            "--gltf_export_format", "glb", "--gltf_compose_additive"})
          .exit_code == 0);
  // files[1] is the armed agent; true keeps the weapon bones' channels.
  ASSERT_TRUE(glb::rig_agent_clip(files[1], clip, "clip", true, clip_output));
  files.push_back(clip_output);

  for (const auto& file : files) EXPECT_EQ(testing::validator_errors(file), "") << file;
  const auto imported = testing::blender_import(files);
  ASSERT_EQ(imported.exit_code, 0) << imported.log;
  // One action list per imported file, keyed by the file's path.
  ASSERT_EQ(imported.actions.size(), files.size()) << imported.log;
  // Blender names each action after its animation.
  for (const auto& [name, _] : armed["animations"].items()) {
    const auto& actions = imported.actions.at(files[1].string());
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [&](const std::string& a) { return a.starts_with(name); }))
        << name;
  }
  // The carried C4 model has no animation, so Blender creates no action for it.
  EXPECT_TRUE(imported.actions.at(c4.string()).empty());
}

}  // namespace
}  // namespace velmora
