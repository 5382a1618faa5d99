// The decompiler stand-in run as a real process against the synthetic installation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiled_resource.h"
#include "synthetic_mark.h"
#include "vpk_writer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Path of the built velmora-s2v-standin binary that every case runs.
const fs::path standin = fs::path(VELMORA_BINARY_DIR) / "tools/s2v-standin/velmora-s2v-standin";
// The fake game writer, run through the shell to lay out a Steam-style installation under a given
// home folder.
const fs::path fake_game = fs::path(VELMORA_BINARY_DIR) / "tools/fake-game/velmora-fake-game";

// Options for a GLB export with its materials; cases append more options after these.
const std::vector<std::string> glb_base = {"--gltf_export_format", "glb", "--gltf_export_materials",
                                           "--gltf_textures_adapt"};
// Asks for animations but lists a single clip name, idle_missing, so a model export with this list
// carries no animations, as the first case checks.
const std::vector<std::string> armature = {"--gltf_export_animations", "--gltf_animation_list", "idle_missing"};

// status holds the raw waitpid value, so 0 means a normal exit with code 0. out and err hold the
// child's whole standard output and standard error.
struct ProcessRun {
  int status = 0;
  std::string out;
  std::string err;
};

// Reads the whole file in binary mode; a missing file gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each case runs the binary through export_resource against archive_, writes into its own work_
// folder, and inspects GLB output through glb_json and names.
class StandinTest : public ::testing::Test {
 protected:
  // Runs once per process. home_ and archive_ are static, so every case of the suite shares them,
  // and TearDownTestSuite removes the game.
  static void SetUpTestSuite() {
    // CTest runs each case as its own process, in parallel: every process gets its own game.
    home_ = fs::temp_directory_path() / ("velmora-standin-game-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    const std::string command = fake_game.string() + " " + home_.string() + " >/dev/null";
    // The writer's output is discarded; only its exit status is checked.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Cases that need a different archive reassign archive_ and put this one back afterwards,
    // because later cases in the same process read it.
    archive_ = home_ / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";
  }
  static void TearDownTestSuite() { fs::remove_all(home_); }

  // The work folder is named after the case and the process id, and cleared first so that files
  // left from an earlier run cannot satisfy a check.
  void SetUp() override {
    work_ = fs::temp_directory_path() /
            ("velmora-standin-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_ / "out");
  }
  void TearDown() override { fs::remove_all(work_); }

  // Runs the stand-in as the program does: "-i", archive, "-f", resource, "-o", output, "-d", extras.
  ProcessRun export_resource(const std::string& resource, const fs::path& output, const std::vector<std::string>& extra,
                             const fs::path& call_log = {}) {
    // The extras follow -d. With no extras, argv has eight entries and the resource sits at index
    // 4, as the call log case checks.
    std::vector<std::string> args = {standin.string(), "-i", archive_.string(), "-f",
                                     resource,         "-o", output.string(),   "-d"};
    args.insert(args.end(), extra.begin(), extra.end());
    const fs::path out = work_ / "stdout.txt";
    const fs::path err = work_ / "stderr.txt";
    // The child first changes into the output's folder, so files written relative to the working
    // directory land there and the logged cwd equals that folder. Status 126 marks a failed chdir
    // and 127 a failed execv.
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(output.parent_path().c_str()) != 0) ::_exit(126);
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      // The call log variable is set only when a log is asked for and removed otherwise, so a
      // value inherited from the caller never makes the child write a log.
      if (call_log.empty())
        ::unsetenv("VELMORA_STANDIN_CALL_LOG");
      else
        ::setenv("VELMORA_STANDIN_CALL_LOG", call_log.c_str(), 1);
      // execv needs mutable char pointers ending in a null pointer. std::string::data() provides
      // them, and args stays alive until exec replaces the process.
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Standard output and error go to files in work_ that are truncated at each run, and they are
    // read back only after the child has ended.
    ProcessRun run;
    ::waitpid(pid, &run.status, 0);
    run.out = read_text(out);
    run.err = read_text(err);
    return run;
  }

  // Reads the JSON chunk's length, the four bytes at offset 12 of the GLB header, in host byte
  // order.
  static std::uint32_t glb_json_length(const std::string& bytes) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, sizeof length);
    return length;
  }

  // Checks the GLB container before parsing: the glTF magic, version 2, a stated total length
  // equal to the file size, the JSON chunk's type, and a JSON length that is a multiple of 4. The
  // JSON starts at byte 20, after the 12-byte header and the 8-byte chunk header.
  static json glb_json(const fs::path& path) {
    const std::string bytes = read_text(path);
    EXPECT_GE(bytes.size(), 20u);
    // Assembles a little-endian 32-bit value byte by byte, so the result does not depend on the
    // host's byte order.
    auto u32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
             static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_EQ(u32(4), 2u);
    EXPECT_EQ(u32(8), bytes.size());
    EXPECT_EQ(u32(16), 0x4E4F534Au);
    const std::uint32_t json_length = u32(12);
    EXPECT_EQ(json_length % 4, 0u);
    const json doc = json::parse(bytes.substr(20, json_length));
    // When the document declares buffers, the binary chunk follows the JSON, and its length field
    // must equal the first buffer's byteLength. For example, with a 1200-byte JSON chunk, that
    // chunk header starts at byte 1220.
    if (doc.contains("buffers")) {
      const std::size_t bin = 20 + json_length;
      EXPECT_EQ(u32(bin + 4), 0x004E4942u);
      EXPECT_EQ(u32(bin), doc["buffers"][0]["byteLength"].get<std::uint32_t>());
    }
    return doc;
  }

  // Lists the name of each entry of a top-level array such as nodes. A missing section gives an
  // empty list and a nameless entry an empty string, so the indices still match the array.
  static std::vector<std::string> names(const json& doc, const char* section) {
    std::vector<std::string> found;
    for (const auto& item : doc.value(section, json::array())) found.push_back(item.value("name", ""));
    return found;
  }

  static inline fs::path home_;
  static inline fs::path archive_;
  fs::path work_;
};

