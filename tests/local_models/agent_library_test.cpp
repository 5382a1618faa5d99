// The agent animation library: clip classification, the library read from a VPK archive, its
// document bytes and the process-wide slot that keeps it per archive stamp.
#include "local_models/agent_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "compiled_resource.h"
#include "local_models/agent_clip.h"
#include "support/test_files.h"
#include "vpk_writer.h"

namespace velmora {

using local_models::agent_skeleton_reference;
using local_models::classify_agent_clip;
using local_models::clip_animates_weapon;
using local_models::ClipPathSet;
using local_models::load_agent_animation_library;
using local_models::load_weapon_pose_tables;
using local_models::read_agent_animation_library;
using local_models::serialize_agent_clip;
using local_models::serialize_agent_clip_library;
using local_models::WeaponPoseTables;

namespace {

namespace fs = std::filesystem;
using Indexes = std::vector<std::uint32_t>;
using Texts = std::vector<std::string>;

// The carried tables map this skeleton to weapon 7, as checked below.
constexpr std::string_view ak_skeleton = "animation/skeletons/weapons/ak47.vnmskel";

TEST(AgentClipClassification, ClipIdIsTheFnv1aHashOfThePath) {
  const WeaponPoseTables tables;
  // With empty tables, the id is "clip-" followed by 16 hex digits taken from the path alone.
  EXPECT_EQ(classify_agent_clip("abc", {}, {}, {}, tables).id, "clip-e71fa2190541574b");
  EXPECT_EQ(classify_agent_clip("animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip_c", {}, {}, {}, tables).id,
            "clip-0f30e16fe2ce5e21");
}

TEST(AgentClipClassification, DescribesEachClipFromItsPathAndReferences) {
  struct Case {
    std::string path;
    Texts references;  // every reference; the skeletons among them after the agent's are secondary
    std::string label, group, category, gear;
    // skeleton_weapons has one index for each secondary skeleton found in the tables, duplicates
    // kept. weapons is the clip's weapon definition index list.
    Indexes skeleton_weapons, weapons;
    std::optional<std::string> non_additive;
  };
  const std::string idle = "animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip_c";
  const std::string idle_non_additive = "animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip+non_additive.vnmclip_c";
  const std::string other_non_additive = "animation/anims/world/rifle/rifle_ak/other.vnmclip+non_additive.vnmclip";
  const std::string ak(ak_skeleton);
  // Expected by these cases: "two" keeps {7, 7} per skeleton but lists weapon 7 once; the unknown
  // skeleton in "three" adds nothing; the bayonet draw folder and the c4 skeleton give {49, 500}.
  // A non-additive reference written without "_c" still resolves to the listed path. The second
  // idle case finds nothing, because its first non-additive reference is not listed. The third
  // finds nothing, because the reference names the clip itself.
  const Case cases[] = {
      {idle_non_additive, {}, "idle ak \u00b7 non additive", "world", "rifle", "rifle", {}, {7}, std::nullopt},
      {"animation/anims/world/rifle/_default_rifle/walk_n_rifle.vnmclip_c",
       {},
       "walk n rifle",
       "world",
       "rifle",
       "rifle",
       {},
       {},
       std::nullopt},
      {"animation/anims/world/rifle/x/two.vnmclip_c",
       {ak, ak},
       "two",
       "world",
       "rifle",
       "rifle",
       {7, 7},
       {7},
       std::nullopt},
      {"animation/anims/world/rifle/x/three.vnmclip_c",
       {ak, ak, "animation/skeletons/weapons/unknown.vnmskel"},
       "three",
       "world",
       "rifle",
       "rifle",
       {7, 7},
       {7},
       std::nullopt},
      {"animation/anims/world/knife/knife_bayonet/draw.vnmclip_c",
       {"animation/skeletons/weapons/c4.vnmskel"},
       "draw",
       "world",
       "knife",
       "knife",
       {49},
       {49, 500},
       std::nullopt},
      // The non-additive rules: the variant must be listed and must not be the clip itself; only
      // the first such reference counts.
      {idle,
       {idle_non_additive.substr(0, idle_non_additive.size() - 2)},
       "idle ak",
       "world",
       "rifle",
       "rifle",
       {},
       {7},
       idle_non_additive},
      {idle,
       {other_non_additive, idle_non_additive.substr(0, idle_non_additive.size() - 2)},
       "idle ak",
       "world",
       "rifle",
       "rifle",
       {},
       {7},
       std::nullopt},
      {idle_non_additive,
       {idle_non_additive.substr(0, idle_non_additive.size() - 2)},
       "idle ak \u00b7 non additive",
       "world",
       "rifle",
       "rifle",
       {},
       {7},
       std::nullopt},
      {"animation/anims/viewmodel/chicken/peck.vnmclip_c",
       {},
       "peck",
       "companions",
       "chicken",
       "companion",
       {},
       {},
       std::nullopt},
      {"animation/anims/egg/crack.vnmclip_c", {}, "crack", "companions", "egg", "companion", {}, {}, std::nullopt},
      {"animation/anims/ui_anims/inventory_pose/ct/cu_ct_pose01.vnmclip_c",
       {},
       "cu ct pose01",
       "ui",
       "inventory_pose",
       "unspecified",
       {},
       {},
       std::nullopt},
      {"characters/x.vnmclip_c", {}, "x", "other", "", "unspecified", {}, {}, std::nullopt},
      {"a/b/c/d.vnmclip_c", {}, "d", "other", "c", "unspecified", {}, {}, std::nullopt},
      {"animation/anims/misc/knife_idle.vnmclip_c",
       {},
       "knife idle",
       "other",
       "misc",
       "unspecified",
       {},
       {},
       std::nullopt},
      {"animation/anims/misc/t_knife_idle.vnmclip_c",
       {},
       "t knife idle",
       "other",
       "misc",
       "knife",
       {},
       {},
       std::nullopt},
      {"animation/anims/misc/pose_deagle.vnmclip_c",
       {},
       "pose deagle",
       "other",
       "misc",
       "pistol",
       {},
       {},
       std::nullopt},
      {"animation/anims/world/grenade", {}, "grenade", "world", "grenade", "grenade", {}, {}, std::nullopt},
      {"nofolder.vnmclip_c", {}, "nofolder", "other", "", "unspecified", {}, {}, std::nullopt},
  };
  // The carried tables are used here, so rifle_ak clips gain weapon 7 through their draw folder.
  const WeaponPoseTables tables = load_weapon_pose_tables();
  // These are the only paths treated as present in the archive, so a non-additive reference can
  // resolve only to idle_non_additive.
  const ClipPathSet listed = {idle, idle_non_additive};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Every reference ending in ".vnmskel" is passed as secondary, duplicates and unknown
    // skeletons included, and the clip must keep them unchanged.
    Texts secondary;
    for (const auto& reference : c.references)
      if (reference.ends_with(".vnmskel")) secondary.push_back(reference);
    const records::AgentClip clip = classify_agent_clip(c.path, c.references, secondary, listed, tables);
    EXPECT_EQ(clip.path, c.path);
    EXPECT_EQ(clip.label, c.label);
    EXPECT_EQ(clip.group, c.group);
    EXPECT_EQ(clip.category, c.category);
    EXPECT_EQ(clip.gear, c.gear);
    EXPECT_EQ(clip.secondary_skeletons, secondary);
    EXPECT_EQ(clip.skeleton_weapon_indexes, c.skeleton_weapons);
    EXPECT_EQ(clip.weapon_definition_indexes, c.weapons);
    EXPECT_EQ(clip.non_additive_path, c.non_additive);
    // A clip is additive exactly when a non-additive path was found for it.
    EXPECT_EQ(clip.additive, c.non_additive.has_value());
  }
}

TEST(AgentClipClassification, WeaponTablesComeFromTheCarriedIndexes) {
  const WeaponPoseTables carried = load_weapon_pose_tables();
  for (const auto& [skeleton, weapon] :
       std::vector<std::pair<std::string, std::uint32_t>>{{"animation/skeletons/weapons/ak47.vnmskel", 7},
                                                          {"animation/skeletons/weapons/galil.vnmskel", 13},
                                                          {"animation/skeletons/weapons/knife_bayonet.vnmskel", 500},
                                                          {"animation/skeletons/weapons/c4.vnmskel", 49}}) {
    EXPECT_EQ(carried.skeleton_weapons.at(skeleton), weapon) << skeleton;
  }
  EXPECT_EQ(carried.draw_folder_weapons.at("animation/anims/world/rifle/rifle_ak"), 7u);
  EXPECT_EQ(carried.draw_folder_weapons.at("animation/anims/world/knife/knife_bayonet"), 500u);

  // Member names: an optional "+", then an unsigned 32-bit number; a later folder takes the key.
  const WeaponPoseTables own = load_weapon_pose_tables(
      R"({"1":"weapons/models/a/b.vmdl_c","2":"weapons/models/galilar/w.vmdl_c","3":"weapons/models/a/c.vmdl_c",
          "4":"agents/models/shared/arms/glove_x/g.vmdl_c"})",
      R"({"default":{},"weapons":{"+5":{"draw":"f/one/draw.vnmclip_c"},"-6":{"draw":"f/minus/d"},
          "x":{"draw":"f/x/d"},"4294967296":{"draw":"f/big/d"},"":{"draw":"f/empty/d"},"9":{"draw":"nofolder"},
          "8":{"draw":"f/one/again.vnmclip_c"},"10":{"draw":7},"11":[]}})");
  const std::map<std::string, std::uint32_t, std::less<>> skeletons = {
      {"animation/skeletons/weapons/a.vnmskel", 3},
      {"animation/skeletons/weapons/c4.vnmskel", 49},
      {"animation/skeletons/weapons/galil.vnmskel", 2}};
  // The c4 entry appears even though no input names it, and it is the only entry that survives
  // unparsable input.
  EXPECT_EQ(own.skeleton_weapons, skeletons);
  // "+5" sorts before "8", so the folder ends with 8.
  const std::map<std::string, std::uint32_t, std::less<>> folders = {{"f/one", 8}};
  EXPECT_EQ(own.draw_folder_weapons, folders);

  // Unparsable JSON gives tables rather than an error: only the c4 skeleton entry and no draw
  // folders.
  const WeaponPoseTables broken = load_weapon_pose_tables("{", "[");
  EXPECT_EQ(broken.skeleton_weapons.size(), 1u);
  EXPECT_TRUE(broken.draw_folder_weapons.empty());
}

