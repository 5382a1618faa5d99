// The prop road end to end: pets with their clips and colourings, agents, charms with their baked
// material, on the synthetic game with the real decompiler stand-in.
#include "local_models/prop_build.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "glb/glb_bytes.h"
#include "glb/glb_fixtures.h"
#include "glb/png_image.h"
#include "local_game.h"
#include "local_models/build_lock.h"
#include "local_models/commands.h"
#include "local_models/exporter.h"
#include "local_models/model_extraction.h"
#include "model_cache/model_cache.h"
#include "platform/siphash.h"
#include "steam/steam.h"

namespace velmora {

using local_models::bake_prop_material_from_vmat;
using local_models::classify_prop;
using local_models::effective_mesh_list;
using local_models::local_build_lock;
using local_models::local_prop_key;
using local_models::prepare_exporter_dir;
using local_models::prepare_local_prop_command;
using local_models::prop_hash;
using local_models::prop_material_notice;
using local_models::PropClass;
using local_models::run_cli_export;
using model_cache::archive_stamp;
using platform::PoisonableLock;
using platform::siphash13_zero_key;
using platform::SipHasher;
using steam::find_cs2_archive;
using steam::saved_cs2_archive_path;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Extra resources written into the fake game for this suite: the agent, chick, the three charm
// models and their materials.
const std::vector<std::string> prop_resources = {
    "agents/models/tm_professional/tm_professional_varf5.vmdl_c",
    "models/chicken/chick.vmdl_c",
    "models/weapons/customization/keychains/lil_curse/keychain_lil_curse.vmdl_c",
    "models/weapons/customization/keychains/lil_curse/materials/keychain_lil_curse.vmat_c",
    "models/weapons/customization/keychains/lil_serpent/keychain_lil_serpent.vmdl_c",
    "models/weapons/customization/keychains/lil_serpent/materials/keychain_lil_serpent.vmat_c",
    "models/weapons/customization/keychains/lil_vino/keychain_lil_vino.vmdl_c",
    "models/weapons/customization/keychains/lil_vino/materials/keychain_lil_vino.vmat_c",
};

// Clip names a pet answer must list; the peck clip has no short name, so its key is its own path.
const std::map<std::string, std::string> chicken_animations = {
    {"animation/anims/chicken/world/chick_peck01", "animation/anims/chicken/world/chick_peck01"},
    {"idle", "animation/anims/chicken/world/chick_idle01"},
    {"react", "animation/anims/chicken/world/chick_react01"},
    {"run", "animation/anims/chicken/world/chick_run"},
    {"sleep", "animation/anims/chicken/world/chick_sleep_loop01"},
    {"trick", "animation/anims/chicken/world/chick_trick01"},
    {"walk", "animation/anims/chicken/world/chick_walk"},
};

// Reads the whole file into memory and parses it; on failure it records an error and returns the
// partly filled tree.
json glb_json(const fs::path& path) {
  const std::string bytes = testing::read_file(path);
  json tree;
  auto bin = glb::parse_glb_bytes(bytes, tree);
  EXPECT_TRUE(bin) << path;
  return tree;
}

// One JSON record per non-empty log line, in run order.
std::vector<json> call_log(const fs::path& log) {
  std::vector<json> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) calls.push_back(json::parse(line));
  return calls;
}

// Uses LocalGameTest, so each case gets a fresh QA folder with the environment pointed at it and
// at the suite's game.
class PropBuildTest : public testing::LocalGameTest {
 protected:
  static void SetUpTestSuite() {
    make_game("velmora-prop-game",
              [](const fs::path& home) { return testing::write_local_game(home, prop_resources); });
  }
  static void TearDownTestSuite() { remove_game(); }

  // Every built prop lives in a folder under this one, named by its key.
  fs::path root() const { return data_ / "local-models-v1"; }

  // On failure a null json is returned, so callers' is_object or equality checks fail as well.
  json prepare(const std::string& prop) {
    auto answer = prepare_local_prop_command(prop);
    EXPECT_TRUE(answer) << prop << ": " << answer.error();
    return answer ? json::parse(*answer) : json();
  }

  // Each answer's key names the folder that holds its model.glb.
  json model_json(const json& answer) { return glb_json(root() / answer["key"].get<std::string>() / "model.glb"); }
};

