/*
 * Tests the search for the game's archive across Steam roots and the libraries they list, the
 * validation of a folder the user picks, and saving, reading back or clearing that choice. The
 * SteamTest fixture points HOME at a fresh temporary folder and unsets XDG_DATA_HOME and
 * XDG_CONFIG_HOME, so each test builds its roots, manifests, library lists and archives from real
 * files under that home. The saved choice is read straight from the registry helpers under
 * Software\Velmora, value Cs2ArchivePath, so tests see what was stored and not what the code under
 * test reports. The second namespace block puts pipes, sockets, devices and NUL-holding paths
 * where files or folders should be, and expects each to be passed over without blocking.
 */
#include "steam/steam.h"

#include <gtest/gtest.h>

#include "model_cache/model_cache.h"
#include "platform/registry.h"
#include "support/test_files.h"

namespace velmora {

using steam::choose_cs2_folder;
using steam::Cs2ArchiveStatus;
using steam::find_cs2_archive;
using steam::FolderPickerTexts;
using steam::make_cs2_archive_status;
using steam::serialize_cs2_archive_status;
using steam::set_cs2_folder;
using steam::steam_assets;
using steam::steam_roots;
using steam::validate_cs2_folder;
using steam::vdf_line_value;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::make_non_file;
using testing::non_file_kinds;
using testing::returns_by_itself;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The exact refusal texts that validate_cs2_folder and set_cs2_folder are expected to return;
// tests compare them character for character, so a change to the texts must be made here and in
// the tests that spell them out again.
const std::string not_found_text = "В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk";
const std::string not_absolute_text = "Укажите полный путь к папке установленной CS2";

// A folder name for a kind of non-file ("/dev/zero" gives "dev-zero").
std::string folder_for(std::string kind) {
  // Replaces every slash, so "/dev/zero" first becomes "-dev-zero".
  for (char& c : kind)
    if (c == '/') c = '-';
  // front() needs a non-empty kind; only one leading dash is dropped, and a kind that did not
  // start with a slash is returned with its slashes replaced.
  return kind.front() == '-' ? kind.substr(1) : kind;
}

// The first 12 bytes of a VPK directory file: signature 0x55AA1234, a version, a tree length.
std::string vpk_header(std::uint32_t version = 2, std::uint32_t signature = 0x55AA1234) {
  // Each of the three words is written low byte first, so version 2 puts the bytes 2, 0, 0, 0 at
  // offsets 4 to 7.
  std::string header;
  // The tree length is always 0; callers vary only the version and the signature.
  for (const std::uint32_t word : {signature, version, 0u})
    for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<char>((word >> shift) & 0xFF));
  // Twelve header bytes plus 16 zero bytes make a 28-byte file; the "short" case in the validation
  // test cuts it to 11 bytes, one short of the three words.
  return header + std::string(16, '\0');
}

// A fake home with Steam folders, library lists and game installations, built on real files.
class SteamTest : public ::testing::Test {
 protected:
  fs::path home() const { return home_.path(); }

