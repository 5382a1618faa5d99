#include "platform/registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;

std::vector<std::uint8_t> utf16(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

class RegistryTest : public ::testing::Test {
 protected:
  RegistryKey writable_key(std::string_view path = "Software\\Velmora") {
    auto created = create_registry_key(RegistryRoot::current_user, path, 0, registry_access::key_all_access);
    EXPECT_TRUE(created.has_value());
    return created->key;
  }
  fs::path settings_dir() const { return home_.path() / "config" / "com.velmora.viewer"; }

  TempDir home_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (home_.path() / "config").string()};
};

TEST_F(RegistryTest, StoredValuesDecodeByTheirType) {
  std::u16string long_text(1500, u'x');
  long_text += u'\0';
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    RegistryResult<std::string> expected;
  };
  const Case cases[] = {
      {"plain", registry_type::sz, utf16(u"C:\\Games\0"), "C:\\Games"},
      {"expand", registry_type::expand_sz, utf16(u"%ProgramFiles%\\Steam\0"), "%ProgramFiles%\\Steam"},
      {"trailing", registry_type::sz, utf16(std::u16string_view(u"abc\0\0\0", 6)), "abc"},
      {"multi", registry_type::multi_sz, utf16(std::u16string_view(u"one\0two\0\0", 9)), "one\ntwo"},
      {"long", registry_type::sz, utf16(long_text), std::string(1500, 'x')},
      {"lone-surrogate", registry_type::sz,
       utf16(u"a\xD800"
             u"b"),
       "a\xEF\xBF\xBD"
       "b"},
      {"pair", registry_type::sz, utf16(u"\U0001F600"), "\xF0\x9F\x98\x80"},
      {"odd-byte", registry_type::sz, {'a', 0, 'b'}, "a"},
      {"dword", registry_type::dword, {1, 0, 0, 0}, std::unexpected(error_bad_file_type)},
      {"binary", registry_type::binary, utf16(u"text"), std::unexpected(error_bad_file_type)},
      {"beyond-qword", 12, utf16(u"text"), std::unexpected(error_bad_file_type)},
  };
  const RegistryKey key = writable_key();
  for (const Case& c : cases) ASSERT_TRUE(write_registry_raw_value(key, c.name, c.type, c.data)) << c.name;
  for (const Case& c : cases) EXPECT_EQ(read_registry_value(key, c.name), c.expected) << c.name;
}

TEST_F(RegistryTest, WrittenTextReadsBackAsRegSzWithNamesCaseInsensitive) {
  const RegistryKey key = writable_key();
  ASSERT_TRUE(write_registry_value(key, "Cs2ArchivePath", "/home/игрок/cs2/pak01_dir.vpk"));
  ASSERT_TRUE(write_registry_value(key, "Broken",
                                   "a\xFF"
                                   "b"));

  const auto reopened =
      open_registry_key(RegistryRoot::current_user, "software\\VELMORA", 0, registry_access::key_read);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(read_registry_value(*reopened, "cs2archivepath"), "/home/игрок/cs2/pak01_dir.vpk");
  EXPECT_EQ(read_registry_value(*reopened, "Broken"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(read_registry_value(*reopened, "Missing"), std::unexpected(error_file_not_found));
}

TEST_F(RegistryTest, KeysOpenOnlyOnceCreatedAndParentsExistWithThem) {
  EXPECT_EQ(open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read).error(),
            error_file_not_found);
  auto first = create_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_all_access);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->created);
  auto second =
      create_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_all_access);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->created);
  EXPECT_TRUE(open_registry_key(RegistryRoot::current_user, "Software", 0, registry_access::key_read));
  EXPECT_FALSE(open_registry_key(RegistryRoot::current_user, "Soft", 0, registry_access::key_read));
}

TEST_F(RegistryTest, WritesNeedWriteAccessAndTheMachineRootIsReadOnly) {
  writable_key();
  const auto read_only =
      open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read);
  ASSERT_TRUE(read_only);
  EXPECT_EQ(write_registry_value(*read_only, "Cs2ArchivePath", "x").error(), error_access_denied);
  EXPECT_EQ(delete_registry_value(*read_only, "Cs2ArchivePath").error(), error_access_denied);
  EXPECT_EQ(
      create_registry_key(RegistryRoot::local_machine, "Software\\Valve\\Steam", 0, registry_access::key_all_access)
          .error(),
      error_access_denied);
  EXPECT_EQ(open_registry_key(RegistryRoot::local_machine, "Software\\Valve\\Steam", 0,
                              registry_access::key_read | registry_access::key_wow64_32key)
                .error(),
            error_file_not_found);
}

TEST_F(RegistryTest, DeletingRemovesTheValueAndAnAbsentValueGivesNotFound) {
  const RegistryKey key = writable_key();
  ASSERT_TRUE(write_registry_value(key, "Cs2ArchivePath", "/x"));
  EXPECT_TRUE(delete_registry_value(key, "cs2ARCHIVEpath"));
  EXPECT_EQ(read_registry_value(key, "Cs2ArchivePath").error(), error_file_not_found);
  EXPECT_EQ(delete_registry_value(key, "Cs2ArchivePath").error(), error_file_not_found);
}

