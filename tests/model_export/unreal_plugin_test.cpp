/*
 * Checks install_unreal_plugin_files, which copies four carried texts into
 * <project>/Plugins/VelmoraImporter once it finds a regular .uproject file directly in the chosen
 * folder. Repeating the install leaves identical files untouched and replaces only an import
 * script whose CRLF-normalized digest equals earlier_unreal_script_digest. Any other difference,
 * link or missing file gives different_plugin_text and changes nothing. A linked Plugins folder is
 * refused outright, fresh installs go through a staging folder that must not remain, and the last
 * test drives the install through the velmora-ipc command with scripted folder-dialog answers.
 */
#include "model_export/unreal_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "model_export/carried_texts.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The import script as the installer's earlier version shipped it; its digest is the one the
// installer replaces.
constexpr std::string_view earlier_script = "raise RuntimeError(\"This command is not available yet.\")\n";

// Relative paths of the installed files: index 1 is the init script, and index 3 is the import
// script whose earlier version may be replaced.
const std::vector<std::string> plugin_files{"VelmoraImporter.uplugin", "Content/Python/init_unreal.py",
                                            "Content/Python/velmora_editor.py", "Content/Python/velmora_unreal.py"};

// Carried texts are keyed by file name alone under "unreal/", so the folder part of each path is
// dropped.
std::string carried(const std::string& relative) {
  return std::string(*carried_text("unreal/" + fs::path(relative).filename().string()));
}

// Turns every LF into CRLF, to test whether digests and comparisons ignore that line-end
// difference.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// True while any Plugins entry still starts with unreal_staging_prefix, meaning a staging folder
// was left.
bool plugin_staging_left(const fs::path& plugins) {
  for (const auto& entry : fs::directory_iterator(plugins))
    if (entry.path().filename().string().starts_with(unreal_staging_prefix)) return true;
  return false;
}

class UnrealPluginTest : public ::testing::Test {
 protected:
  // Every test starts with a project holding Game.UPROJECT, whose upper-case extension is
  // accepted.
  UnrealPluginTest() { write_file(project() / "Game.UPROJECT", "{}"); }
  fs::path project() const { return dir_.path() / "Game"; }
  fs::path plugin() const { return project() / "Plugins/VelmoraImporter"; }
  TempDir dir_;
};

TEST(UnrealPluginTexts, TheEarlierScriptFixtureHasTheKnownDigest) {
  // The digest treats CRLF as LF, so both forms match. A lone CR is kept, as "a\r\rb" and "a\rb"
  // differ.
  EXPECT_EQ(normalized_script_digest(earlier_script), earlier_unreal_script_digest);
  EXPECT_EQ(normalized_script_digest(with_crlf(earlier_script)), earlier_unreal_script_digest);
  EXPECT_NE(normalized_script_digest("a\r\rb\n"), normalized_script_digest("a\rb\n"));
}

TEST_F(UnrealPluginTest, AFreshInstallWritesTheFourFilesAndASecondChangesNothing) {
  // english picks the language of any refusal text; success answers the plugin folder.
  auto installed = install_unreal_plugin_files(project(), true);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, plugin());
  for (const auto& file : plugin_files) EXPECT_EQ(read_file(plugin() / file), carried(file)) << file;
  struct stat before {};
  ::stat((plugin() / plugin_files[3]).c_str(), &before);

  // A path through ".." into the same project answers the same plugin folder.
  EXPECT_EQ(install_unreal_plugin_files(project() / "Plugins/..", false), plugin());
  struct stat after {};
  ::stat((plugin() / plugin_files[3]).c_str(), &after);
  // An equal inode shows the second install neither rewrote nor replaced the script.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(plugin_staging_left(project() / "Plugins"));
}