TEST_F(StandinTest, ModelExportHonoursMeshListMaterialsAndArmature) {
  const fs::path output = work_ / "out/raw.glb";
  std::vector<std::string> extra = glb_base;
  // Only the body and the default gloves meshes are asked for, so the eyes mesh node must be
  // absent while the node wpn is still present.
  extra.insert(extra.end(), {"--gltf_mesh_list", "thirdperson_body,thirdperson_default_gloves"});
  extra.insert(extra.end(), armature.begin(), armature.end());
  const ProcessRun run = export_resource("agents/models/ctm_sas/ctm_sas_variantf.vmdl_c", output, extra);
  ASSERT_EQ(run.status, 0) << run.err;
  const json doc = glb_json(output);
  const auto nodes = names(doc, "nodes");
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "ctm_sas_variantf.thirdperson_body"), nodes.end());
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "ctm_sas_variantf.thirdperson_default_gloves"), nodes.end());
  EXPECT_EQ(std::find(nodes.begin(), nodes.end(), "ctm_sas_variantf.thirdperson_eyes"), nodes.end());
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "wpn"), nodes.end());
  EXPECT_FALSE(doc.contains("animations"));
  ASSERT_EQ(doc["skins"].size(), 2u) << "one skin per mesh";
  // The body mesh carries the eye material as its second primitive.
  ASSERT_EQ(doc["meshes"][0]["primitives"].size(), 2u);
  // The second primitive's material index points into materials, and that entry must be named
  // eyes.
  EXPECT_EQ(doc["materials"][doc["meshes"][0]["primitives"][1]["material"].get<std::size_t>()]["name"], "eyes");
  // Images are separate files beside the GLB, named by relative uris.
  ASSERT_TRUE(doc.contains("images"));
  for (const auto& image : doc["images"]) {
    // Each image uri is resolved against the GLB's folder and must name a file that starts with
    // the PNG signature.
    const fs::path file = output.parent_path() / image["uri"].get<std::string>();
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(read_text(file).substr(0, 8), "\x89PNG\r\n\x1A\n");
  }
  // The eye material carries its parameters in the extras, as the decompiler copies them.
  bool eye_found = false;
  for (const auto& material : doc["materials"]) {
    const auto& vmat = material["extras"]["vmat"];
    // value returns 0 when a material has no F_EYEBALLS entry, so only materials with a positive
    // flag are checked for their eye texture path.
    if (vmat["IntParams"].value("F_EYEBALLS", 0) > 0) {
      eye_found = true;
      EXPECT_TRUE(vmat["TextureParams"]["g_tEyeAlbedo1"].get<std::string>().ends_with(".vtex"));
    }
  }
  EXPECT_TRUE(eye_found);
}

