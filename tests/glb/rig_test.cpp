// The first-person and agent rigs on small hand-made files.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "glb/agent_rig.h"
#include "glb/first_person_rig.h"
#include "glb/glb_file.h"
#include "glb/glb_prune.h"
#include "glb_fixtures.h"
#include "support/test_files.h"

namespace velmora::glb {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Copies each float's 4 bytes in host byte order, so {0, 1} becomes 8 bytes. Positions, weights,
// inverse bind matrices and clip keys are all encoded this way.
std::string rig_floats(const std::vector<float>& values) {
  std::string out(values.size() * 4, '\0');
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// A one-triangle mesh whose joints and weights reach two joints; accessors 0-3 hold its data.
json triangle_data(json& tree, std::string& bin, std::size_t joints) {
  // Pads bin with zero bytes up to a multiple of 4 before appending, so every view's byteOffset is
  // 4-aligned as float accessors need. It returns the new view's index. Example: after 36 position
  // bytes no padding is needed, and the 12 joint bytes start at 36.
  auto view = [&](const std::string& bytes) {
    while (bin.size() % 4) bin.push_back('\0');
    tree["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
    bin += bytes;
    return tree["bufferViews"].size() - 1;
  };
  // Accessor 0 holds three float vertices, (0,0,0), (1,0,0) and (0,1,0); min and max match them
  // exactly.
  tree["accessors"].push_back({{"bufferView", view(rig_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}))},
                               {"componentType", 5126},
                               {"count", 3},
                               {"type", "VEC3"},
                               {"min", {0, 0, 0}},
                               {"max", {1, 1, 0}}});
  // 12 bytes are 3 vertices × 4 unsigned-byte joint slots. Only byte 4, the first slot of vertex
  // 1, is set, to joints − 1. With two joints, vertices 0 and 2 use skin joint 0 and vertex 1 uses
  // joint 1; with one joint every slot stays 0.
  std::string joint_bytes(12, '\0');
  joint_bytes[4] = static_cast<char>(joints - 1);
  tree["accessors"].push_back(
      {{"bufferView", view(joint_bytes)}, {"componentType", 5121}, {"count", 3}, {"type", "VEC4"}});
  // Each vertex puts weight 1 on its first slot, the slot the joint bytes fill, and 0 on the rest.
  tree["accessors"].push_back({{"bufferView", view(rig_floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}))},
                               {"componentType", 5126},
                               {"count", 3},
                               {"type", "VEC4"}});
  // Only k = 0, 5, 10 and 15 satisfy k % 5 == 0, which is the diagonal of a 4×4 matrix. So every
  // joint gets an identity inverse bind matrix, 16 floats per joint.
  std::vector<float> matrices;
  for (std::size_t j = 0; j < joints; ++j) {
    for (int k = 0; k < 16; ++k) matrices.push_back(k % 5 == 0 ? 1.0f : 0.0f);
  }
  tree["accessors"].push_back(
      {{"bufferView", view(rig_floats(matrices))}, {"componentType", 5126}, {"count", joints}, {"type", "MAT4"}});
  // These indices are relative to the four accessors just added; model_document shifts them to
  // absolute positions.
  return json{{"attributes", {{"POSITION", 0}, {"JOINTS_0", 1}, {"WEIGHTS_0", 2}}}};
}

// Bones given as (name, parent); meshes as (node name, skin joints by bone name) placed as roots.
struct Model {
  // The parent index must point to an earlier entry: nodes are appended in list order, and the
  // parent's children array is extended as each bone arrives. A parent of −1 makes the bone a
  // scene root.
  std::vector<std::pair<std::string, int>> bones;
  // Joint names are matched against bone names. A name with no bone adds no joint, so the skin can
  // be shorter than the list.
  std::vector<std::pair<std::string, std::vector<std::string>>> meshes;
};