// A small archive written by the game-file writer: each clip with its references.
struct ArchiveClip {
  std::string path;
  Texts references;
  // The number of the archive file that holds the entry's data. Unset leaves the placement to the
  // writer.
  std::optional<std::uint16_t> archive{};
};

// Writes pak01_dir.vpk into folder. Each entry is a compiled resource that carries the clip's
// references and a fixed payload. Returns the directory file's path.
fs::path write_archive(const fs::path& folder, const std::vector<ArchiveClip>& clips) {
  std::vector<game_files::VpkSourceEntry> entries;
  for (const ArchiveClip& clip : clips) {
    game_files::VpkSourceEntry entry;
    entry.path = clip.path;
    entry.content = game_files::build_compiled_resource(clip.references, "velmora-payload 1\nkind clip\n");
    entry.archive = clip.archive;
    entries.push_back(std::move(entry));
  }
  const fs::path directory = folder / "pak01_dir.vpk";
  EXPECT_TRUE(game_files::write_vpk(directory, game_files::build_vpk(entries, 2), 1700000000));
  return directory;
}

std::string document_of(const records::AgentClipLibrary& library) {
  std::ostringstream out;
  serialize_agent_clip_library(out, library);
  return out.str();
}

const std::string agent_skeleton(agent_skeleton_reference);