TEST_F(StandinTest, WithoutMaterialOptionTheGlbHasNoMaterialsAndAnimationsFollowTheList) {
  const fs::path arms = work_ / "out/arms.glb";
  std::vector<std::string> extra = {"--gltf_export_format", "glb"};
  extra.insert(extra.end(), armature.begin(), armature.end());
  // Without --gltf_export_materials, neither materials nor images appear, even though the model is
  // exported with its armature.
  ASSERT_EQ(export_resource("weapons/models/shared/arms/weapon_arms.vmdl_c", arms, extra).status, 0);
  const json doc = glb_json(arms);
  EXPECT_FALSE(doc.contains("materials"));
  EXPECT_FALSE(doc.contains("images"));

  const fs::path pet = work_ / "out/pet.glb";
  std::vector<std::string> pet_extra = glb_base;
  pet_extra.insert(pet_extra.end(), {"--gltf_export_animations", "--gltf_compose_additive"});
  // With no animation list, the chicken export holds all seven clips, and the first of them is the
  // idle clip.
  ASSERT_EQ(export_resource("models/chicken/chicken.vmdl_c", pet, pet_extra).status, 0);
  const auto animations = names(glb_json(pet), "animations");
  EXPECT_EQ(animations.size(), 7u);
  EXPECT_EQ(animations.front(), "animation/anims/chicken/world/chick_idle01");
}

TEST_F(StandinTest, ClipExportHoldsOneAnimationOnTheSkeleton) {
  const fs::path output = work_ / "out/idle.glb";
  // A clip resource exports a skeleton without meshes: the nodes include a bone and a node named
  // after the skeleton resource, and there is exactly one animation.
  const ProcessRun run = export_resource("animation/anims/viewmodel/ak47/idle_ak47.vnmclip_c", output,
                                         {"--gltf_export_format", "glb", "--gltf_compose_additive"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json doc = glb_json(output);
  ASSERT_EQ(doc["animations"].size(), 1u);
  EXPECT_FALSE(doc.contains("meshes"));
  const auto nodes = names(doc, "nodes");
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "hand_L"), nodes.end());
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "animation/skeletons/weapons/ak47.vnmskel"), nodes.end());
}

TEST_F(StandinTest, ClipsListedAsOneFrameBesideTheResourceListExportOneKey) {
  const std::string pose = "animation/anims/ui_anims/mvp/t/t_mvp_finale01.vnmclip_c";
  const std::string moving = "animation/anims/ui_anims/mvp/t/t_mvp_wave01.vnmclip_c";
  fs::create_directories(work_ / "tables");
  // Both clips go into a resource list, but only the pose goes into one-frame-clips.txt in the
  // same folder. A full fake game is then written from that list into a home folder of this case's
  // own.
  std::ofstream(work_ / "tables/resources.txt") << pose << "\n" << moving << "\n";
  std::ofstream(work_ / "tables/one-frame-clips.txt") << pose << "\n";
  const fs::path home = work_ / "home";
  const std::string command =
      fake_game.string() + " --full --resources " + (work_ / "tables/resources.txt").string() + " " + home.string();
  ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
  const fs::path shared = archive_;
  // archive_ points at that game's archive while key_counts runs and is restored at the end of the
  // case.
  archive_ = home / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";
  // Exports a clip and collects the key count of each sampler's input accessor. A one-element set
  // means every channel has the same number of keys.
  auto key_counts = [&](const std::string& clip) {
    const fs::path output = work_ / "out" / (fs::path(clip).stem().string() + ".glb");
    EXPECT_EQ(export_resource(clip, output, {"--gltf_export_format", "glb"}).status, 0);
    const json doc = glb_json(output);
    std::set<std::size_t> counts;
    for (const auto& sampler : doc["animations"][0]["samplers"])
      counts.insert(doc["accessors"][sampler["input"].get<std::size_t>()]["count"].get<std::size_t>());
    return counts;
  };
  // The pose listed as one frame gives one key per channel, while the other clip gives three.
  EXPECT_EQ(key_counts(pose), (std::set<std::size_t>{1}));
  EXPECT_EQ(key_counts(moving), (std::set<std::size_t>{3}));
  archive_ = shared;
}