  // Installs the game into a library; gives the archive's path.
  fs::path install_game(const fs::path& library, const std::string& manifest_installdir = "cs2",
                        const std::string& folder = "cs2", const std::string& header = vpk_header()) {
    // The manifest uses the quoted key-value form that vdf_line_value reads; passing an installdir
    // that differs from folder lets tests check which folder the search derives from the manifest.
    write_file(library / "steamapps" / "appmanifest_730.acf",
               "\"AppState\"\n{\n\t\"appid\"\t\t\"730\"\n\t\"installdir\"\t\t\"" + manifest_installdir + "\"\n}\n");
    // The archive always sits at steamapps/common/<folder>/game/csgo/pak01_dir.vpk under the
    // library, the path the search and validation tests compare against.
    const fs::path archive = library / "steamapps" / "common" / folder / "game" / "csgo" / "pak01_dir.vpk";
    write_file(archive, header);
    return archive;
  }
  void list_libraries(const fs::path& root, const std::vector<std::string>& paths) {
    // Each path is listed under an index key "0", "1" and so on, without escaping, so a path is
    // written exactly as the test built it.
    std::string vdf = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
      vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i] + "\"\n\t}\n";
    write_file(root / "steamapps" / "libraryfolders.vdf", vdf + "}\n");
  }
  // Goes to the store directly; nullopt covers both a missing key and a key without the
  // Cs2ArchivePath value.
  std::optional<std::string> saved_value() {
    const auto key = platform::open_registry_key(platform::RegistryRoot::current_user, "Software\\Velmora", 0,
                                                 platform::registry_access::key_read);
    if (!key) return std::nullopt;
    const auto value = platform::read_registry_value(*key, "Cs2ArchivePath");
    return value ? std::optional(*value) : std::nullopt;
  }

  TempDir home_;
  // Members are built in declaration order, so home_ exists before this reads its path.
  ScopedEnv home_env_{"HOME", home_.path().string()};
  // Unsetting both XDG variables keeps the data and settings folders under the fake home whatever
  // environment the tests run in.
  ScopedEnv data_env_{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(SteamTest, SteamRootsComeInOrderAndFollowXdgDataHome) {
  // With XDG_DATA_HOME unset, the third root is under home's .local/share; the list gives the
  // order in which the search tries the roots.
  EXPECT_EQ(steam_roots(),
            (std::vector<fs::path>{home() / ".steam/steam", home() / ".steam/root", home() / ".local/share/Steam",
                                   home() / ".var/app/com.valvesoftware.Steam/.local/share/Steam"}));
  // Only the third root follows an absolute XDG_DATA_HOME.
  ScopedEnv data{"XDG_DATA_HOME", (home() / "data").string()};
  EXPECT_EQ(steam_roots()[2], home() / "data" / "Steam");
  // A relative XDG_DATA_HOME is ignored, and the third root goes back to the home default rather
  // than resolving against the working folder.
  ScopedEnv relative{"XDG_DATA_HOME", "relative/data"};
  EXPECT_EQ(steam_roots()[2], home() / ".local/share/Steam");
  // Without HOME no root can be formed, so the list is empty even though XDG_DATA_HOME is still
  // set.
  ScopedEnv no_home{"HOME", std::nullopt};
  EXPECT_TRUE(steam_roots().empty());
}

TEST_F(SteamTest, TheFirstRootHoldingTheGameWins) {
  struct Case {
    std::vector<std::string> installed;  // roots (relative to home) with a game, in creation order
    std::string expected;
  };
  // Each case installs into roots taken from the end of steam_roots() towards its start, and the
  // answer is the earliest root in that order holding the game: with .steam/root and .steam/steam
  // both installed, .steam/steam wins.
  const Case cases[] = {
      {{".var/app/com.valvesoftware.Steam/.local/share/Steam"}, ".var/app/com.valvesoftware.Steam/.local/share/Steam"},
      {{".var/app/com.valvesoftware.Steam/.local/share/Steam", ".local/share/Steam"}, ".local/share/Steam"},
      {{".local/share/Steam", ".steam/root"}, ".steam/root"},
      {{".steam/root", ".steam/steam"}, ".steam/steam"},
  };
  for (const Case& c : cases) {
    // A fresh home for each case keeps installs from earlier cases out of later ones.
    TempDir fresh;
    ScopedEnv env{"HOME", fresh.path().string()};
    for (const std::string& root : c.installed) install_game(fresh.path() / root);
    EXPECT_EQ(find_cs2_archive(), fresh.path() / c.expected / "steamapps/common/cs2/game/csgo/pak01_dir.vpk")
        << c.expected;
  }
  // Once the per-case homes and their HOME settings are out of scope, the fixture's empty home is
  // expected to yield nothing.
  EXPECT_EQ(find_cs2_archive(), std::nullopt);
}

TEST_F(SteamTest, LibrariesListedByTheRootAreSearchedAfterTheRootItself) {
  const fs::path root = home() / ".local/share/Steam";
  const fs::path library = home() / "games" / "SteamLibrary";
  // The relative and empty entries come first and neither holds the game, so it is found only
  // through the third, absolute entry.
  list_libraries(root, {"relative/lib", "", library.string()});
  const fs::path archive = install_game(library);
  EXPECT_EQ(find_cs2_archive(), archive);
  // The search does not test the archive's header; only validation of a chosen folder does.
  write_file(archive, "not a vpk");
  EXPECT_EQ(find_cs2_archive(), archive);
  // Once the root itself holds the game, it wins over the library that root lists.
  const fs::path in_root = install_game(root);
  EXPECT_EQ(find_cs2_archive(), in_root);
}

TEST_F(SteamTest, ALinkedRootListingItselfIsFoundThroughTheFirstRoot) {
  const fs::path real = home() / ".local/share/Steam";
  install_game(real);
  // The real root lists itself and .steam/steam links to it; the expected answer keeps the link's
  // path, so the search reports paths as built from the first root in order, not as resolved.
  list_libraries(real, {real.string()});
  fs::create_directories(home() / ".steam");
  fs::create_directory_symlink(real, home() / ".steam/steam");
  EXPECT_EQ(find_cs2_archive(), home() / ".steam/steam/steamapps/common/cs2/game/csgo/pak01_dir.vpk");
}

TEST_F(SteamTest, OnlyTheFirstInstallDirCountsAndUnsafeOnesFallBackToTheDefault) {
  const fs::path root = home() / ".steam/steam";
  struct Case {
    std::string manifest;
    std::string folder;
  };
  // Each case pairs a manifest with the folder the archive really lives in. The first installdir
  // line counts even when later ones differ, and the key matches in any case. A value of "..", one
  // holding a slash, backslash or colon, one with an invalid UTF-8 byte, or no installdir at all
  // falls back to the default folder name, while an empty first value is passed over for the next
  // line.
  const Case cases[] = {
      {"\"installdir\" \"cs2\"\n\"installdir\" \"other\"\n", "cs2"},
      {"\"InstallDir\" \"..\"\n\"installdir\" \"cs2\"\n", "Counter-Strike Global Offensive"},
      {"\"installdir\" \"a/b\"\n", "Counter-Strike Global Offensive"},
      {"\"installdir\" \"c:x\"\n", "Counter-Strike Global Offensive"},
      {"\"installdir\" \"a\\b\"\n", "Counter-Strike Global Offensive"},
      {"\"installdir\" \"\"\n\"installdir\" \"cs2\"\n", "cs2"},
      {"", "Counter-Strike Global Offensive"},
      {"\"installdir\" \"cs2\xFF\"\n", "Counter-Strike Global Offensive"},
  };
  for (const Case& c : cases) {
    // Wiping the root each time stops an archive from an earlier case from satisfying a later one.
    fs::remove_all(root);
    write_file(root / "steamapps/appmanifest_730.acf", c.manifest);
    const fs::path archive = root / "steamapps/common" / c.folder / "game/csgo/pak01_dir.vpk";
    write_file(archive, vpk_header());
    EXPECT_EQ(find_cs2_archive(), archive) << c.manifest;
  }
}

TEST(VdfLineTest, ReadsQuotedKeyAndValue) {
  struct Case {
    std::string line;
    std::string key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"\t\t\"path\"\t\t\"/home/u/Steam\"", "path", "/home/u/Steam"},
      {"\"PATH\" \"D:\\\\SteamLibrary\"", "path", "D:\\\\SteamLibrary"},
      {"  \"path\" junk \"value\" tail", "path", "value"},
      {"\"path\" \"unterminated value", "path", "unterminated value"},
      {"\"path\" \"\"", "path", std::nullopt},
      {"\"path\"", "path", std::nullopt},
      {"path \"x\" \"y\"", "path", std::nullopt},
      {"\"label\" \"x\"", "path", std::nullopt},
      {"\"pa\\\"th\" \"x\"", "pa\\", " "},
      {"\u3000\"path\" \"x\"", "path", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(vdf_line_value(c.line, c.key), c.value) << c.line;
}

TEST_F(SteamTest, ValidationFindsTheArchiveFromAnyLevelOfTheInstallation) {
  const fs::path archive = install_game(home() / "lib", "cs2", "cs2");
  // Three parent steps climb from pak01_dir.vpk through csgo and game to the install folder.
  const fs::path install = archive.parent_path().parent_path().parent_path();
  struct Case {
    fs::path chosen;
    fs::path archive;
  };
  // The install folder, game, game/csgo or the archive itself may be picked; each resolves to one
  // archive path by appending whatever tail is missing.
  const Case cases[] = {
      {install, install / "game/csgo/pak01_dir.vpk"},
      {install / "game", install / "game" / "csgo/pak01_dir.vpk"},
      {install / "game/csgo", install / "game/csgo" / "pak01_dir.vpk"},
      {archive, archive},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_cs2_folder(c.chosen.string()), c.archive) << c.chosen;
}

TEST_F(SteamTest, ValidationRefusesRelativePathsAndBadArchives) {
  const std::string not_found = "В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk";
  const std::string not_absolute = "Укажите полный путь к папке установленной CS2";
  const fs::path archive = install_game(home() / "lib");
  write_file(home() / "v1/game/csgo/pak01_dir.vpk", vpk_header(1));
  write_file(home() / "v0/game/csgo/pak01_dir.vpk", vpk_header(0));
  write_file(home() / "v3/game/csgo/pak01_dir.vpk", vpk_header(3));
  write_file(home() / "sig/game/csgo/pak01_dir.vpk", vpk_header(2, 0x55AA1235));
  write_file(home() / "short/game/csgo/pak01_dir.vpk", vpk_header().substr(0, 11));
  write_file(home() / "renamed/pak01_DIR.vpk", vpk_header());
  // Relative paths are refused even when they name a real folder from here.
  const fs::path previous = fs::current_path();
  // From home, "lib/steamapps/common/cs2" would name the real install if relative paths were
  // resolved; the old working folder is restored after the cases.
  fs::current_path(home());
  struct Case {
    std::string chosen;
    Result<fs::path> result;
  };
  // Only v1 passes here, next to the fixture's version 2; versions 0 and 3, a wrong signature and
  // an 11-byte file fail. The file name must match in case, and a folder above the install is not
  // searched downwards.
  const Case cases[] = {
      {(home() / "v1").string(), home() / "v1/game/csgo/pak01_dir.vpk"},
      {(home() / "v0").string(), fail(not_found)},
      {(home() / "v3").string(), fail(not_found)},
      {(home() / "sig").string(), fail(not_found)},
      {(home() / "short").string(), fail(not_found)},
      {(home() / "renamed").string(), fail(not_found)},
      {(home() / "renamed/pak01_DIR.vpk").string(), fail(not_found)},
      {(home() / "lib/steamapps/common").string(), fail(not_found)},
      {"lib/steamapps/common/cs2", fail(not_absolute)},
      {"", fail(not_absolute)},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_cs2_folder(c.chosen), c.result) << c.chosen;
  fs::current_path(previous);
  (void)archive;
}

TEST_F(SteamTest, StatusShowsTheInstallationFolderAndSerialisesInOrder) {
  // folder_path is three levels above the archive whenever there are at least three parts below
  // the root, without checking their names, so /csgo/game/pak01_dir.vpk gives "/"; with fewer
  // parts the archive path itself is shown.
  EXPECT_EQ(make_cs2_archive_status("/games/cs2/game/csgo/pak01_dir.vpk", true).folder_path, "/games/cs2");
  EXPECT_EQ(make_cs2_archive_status("/csgo/game/pak01_dir.vpk", true).folder_path, "/");
  EXPECT_EQ(make_cs2_archive_status("/game/pak01_dir.vpk", true).folder_path, "/game/pak01_dir.vpk");
  EXPECT_EQ(make_cs2_archive_status("/pak01_dir.vpk", true).folder_path, "/pak01_dir.vpk");
  const Cs2ArchiveStatus status = make_cs2_archive_status("/games/\"q\"/game/csgo/pak01_dir.vpk", false);
  // Quotes in paths are escaped with a backslash, and the keys come out in the order archivePath,
  // folderPath, automatic.
  EXPECT_EQ(serialize_cs2_archive_status(status),
            "{\"archivePath\":\"/games/\\\"q\\\"/game/csgo/pak01_dir.vpk\",\"folderPath\":\"/games/\\\"q\\\"\","
            "\"automatic\":false}");
  EXPECT_EQ(serialize_cs2_archive_status(std::nullopt), "null");
  // An invalid UTF-8 byte in the path comes out as the Unicode replacement character, not as the
  // raw byte.
  EXPECT_EQ(make_cs2_archive_status(fs::path("/g/\xFF/game/csgo/pak01_dir.vpk"), true).archive_path,
            "/g/\xEF\xBF\xBD/game/csgo/pak01_dir.vpk");
}

TEST_F(SteamTest, SteamAssetsReportsTheSearchOrTheSavedChoice) {
  // An empty home has no root holding the game, so there is no status at all.
  EXPECT_EQ(steam_assets(), std::nullopt);
  const fs::path found =
      install_game(home() / ".steam/steam", "Counter-Strike Global Offensive", "Counter-Strike Global Offensive");
  auto status = steam_assets();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->archive_path, found.string());
  EXPECT_TRUE(status->automatic);

  const fs::path chosen = install_game(home() / "elsewhere");
  const fs::path install = chosen.parent_path().parent_path().parent_path();
  // The chosen text is expected to lose its surrounding whitespace and quotes before validation.
  const auto set = set_cs2_folder("  \"" + install.string() + "\"\t");
  ASSERT_TRUE(set) << set.error();
  // The outer check is that the call succeeded, the inner one that it produced a status.
  ASSERT_TRUE(*set);
  EXPECT_FALSE((*set)->automatic);
  EXPECT_EQ((*set)->archive_path, (install / "game/csgo/pak01_dir.vpk").string());
  EXPECT_EQ((*set)->folder_path, install.string());
  // The archive path is stored, not the folder that was typed.
  EXPECT_EQ(saved_value(), (install / "game/csgo/pak01_dir.vpk").string());
  EXPECT_EQ(steam_assets()->archive_path, chosen.string());
  EXPECT_FALSE(steam_assets()->automatic);

  // A saved folder that no longer validates is passed over but kept.
  write_file(chosen, "moved away");
  EXPECT_EQ(steam_assets()->archive_path, found.string());
  EXPECT_TRUE(steam_assets()->automatic);
  EXPECT_TRUE(saved_value());
}

TEST_F(SteamTest, SetFolderWithNullGoesBackToTheSearch) {
  const auto cleared_without_value = set_cs2_folder(std::nullopt);
  ASSERT_TRUE(cleared_without_value) << cleared_without_value.error();
  // Clearing with nothing saved and no game found still succeeds, with no status.
  EXPECT_EQ(*cleared_without_value, std::nullopt);

  const fs::path found = install_game(home() / ".steam/root");
  const fs::path chosen = install_game(home() / "elsewhere");
  ASSERT_TRUE(set_cs2_folder(chosen.string()));
  const auto cleared = set_cs2_folder(std::nullopt);
  ASSERT_TRUE(cleared && *cleared);
  EXPECT_TRUE((*cleared)->automatic);
  EXPECT_EQ((*cleared)->archive_path, found.string());
  // Clearing removes the saved value and answers with the search result, marked automatic.
  EXPECT_EQ(saved_value(), std::nullopt);
}

TEST_F(SteamTest, SetFolderFailuresLeaveTheChoiceAsItWas) {
  const fs::path chosen = install_game(home() / "elsewhere");
  ASSERT_TRUE(set_cs2_folder(chosen.string()));
  EXPECT_EQ(set_cs2_folder("").error(), "Укажите полный путь к папке установленной CS2");
  EXPECT_EQ(set_cs2_folder("elsewhere").error(), "Укажите полный путь к папке установленной CS2");
  EXPECT_EQ(set_cs2_folder((home() / "elsewhere/steamapps/common").string()).error(),
            "В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk");
  // After three refused calls the first choice is still the stored one.
  EXPECT_EQ(saved_value(), chosen.string());
}

TEST_F(SteamTest, AnUnwritableSettingsStoreIsReported) {
  const fs::path chosen = install_game(home() / "elsewhere");
  const fs::path settings = home() / ".config/com.velmora.viewer/settings.json";
  // Each entry spoils the store one way, with .config as a regular file or settings.json as a
  // folder, and gives the exact error expected.
  const std::vector<std::pair<std::function<void()>, std::string>> stores = {
      {[&] { write_file(home() / ".config", "not a folder"); },
       "Could not save the settings file " + settings.string() +
           ": The system cannot find the path specified. (os error 3)"},
      {[&] { fs::create_directories(settings); },
       "Could not save the settings file " + settings.string() + ": Is a directory"},
  };
  for (const auto& [spoil, text] : stores) {
    // Starting each time without .config keeps one spoiling from affecting the next.
    fs::remove_all(home() / ".config");
    spoil();
    EXPECT_EQ(set_cs2_folder(chosen.string()).error(), text);
    // Clearing also writes the store, so it is expected to fail with the same text.
    EXPECT_EQ(set_cs2_folder(std::nullopt).error(), text);
  }
}

TEST(ChooseFolderTest, ShowsThePickerInTheChosenLanguageAndPassesItsAnswerOn) {
  std::vector<std::pair<FolderPickerTexts, bool>> shown;
  // answer makes a picker that records the texts and language flag it is shown and returns a fixed
  // result.
  const auto answer = [&](Result<std::optional<std::string>> result) {
    // result is copied into each picker, so it outlives the call to answer; shown is held by
    // reference and must outlive every picker.
    return [&shown, result](const FolderPickerTexts& texts, bool english) {
      shown.emplace_back(texts, english);
      return result;
    };
  };
  EXPECT_EQ(choose_cs2_folder(true, answer(std::optional<std::string>("/games/cs2"))).value(), "/games/cs2");
  EXPECT_EQ(choose_cs2_folder(false, answer(std::optional<std::string>())).value(), std::nullopt);
  EXPECT_EQ(choose_cs2_folder(false, answer(fail("Не удалось открыть выбор папки"))).error(),
            "Не удалось открыть выбор папки");
  // One record per call, so the picker is shown even when its answer is a failure.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].first.title, "Installed CS2 folder");
  EXPECT_EQ(shown[0].first.confirm, "Select folder");
  EXPECT_TRUE(shown[0].second);
  // With the flag false, the other language's texts are passed.
  EXPECT_EQ(shown[1].first.title, "Папка установленной CS2");
  EXPECT_EQ(shown[1].first.confirm, "Выбрать папку");
}

}  // namespace
}  // namespace velmora