// Bones become nodes 0 to n−1 in list order. Each mesh then appends four accessors and their
// views, a mesh, a skin, and its own node after all bones, so mesh nodes always come last.
// Example: kArms has five bones, so its single mesh node gets index 5.
GlbDocument model_document(const Model& model) {
  json tree = {{"asset", {{"version", "2.0"}}}, {"nodes", json::array()}, {"scene", 0}};
  json roots = json::array();
  for (std::size_t i = 0; i < model.bones.size(); ++i) {
    tree["nodes"].push_back({{"name", model.bones[i].first}, {"rotation", {0, 0, 0, 1}}});
    if (model.bones[i].second < 0) {
      roots.push_back(i);
    } else {
      tree["nodes"][model.bones[i].second]["children"].push_back(i);
    }
  }
  std::string bin;
  for (const auto& [name, joint_names] : model.meshes) {
    json joints = json::array();
    for (const auto& joint : joint_names) {
      for (std::size_t i = 0; i < model.bones.size(); ++i) {
        if (model.bones[i].first == joint) joints.push_back(i);
      }
    }
    json primitive = triangle_data(tree, bin, joints.size());
    // The inverse bind matrices are the last accessor added, and positions sit three before it.
    // For the second mesh, accessors are 4–7: matrices is 7 and POSITION becomes 0 + 7 − 3 = 4.
    const std::size_t matrices = tree["accessors"].size() - 1;
    for (auto& [key, value] : primitive["attributes"].items()) value = value.get<std::size_t>() + matrices - 3;
    tree["meshes"].push_back({{"primitives", {primitive}}});
    // The skeleton is the first root bone. roots[0] is read before any mesh node is pushed onto
    // roots.
    tree["skins"].push_back({{"joints", joints}, {"inverseBindMatrices", matrices}, {"skeleton", roots[0]}});
    // The root index is taken before the push, so it equals the index of the node appended next.
    roots.push_back(tree["nodes"].size());
    tree["nodes"].push_back({{"name", name}, {"mesh", tree["meshes"].size() - 1}, {"skin", tree["skins"].size() - 1}});
  }
  // Scene roots list the root bones first, then the mesh nodes in mesh order.
  tree["scenes"] = {{{"nodes", roots}}};
  return GlbDocument(std::move(tree), std::move(bin));
}

// A clip over the named bones: hand bones turn about X, every other bone keeps still.
GlbDocument clip_document(const std::vector<std::pair<std::string, int>>& bones, std::vector<std::string> animated) {
  // Clip nodes carry only names, with no transforms. This keeps them a bare skeleton matched by
  // bone name.
  json tree = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
  json roots = json::array();
  for (std::size_t i = 0; i < bones.size(); ++i) {
    tree["nodes"].push_back({{"name", bones[i].first}});
    if (bones[i].second < 0) {
      roots.push_back(i);
    } else {
      tree["nodes"][bones[i].second]["children"].push_back(i);
    }
  }
  tree["scenes"] = {{{"nodes", roots}}};
  // Layout: two key times (8 bytes, view 0), then two quaternions (32 bytes, view 1). The first
  // key is identity. The second is (sin 1.25, 0, 0, cos 1.25), a 2.5-radian turn about X, since a
  // quaternion stores half the angle.
  std::vector<float> data = {0.0f, 1.0f};
  data.insert(data.end(), {0, 0, 0, 1, std::sin(1.25f), 0, 0, std::cos(1.25f)});
  tree["bufferViews"] = {{{"buffer", 0}, {"byteLength", 8}}, {{"buffer", 0}, {"byteOffset", 8}, {"byteLength", 32}}};
  tree["accessors"] = {
      {{"bufferView", 0}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}, {"min", {0}}, {"max", {1}}},
      {{"bufferView", 1}, {"componentType", 5126}, {"count", 2}, {"type", "VEC4"}}};
  json channels = json::array();
  // Each animated name that matches a bone gets a rotation channel sharing sampler 0. A name
  // matching no bone adds nothing, so the clip can end up with no channels.
  for (const auto& name : animated) {
    for (std::size_t i = 0; i < bones.size(); ++i) {
      if (bones[i].first == name) channels.push_back({{"sampler", 0}, {"target", {{"node", i}, {"path", "rotation"}}}});
    }
  }
  tree["animations"] = {{{"channels", channels}, {"samplers", {{{"input", 0}, {"output", 1}}}}}};
  return GlbDocument(std::move(tree), rig_floats(data));
}