TEST_F(StandinTest, GloveSkinsBindTheAttachmentBonesOnlyInTheWorldModel) {
  const fs::path output = work_ / "out/gloves.glb";
  std::vector<std::string> extra = {"--gltf_export_format", "glb"};
  extra.insert(extra.end(), armature.begin(), armature.end());
  ASSERT_EQ(export_resource("agents/models/shared/arms/glove_sporty/glove_sporty.vmdl_c", output, extra).status, 0);
  const json doc = glb_json(output);
  // Finds the node with the given name, follows its skin index, and maps each joint index back to
  // a node name.
  auto joint_names = [&](const std::string& mesh_node) {
    std::vector<std::string> found;
    for (const auto& node : doc["nodes"]) {
      if (node.value("name", "") != mesh_node) continue;
      for (const auto& joint : doc["skins"][node["skin"].get<std::size_t>()]["joints"])
        found.push_back(doc["nodes"][joint.get<std::size_t>()]["name"]);
    }
    return found;
  };
  const auto viewmodel = joint_names("glove_sporty.viewmodel");
  const auto worldmodel = joint_names("glove_sporty.worldmodel");
  // The view model binds six joints without attachHand_L, and the world model binds eight, with
  // attachHand_R among them exactly once.
  EXPECT_EQ(viewmodel.size(), 6u);
  EXPECT_EQ(std::count(viewmodel.begin(), viewmodel.end(), "attachHand_L"), 0);
  EXPECT_EQ(worldmodel.size(), 8u);
  EXPECT_EQ(std::count(worldmodel.begin(), worldmodel.end(), "attachHand_R"), 1);
}

TEST_F(StandinTest, ClipsTurnTheHandsAboutXAndLeaveMostTwistBonesStill) {
  const fs::path output = work_ / "out/idle.glb";
  ASSERT_EQ(export_resource("animation/anims/viewmodel/ak47/idle_ak47.vnmclip_c", output,
                            {"--gltf_export_format", "glb", "--gltf_compose_additive"})
                .status,
            0);
  const json doc = glb_json(output);
  const std::string bytes = read_text(output);
  // Skips the 12-byte header, the 8-byte JSON chunk header, the JSON itself and the 8-byte binary
  // chunk header. For example, a 1200-byte JSON puts the buffer data at byte 1228.
  const std::size_t bin = 20 + glb_json_length(bytes) + 8;
  std::vector<std::string> animated;
  for (const auto& channel : doc["animations"][0]["channels"]) {
    const std::string name = doc["nodes"][channel["target"]["node"].get<std::size_t>()]["name"];
    animated.push_back(name);
    // Only hand_L's keys are read; every other channel is just counted by name.
    if (name != "hand_L") continue;
    const json& sampler = doc["animations"][0]["samplers"][channel["sampler"].get<std::size_t>()];
    const json& accessor = doc["accessors"][sampler["output"].get<std::size_t>()];
    // The bufferView's byteOffset places the output data within the buffer. Bytes 32 to 47 from
    // there are the third value of four floats.
    const std::size_t offset =
        bin + doc["bufferViews"][accessor["bufferView"].get<std::size_t>()]["byteOffset"].get<std::size_t>();
    float last[4];
    std::memcpy(last, bytes.data() + offset + 32, sizeof last);
    // The first and fourth components are checked, with a tolerance of 1e-4, against the turn
    // about X that the case expects.
    EXPECT_NEAR(last[0], -0.5985f, 1e-4);
    EXPECT_NEAR(last[3], 0.8011f, 1e-4);
  }
  // Each bone has at most one channel, arm_lower_R_TWIST1 is among the animated bones, and the
  // plain twist bones of both arms have no channel.
  EXPECT_EQ(std::count(animated.begin(), animated.end(), "hand_L"), 1);
  EXPECT_EQ(std::count(animated.begin(), animated.end(), "arm_lower_R_TWIST1"), 1);
  EXPECT_EQ(std::count(animated.begin(), animated.end(), "arm_lower_L_TWIST"), 0);
  EXPECT_EQ(std::count(animated.begin(), animated.end(), "arm_lower_R_TWIST"), 0);
}

