#include "game_content.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

#include <fmt/format.h>

namespace velmora::fake_game {
namespace {

constexpr std::string_view header = "velmora-payload 1\n";
constexpr std::string_view agent_skeleton = "animation/skeletons/characters/worldmodel.vnmskel";
constexpr std::string_view arms_skeleton = "animation/skeletons/arms/v_arms.vnmskel";
constexpr std::string_view chicken_skeleton = "animation/skeletons/chicken/chicken.vnmskel";
constexpr std::string_view first_person_clip_bones =
    "arm_lower_L hand_L arm_lower_R hand_R arm_lower_R_TWIST1 weapon_root bolt magazine";

std::uint32_t colour_of(std::string_view path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ULL;
  return static_cast<std::uint32_t>(hash & 0xFFFFFF) | 0x202020;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string stem_of(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(name.substr(0, name.find('.')));
}

std::string folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string material_block(std::string_view name, std::string_view shader, std::uint32_t colour) {
  return fmt::format("material {0} {1}\nmaterial-image {0} {0}_color {2:06x}\n", name, shader, colour);
}

std::string agent_model(std::string_view path) {
  const std::string stem = stem_of(path);
  const std::string eyes = "materials/models/characters/shared/eyes/" + stem;
  std::string text(header);
  text += "kind model\nskeleton agent\n";
  text += material_block("body", "csgo_character.vfx", colour_of(path));
  text += "material eyes csgo_eyeball.vfx\nmaterial-int eyes F_EYEBALLS 1\n";
  text += fmt::format("material-texture eyes g_tEyeAlbedo1 {}_eye.vtex\n", eyes);
  text += fmt::format("material-texture eyes g_tEyeMask1 {}_eye_mask.vtex\n", eyes);
  // The body carries the eyes as a second primitive, so they survive a mesh list without the eye mesh.
  text += "mesh thirdperson_body body eyes\nmesh thirdperson_eyes eyes\nmesh thirdperson_default_gloves body\n";
  return text;
}

// The first-person skin binds only bones the arms have; the world model's also binds the
// attachment bones, which an agent lacks.
std::string glove_skins() {
  return "skin viewmodel arm_lower_L hand_L arm_lower_L_TWIST arm_lower_R hand_R arm_lower_R_TWIST\n"
         "skin worldmodel arm_lower_L hand_L arm_lower_L_TWIST arm_lower_R hand_R arm_lower_R_TWIST attachHand_L "
         "attachHand_R\n";
}

// The first-person parts are boxes on the arms' bones, whose frames run forward from the eye (x),
// up (y) and to the right (z): a hand and a cuff on each forearm's twist bone, so that the hands'
// rolls show. The world model keeps the plain cube.
std::string gloves_model(std::string_view path) {
  std::string text(header);
  text += "kind model\nskeleton gloves\n";
  text += material_block("gloves", "csgo_glove.vfx", colour_of(path));
  text += "mesh viewmodel gloves\nmesh worldmodel gloves\n";
  text += glove_skins();
  for (const char* side : {"L", "R"}) {
    text += fmt::format("box viewmodel hand_{} 0.13 0.04 0.1 0.055 0 0\n", side);
    text += fmt::format("box viewmodel arm_lower_{}_TWIST 0.12 0.05 0.055 0.05 0 0\n", side);
  }
  return text;
}

std::string arms_model(std::string_view path) {
  std::string text(header);
  text += "kind model\nskeleton arms\n";
  text += material_block("arms", "csgo_character.vfx", colour_of(path));
  text += "mesh arms arms\n";
  for (const char* side : {"L", "R"}) {
    text += fmt::format("box arms arm_upper_{} 0.16 0.075 0.075 0.07 0 0\n", side);
    text += fmt::format("box arms arm_lower_{} 0.22 0.06 0.065 0.11 0 0\n", side);
  }
  return text;
}

// Each body mesh is one box along the weapon's x, its length by kind: the held weapon points
// forward from the right hand, and the third-person view sees its side.
std::string weapon_box(std::string_view path, std::string_view mesh) {
  if (contains(path, "/knife/")) return fmt::format("box {} weapon_root 0.3 0.05 0.014 0.1 0.02 0\n", mesh);
  if (contains(path, "/weapon_pist_")) return fmt::format("box {} weapon_root 0.24 0.08 0.035 0.07 0.03 0\n", mesh);
  return fmt::format("box {} weapon_root 0.62 0.1 0.05 0.16 0.03 0\n", mesh);
}

std::string weapon_model(std::string_view path) {
  std::string text(header);
  text += "kind model\nskeleton weapon\n";
  text += material_block("body", "csgo_weapon.vfx", colour_of(path));
  text += material_block("body_alt", "csgo_weapon.vfx", colour_of(path) ^ 0x404040);
  text += "mesh body_hd body\nmesh body_legacy body\nmesh viewmodel body\nmesh worldmodel body\n";
  for (const char* mesh : {"body_hd", "body_legacy", "viewmodel", "worldmodel"}) text += weapon_box(path, mesh);
  text += "variant alternate body_hd body_alt\n";
  return text;
}

// Chickens have a white base and twelve colourings ("10" is the Catalan tan); the chick and the egg
// have one material each, named as the front-end's pet colourings name them.
std::string pet_materials(std::string_view path) {
  const std::string stem = stem_of(path);
  if (stem == "egg_pristine" || stem == "chick") {
    const std::string name = stem == "chick" ? "chick_yellow" : "egg_pristine";
    return material_block(name, "csgo_complex.vfx", colour_of(path)) + fmt::format("mesh body {}\n", name);
  }
  std::string text = material_block("chicken_white", "csgo_complex.vfx", colour_of(path));
  text += "mesh body chicken_white\n";
  for (int n = 1; n <= 12; ++n) {
    const std::string name = n == 10 ? "chicken_catalan_tan" : fmt::format("chicken_variant_{}", n);
    text += material_block(name, "csgo_complex.vfx", colour_of(fmt::format("{}#{}", path, n)));
    text += fmt::format("variant {} body {}\n", n, name);
  }
  return text;
}

std::string pet_model(std::string_view path) {
  const bool egg = path.ends_with("/egg_pristine.vmdl_c");
  std::string text(header);
  text += "kind model\nskeleton chicken\n";
  text += pet_materials(path);
  const char* clips = egg ? "animation/anims/egg/chick_egg_idle_phase02 animation/anims/egg/chick_egg_reaction01"
                          : "animation/anims/chicken/world/chick_idle01 animation/anims/chicken/world/chick_walk "
                            "animation/anims/chicken/world/chick_run animation/anims/chicken/world/chick_sleep_loop01 "
                            "animation/anims/chicken/world/chick_react01 animation/anims/chicken/world/chick_trick01 "
                            "animation/anims/chicken/world/chick_peck01";
  std::string_view list = clips;
  while (!list.empty()) {
    const auto blank = list.find(' ');
    text += fmt::format("animation {}\n", list.substr(0, blank));
    list = blank == std::string_view::npos ? std::string_view{} : list.substr(blank + 1);
  }
  return text;
}

// Charms arrive with the workshop template as their only material; their own material is a
// separate resource that the bake puts in its place.
std::string charm_model(std::string_view path) {
  std::string text(header);
  text += "kind model\n";
  text += material_block("keychain_template", "csgo_charm.vfx", colour_of(path));
  text += "material-vmat-name keychain_template workshop/keychains/templates/keychain_template.vmat\n";
  text += "mesh body keychain_template\n";
  return text;
}

std::string static_model(std::string_view path) {
  std::string text(header);
  text += "kind model\n";
  text += material_block("charm_template", "csgo_charm.vfx", colour_of(path));
  text += "mesh body charm_template\n";
  return text;
}

// One first-person reload whose export fails, so a viewmodel is built without its optional clip.
constexpr std::string_view failing_reload_clip = "animation/anims/viewmodel/deagle/reload_deagle.vnmclip_c";

// One library clip whose export takes 30 s, so a request for it can be cancelled while it runs.
constexpr std::string_view slow_library_clip = "animation/anims/world/velmora/slow_pose.vnmclip_c";

std::string failing_clip_directive(std::string_view path) {
  if (path == slow_library_clip) return "sleep 30000\n";
  return path == failing_reload_clip ? "fail exit 3 Synthetic reload export failure\n" : "";
}

GameResource clip(std::string_view path) {
  GameResource resource{std::string(path), std::string(header), {}};
  resource.payload += "kind clip\n";
  const std::string folder = folder_of(path);
  std::string animated;  // the animated bones, each after a blank; empty: every bone
  if (contains(path, "/chicken/") || contains(path, "/egg/")) {
    resource.payload += "skeleton chicken\n";
    resource.references.emplace_back(chicken_skeleton);
  } else if (contains(path, "/viewmodel/")) {
    // First-person clips move the arms and the weapon named by their folder: the forearms, the
    // hands, one twist bone and the weapon's bones, so that the held weapon stays in view.
    const std::string weapon = folder.substr(folder.rfind('/') + 1);
    resource.payload += fmt::format("skeleton arms\nweapon-skeleton {}\n", weapon);
    resource.references.emplace_back(arms_skeleton);
    resource.references.push_back(fmt::format("animation/skeletons/weapons/{}.vnmskel", weapon));
    animated = fmt::format(" {}", first_person_clip_bones);
  } else {
    resource.payload += "skeleton agent\n";
    resource.references.emplace_back(agent_skeleton);
    if (contains(folder, "rifle_ak")) {
      resource.payload += "weapon-skeleton ak47\n";
      resource.references.emplace_back("animation/skeletons/weapons/ak47.vnmskel");
    }
  }
  resource.payload += fmt::format("animation {}{}\n", stem_of(path), animated);
  resource.payload += failing_clip_directive(path);
  return resource;
}

// The colour, normal and roughness maps of a sticker. "_paper" names the default normal map, which
// has no file; "_nocolor" names no colour map; "_missing" names a roughness map without a file.
std::string sticker_maps(std::string_view path, const std::string& base, std::uint32_t colour) {
  std::string text;
  if (!contains(path, "_nocolor"))
    text += fmt::format("texture TextureColorSticker0 {}_color.vtex {:06x}\n", base, colour);
  if (contains(path, "_paper"))
    text += "param TextureNormalSticker0 materials/default/default_normal.vtex\n";
  else
    text += fmt::format("texture TextureNormalSticker0 {}_normal.vtex 8080ff\n", base);
  if (contains(path, "_missing"))
    text += fmt::format("param TextureRoughnessSticker0 {}_rough.vtex\n", base);
  else
    text += fmt::format("texture TextureRoughnessSticker0 {}_rough.vtex c0c0c0\n", base);
  return text;
}

// Charm materials switch their colour adjustments on, except "lil_serpent" (constant roughness, no
// metalness or occlusion, no adjustments) and "lil_vino" (the same maps under the liquid shader).
std::string charm_material(std::string_view path, const std::string& base, std::uint32_t colour) {
  const bool serpent = contains(path, "lil_serpent");
  const bool vino = contains(path, "lil_vino");
  std::string text;
  if (serpent || vino) {
    text += vino ? "param shader csgo_simple_liquid.vfx\nparam F_ENABLE_ADJUSTMENTS 1\n"
                 : "param shader csgo_charm.vfx\nparam F_ENABLE_ADJUSTMENTS 0\n";
    text += "param TextureRoughness1 [0.500000 0.500000 0.500000 0.000000]\n";
    if (vino)
      text += "param g_vLiquidColor [0.600000 0.050000 0.100000 0.000000]\nparam g_flLiquidLevelHeight 0.550000\n";
    text += fmt::format("texture TextureColor1 {}_color.vtex {:06x}\n", base, colour);
    text += fmt::format("texture TextureNormal {}_normal.vtex 8080ff\n", base);
    return text;
  }
  text += "param shader csgo_charm.vfx\nparam F_ENABLE_ADJUSTMENTS 1\nparam g_fBrightness 1.100000\n";
  text += "param g_fHueShift 12.000000\nparam g_vTint [1.000000 0.900000 0.800000 0.000000]\n";
  text += fmt::format("texture TextureColor1 {}_color.vtex {:06x}\n", base, colour);
  text += fmt::format("texture TextureNormal {}_normal.vtex 8080ff\n", base);
  text += fmt::format("texture TextureRoughness1 {}_rough.vtex b0b0b0\n", base);
  text += fmt::format("texture TextureMetalness1 {}_metal.vtex 202020\n", base);
  text += fmt::format("texture TextureAmbientOcclusion {}_ao.vtex f0f0f0\n", base);
  text += "param g_bMaskRoughnessAdjustmentsByTintMask 1\n";
  text += fmt::format("texture TextureTintMask {}_tint.vtex ffffff\n", base);
  return text;
}

// Glove finishes are legacy glove materials: the layer mask picks one of eight tint slots, the
// surface map carries curvature and wear, two detail maps give the leather and fabric grain, and
// the pattern (mode 1) covers every slot. The maps lie in the finish's own folder under the names
// the paint-kit table lists for it.
std::string glove_material(std::string_view path, std::uint32_t colour) {
  const std::string name = stem_of(path);
  const std::string base = folder_of(folder_of(path)) + "/" + name + "/" + name;
  std::string text = "param shader csgo_customglove.vfx\nparam F_PATTERN 1\nparam g_nPatternMode 1\n";
  text += "param g_fPatternTexCoordScale 1.000000\nparam g_vDamageLevels1 [0.060000 0.400000 0.000000 0.000000]\n";
  for (int slot = 1; slot <= 8; ++slot) {
    const std::uint32_t tint = colour_of(fmt::format("{}#tint{}", path, slot));
    text += fmt::format("param g_vColorTint{} [{:.6f} {:.6f} {:.6f} 0.000000]\n", slot, ((tint >> 16) & 0xFF) / 255.0,
                        ((tint >> 8) & 0xFF) / 255.0, (tint & 0xFF) / 255.0);
  }
  text += fmt::format("texture TextureLayerMask {}_leather_mask.vtex 8080c0\n", base);
  text += fmt::format("texture TextureSurfaceProperties {}_leather_ao.vtex 9090c0\n", base);
  text += fmt::format("texture TexturePattern {}_leather_pattern.vtex {:06x}\n", base, colour);
  text += fmt::format("texture TextureDetail1 {}_leather_color.vtex a08070\n", base);
  text += fmt::format("texture TextureDetail2 {}_fabric_color.vtex 808080\n", base);
  text += fmt::format("texture TextureNormal {}_leather_normal.vtex 8080ff\n", base);
  return text;
}

std::string material(std::string_view path) {
  const std::uint32_t colour = colour_of(path);
  const std::string base = folder_of(path) + "/" + stem_of(path);
  std::string text(header);
  text += "kind material\n";
  if (path.starts_with("stickers/") || contains(path, "/stickers/")) {
    text += "param shader csgo_sticker.vfx\nparam g_flColorBoostSticker0 1.000000\n";
    text += "param TextureFoilSticker0 [1.000000 1.000000 1.000000 0.000000]\n";
    text += sticker_maps(path, base, colour);
    text += fmt::format("texture TextureWearMaskSticker0 {}_wear.vtex ffffff\n", base);
    text += fmt::format("texture TextureStickerScratches {}_scratches.vtex 404040\n", base);
    // Holographic stickers name their mask only as a compiled texture, so the export falls back to it.
    if (contains(path, "holo")) {
      text += "param g_bHolographicSticker0 1\n";
      text += fmt::format("param TextureHoloMaskSticker0 {}_holomask.vtex\n", base);
      text += fmt::format("param g_tSfxMaskSticker0 {}_sfxmask.vtex\n", base);
      text += fmt::format("texture TextureHoloSpectrumSticker0 {}_spectrum.vtex ff00ff\n", base);
    }
    if (contains(path, "glitter")) {
      text += "param g_bGlitterSticker0 1\n";
      text += fmt::format("texture TextureGlitterNormalSticker0 {}_glitter_normal.vtex 8080ff\n", base);
      text += fmt::format("texture TextureGlitterMaskSticker0 {}_glitter_mask.vtex ffffff\n", base);
    }
  } else if (contains(path, "composite_inputs")) {
    text += "param shader csgo_weapon.vfx\n";
    text += fmt::format("texture TextureMasks {}_masks.vtex {:06x}\n", base, colour);
    text += fmt::format("texture TextureAmbientOcclusion {}_ao.vtex e0e0e0\n", base);
  } else if (contains(path, "/paints_gloves/")) {
    text += glove_material(path, colour);
  } else if (path.ends_with(".vcompmat_c") || contains(path, "/paints/")) {
    text += "param shader csgo_customweapon.vfx\nparam g_flPatternTexCoordScale 1.000000\n";
    text += "param g_vColor0 [0.500000 0.250000 0.125000 0.000000]\nparam F_PAINT_STYLE 7\n";
    text += fmt::format("texture g_tPattern {}_pattern.vtex {:06x}\n", base, colour);
  } else {
    text += charm_material(path, base, colour);
  }
  return text;
}

std::string texture(std::string_view path) {
  return fmt::format("{}kind texture\nimage 8 8 {:06x}\n", header, colour_of(path));
}

}  // namespace

GameResource resource_for_path(const std::string& path) {
  if (path.ends_with(".vnmclip_c")) return clip(path);
  GameResource resource{path, {}, {}};
  if (path.ends_with(".vmdl_c")) {
    const std::string stem = stem_of(path);
    if (contains(stem, "glove"))
      resource.payload = gloves_model(path);
    else if (contains(path, "/arms/"))
      resource.payload = arms_model(path);
    else if (path.starts_with("agents/models/"))
      resource.payload = agent_model(path);
    else if (path.starts_with("models/chicken/"))
      resource.payload = pet_model(path);
    else if (path.starts_with("weapons/models/"))
      resource.payload = weapon_model(path);
    else if (path.starts_with("models/weapons/customization/keychains/"))
      resource.payload = charm_model(path);
    else
      resource.payload = static_model(path);
  } else if (path.ends_with(".vmat_c") || path.ends_with(".vcompmat_c")) {
    resource.payload = material(path);
  } else {
    resource.payload = texture(path);
  }
  return resource;
}

void mark_one_frame(GameResource& clip) {
  if (clip.path.ends_with(".vnmclip_c")) clip.payload += "one-frame\n";
}

std::vector<std::string> referenced_resources(const GameResource& resource) {
  // Materials name textures as ".vtex"; the decompiler reads the compiled "_c" resource.
  std::vector<std::string> found;
  std::string_view text = resource.payload;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < line.size();) {
      const auto blank = line.find(' ', i);
      const auto end = blank == std::string_view::npos ? line.size() : blank;
      if (end > i) words.push_back(line.substr(i, end - i));
      i = end + 1;
    }
    std::string_view value;
    if (words.size() == 4 && words[0] == "material-texture") value = words[3];
    if (words.size() == 4 && words[0] == "texture") value = words[2];
    if (words.size() == 3 && words[0] == "param") value = words[2];
    if (value.ends_with(".vtex")) found.push_back(std::string(value) + "_c");
  }
  return found;
}