TEST(AgentAnimationLibrary, ListsOfferedAndRefusedClipsSortedByPath) {
  testing::TempDir folder;
  // Expected results: "last" is offered with the ak skeleton as secondary and weapon 7. "lost"
  // sits in archive 3 and reads as unreadable. "arms" names a skeleton that does not fit the
  // agent's. "caps" has an upper-case skeleton name and counts as missing one, so the match is
  // case-sensitive. The .vtex_c file is not listed at all.
  const fs::path archive =
      write_archive(folder.path(), {
                                       {"animation/anims/z/last.vnmclip_c", {agent_skeleton, std::string(ak_skeleton)}},
                                       {"animation/anims/b/lost.vnmclip_c", {agent_skeleton}, 3},
                                       {"animation/anims/a/arms.vnmclip_c", {"animation/skeletons/arms/v.vnmskel"}},
                                       {"animation/anims/a/caps.vnmclip_c", {"animation/skeletons/X.VNMSKEL"}},
                                       {"animation/anims/a/first.vnmclip_c", {agent_skeleton}},
                                       {"materials/not_a_clip.vtex_c", {agent_skeleton}},
                                   });
  // Archive 3 is never written, so the clip stored there cannot be read; the others still are.
  fs::remove(folder.path() / "pak01_003.vpk");
  auto library = read_agent_animation_library(archive);
  ASSERT_TRUE(library) << library.error();
  // The first clip's text comes from serialize_agent_clip, so only the second clip is spelled out
  // field by field.
  std::string first;
  serialize_agent_clip(first, library->clips.front());
  EXPECT_EQ(document_of(*library),
            "{\"clips\":[" + first + ",{\"id\":\"clip-" +
                classify_agent_clip("animation/anims/z/last.vnmclip_c", {}, {}, {}, {}).id.substr(5) +
                "\",\"path\":\"animation/anims/z/last.vnmclip_c\",\"label\":\"last\",\"group\":\"other\","
                "\"category\":\"z\",\"gear\":\"unspecified\",\"weaponDefinitionIndexes\":[7],"
                "\"secondarySkeletons\":[\"animation/skeletons/weapons/ak47.vnmskel\"],\"additive\":false}],"
                "\"unsupported\":["
                "{\"path\":\"animation/anims/a/arms.vnmclip_c\",\"reason\":\"incompatibleSkeleton\","
                "\"skeleton\":\"animation/skeletons/arms/v.vnmskel\"},"
                "{\"path\":\"animation/anims/a/caps.vnmclip_c\",\"reason\":\"missingSkeleton\"},"
                "{\"path\":\"animation/anims/b/lost.vnmclip_c\",\"reason\":\"unreadable\"}]}");
  EXPECT_EQ(library->clips.front().path, "animation/anims/a/first.vnmclip_c");
  // The command's writer gives the same bytes as the file form.
  EXPECT_EQ(records::write_animation_library_response(*library), document_of(*library));
}