// Indices the tests rely on: arm_lower_L 1, hand_L 2, arm_lower_L_TWIST1 3 (under the lower arm),
// wpn 4 (under hand_L).
const std::vector<std::pair<std::string, int>> kArms = {
    {"arms_root", -1}, {"arm_lower_L", 0}, {"hand_L", 1}, {"arm_lower_L_TWIST1", 1}, {"wpn", 2}};
// Adds arm_lower_L_TWIST, which the arms lack, and attachHand_L under hand_L, alongside names
// shared with kArms.
const std::vector<std::pair<std::string, int>> kGloveBones = {
    {"glove_root", -1},       {"arm_lower_L", 0},        {"hand_L", 1},
    {"arm_lower_L_TWIST", 1}, {"arm_lower_L_TWIST1", 1}, {"attachHand_L", 2}};
const std::vector<std::pair<std::string, int>> kWeaponBones = {{"weapon_root", -1}, {"bolt", 0}};

// The TempDir member keeps the directory for the object's lifetime. write records a test failure
// if the file cannot be written, but still returns the path.
struct Files {
  testing::TempDir dir;
  fs::path write(const std::string& name, GlbDocument document) {
    const fs::path path = dir.path() / name;
    EXPECT_TRUE(write_glb(std::move(document), path));
    return path;
  }
};

// On a load failure it records the error and returns a null json, so the caller's later checks
// fail instead of crashing.
json read_tree(const fs::path& path) {
  auto document = load_glb_document(path);
  EXPECT_TRUE(document) << document.error();
  return document ? document->json() : json();
}

// The last node of that name: copied inputs keep their own nodes before what the rig adds.
std::uint64_t node_named(const json& tree, std::string_view name) {
  // `i-- > 0` walks from size − 1 down to 0 and never runs on an empty array. With no match it
  // records a failure and falls back to 0.
  for (std::size_t i = tree["nodes"].size(); i-- > 0;) {
    if (tree["nodes"][i].value("name", "") == name) return i;
  }
  ADD_FAILURE() << "no node " << name;
  return 0;
}

TEST(FirstPersonRigTest, GlovesFollowTheArmsAndTheWeaponHangsFromWpn) {
  Files files;
  // The arms mesh is skinned to arms nodes 1 and 2.
  const auto arms = files.write("arms.glb", model_document({kArms, {{"arms.arms", {"arm_lower_L", "hand_L"}}}}));
  const auto gloves = files.write(
      "gloves.glb",
      model_document({kGloveBones,
                      {{"g.viewmodel", {"arm_lower_L", "hand_L", "arm_lower_L_TWIST", "arm_lower_L_TWIST1"}},
                       {"g.worldmodel", {"hand_L", "attachHand_L"}}}}));
  const auto weapon = files.write("weapon.glb", model_document({kWeaponBones, {{"w.body", {"bolt"}}}}));
  const auto idle = files.write("idle.glb", clip_document(kArms, {"hand_L"}));
  const fs::path output = files.dir.path() / "model.glb";

  ASSERT_TRUE(rig_first_person_model(arms, gloves, weapon, {{"idle", idle}}, output));
  const json tree = read_tree(output);
  const json& nodes = tree["nodes"];
  const auto gloves_node = node_named(tree, "VelmoraGloves");
  // Only the arms' skeleton root and the gloves group remain scene roots.
  EXPECT_EQ(tree["scenes"][0]["nodes"], json::array({0, gloves_node}));
  // The gloves group's first child is the glove mesh node the rig chose.
  const auto glove_mesh = nodes[gloves_node]["children"][0].get<std::size_t>();
  EXPECT_EQ(nodes[glove_mesh]["name"], "g.viewmodel") << "the \".viewmodel\" mesh wins";

  // Joints bind to the arms bones; the glove's TWIST, missing from the arms, goes under arm_lower_L.
  const json& joints = tree["skins"][nodes[glove_mesh]["skin"].get<std::size_t>()]["joints"];
  // The glove skin lists arm_lower_L, hand_L, TWIST, TWIST1. Those present in the arms map to arms
  // nodes 1, 2 and 3. TWIST is a node the rig adds, so its index is read from the skin rather than
  // predicted.
  const auto twist = joints[2].get<std::size_t>();
  EXPECT_EQ(joints, json::array({1, 2, twist, 3}));
  EXPECT_EQ(nodes[twist]["name"], "arm_lower_L_TWIST");
  EXPECT_FALSE(nodes[twist].contains("children"));
  // The added bone must be a child of node 1, arm_lower_L.
  EXPECT_NE(std::find(nodes[1]["children"].begin(), nodes[1]["children"].end(), json(twist)),
            nodes[1]["children"].end());

  const auto weapon_node = node_named(tree, "VelmoraWeapon");
  // (0.5, 0.5, 0.5, 0.5) is a unit quaternion: a 120-degree turn about the (1,1,1) axis, since
  // 2·acos(0.5) is 120°.
  EXPECT_EQ(nodes[weapon_node]["rotation"], json::array({0.5, 0.5, 0.5, 0.5}));
  // Node 4 is wpn, copied from kArms at its original index.
  EXPECT_EQ(nodes[4]["children"], json::array({weapon_node})) << "under wpn";
  EXPECT_EQ(nodes[weapon_node]["children"].size(), 2u) << "skeleton root and mesh root";

  // hand_L plus both derived twist channels (arms TWIST1 and the added glove TWIST).
  ASSERT_EQ(tree["animations"].size(), 1u);
  EXPECT_EQ(tree["animations"][0]["name"], "idle");
  // The idle clip animates only hand_L, so two of the three channels are derived by the rig.
  EXPECT_EQ(tree["animations"][0]["channels"].size(), 3u);
  // An empty string means the validator reported no errors.
  EXPECT_EQ(testing::validator_errors(output), "");
}

