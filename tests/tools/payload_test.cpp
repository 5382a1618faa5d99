#include "payload.h"

#include <gtest/gtest.h>

namespace velmora::game_files {
namespace {

TEST(Payload, ReadsEveryDirective) {
  // Comment and empty lines are accepted, and the carriage return ending the last line is dropped.
  // The two spaces inside the fail message come back as one, as the expected "Broken input" shows.
  auto payload = parse_payload(
      "velmora-payload 1\n# comment\n\nkind model\nsleep 25\nskeleton agent\nmaterial eyes csgo_eyeball.vfx\n"
      "material-int eyes F_EYEBALLS 1\nmaterial-float eyes g_flX 0.5\nmaterial-texture eyes g_tEyeAlbedo1 a/b.vtex\n"
      "material-image eyes eye_color ff8000\nmesh body eyes\nvariant alt body eyes\nanimation walk hand_L "
      "hand_R\none-frame\n"
      "param g_vColor [1 2 3]\ntexture TextureColor1 a/c.vtex 102030\nimage 16 8 abcdef\nfail exit 3 Broken  "
      "input\r\n");
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(payload->kind, PayloadKind::model);
  EXPECT_EQ(payload->sleep_ms, 25u);
  ASSERT_EQ(payload->materials.size(), 1u);
  EXPECT_EQ(payload->materials[0].ints.at("F_EYEBALLS"), 1);
  EXPECT_EQ(payload->materials[0].floats.at("g_flX"), 0.5);
  EXPECT_EQ(payload->materials[0].textures.at("g_tEyeAlbedo1"), "a/b.vtex");
  // Hex colours are read as numbers: ff8000 gives 0xff8000.
  EXPECT_EQ(payload->materials[0].colour, 0xff8000u);
  EXPECT_EQ(payload->animations[0].bones, (std::vector<std::string>{"hand_L", "hand_R"}));
  EXPECT_TRUE(payload->one_frame);
  EXPECT_EQ(payload->params[0].value, "[1 2 3]");
  EXPECT_EQ(payload->textures[0].colour, 0x102030u);
  EXPECT_EQ(payload->image_width, 16u);
  EXPECT_EQ(payload->failure, FailureKind::exit_code);
  EXPECT_EQ(payload->failure_code, 3);
  EXPECT_EQ(payload->failure_message, "Broken input");
}

TEST(Payload, MeshesTakeFurtherMaterialsAndSkinsOfTheirOwn) {
  // A mesh line names the mesh, its first material and any further ones. The skin line lists
  // joints for the gloves mesh alone, so body keeps an empty joint list.
  auto payload = parse_payload(
      "velmora-payload 1\nkind model\nmesh body skin eyes teeth\nmesh gloves skin\nskin gloves hand_L attachHand_L\n");
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(payload->meshes[0].material, "skin");
  EXPECT_EQ(payload->meshes[0].extra_materials, (std::vector<std::string>{"eyes", "teeth"}));
  EXPECT_TRUE(payload->meshes[0].joints.empty());
  EXPECT_EQ(payload->meshes[1].joints, (std::vector<std::string>{"hand_L", "attachHand_L"}));
}

TEST(Payload, AMaterialsVmatNameDefaultsToItsOwnName) {
  auto payload = parse_payload(
      "velmora-payload 1\nkind model\nmaterial a csgo_charm.vfx\nmaterial b csgo_charm.vfx\n"
      "material-vmat-name a workshop/keychains/templates/keychain_template.vmat\n");
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(payload->materials[0].vmat_name, "workshop/keychains/templates/keychain_template.vmat");
  // b has no material-vmat-name line, so its field is left empty.
  EXPECT_EQ(payload->materials[1].vmat_name, "");
  // A material-vmat-name line naming a material that was never declared is refused.
  EXPECT_FALSE(parse_payload("velmora-payload 1\nkind model\nmaterial-vmat-name missing x\n"));
}

TEST(Payload, RefusesMalformedText) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "payload does not start with \"velmora-payload 1\""},
      {"kind model\n", "payload does not start with \"velmora-payload 1\""},
      {"velmora-payload 1\n", "payload names no kind"},
      {"velmora-payload 1\nkind mesh\n", "payload line 2: kind mesh"},
      {"velmora-payload 1\nkind model\nsleep soon\n", "payload line 3: sleep soon"},
      {"velmora-payload 1\nkind model\nmaterial-int nowhere F_X 1\n", "payload line 3: material-int nowhere F_X 1"},
      {"velmora-payload 1\nkind texture\nimage 0 4 ffffff\n", "payload line 3: image 0 4 ffffff"},
      {"velmora-payload 1\nkind texture\nunknown directive\n", "payload line 3: unknown directive"},
      {"velmora-payload 1\nkind model\nskin body hand_L\n", "payload line 3: skin body hand_L"},
  };
  for (const auto& c : cases) {
    auto payload = parse_payload(c.text);
    ASSERT_FALSE(payload) << c.text;
    EXPECT_EQ(payload.error(), c.error);
  }
}

}  // namespace
}  // namespace velmora::game_files
