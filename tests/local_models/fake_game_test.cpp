// The reader against the synthetic installation that every local build runs on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "compiled_resource.h"
#include "payload.h"
#include "synthetic_mark.h"
#include "vpk/resource_references.h"
#include "vpk/vpk.h"

namespace velmora {

using vpk::list_vpk_entries;
using vpk::read_resource_references;
using vpk::read_vpk_directory;
using vpk::read_vpk_entry;
using vpk::read_vpk_entry_head;
using vpk::vpk_directory_archive;

namespace {

namespace fs = std::filesystem;

const fs::path fake_game = fs::path(VELMORA_BINARY_DIR) / "tools/fake-game/velmora-fake-game";
// Relative to the generated home folder; this is where the generator places the game's directory
// archive.
const fs::path game_archive =
    ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";

// Runs the generator through the shell into a per-process folder under the temp directory. The
// folder is cleared first so files from an earlier run cannot mix in. A nonzero exit is recorded
// as a failure, but the path is still returned.
fs::path make_game(const std::string& name, const std::string& options) {
  const fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(home);
  const std::string command = fake_game.string() + " " + options + " " + home.string() + " >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return home;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class FakeGameTest : public ::testing::TestWithParam<int> {};

// Runs for archive versions 1 and 2. Every directory entry must sit in a numbered archive, and its
// head must yield the resource references it names.
TEST_P(FakeGameTest, ClipsAndTheirReferencesReadBack) {
  const fs::path home =
      make_game("velmora-fake-game-v" + std::to_string(GetParam()), "--vpk-version " + std::to_string(GetParam()));
  const fs::path archive = home / game_archive;
  auto directory = read_vpk_directory(archive);
  ASSERT_TRUE(directory) << directory.error();

  std::map<std::string, std::vector<std::string>> references;
  for (const auto& entry : directory->entries) {
    EXPECT_NE(entry.archive, vpk_directory_archive) << entry.path;
    auto head = read_vpk_entry_head(directory->files, archive, directory->data_base, entry);
    ASSERT_TRUE(head) << entry.path << ": " << head.error();
    auto names = read_resource_references(*head);
    ASSERT_TRUE(names) << entry.path << ": " << names.error();
    references[entry.path] = *names;
  }
  // The generated archive holds an entry whose path contains a blank; read_vpk_directory must
  // leave it out of entries.
  EXPECT_FALSE(references.contains("animation/anims/misc/bad path/unsafe.vnmclip_c"));
  EXPECT_EQ(references.at("animation/anims/world/rifle/rifle_ak/draw_ak.vnmclip_c"),
            (std::vector<std::string>{"animation/skeletons/characters/worldmodel.vnmskel",
                                      "animation/skeletons/weapons/ak47.vnmskel"}));
  EXPECT_TRUE(references.at("animation/anims/misc/pose_without_skeleton.vnmclip_c").empty());
  EXPECT_EQ(references.at("animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip_c").back(),
            "animation/anims/world/rifle/rifle_ak/idle_ak.vnmclip+non_additive.vnmclip");

  // Materials and textures live in the directory file, models in numbered archives.
  auto all = list_vpk_entries(directory->tree);
  ASSERT_TRUE(all);
  bool saw_inline = false;
  bool saw_archive = false;
  bool saw_mark = false;
  for (const auto& entry : *all) {
    // Whole entries are read here, not heads, because the payload block check needs each entry's
    // full contents.
    auto bytes = read_vpk_entry(directory->files, archive, directory->data_base, entry, 1 << 20);
    ASSERT_TRUE(bytes) << entry.path;
    // The one entry that is no game resource: the mark the decompiler stand-in looks for.
    if (entry.path == game_files::synthetic_mark_path) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), game_files::synthetic_mark_text);
      saw_mark = true;
      continue;
    }
    auto text = game_files::read_payload_block(*bytes);
    ASSERT_TRUE(text) << entry.path;
    EXPECT_TRUE(game_files::parse_payload(*text)) << entry.path;
    // Records whether entries stored inside the directory file and entries stored in numbered
    // archives both occur.
    saw_inline |= entry.archive == vpk_directory_archive;
    saw_archive |= entry.archive != vpk_directory_archive;
  }
  EXPECT_TRUE(saw_inline);
  EXPECT_TRUE(saw_archive);
  EXPECT_TRUE(saw_mark);
  EXPECT_TRUE(fs::exists(archive.parent_path() / "pak01_000.vpk"));
  EXPECT_TRUE(fs::exists(archive.parent_path() / "pak01_001.vpk"));
  EXPECT_TRUE(fs::exists(home / ".local/share/Steam/steamapps/libraryfolders.vdf"));
  EXPECT_TRUE(fs::exists(home / ".local/share/Steam/steamapps/appmanifest_730.acf"));
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Versions, FakeGameTest, ::testing::Values(1, 2));

// Two separate runs must give identical bytes and identical modification seconds, with nanoseconds
// set to zero, so the generated files can be reproduced.
TEST(FakeGame, WritesTheSameBytesAndTimesEveryRun) {
  const fs::path first = make_game("velmora-fake-game-a", "");
  const fs::path second = make_game("velmora-fake-game-b", "");
  for (const auto& entry : fs::directory_iterator((first / game_archive).parent_path())) {
    const fs::path other = (second / game_archive).parent_path() / entry.path().filename();
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(entry.path().c_str(), &a), 0);
    ASSERT_EQ(::stat(other.c_str(), &b), 0);
    EXPECT_EQ(read_bytes(entry.path()), read_bytes(other)) << entry.path();
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << entry.path();
    EXPECT_EQ(a.st_mtim.tv_nsec, 0);
  }
  fs::remove_all(first);
  fs::remove_all(second);
}

TEST(FakeGame, FullModeAddsEveryListedResource) {
  const fs::path list =
      fs::temp_directory_path() / ("velmora-fake-game-resources-" + std::to_string(::getpid()) + ".txt");
  {
    std::FILE* file = std::fopen(list.c_str(), "w");
    // The list mixes CRLF and LF endings and includes a blank line and a duplicate. Each listed
    // resource must appear exactly once, and the default ak47 model must still be present.
    std::fputs("weapons/models/m4a4/weapon_rif_m4a4.vmdl_c\r\nmaterials/x/y.vtex_c\n\nmaterials/x/y.vtex_c\n", file);
    std::fclose(file);
  }
  const fs::path home = make_game("velmora-fake-game-full", "--full --resources " + list.string());
  auto directory = read_vpk_directory(home / game_archive);
  ASSERT_TRUE(directory);
  auto all = list_vpk_entries(directory->tree);
  std::map<std::string, int> counts;
  for (const auto& entry : *all) ++counts[entry.path];
  EXPECT_EQ(counts["weapons/models/m4a4/weapon_rif_m4a4.vmdl_c"], 1);
  EXPECT_EQ(counts["materials/x/y.vtex_c"], 1);
  EXPECT_EQ(counts["weapons/models/ak47/weapon_rif_ak47.vmdl_c"], 1);
  // Eye textures that agent materials name are present as compiled textures.
  EXPECT_EQ(counts["materials/models/characters/shared/eyes/ctm_sas_variantf_eye.vtex_c"], 1);
  fs::remove_all(home);
  fs::remove(list);
}

}  // namespace
}  // namespace velmora