// Only a regular file ending in .uproject, in any case, directly in the folder counts. A file in a
// subfolder, a folder, a link or another extension gives no_project_text.
TEST_F(UnrealPluginTest, TheProjectFileMustSitDirectlyInTheFolderAsARegularFile) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool accepted;
  };
  const Case cases[] = {
      {"capital extension", [](const fs::path& p) { write_file(p / "X.UPROJECT", ""); }, true},
      {"in a subfolder", [](const fs::path& p) { write_file(p / "sub/X.uproject", ""); }, false},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "X.uproject"); }, false},
      {"a link",
       [](const fs::path& p) {
         write_file(p / "real.txt", "");
         fs::create_symlink(p / "real.txt", p / "X.uproject");
       },
       false},
      {"other extension", [](const fs::path& p) { write_file(p / "X.uproject.bak", ""); }, false},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir_.path() / c.name;
    fs::create_directories(folder);
    c.make(folder);
    // Both languages are tried because the refusal text depends on the flag.
    for (bool english : {true, false}) {
      auto answer = install_unreal_plugin_files(folder, english);
      if (c.accepted)
        EXPECT_TRUE(answer) << c.name;
      else
        EXPECT_EQ(answer, fail(no_project_text(english))) << c.name;
    }
  }
  EXPECT_EQ(no_project_text(true), "Choose the folder containing your .uproject file.");
  EXPECT_EQ(no_project_text(false), "Выберите папку с файлом .uproject.");
}

// The link points inside the project, yet nothing is written through it.
TEST_F(UnrealPluginTest, APluginsLinkIsRefusedEvenWhenItPointsIntoTheProject) {
  fs::create_directories(project() / "Elsewhere");
  fs::create_symlink(project() / "Elsewhere", project() / "Plugins");
  EXPECT_EQ(install_unreal_plugin_files(project(), false), fail(plugins_outside_text));
  EXPECT_TRUE(fs::is_empty(project() / "Elsewhere"));
}

// An import script set back to the earlier text with CRLF ends is brought up to date. The init
// script keeps its inode, so only the outdated file is written.
TEST_F(UnrealPluginTest, TheKnownEarlierScriptIsUpdatedAndTheOtherFilesStay) {
  ASSERT_TRUE(install_unreal_plugin_files(project(), true));
  const fs::path script = plugin() / plugin_files[3];
  write_file(script, with_crlf(earlier_script));
  struct stat init_before {};
  ::stat((plugin() / plugin_files[1]).c_str(), &init_before);

  EXPECT_EQ(install_unreal_plugin_files(project(), true), plugin());
  EXPECT_EQ(read_file(script), carried(plugin_files[3]));
  struct stat init_after {};
  ::stat((plugin() / plugin_files[1]).c_str(), &init_after);
  EXPECT_EQ(init_before.st_ino, init_after.st_ino);
  // Only .py files remain in Content/Python, so no temporary or backup file is left beside the
  // replaced script.
  for (const auto& entry : fs::directory_iterator(script.parent_path()))
    EXPECT_EQ(entry.path().extension(), ".py") << entry.path();
}

// After a good install, each case alters the plugin. Every later install refuses with
// different_plugin_text in both languages and leaves both scripts as they were.
TEST_F(UnrealPluginTest, AnythingElseIsRefusedAndLeftAsItWas) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"edited init script",
       [](const fs::path& p) {
         std::string text = read_file(p / "Content/Python/init_unreal.py");
         // Switches the first character to one it did not have, so the file always differs.
         text[0] = text[0] == '#' ? '%' : '#';
         write_file(p / "Content/Python/init_unreal.py", text);
       }},
      {"unknown import script", [](const fs::path& p) { write_file(p / "Content/Python/velmora_unreal.py", "x\n"); }},
      {"linked descriptor",
       [](const fs::path& p) {
         fs::rename(p / "VelmoraImporter.uplugin", p / "copy.uplugin");
         fs::create_symlink(p / "copy.uplugin", p / "VelmoraImporter.uplugin");
       }},
      {"missing editor script", [](const fs::path& p) { fs::remove(p / "Content/Python/velmora_editor.py"); }},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir_.path() / c.name;
    write_file(folder / "P.uproject", "");
    auto first = install_unreal_plugin_files(folder, true);
    ASSERT_TRUE(first) << first.error();
    // *first is the plugin folder of this case's own project.
    c.change(*first);
    const std::string script_before = read_file(*first / plugin_files[3]);
    const std::string init_before = read_file(*first / plugin_files[1]);
    for (bool english : {true, false})
      EXPECT_EQ(install_unreal_plugin_files(folder, english), fail(different_plugin_text(english))) << c.name;
    EXPECT_EQ(read_file(*first / plugin_files[3]), script_before) << c.name;
    EXPECT_EQ(read_file(*first / plugin_files[1]), init_before) << c.name;
  }
  EXPECT_EQ(different_plugin_text(true), "A different VelmoraImporter is already in this project's Plugins folder.");
}