void link_non_additive_clips(std::vector<GameResource>& resources) {
  constexpr std::string_view clip_suffix = ".vnmclip_c";
  constexpr std::string_view non_additive = "+non_additive.vnmclip";
  std::set<std::string> paths;
  for (const auto& resource : resources) paths.insert(resource.path);
  for (auto& resource : resources) {
    if (!resource.path.ends_with(clip_suffix) || contains(resource.path, non_additive)) continue;
    // "x.vnmclip_c" names "x.vnmclip+non_additive.vnmclip" when that clip exists.
    const std::string reference = resource.path.substr(0, resource.path.size() - 2) + std::string(non_additive);
    if (!paths.contains(reference + "_c")) continue;
    if (std::find(resource.references.begin(), resource.references.end(), reference) == resource.references.end()) {
      resource.references.push_back(reference);
    }
  }
}

std::vector<GameResource> small_game() {
  std::vector<GameResource> game;
  for (const char* path : {
           "weapons/models/ak47/weapon_rif_ak47.vmdl_c",
           "weapons/models/deagle/weapon_pist_deagle.vmdl_c",
           "weapons/models/knife/knife_bayonet/weapon_knife_bayonet.vmdl_c",
           "agents/models/shared/arms/glove_sporty/glove_sporty.vmdl_c",
           "agents/models/shared/arms/glove_fullfinger/glove_fullfinger.vmdl_c",
           "weapons/models/shared/arms/weapon_arms.vmdl_c",
           "agents/models/ctm_sas/ctm_sas_variantf.vmdl_c",
           "agents/models/tm_phoenix/tm_phoenix_varianth.vmdl_c",
           "models/chicken/chicken.vmdl_c",
           "models/chicken/egg_pristine.vmdl_c",
           "models/weapons/customization/keychains/chicken_lil/keychain_chicken_lil.vmdl_c",
           "materials/models/weapons/customization/keychains/chicken_lil/keychain_chicken_lil.vmat_c",
           "materials/models/weapons/customization/paints/custom/ak_neon_rider.vcompmat_c",
           "materials/models/weapons/customization/paints/custom/ak_neon_rider_pattern.vtex_c",
           "weapons/models/ak47/materials/composite_inputs/weapon_rif_ak47_composite_inputs.vmat_c",
           "materials/models/weapons/customization/rif_ak47/rif_ak47_composite_inputs.vmat_c",
           "stickers/velmora/sticker_velmora.vmat_c",
           "stickers/velmora/sticker_velmora_holo.vmat_c",
           "stickers/velmora/sticker_velmora_glitter.vmat_c",
           "stickers/velmora/sticker_velmora_paper.vmat_c",
           "stickers/velmora/sticker_velmora_nocolor.vmat_c",
           "stickers/velmora/sticker_velmora_missing.vmat_c",
           "materials/default/default_normal.vtex_c",
           "animation/anims/world/rifle/rifle_ak/draw_ak.vnmclip_c",
           "animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip_c",
           "animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip+non_additive.vnmclip_c",
           "animation/anims/world/rifle/_default_rifle/walk_n_rifle.vnmclip_c",
           "animation/anims/world/knife/knife_bayonet/draw_bayonet.vnmclip_c",
           "animation/anims/world/velmora/slow_pose.vnmclip_c",
           "animation/anims/ui_anims/inventory_pose/ct/cu_ct_pose01.vnmclip_c",
           "animation/anims/chicken/world/chick_idle01.vnmclip_c",
           "animation/anims/viewmodel/ak47/idle_ak47.vnmclip_c",
           "animation/anims/viewmodel/ak47/inspect_ak47.vnmclip_c",
           "animation/anims/viewmodel/ak47/draw_ak47.vnmclip_c",
           "animation/anims/viewmodel/ak47/reload_ak47.vnmclip_c",
       }) {
    game.push_back(resource_for_path(path));
  }
  // Clips the animation library must refuse: no skeleton reference, and a path the reader leaves out.
  GameResource no_skeleton = resource_for_path("animation/anims/misc/pose_without_skeleton.vnmclip_c");
  no_skeleton.references.clear();
  game.push_back(std::move(no_skeleton));
  game.push_back(resource_for_path("animation/anims/misc/bad path/unsafe.vnmclip_c"));

  // Resources whose export fails in each way the decompiler can fail.
  const std::string failing = std::string(header) + "kind model\nmesh body body\n";
  game.push_back({"velmora/failures/exit_code.vmdl_c", failing + "fail exit 3 Synthetic export failure", {}});
  game.push_back({"velmora/failures/exit_silent.vmdl_c", failing + "fail exit 2", {}});
  game.push_back({"velmora/failures/no_output.vmdl_c", failing + "fail no-output", {}});
  game.push_back({"velmora/failures/signal.vmdl_c", failing + "fail signal 9", {}});
  game.push_back({"velmora/failures/slow.vmdl_c", failing + "sleep 3000", {}});
  return game;
}

}  // namespace velmora::fake_game