namespace velmora {

using model_cache::archive_stamp;
using model_cache::ArchiveStamp;
using steam::Cs2ArchiveStatus;
using steam::find_cs2_archive;
using steam::saved_cs2_archive_path;
using steam::set_cs2_folder;
using steam::steam_assets;
using steam::validate_cs2_folder;

namespace {

// Pipes, sockets and devices where the game's or Steam's files should be: each reads as missing,
// and none holds a command up (a pipe without a writer blocks a plain open for good).
TEST_F(SteamTest, AChosenFolderWhoseArchiveIsNotAFileIsRefused) {
  const fs::path real = install_game(home() / "real");
  for (const std::string& kind : non_file_kinds) {
    const fs::path folder = home() / folder_for(kind);
    const fs::path archive = folder / "game/csgo/pak01_dir.vpk";
    // make_non_file puts a non-file of the given kind at the archive's place.
    ASSERT_TRUE(make_non_file(kind, archive)) << kind;
    Result<fs::path> validated = fail("");
    // Both start as failures with empty text, so the checks below tell a call that never ran from
    // one that returned.
    Result<std::optional<Cs2ArchiveStatus>> set = fail("");
    EXPECT_TRUE(returns_by_itself({archive}, [&] {
      validated = validate_cs2_folder(folder.string());
      set = set_cs2_folder(folder.string());
    })) << kind;
    EXPECT_EQ(validated, fail(not_found_text)) << kind;
    EXPECT_EQ(set.error(), not_found_text) << kind;
    // Nothing was saved in this test, so a refused choice must leave the store empty.
    EXPECT_EQ(saved_value(), std::nullopt) << kind;
  }
  // A link to a real archive is still a file.
  const fs::path linked = home() / "linked/game/csgo/pak01_dir.vpk";
  fs::create_directories(linked.parent_path());
  fs::create_symlink(real, linked);
  // The expected result keeps the link's path, not the path of the archive it points to.
  EXPECT_EQ(validate_cs2_folder((home() / "linked").string()), linked);
}

TEST_F(SteamTest, ASavedArchiveThatBecameANonFileIsPassedOverWithoutWaiting) {
  const fs::path found =
      install_game(home() / ".steam/steam", "Counter-Strike Global Offensive", "Counter-Strike Global Offensive");
  const fs::path chosen = install_game(home() / "elsewhere");
  ASSERT_TRUE(set_cs2_folder(chosen.string()));
  for (const std::string& kind : non_file_kinds) {
    // Each kind replaces the chosen archive in place, after the choice was saved while it was
    // still a real archive.
    fs::remove(chosen);
    ASSERT_TRUE(make_non_file(kind, chosen)) << kind;
    std::optional<Cs2ArchiveStatus> status;
    Result<ArchiveStamp> stamp = fail("");
    // The game-folder answer and the first step of every local build.
    EXPECT_TRUE(returns_by_itself({chosen}, [&] {
      status = steam_assets();
      // archive_stamp gets the saved-path reader and the search; it is expected to skip the saved
      // non-file and stamp the found archive.
      stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
    })) << kind;
    ASSERT_TRUE(status) << kind;
    EXPECT_EQ(status->archive_path, found.string()) << kind;
    EXPECT_TRUE(status->automatic) << kind;
    ASSERT_TRUE(stamp) << kind << ": " << stamp.error();
    EXPECT_EQ(stamp->archive, found) << kind;
    // Passing over the saved choice must not remove it from the store.
    EXPECT_EQ(saved_value(), chosen.string()) << kind;
  }
}

TEST_F(SteamTest, SteamFilesThatAreNotFilesReadAsEmpty) {
  const fs::path root = home() / ".steam/steam";
  const fs::path archive = root / "steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";
  write_file(archive, vpk_header());
  const fs::path folders = root / "steamapps/libraryfolders.vdf";
  const fs::path manifest = root / "steamapps/appmanifest_730.acf";
  for (const std::string& kind : non_file_kinds) {
    fs::remove(folders);
    fs::remove(manifest);
    // The library list and the manifest become non-files of the same kind.
    ASSERT_TRUE(make_non_file(kind, folders) && make_non_file(kind, manifest)) << kind;
    std::optional<fs::path> found;
    EXPECT_TRUE(returns_by_itself({folders, manifest}, [&] { found = find_cs2_archive(); })) << kind;
    // No library list and no install folder: the root itself, in the default folder.
    EXPECT_EQ(found, archive) << kind;
  }
}

TEST_F(SteamTest, AChosenPathHoldingNulIsRefusedAndNothingIsSaved) {
  const fs::path archive = install_game(home() / "lib");
  const fs::path install = archive.parent_path().parent_path().parent_path();
  struct Case {
    std::string chosen;
    std::optional<std::string> refused;  // nothing: accepted
  };
  const Case cases[] = {
      {install.string(), std::nullopt},
      // The text before the NUL names a real archive, the whole text somewhere else.
      {archive.string() + "\0/../../../etc"s, not_absolute_text},
      {archive.string() + "\0"s, not_absolute_text},
      {install.string() + "\0/game"s, not_absolute_text},
      {"\0"s + archive.string(), not_absolute_text},
  };
  for (const Case& c : cases) {
    // Clearing first stops an earlier acceptance from showing up as this case's saved value.
    ASSERT_TRUE(set_cs2_folder(std::nullopt));
    const auto set = set_cs2_folder(c.chosen);
    if (c.refused) {
      ASSERT_FALSE(set) << c.chosen;
      EXPECT_EQ(set.error(), *c.refused) << c.chosen;
      EXPECT_EQ(saved_value(), std::nullopt) << c.chosen;
      // A NUL anywhere, even after a real absolute path, is refused as not absolute by both calls
      // alike.
      EXPECT_EQ(validate_cs2_folder(c.chosen), fail(*c.refused)) << c.chosen;
    } else {
      ASSERT_TRUE(set) << set.error();
      EXPECT_EQ(saved_value(), archive.string());
    }
  }
}

TEST_F(SteamTest, ASavedPathHoldingNulIsNoChoice) {
  const fs::path found =
      install_game(home() / ".steam/steam", "Counter-Strike Global Offensive", "Counter-Strike Global Offensive");
  const fs::path chosen = install_game(home() / "elsewhere");
  const auto key = platform::create_registry_key(platform::RegistryRoot::current_user, "Software\\Velmora", 0,
                                                 platform::registry_access::key_all_access);
  ASSERT_TRUE(key);
  // Only the first value is usable; the other two hold a NUL after a real archive path, so a
  // reader cutting at the NUL would accept them.
  for (const std::string& saved : {chosen.string(), chosen.string() + "\0/../x"s, chosen.string() + "\0"s + "x"}) {
    ASSERT_TRUE(platform::write_registry_value(key->key, "Cs2ArchivePath", saved));
    // Reading the value back whole shows the store kept the bytes after the NUL.
    ASSERT_EQ(saved_value(), saved);
    const bool usable = saved == chosen.string();
    EXPECT_EQ(saved_cs2_archive_path(), usable ? std::optional(chosen) : std::nullopt) << saved;
    const auto status = steam_assets();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->archive_path, usable ? chosen.string() : found.string()) << saved;
    // A NUL-holding saved value reads as no choice, so the search answer is reported and marked
    // automatic.
    EXPECT_EQ(status->automatic, !usable) << saved;
  }
}

TEST_F(SteamTest, SteamFilePathsHoldingNulArePassedOver) {
  const fs::path root = home() / ".steam/steam";
  // Regular files where the text before a NUL leads: a path cut short there would name them.
  write_file(home() / "not-a-library", "file");
  // The only listed library is a regular file's path followed by a NUL, and it must yield nothing.
  list_libraries(root, {(home() / "not-a-library").string() + "\0"s});
  EXPECT_EQ(find_cs2_archive(), std::nullopt);

  write_file(root / "steamapps/common/cs2", "file");
  // A regular file named cs2 sits where an installdir cut at the NUL would lead; the whole value
  // is refused and the default folder is used.
  const fs::path archive = install_game(root, "cs2\0"s, "Counter-Strike Global Offensive");
  EXPECT_EQ(find_cs2_archive(), archive);
}

}  // namespace
}  // namespace velmora