TEST(AgentAnimationLibrary, AnArchiveWithoutClipsGivesEmptyLists) {
  testing::TempDir folder;
  const fs::path archive = write_archive(folder.path(), {{"materials/a.vmat_c", {}}});
  auto library = read_agent_animation_library(archive);
  ASSERT_TRUE(library) << library.error();
  // Even with no clips, both keys are present, each with an empty list.
  EXPECT_EQ(document_of(*library), R"({"clips":[],"unsupported":[]})");
}

TEST(AgentAnimationLibrary, ADamagedDirectoryFailsWithTheWrappedCause) {
  testing::TempDir folder;
  std::ofstream(folder.path() / "pak01_dir.vpk") << "not an archive at all";
  auto library = read_agent_animation_library(folder.path() / "pak01_dir.vpk");
  ASSERT_FALSE(library);
  // The reader's own cause follows the common prefix. A missing directory file fails the same way,
  // under that prefix.
  EXPECT_EQ(library.error(), "Не удалось прочитать библиотеку анимаций CS2: Unsupported VPK");
  EXPECT_TRUE(read_agent_animation_library(folder.path() / "missing_dir.vpk")
                  .error()
                  .starts_with("Не удалось прочитать библиотеку анимаций CS2: "));
}

TEST(AgentAnimationLibrarySlot, SharesOneLibraryPerStampAndKeepsItAfterAFailedRead) {
  testing::TempDir folder;
  const fs::path archive = write_archive(folder.path(), {{"animation/anims/a/one.vnmclip_c", {agent_skeleton}}});
  // The first load with stamp 1 reads the archive and stores the library in the slot.
  auto first = load_agent_animation_library(archive, 1);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->clips.size(), 1u);
  // The same stamp answers from the slot: the archive is not read again.
  write_archive(folder.path(), {{"animation/anims/a/one.vnmclip_c", {agent_skeleton}},
                                {"animation/anims/a/two.vnmclip_c", {agent_skeleton}}});
  auto again = load_agent_animation_library(archive, 1);
  ASSERT_TRUE(again);
  // The same stamp returns the very same library object, even though the archive now holds two
  // clips.
  EXPECT_EQ(again->get(), first->get());
  // Another stamp reads the archive again; the earlier holder keeps its own library.
  auto changed = load_agent_animation_library(archive, 2);
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)->clips.size(), 2u);
  // The first handle still sees one clip, so replacing the slot leaves a library already handed
  // out unchanged.
  EXPECT_EQ((*first)->clips.size(), 1u);
  // A failed read answers its text and leaves the slot as it was.
  fs::remove(archive);
  auto failed = load_agent_animation_library(archive, 3);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Не удалось прочитать библиотеку анимаций CS2: "));
  // Stamp 2 is still served from the slot after the archive is gone, so the failed read left the
  // slot as it was.
  auto kept = load_agent_animation_library(archive, 2);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->get(), changed->get());
}

TEST(AgentAnimationLibrary, ClipAnimatesOnlyTheWeaponsOfItsSkeletons) {
  records::AgentClip clip;
  clip.skeleton_weapon_indexes = {7, 7};
  clip.weapon_definition_indexes = {7, 500};
  EXPECT_TRUE(clip_animates_weapon(clip, 7));
  // Only skeleton_weapon_indexes count. Index 500 appears only in weapon_definition_indexes, so
  // the result is false.
  EXPECT_FALSE(clip_animates_weapon(clip, 500));  // a draw folder alone does not move the weapon
}

}  // namespace
}  // namespace velmora