TEST_F(PropBuildTest, PetsListTheirClipsAndApplyTheirColouringWhenTheModelHasIt) {
  struct Case {
    std::string prop;
    std::optional<std::string> notice;
    std::map<std::string, std::string> animations;
    std::string material;  // on the body after the colouring
  };
  // Only pet-3_13 brings a notice; each case names the material the first primitive of the first
  // mesh must use after the colouring.
  const std::vector<Case> cases = {
      {"pet-3_1", std::nullopt, chicken_animations, "chicken_variant_1"},
      {"pet-3_10", std::nullopt, chicken_animations, "chicken_catalan_tan"},
      {"pet-3_13", std::string(prop_material_notice), chicken_animations, "chicken_white"},
      {"pet-2", std::nullopt, chicken_animations, "chick_yellow"},
      {"pet-1",
       std::nullopt,
       {{"idle", "animation/anims/egg/chick_egg_idle_phase02"}, {"react", "animation/anims/egg/chick_egg_reaction01"}},
       "egg_pristine"},
  };
  for (const Case& c : cases) {
    const json answer = prepare(c.prop);
    ASSERT_TRUE(answer.is_object()) << c.prop;
    // Same shape as the keys local_prop_key makes: 16 hex digits, "-a-", then 16 more.
    EXPECT_TRUE(std::regex_match(answer["key"].get<std::string>(), std::regex("[0-9a-f]{16}-a-[0-9a-f]{16}")));
    json expected = {{"key", answer["key"]}, {"model", "model"}, {"animations", c.animations}};
    if (c.notice) expected["materialNotice"] = *c.notice;
    EXPECT_EQ(answer, expected) << c.prop;
    const json model = model_json(answer);
    const auto material = model["meshes"][0]["primitives"][0]["material"].get<std::size_t>();
    EXPECT_EQ(model["materials"][material]["name"], c.material) << c.prop;
  }
}

TEST_F(PropBuildTest, AgentsExportTheirBodyAndGlovesWithoutClips) {
  const json answer = prepare("agent-4613");
  EXPECT_EQ(answer, (json{{"key", answer["key"]}, {"model", "model"}}));
  const auto calls = call_log(environment_->call_log());
  // Finds the run whose arguments name the agent model, so other runs in the log do not matter.
  const auto model_call = std::find_if(calls.begin(), calls.end(), [](const json& call) {
    const auto& argv = call["argv"];
    return std::find(argv.begin(), argv.end(), "agents/models/tm_professional/tm_professional_varf5.vmdl_c") !=
           argv.end();
  });
  ASSERT_NE(model_call, calls.end());
  const json& argv = (*model_call)["argv"];
  const auto mesh = std::find(argv.begin(), argv.end(), "--gltf_mesh_list");
  ASSERT_NE(mesh, argv.end());
  // No mesh list is given for this agent, so effective_mesh_list's default of body and gloves is
  // what reaches the exporter.
  EXPECT_EQ(*(mesh + 1), "thirdperson_body,thirdperson_default_gloves");
  EXPECT_FALSE(model_json(answer).contains("animations"));
}

TEST_F(PropBuildTest, CharmsCarryTheirBakedMaterialAndAreReusedWithoutTheDecompiler) {
  const json curse = prepare("keychain-38");
  EXPECT_EQ(curse, (json{{"key", curse["key"]}, {"model", "model"}}));
  const fs::path curse_glb = root() / curse["key"].get<std::string>() / "model.glb";
  const json model = glb_json(curse_glb);
  ASSERT_EQ(model["materials"].size(), 1u);
  const json& material = model["materials"][0];
  EXPECT_EQ(material["name"], "keychain_lil_curse");
  // Override 2 and the baked flag are written into the material's extras, together with the vmat's
  // shader and name.
  EXPECT_EQ(material["extras"]["velmoraMaterialOverride"], 2);
  EXPECT_EQ(material["extras"]["velmoraStaticAdjustmentsBaked"], true);
  EXPECT_EQ(material["extras"]["vmat"]["ShaderName"], "csgo_charm.vfx");
  EXPECT_EQ(material["extras"]["vmat"]["Name"],
            "models/weapons/customization/keychains/lil_curse/materials/keychain_lil_curse.vmat");
  // Follows a material's texture reference through textures to its image.
  const auto image_of = [&](const json& texture_ref) {
    return model["images"][model["textures"][texture_ref["index"].get<std::size_t>()]["source"].get<std::size_t>()];
  };
  EXPECT_EQ(image_of(material["pbrMetallicRoughness"]["baseColorTexture"])["name"], "baseColor");
  EXPECT_EQ(image_of(material["normalTexture"])["name"], "normal");
  EXPECT_EQ(image_of(material["occlusionTexture"])["name"], "occlusionRoughnessMetallic");
  // No work folder of the bake stays in the entry.
  EXPECT_FALSE(fs::exists(root() / curse["key"].get<std::string>() / "model.material-work"));

  // A second prepare of the same key must return the same answer from the cache without one more
  // exporter run.
  const std::size_t calls = environment_->calls();
  EXPECT_EQ(prepare("keychain-38"), curse);
  EXPECT_EQ(environment_->calls(), calls);

  // The liquid charm keeps the vector and float parameters of its vmat in the extras.
  const json vino = model_json(prepare("keychain-57"))["materials"][0]["extras"]["vmat"];
  EXPECT_EQ(vino["ShaderName"], "csgo_simple_liquid.vfx");
  EXPECT_EQ(vino["VectorParams"]["g_vLiquidColor"], (json{0.6, 0.05, 0.1, 0.0}));
  EXPECT_EQ(vino["FloatParams"]["g_flLiquidLevelHeight"], 0.55);

  if (!testing::validator_installed()) GTEST_SKIP() << "tools/node_modules is missing";
  EXPECT_EQ(testing::validator_errors(curse_glb), "");
}