// A node has one parent: a glove mesh held by a node of its own file leaves that node.
TEST(FirstPersonRigTest, AGloveMeshWithAParentIsDetachedBeforeItJoinsTheGloves) {
  Files files;
  GlbDocument gloves = model_document({kGloveBones, {{"g.viewmodel", {"hand_L"}}}});
  json& tree = gloves.json();
  // The glove mesh node is the last node, as model_document always appends it.
  const std::size_t mesh = tree["nodes"].size() - 1;
  // The mesh is moved from the scene roots to under node 0, so its only parent lies inside the
  // gloves file.
  tree["scenes"][0]["nodes"] = json::array({0});
  tree["nodes"][0]["children"].push_back(mesh);
  const auto arms = files.write("arms.glb", model_document({kArms, {}}));
  const auto glove_file = files.write("gloves.glb", std::move(gloves));
  const auto weapon = files.write("weapon.glb", model_document({kWeaponBones, {}}));
  const fs::path output = files.dir.path() / "model.glb";
  ASSERT_TRUE(rig_first_person_model(arms, glove_file, weapon, {}, output));
  const json rigged = read_tree(output);
  // Counts every children entry that points at g.viewmodel. Exactly one means the mesh was moved
  // under the gloves group, not referenced from two parents.
  std::size_t parents = 0;
  for (const auto& node : rigged["nodes"]) {
    for (const auto& child : node.value("children", json::array())) {
      if (rigged["nodes"][child.get<std::size_t>()].value("name", "") == "g.viewmodel") ++parents;
    }
  }
  EXPECT_EQ(parents, 1u);
  EXPECT_EQ(testing::validator_errors(output), "");
}