TEST_F(StandinTest, VariantsAreOfferedOnTheWeapon) {
  const fs::path output = work_ / "out/raw.glb";
  ASSERT_EQ(export_resource("weapons/models/ak47/weapon_rif_ak47.vmdl_c", output, glb_base).status, 0);
  const json doc = glb_json(output);
  // The weapon export declares one material variant, named alternate, and lists the extension it
  // uses in extensionsUsed.
  EXPECT_EQ(doc["extensions"]["KHR_materials_variants"]["variants"][0]["name"], "alternate");
  EXPECT_EQ(doc["extensionsUsed"][0], "KHR_materials_variants");
}

TEST_F(StandinTest, MaterialAndTextureExportsWriteTextAndPngs) {
  const fs::path material = work_ / "out/material.vmat";
  // A material export with no extras writes the vmat as text, with PNGs beside it named after its
  // textures.
  ASSERT_EQ(export_resource("stickers/velmora/sticker_velmora.vmat_c", material, {}).status, 0);
  const std::string text = read_text(material);
  EXPECT_NE(text.find("\"TextureColorSticker0\" \"stickers/velmora/sticker_velmora_color.vtex\""), std::string::npos);
  EXPECT_TRUE(fs::exists(work_ / "out/sticker_velmora_color.png"));
  EXPECT_TRUE(fs::exists(work_ / "out/sticker_velmora_scratches.png"));

  const fs::path texture = work_ / "out/eye.png";
  // A texture export writes the PNG straight to the output path.
  ASSERT_EQ(export_resource("materials/models/characters/shared/eyes/ctm_sas_variantf_eye.vtex_c", texture, {}).status,
            0);
  EXPECT_EQ(read_text(texture).substr(0, 8), "\x89PNG\r\n\x1A\n");
}

TEST_F(StandinTest, FailureDirectivesAndMissingResources) {
  struct Case {
    const char* resource;
    int exit_code;  // -1: killed by a signal
    const char* last_line;
  };
  // The failure resources cover an exit with a message, an exit with no message, a clean exit that
  // writes nothing, and a kill. A resource absent from the archive exits 1 with a line that names
  // it.
  const Case cases[] = {
      {"velmora/failures/exit_code.vmdl_c", 3, "Synthetic export failure"},
      {"velmora/failures/exit_silent.vmdl_c", 2, ""},
      {"velmora/failures/no_output.vmdl_c", 0, ""},
      {"velmora/failures/signal.vmdl_c", -1, ""},
      {"weapons/models/missing/weapon_missing.vmdl_c", 1,
       "File not found in package: weapons/models/missing/weapon_missing.vmdl_c"},
  };
  for (const auto& c : cases) {
    const fs::path output = work_ / "out/raw.glb";
    const ProcessRun run = export_resource(c.resource, output, glb_base);
    // A negative code stands for death by SIGKILL; otherwise the child must have exited normally
    // with the given code.
    if (c.exit_code < 0) {
      ASSERT_TRUE(WIFSIGNALED(run.status)) << c.resource;
      EXPECT_EQ(WTERMSIG(run.status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(run.status)) << c.resource;
      EXPECT_EQ(WEXITSTATUS(run.status), c.exit_code) << c.resource;
    }
    // No case may leave the output behind, not even the one that exits 0.
    EXPECT_FALSE(fs::exists(output)) << c.resource;
    std::string err = run.err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    // Trailing newlines are dropped, and the text after the last remaining newline is compared.
    // When none is left, rfind returns npos, npos + 1 wraps to 0, and the whole text is compared,
    // so an empty stream matches an empty expected line.
    EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.last_line) << c.resource;
  }
}