TEST_F(PropBuildTest, ACharmWithoutAdjustmentsEmbedsTheDecompilersColourFileAsItIs) {
  const json answer = prepare("keychain-39");
  const fs::path glb = root() / answer["key"].get<std::string>() / "model.glb";
  const std::string bytes = testing::read_file(glb);
  json model;
  auto bin = glb::parse_glb_bytes(bytes, model);
  ASSERT_TRUE(bin);
  // This charm has nothing to adjust, so its colour file is embedded unchanged.
  EXPECT_EQ(model["materials"][0]["extras"]["velmoraStaticAdjustmentsBaked"], false);
  const std::size_t texture =
      model["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"].get<std::size_t>();
  const json& image = model["images"][model["textures"][texture]["source"].get<std::size_t>()];
  const json& view = model["bufferViews"][image["bufferView"].get<std::size_t>()];
  // The base-colour image's bytes, cut from the binary chunk at its view's offset and length.
  const std::string embedded(bin->substr(view["byteOffset"].get<std::size_t>(), view["byteLength"].get<std::size_t>()));

  // What the decompiler writes for the material, exported again by hand.
  auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
  // The archive is found the same way the build found it, so the hand export below reads the same
  // data.
  ASSERT_TRUE(stamp);
  auto cli = prepare_exporter_dir(work_.path() / "cli");
  ASSERT_TRUE(cli);
  // The exporter writes the colour PNG beside the requested .vmat in the work folder.
  ASSERT_TRUE(run_cli_export(*cli, stamp->archive,
                             "models/weapons/customization/keychains/lil_serpent/materials/keychain_lil_serpent.vmat_c",
                             work_.path() / "material.vmat", {}));
  EXPECT_EQ(embedded, testing::read_file(work_.path() / "keychain_lil_serpent_color.png"));
}

TEST_F(PropBuildTest, UnknownKeysFailBeforeAnyFolderIsTouched) {
  // Keys are matched exactly: a capital letter, a trailing space, the empty key and "pet-" with no
  // number are all refused.
  for (const std::string prop : {"Keychain-38", "keychain-38 ", "", "pet-"}) {
    auto answer = prepare_local_prop_command(prop);
    ASSERT_FALSE(answer) << prop;
    EXPECT_EQ(answer.error(), "У этого предмета нет локальной 3D-модели");
  }
  // Refusal comes first: no root folder is created and the exporter never runs.
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(environment_->calls(), 0u);
}