// A plugin folder that links to another project's real install is still a different plugin.
TEST_F(UnrealPluginTest, ALinkedPluginFolderIsRefused) {
  const fs::path other = dir_.path() / "Other";
  write_file(other / "O.uproject", "");
  const auto real = install_unreal_plugin_files(other, true);
  ASSERT_TRUE(real);
  fs::create_directories(project() / "Plugins");
  fs::create_symlink(*real, plugin());
  EXPECT_EQ(install_unreal_plugin_files(project(), true), fail(different_plugin_text(true)));
}

// CRLF ends are forgiven only for the known earlier script; the current script with CRLF has
// another digest and is refused.
TEST_F(UnrealPluginTest, TheCurrentScriptWithCrLfLineEndsIsRefused) {
  // If the carried script still had the earlier digest, this would be an update, not a refusal.
  if (normalized_script_digest(carried(plugin_files[3])) == earlier_unreal_script_digest)
    GTEST_SKIP() << "the carried import script is still the earlier version";
  ASSERT_TRUE(install_unreal_plugin_files(project(), true));
  write_file(plugin() / plugin_files[3], with_crlf(carried(plugin_files[3])));
  EXPECT_EQ(install_unreal_plugin_files(project(), true), fail(different_plugin_text(true)));
}

// A folder already at the target is never replaced. The rename fails with the system's EEXIST
// text, the folder stays empty, and the staging folder is removed.
TEST_F(UnrealPluginTest, AFolderThatAppearsBeforeTheRenameIsNeverReplaced) {
  const fs::path plugins = project() / "Plugins";
  fs::create_directories(plugin());
  auto installed = install_fresh_unreal_plugin(plugins, plugin());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "File exists");
  EXPECT_TRUE(fs::is_empty(plugin()));
  EXPECT_FALSE(plugin_staging_left(plugins));
}

// Four scripted answers drive four runs of the command. The project twice gives install, then no
// change; a project whose Plugins links outside gives the refusal text; an answer with no path
// gives null.
TEST_F(UnrealPluginTest, TheCommandInstallsIntoThePickedProject) {
  TempDir data;
  const fs::path qa = data.path() / "velmora-qa-unreal";
  fs::create_directories(qa);
  const fs::path linked = dir_.path() / "Linked";
  write_file(linked / "L.uproject", "");
  fs::create_directories(dir_.path() / "Outside");
  fs::create_symlink(dir_.path() / "Outside", linked / "Plugins");
  write_file(qa / "qa-dialog-answers.json", R"([{"dialog":"folder","path":")" + project().string() +
                                                R"("},{"dialog":"folder","path":")" + project().string() +
                                                R"("},{"dialog":"folder","path":")" + linked.string() +
                                                R"("},{"dialog":"folder"}])");
  // VELMORA_BINARY_DIR is the build output, so the built command is what runs.
  const std::string ipc = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";
  auto run = [&] {
    // VELMORA_QA_DATA_DIR points the command at the answers file and at the dialog log it writes.
    return testing::run_process({ipc, "install_unreal_importer", R"({"english":true})"},
                                {{"VELMORA_QA_DATA_DIR", qa.string()}});
  };
  // A success prints the plugin folder as a JSON string and a newline.
  const std::string expected = "\"" + plugin().string() + "\"\n";
  EXPECT_EQ(run().out, expected);
  for (const auto& file : plugin_files) EXPECT_EQ(read_file(plugin() / file), carried(file)) << file;
  EXPECT_EQ(run().out, expected);
  EXPECT_EQ(run().out, std::string(plugins_outside_text) + "\n");
  EXPECT_EQ(run().out, "null\n");
  // The dialog log records the prompt shown for the folder choice.
  EXPECT_NE(read_file(qa / "qa-dialog-log.jsonl").find("Folder containing the Unreal .uproject file"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::model_export