TEST_F(StandinTest, EveryCallIsLoggedWithItsArgumentsAndFolder) {
  const fs::path log = work_ / "calls.jsonl";
  // Both calls share one log, and the first call fails on purpose, so a line is written for every
  // call whatever its outcome.
  export_resource("velmora/failures/exit_code.vmdl_c", work_ / "out/a.glb", glb_base, log);
  export_resource("materials/default/default_normal.vtex_c", work_ / "out/b.png", {}, log);
  std::ifstream lines(log);
  std::vector<json> calls;
  for (std::string line; std::getline(lines, line);) calls.push_back(json::parse(line));
  ASSERT_EQ(calls.size(), 2u);
  // cwd is the output's folder, which the child changed into, and argv is logged in full.
  EXPECT_EQ(calls[0]["cwd"], (work_ / "out").string());
  EXPECT_EQ(calls[0]["argv"][4], "velmora/failures/exit_code.vmdl_c");
  EXPECT_EQ(calls[1]["argv"].size(), 8u);
  EXPECT_EQ(calls[1]["argv"][7], "-d");
}

TEST_F(StandinTest, KhronosValidatorFindsNoErrorsInExportedGlbs) {
  const fs::path tools = fs::path(VELMORA_SOURCE_DIR) / "tools";
  // The case is skipped when the gltf-validator npm package of tools/ is not installed.
  if (!fs::exists(tools / "node_modules/gltf-validator")) GTEST_SKIP() << "npm packages of tools/ are not installed";
  std::vector<std::string> model = glb_base;
  model.insert(model.end(), armature.begin(), armature.end());
  std::vector<std::string> pet = glb_base;
  pet.insert(pet.end(), {"--gltf_export_animations", "--gltf_compose_additive"});
  const std::vector<std::pair<std::string, std::vector<std::string>>> exports = {
      {"agents/models/ctm_sas/ctm_sas_variantf.vmdl_c", model},
      {"weapons/models/ak47/weapon_rif_ak47.vmdl_c", glb_base},
      {"agents/models/shared/arms/glove_sporty/glove_sporty.vmdl_c", model},
      {"models/chicken/chicken.vmdl_c", pet},
      {"models/weapons/customization/keychains/chicken_lil/keychain_chicken_lil.vmdl_c", glb_base},
      {"animation/anims/world/rifle/rifle_ak/draw_ak.vnmclip_c",
       {"--gltf_export_format", "glb", "--gltf_compose_additive"}},
  };
  std::string command = "node " + (tools / "validate-glb.mjs").string();
  for (std::size_t i = 0; i < exports.size(); ++i) {
    // Each export gets its own folder, because all of them are named raw.glb and their images are
    // written beside them.
    const fs::path folder = work_ / ("export-" + std::to_string(i));
    fs::create_directories(folder);
    ASSERT_EQ(export_resource(exports[i].first, folder / "raw.glb", exports[i].second).status, 0) << exports[i].first;
    // All files go to one node run, whose combined output is kept in validator.txt and printed if
    // the exit status is not 0.
    command += " " + (folder / "raw.glb").string();
  }
  command += " > " + (work_ / "validator.txt").string() + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << read_text(work_ / "validator.txt");
}