TEST_F(RegistryTest, ValuesPersistInThePrivateSettingsFileWithoutStagingLeftovers) {
  const RegistryKey key = writable_key();
  ASSERT_TRUE(write_registry_value(key, "ExportBlenderPath", "/usr/bin/blender"));
  EXPECT_EQ(settings_file_path(), settings_dir() / "settings.json");
  struct stat info {};
  ASSERT_EQ(::stat(settings_file_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(settings_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const auto& entry : fs::directory_iterator(settings_dir())) EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(RegistryTest, DamagedFileReadsAsEmptyAndIsKeptAsideWhenRewritten) {
  write_file(settings_dir() / "settings.json", "{\"format\":1,\"currentUser\":{\"Software\\\\Velmora\":");
  EXPECT_EQ(open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read).error(),
            error_file_not_found);

  const RegistryKey key = writable_key();
  ASSERT_TRUE(write_registry_value(key, "Cs2ArchivePath", "/games/pak01_dir.vpk"));
  EXPECT_EQ(read_registry_value(key, "Cs2ArchivePath"), "/games/pak01_dir.vpk");
  EXPECT_EQ(read_file(settings_dir() / "settings.json.damaged"),
            "{\"format\":1,\"currentUser\":{\"Software\\\\Velmora\":");
}

// A settings file holding Cs2ArchivePath = "/x" under Software\Velmora, beside an extra member:
// `levels` arrays, nested, around `inner`.
std::string settings_with_nesting(int levels, const std::string& inner = "") {
  return R"({"format":1,"currentUser":{"Software\\Velmora":{"Cs2ArchivePath":{"type":1,"data":"2f0078000000"}}},)"
         R"("extra":)" +
         std::string(levels, '[') + inner + std::string(levels, ']') + "}";
}

TEST_F(RegistryTest, NestingPastTheReadLimitReadsAsDamagedAndTheNextSaveIsSmall) {
  struct Case {
    int depth;  // counting the file's outer object
    bool reads;
  };
  const Case cases[] = {{127, true}, {128, false}, {5000, false}};
  for (const Case& c : cases) {
    fs::remove_all(settings_dir());
    const std::string original = settings_with_nesting(c.depth - 1);
    write_file(settings_dir() / "settings.json", original);
    const auto opened =
        open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read);
    ASSERT_EQ(opened.has_value(), c.reads) << c.depth;
    if (c.reads) {
      EXPECT_EQ(read_registry_value(*opened, "Cs2ArchivePath"), "/x") << c.depth;
    }

    const RegistryKey key = writable_key();
    ASSERT_TRUE(write_registry_value(key, "ExportBlenderPath", "/usr/bin/blender")) << c.depth;
    EXPECT_EQ(read_registry_value(key, "ExportBlenderPath"), "/usr/bin/blender") << c.depth;
    if (c.reads) {
      EXPECT_EQ(read_registry_value(key, "Cs2ArchivePath"), "/x") << c.depth;
      EXPECT_FALSE(fs::exists(settings_dir() / "settings.json.damaged")) << c.depth;
    } else {
      EXPECT_EQ(read_registry_value(key, "Cs2ArchivePath").error(), error_file_not_found) << c.depth;
      EXPECT_EQ(read_file(settings_dir() / "settings.json.damaged"), original) << c.depth;
      EXPECT_LT(fs::file_size(settings_dir() / "settings.json"), 1024u) << c.depth;
    }
  }
}

TEST_F(RegistryTest, ASaveThatIndentingWouldPushPastTheReadLimitStillReadsBack) {
  // Readable as it is, but its indented form would pass 16 MiB: 120 levels of indent on each of 80,000 zeros.
  std::string zeros = "0";
  for (int i = 1; i < 80'000; ++i) zeros += ",0";
  write_file(settings_dir() / "settings.json", settings_with_nesting(120, zeros));
  const RegistryKey key = writable_key();
  ASSERT_TRUE(write_registry_value(key, "ExportBlenderPath", "/usr/bin/blender"));
  EXPECT_LE(fs::file_size(settings_dir() / "settings.json"), std::uintmax_t{16} << 20);
  EXPECT_EQ(read_registry_value(key, "ExportBlenderPath"), "/usr/bin/blender");
  EXPECT_EQ(read_registry_value(key, "Cs2ArchivePath"), "/x");
}

TEST_F(RegistryTest, AnUnreadableSettingsFileIsNeverOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
  const RegistryKey key = writable_key();
  ASSERT_TRUE(write_registry_value(key, "Cs2ArchivePath", "/kept"));
  const std::string before = read_file(settings_file_path());
  ::chmod(settings_file_path().c_str(), 0);
  EXPECT_EQ(write_registry_value(key, "Other", "x").error(), error_access_denied);
  ::chmod(settings_file_path().c_str(), 0600);
  EXPECT_EQ(read_file(settings_file_path()), before);
}

TEST_F(RegistryTest, AFolderInPlaceOfTheSettingsFileIsNamedWhenAWriteFails) {
  fs::create_directories(settings_dir() / "settings.json");
  EXPECT_EQ(open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read).error(),
            error_file_not_found);
  const auto created =
      create_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_all_access);
  ASSERT_FALSE(created);
  EXPECT_EQ(registry_error_text(created.error()),
            "Could not save the settings file " + (settings_dir() / "settings.json").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(settings_dir() / "settings.json"));
}

TEST_F(RegistryTest, WithoutAUsableSettingsFolderReadsFindNothingAndWritesFail) {
  write_file(home_.path() / "config", "not a folder");
  EXPECT_EQ(open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read).error(),
            error_file_not_found);
  EXPECT_FALSE(
      create_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_all_access));
}

}  // namespace
}  // namespace velmora::platform