// EXPECT_EXIT runs the body in a child process, so the poisoned lock never reaches the other
// tests.
TEST_F(PropBuildTest, APoisonedBuildLockRefusesPropsToo) {
  EXPECT_EXIT(
      {
        try {
          // Throwing while the guard is held poisons the lock; the catch only keeps the child
          // running.
          PoisonableLock::Guard guard(local_build_lock());
          throw std::runtime_error("synthetic failure");
        } catch (const std::runtime_error&) {
        }
        auto refused = prepare_local_prop_command("pet-1");
        std::exit(!refused && refused.error() == "Локальный экспорт недоступен" && !fs::exists(root()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The byte stream of a prop key, written out by hand.
std::uint64_t hand_hash(std::string_view bytes) {
  // Hashes the bytes exactly as given, so the streams below spell out prop_hash's input field by
  // field.
  SipHasher hasher = siphash13_zero_key();
  hasher.write(bytes);
  return hasher.finish();
}

// Worked example: 1 becomes the byte 0x01 followed by seven zero bytes.
std::string u64le(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

TEST(PropKeyTest, KeysHashTheEntryAndTheVersionTagsInOrder) {
  auto index = data_tables::load_item_index();
  ASSERT_TRUE(index);
  const std::string ff = "\xFF";
  // Each stream is the key, 0xFF, the model path, 0xFF, then 8-byte fields: a 1 followed by text
  // and 0xFF where a value is present, a 0 where it is absent, and last a version tag with 0xFF;
  // the charm ends with its vmat path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"agent-4613", "agent-4613" + ff + "agents/models/tm_professional/tm_professional_varf5.vmdl_c" + ff + u64le(1) +
                         "thirdperson_body,thirdperson_default_gloves" + ff + u64le(0) + "agent-eye-materials-v2" + ff},
      {"pet-3_1", "pet-3_1" + ff + "models/chicken/chicken.vmdl_c" + ff + u64le(0) + u64le(1) + "1" + ff +
                      "pet-animations-v2" + ff},
      {"keychain-38", "keychain-38" + ff +
                          "models/weapons/customization/keychains/lil_curse/keychain_lil_curse.vmdl_c" + ff + u64le(0) +
                          u64le(0) + "prop-material-v2" + ff +
                          "models/weapons/customization/keychains/lil_curse/materials/keychain_lil_curse.vmat_c" + ff},
  };
  for (const auto& [prop, stream] : cases) {
    const auto entry = index->find(prop);
    ASSERT_NE(entry, index->end()) << prop;
    EXPECT_EQ(prop_hash(prop, entry->second), hand_hash(stream)) << prop;
    // The first part is 0x1f padded to 16 hex digits; the part after "-a-" is the hash.
    EXPECT_EQ(local_prop_key(0x1f, prop, entry->second), fmt::format("000000000000001f-a-{:016x}", hand_hash(stream)));
  }
  // The key itself comes first: equal entries under two keys get two cache keys.
  const data_tables::PropDefinition same{"models/props/a.vmdl_c", {}, {}, {}};
  EXPECT_NE(prop_hash("collectible-1", same), prop_hash("collectible-2", same));
}

TEST(PropKeyTest, ClassesComeFromTheKeysLeadingBytes) {
  const std::vector<std::pair<std::string, PropClass>> cases = {
      {"agent-4613", PropClass::agent}, {"agent-", PropClass::agent}, {"agent4613", PropClass::other},
      {"Agent-4613", PropClass::other}, {"pet-3_1", PropClass::pet},  {"pet-", PropClass::pet},
      {"pet", PropClass::other},        {"Pet-1", PropClass::other},  {"keychain-38", PropClass::other},
  };
  // Only the lowercase "agent-" and "pet-" prefixes, dash included, choose a class; everything
  // else, charms included, is other.
  for (const auto& [key, kind] : cases) EXPECT_EQ(classify_prop(key), kind) << key;
  const data_tables::PropDefinition plain{"r", {}, {}, {}};
  // An agent with no mesh list falls back to body and gloves, a pet gets none, and a definition's
  // own list always wins.
  EXPECT_EQ(effective_mesh_list(PropClass::agent, plain), "thirdperson_body,thirdperson_default_gloves");
  EXPECT_EQ(effective_mesh_list(PropClass::pet, plain), std::nullopt);
  const data_tables::PropDefinition with_mesh{"r", std::string("a,b"), {}, {}};
  EXPECT_EQ(effective_mesh_list(PropClass::agent, with_mesh), "a,b");
}

TEST(PropBakeTest, AWorkFolderLeftByAFailedBakeRefusesTheNextOne) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "model.material-work");
  testing::write_file(dir.path() / "model.glb", "glb");
  // The exporter and archive paths do not exist, so the refusal comes from the leftover work
  // folder before any export is tried.
  const auto refused = bake_prop_material_from_vmat(dir.path() / "no-cli", dir.path() / "no.vpk", "m/k.vmat_c",
                                                    dir.path() / "model.glb");
  ASSERT_FALSE(refused);
  // The error is the system's text for an existing path, and model.glb keeps its bytes.
  EXPECT_EQ(refused.error(), "File exists");
  EXPECT_EQ(testing::read_file(dir.path() / "model.glb"), "glb");
}

}  // namespace
}  // namespace velmora