TEST_F(StandinTest, SleepsAsTheOwnPayloadOfAVersionOneArchiveSays) {
  const std::string payload = "velmora-payload 1\nkind texture\nsleep 300\nimage 3 2 ff0000\n";
  // The archive holds the synthetic mark and one compiled texture whose payload asks for a 300 ms
  // sleep and a 3 by 2 image. The trailing 1 is the archive version passed to build_vpk.
  const auto image = velmora::game_files::build_vpk(
      {velmora::game_files::synthetic_mark_entry(),
       {"textures/slow.vtex_c", velmora::game_files::build_compiled_resource({}, payload), 0, std::nullopt}},
      1);
  const fs::path own_archive = work_ / "own_dir.vpk";
  ASSERT_TRUE(velmora::game_files::write_vpk(own_archive, image, 0));
  const fs::path saved = archive_;
  archive_ = own_archive;
  // The time is measured around the whole run, so it must be at least the 300 ms that the payload
  // asks for.
  const auto start = std::chrono::steady_clock::now();
  const ProcessRun run = export_resource("textures/slow.vtex_c", work_ / "out/slow.png", {});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  archive_ = saved;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  const std::string png = read_text(work_ / "out/slow.png");
  ASSERT_GE(png.size(), 24u);
  // A PNG holds the IHDR chunk type at offset 12 and the big-endian width and height at offsets 16
  // and 20. Bytes 19 and 23 are therefore their low bytes: 3 and 2.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png[19], 3);  // width 3
  EXPECT_EQ(png[23], 2);  // height 2
}

// Only the mark tells a synthetic archive from any other: the same resource is read with it and
// refused without it (or with a mark that says something else), before the resource is looked at.
TEST_F(StandinTest, ReadsOnlyArchivesWithTheFakeGamesMark) {
  // The same texture entry is put into three archives: after the real mark, alone, and after a
  // mark whose last content byte is changed to '!'.
  const std::string payload = "velmora-payload 1\nkind texture\nimage 3 2 ff0000\n";
  const velmora::game_files::VpkSourceEntry texture{
      "textures/t.vtex_c", velmora::game_files::build_compiled_resource({}, payload), 0, std::nullopt};
  velmora::game_files::VpkSourceEntry other_mark = velmora::game_files::synthetic_mark_entry();
  other_mark.content.back() = '!';
  // The refusal is two lines, one per language, and it makes up the whole error stream when an
  // archive is refused.
  const std::string refusal =
      "Эта сборка содержит тестовый декомпилятор, который читает только синтетические файлы игры. Выберите "
      "декомпилятор Source 2 в разделе Настройки → Источник модели.\n"
      "This build carries a test decompiler that reads only synthetic game files. Choose a Source 2 decompiler in "
      "Settings → Model source.\n";
  const fs::path saved = archive_;
  struct Case {
    std::vector<velmora::game_files::VpkSourceEntry> entries;
    bool read;
  };
  const Case cases[] = {
      {{velmora::game_files::synthetic_mark_entry(), texture}, true},
      {{texture}, false},
      {{other_mark, texture}, false},
  };
  // Each case writes a version 2 archive of its own and points archive_ at it. A refused archive
  // exits 1 and leaves no output file.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    archive_ = work_ / ("archive-" + std::to_string(i) + "_dir.vpk");
    ASSERT_TRUE(velmora::game_files::write_vpk(archive_, velmora::game_files::build_vpk(cases[i].entries, 2), 0));
    const fs::path output = work_ / "out" / ("t-" + std::to_string(i) + ".png");
    const ProcessRun run = export_resource("textures/t.vtex_c", output, {});
    EXPECT_EQ(WEXITSTATUS(run.status), cases[i].read ? 0 : 1) << i;
    EXPECT_EQ(fs::exists(output), cases[i].read) << i;
    if (!cases[i].read) {
      EXPECT_EQ(run.err, refusal) << i;
    }
  }
  // Not an archive at all: the same last line after the reader's own.
  archive_ = work_ / "garbage_dir.vpk";
  std::ofstream(archive_) << "not an archive";
  const ProcessRun run = export_resource("textures/t.vtex_c", work_ / "out/g.png", {});
  archive_ = saved;
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_TRUE(run.err.starts_with("Failed to read package ")) << run.err;
  EXPECT_TRUE(run.err.ends_with(refusal)) << run.err;
}

TEST_F(StandinTest, RefusesAnUnknownOption) {
  // The unknown option follows -d like any extra, and the run exits 1 with a one-line message on
  // standard error.
  const ProcessRun run = export_resource("materials/default/default_normal.vtex_c", work_ / "out/x.png", {"--bogus"});
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.err, "Unknown option: --bogus\n");
}

}  // namespace