TEST(FirstPersonRigTest, FailuresLeaveTheOutputUntouched) {
  Files files;
  const auto arms = files.write("arms.glb", model_document({kArms, {}}));
  // This arms file has no wpn bone.
  const auto no_wpn = files.write("no_wpn.glb", model_document({{{"arms_root", -1}, {"hand_L", 0}}, {}}));
  const auto gloves = files.write("gloves.glb", model_document({kGloveBones, {{"g.viewmodel", {"hand_L"}}}}));
  // Two glove meshes, and neither name ends in ".viewmodel".
  const auto two_meshes =
      files.write("two.glb", model_document({kGloveBones, {{"g.a", {"hand_L"}}, {"g.b", {"hand_L"}}}}));
  // finger and its parent root are both unknown to the arms skeleton.
  const auto foreign =
      files.write("foreign.glb", model_document({{{"root", -1}, {"finger", 0}}, {{"g.viewmodel", {"finger"}}}}));
  const auto weapon = files.write("weapon.glb", model_document({kWeaponBones, {}}));
  // The clip's only bone matches no bone of the arms.
  const auto lost = files.write("lost.glb", clip_document({{"nobody", -1}}, {"nobody"}));
  const struct {
    fs::path arms, gloves;
    ClipFiles clips;
    std::string error;
  } cases[] = {
      {no_wpn, gloves, {}, "Отсутствует крепление оружия"},
      {arms, two_meshes, {}, "Отсутствует модель перчаток от первого лица"},
      {arms, foreign, {}, "Не найдена кость перчаток finger"},
      {arms, gloves, {{"lost", lost}}, "Клип lost не связан со скелетом"},
      {arms, gloves, {{"gone", files.dir.path() / "gone.glb"}}, "No such file or directory"},
  };
  // Every case writes to the same output path. The existence check shows a failed run leaves no
  // partial file behind.
  for (const auto& c : cases) {
    const fs::path output = files.dir.path() / "model.glb";
    auto rigged = rig_first_person_model(c.arms, c.gloves, weapon, c.clips, output);
    ASSERT_FALSE(rigged) << c.error;
    // Only a substring is compared, because the missing-file case carries the system's error text.
    EXPECT_NE(rigged.error().find(c.error), std::string::npos) << rigged.error();
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST(AgentRigTest, WorldGlovesAddBindOnlyAttachBonesAndClipsSkipThem) {
  Files files;
  const std::vector<std::pair<std::string, int>> body_bones = {
      {"pelvis", -1}, {"arm_lower_L", 0}, {"hand_L", 1}, {"wpn", 2}};
  // The body has a default glove mesh that the chosen gloves are expected to replace.
  const auto body = files.write(
      "body.glb",
      model_document(
          {body_bones, {{"a.thirdperson_body", {"pelvis", "hand_L"}}, {"a.thirdperson_default_gloves", {"hand_L"}}}}));
  // The world model binds attachHand_L and arm_lower_L_TWIST, two bones the body lacks.
  const auto gloves =
      files.write("gloves.glb", model_document({kGloveBones,
                                                {{"g.viewmodel", {"hand_L"}},
                                                 {"g.worldmodel", {"hand_L", "attachHand_L", "arm_lower_L_TWIST"}}}}));
  const auto weapon = files.write("weapon.glb", model_document({kWeaponBones, {{"w.body", {"bolt"}}}}));
  auto clip_bones = body_bones;
  // attachHand_L is placed under hand_L (index 2), so the clip does animate that bone.
  clip_bones.push_back({"attachHand_L", 2});
  const auto idle = files.write("idle.glb", clip_document(clip_bones, {"hand_L", "attachHand_L"}));
  const fs::path output = files.dir.path() / "agent.glb";

  ASSERT_TRUE(agent_rig_build(body, gloves, weapon, {{"idle", idle}}, output));
  const json tree = read_tree(output);
  const json& nodes = tree["nodes"];
  // The chosen gloves replace the body's own, which leave the file with their mesh and skin.
  for (const json& node : nodes) EXPECT_NE(node.value("name", ""), "a.thirdperson_default_gloves");
  // Meshes left are the body's (one of its two is dropped), the gloves file's two, and the
  // weapon's one.
  EXPECT_EQ(tree["meshes"].size(), 4u) << "body, the gloves file's two, weapon";
  EXPECT_EQ(tree["skins"].size(), 4u);
  const auto agent = node_named(tree, "VelmoraAgent");
  const auto gloves_node = node_named(tree, "VelmoraGloves");
  EXPECT_EQ(tree["scenes"][0]["nodes"], json::array({agent, gloves_node}));
  // 4 is the body mesh node, which follows the body's four bones.
  EXPECT_EQ(nodes[agent]["children"], json::array({0, 4})) << "skeleton root and body mesh";
  EXPECT_EQ(nodes[nodes[gloves_node]["children"][0].get<std::size_t>()]["name"], "g.worldmodel");
  const auto attach = node_named(tree, "attachHand_L");
  EXPECT_EQ(nodes[attach]["extras"], json::parse(R"({"velmoraGloveBindOnly": true})"));
  // The bind-only bone hangs under hand_L, node 2.
  EXPECT_NE(std::find(nodes[2]["children"].begin(), nodes[2]["children"].end(), json(attach)),
            nodes[2]["children"].end());
  // Node 3 is the body's wpn bone.
  EXPECT_EQ(nodes[3]["children"], json::array({node_named(tree, "VelmoraWeapon")}));
  // hand_L and the derived TWIST of the added glove bone; the bind-only bone gets nothing.
  EXPECT_EQ(tree["animations"][0]["channels"].size(), 2u);
  EXPECT_EQ(testing::validator_errors(output), "");

  // The clip file: the agent's nodes without meshes, the weapon bones only with the weapon flag.
  auto weapon_clip_bones = body_bones;
  // The weapon skeleton root sits at index 4 and bolt sits under it. This gives the clip a weapon
  // channel beside the body channel.
  weapon_clip_bones.push_back({"animation/skeletons/weapons/w.vnmskel", -1});
  weapon_clip_bones.push_back({"bolt", 4});
  const auto fire = files.write("fire.glb", clip_document(weapon_clip_bones, {"hand_L", "bolt"}));
  // The same agent file is rigged twice. Only the weapon flag changes the result: bolt's channel
  // is added to hand_L and the derived TWIST channel.
  for (const bool with_weapon : {false, true}) {
    const fs::path clip_output = files.dir.path() / "clip.glb";
    ASSERT_TRUE(rig_agent_clip(output, fire, "clip", with_weapon, clip_output));
    const json clip = read_tree(clip_output);
    // The clip keeps every agent node, with meshes dropped, so node indices line up with the agent
    // file.
    EXPECT_EQ(clip["nodes"].size(), nodes.size());
    EXPECT_FALSE(clip.contains("meshes"));
    EXPECT_EQ(clip["animations"][0]["name"], "clip");
    EXPECT_EQ(clip["animations"][0]["channels"].size(), with_weapon ? 3u : 2u);
    EXPECT_EQ(testing::validator_errors(clip_output), "");
  }
}

// Appends bytes as a buffer view of their own, starting on a 4-byte boundary; yields its index.
std::size_t image_view(json& tree, std::string& bin, const std::string& bytes) {
  while (bin.size() % 4) bin.push_back('\0');
  tree["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
  bin += bytes;
  return tree["bufferViews"].size() - 1;
}

// Nodes: bones 0 and 1, body mesh 2, default gloves mesh 3. Each mesh uses views 0–3 and 4–7 in
// both documents. So the eye view must shift from 9 to 4, texture 1 to 0, and material 1 must go,
// for the result to match a document that never had the gloves.
TEST(AgentRigTest, DroppedDefaultGlovesTakeWhatOnlyTheyUsedAndTheBodyReadsAsIfExportedWithoutThem) {
  const std::vector<std::pair<std::string, int>> bones = {{"pelvis", -1}, {"hand_L", 0}};
  // The root variants extension is expected to survive the drop unchanged.
  const json variants = {{"KHR_materials_variants", {{"variants", {{{"name", "v"}}}}}}};
  // The body's material, shared with the gloves, shows an eye image stored after everything else.
  GlbDocument with =
      model_document({bones, {{"a.thirdperson_body", {"pelvis"}}, {"a.thirdperson_default_gloves", {"hand_L"}}}});
  {
    json& tree = with.json();
    // Gloves image bytes come before the eye's, so dropping them forces the eye bytes to move
    // down.
    const std::size_t gloves_view = image_view(tree, with.bin, "gloves-png");
    const std::size_t eye_view = image_view(tree, with.bin, "eye-png");
    tree["images"] = {{{"bufferView", gloves_view}, {"mimeType", "image/png"}},
                      {{"bufferView", eye_view}, {"mimeType", "image/png"}}};
    tree["textures"] = {{{"source", 0}}, {{"source", 1}}};
    tree["materials"] = {{{"emissiveTexture", {{"index", 1}}}},
                         {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
    tree["meshes"][0]["primitives"][0]["material"] = 0;
    tree["meshes"][1]["primitives"][0]["material"] = 0;
    tree["meshes"][1]["primitives"][0]["extensions"]["KHR_materials_variants"]["mappings"] = {
        {{"material", 1}, {"variants", {0}}}};
    tree["extensions"] = variants;
  }
  GlbDocument without = model_document({bones, {{"a.thirdperson_body", {"pelvis"}}}});
  {
    json& tree = without.json();
    const std::size_t eye_view = image_view(tree, without.bin, "eye-png");
    tree["images"] = {{{"bufferView", eye_view}, {"mimeType", "image/png"}}};
    tree["textures"] = {{{"source", 0}}};
    tree["materials"] = {{{"emissiveTexture", {{"index", 0}}}}};
    tree["meshes"][0]["primitives"][0]["material"] = 0;
    tree["extensions"] = variants;
    while (without.bin.size() % 4) without.bin.push_back('\0');
  }
  // Node 3 is the default gloves mesh node.
  ASSERT_TRUE(drop_node_trees(with, {3}));
  EXPECT_EQ(with.json(), without.json());
  // Equal bytes show the eye data was moved down, not just re-pointed.
  EXPECT_EQ(with.bin, without.bin);

  // Nothing to drop leaves the document as it was.
  const json before = without.json();
  const std::string bytes = without.bin;
  // An empty list must not renumber, repack or pad anything.
  ASSERT_TRUE(drop_node_trees(without, {}));
  EXPECT_EQ(without.json(), before);
  EXPECT_EQ(without.bin, bytes);
}

TEST(AgentRigTest, FailuresNameTheirCause) {
  Files files;
  // This body has no wpn bone and no meshes.
  const auto body = files.write("body.glb", model_document({{{"pelvis", -1}, {"hand_L", 0}}, {}}));
  // attachHand_L is a root here, so it has no parent to attach under.
  const auto no_parent =
      files.write("no_parent.glb", model_document({{{"attachHand_L", -1}}, {{"g.worldmodel", {"attachHand_L"}}}}));
  // finger's parent, root, does not exist in the body.
  const auto wrong_parent =
      files.write("wrong.glb", model_document({{{"root", -1}, {"finger", 0}}, {{"g.worldmodel", {"finger"}}}}));
  // Only a view model mesh, with no world model.
  const auto viewmodel_only = files.write("vm.glb", model_document({kGloveBones, {{"g.viewmodel", {"hand_L"}}}}));
  const auto weapon = files.write("weapon.glb", model_document({kWeaponBones, {}}));
  const struct {
    std::optional<fs::path> gloves, weapon;
    std::string error;
  } cases[] = {
      {no_parent, std::nullopt, "У кости перчатки attachHand_L нет родителя"},
      {wrong_parent, std::nullopt, "У агента нет кости root для перчаток"},
      {viewmodel_only, std::nullopt, "Отсутствует модель перчаток для агента"},
      {std::nullopt, weapon, "У агента нет крепления оружия"},
  };
  for (const auto& c : cases) {
    auto built = agent_rig_build(body, c.gloves, c.weapon, {}, files.dir.path() / "out.glb");
    ASSERT_FALSE(built) << c.error;
    // Unlike the first-person test, agent errors are compared in full.
    EXPECT_EQ(built.error(), c.error);
  }

  // A damaged agent file whose "VelmoraAgent" names a node past the end.
  GlbDocument damaged = new_glb_document();
  // The node list has one entry, so child 5 lies past its end.
  damaged.json()["nodes"] = json::parse(R"([{"name": "VelmoraAgent", "children": [5]}])");
  const auto agent = files.write("damaged.glb", std::move(damaged));
  const auto clip = files.write("clip.glb", clip_document({{"hand_L", -1}}, {"hand_L"}));
  auto rigged = rig_agent_clip(agent, clip, "clip", false, files.dir.path() / "out.glb");
  ASSERT_FALSE(rigged);
  EXPECT_EQ(rigged.error(), "Некорректный индекс GLB");
  // A plain model file has no agent node, unlike the output of agent_rig_build.
  auto missing = rig_agent_clip(body, clip, "clip", false, files.dir.path() / "out.glb");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "В модели нет скелета агента");
}

}  // namespace
}  // namespace velmora::glb
