/*
 * Tests a registry-style settings store kept in one JSON file under the configuration home. Keys
 * are created and opened by backslash paths under a root. Values are written as text or as raw
 * typed bytes and decoded by their type on reading. Failures map to error codes or to save
 * messages that name the file. The fixture gives each test its own temporary home and points
 * XDG_CONFIG_HOME into it, so settings_dir is where the file must land. The helpers run saves in
 * forked children, inside private mount namespaces and with root's file-mode override rights
 * dropped, so failure cases such as a full disk behave alike for root and other users.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <functional>
#include <vector>

#include "support/test_files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// Writes each UTF-16 unit little-endian, low byte first: u"A" gives 0x41, 0x00. A bare literal
// converts to the view only up to its first null, so cases that need embedded nulls pass an
// explicit length.
std::vector<std::uint8_t> utf16(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// Root passes file modes: without these rights it meets them as any other user does.
bool drop_file_mode_override() {
  // A version 3 header with pid 0 names the calling thread; data holds the two 32-bit words of
  // each capability set.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Each right's bit is cleared in word right / 32 at bit right % 32: CAP_DAC_READ_SEARCH, which
  // is 2, is word 0, bit 2. Only the effective set is changed; the permitted set is left as it is.
  for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[right / 32].effective &= ~(1u << (right % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A mount namespace of this process's own, in which it may mount (through a user namespace when it
// is not root) and nothing it mounts is seen outside.
bool own_mount_namespace() {
  // The ids are read before unsharing, because inside a new user namespace they show as unmapped
  // until the maps are written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // setgroups must be denied before an unprivileged process may write gid_map. Each map ties id
    // 0 inside to the caller's own id outside, for a range of one.
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Marking the whole tree private, recursively, keeps the later tmpfs mount from propagating back
  // to the parent namespace.
  return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The folder becomes a small file system that is full.
bool mount_full_disk(const fs::path& folder) {
  fs::create_directories(folder);
  // A 16 KiB tmpfs over the folder, filled below with 4 KiB writes until one fails.
  if (!own_mount_namespace() || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0) return false;
  const int filler = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  // The disk counts as full only if the last write failed with ENOSPC. If open had failed, writing
  // to -1 fails with EBADF, and the case reports false.
  const bool full = errno == ENOSPC;
  ::close(filler);
  return full;
}

// The failure text of a save made in a child process, after `prepare` there and without the rights
// that let root pass file modes; "saved" when it succeeds.
std::string save_failure_in_child(const std::function<bool()>& prepare) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    std::string text = "could not prepare the case";
    // The rights are dropped only after prepare, so prepare can still mount and chmod with
    // privilege while the save itself meets file modes. The child always exits 0, and the result
    // travels as the text it writes.
    if (prepare() && drop_file_mode_override()) {
      const auto saved = save_registry_choice("Software\\Velmora", "Cs2ArchivePath", "/games/pak01_dir.vpk");
      text = saved ? "saved" : saved.error();
    }
    (void)!::write(pipe[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  // The parent closed its copy of the write end just above; otherwise this read would never see
  // end of file once the child exits.
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Creates or opens Software\Velmora with full access under the current-user root.
  RegistryKey writable_key(std::string_view path = "Software\\Velmora") {
    auto created = create_registry_key(RegistryRoot::current_user, path, 0, registry_access::key_all_access);
    EXPECT_TRUE(created.has_value());
    return created->key;
  }
  fs::path settings_dir() const { return home_.path() / "config" / "com.velmora.viewer"; }

  TempDir home_;
  // home_ is declared before config_, so the temporary home already exists when config_'s
  // initializer reads its path.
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
  // "trailing" drops the nulls after the text; "multi" splits at the nulls and joins with a
  // newline, and a double null ends the list; the lone surrogate 0xD800 becomes U+FFFD; the pair
  // becomes four UTF-8 bytes; "odd-byte" loses its unpaired last byte. Every non-string type,
  // including type 12, gives error_bad_file_type. The literal for "lone-surrogate" is split so
  // that "b" is not read as part of the hex escape.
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
  // All values are stored first and read afterwards, so each read also shows that later writes
  // left earlier values intact.
  for (const Case& c : cases) ASSERT_TRUE(write_registry_raw_value(key, c.name, c.type, c.data)) << c.name;
  for (const Case& c : cases) EXPECT_EQ(read_registry_value(key, c.name), c.expected) << c.name;
}

TEST_F(RegistryTest, WrittenTextReadsBackAsRegSzWithNamesCaseInsensitive) {
  const RegistryKey key = writable_key();
  ASSERT_TRUE(write_registry_value(key, "Cs2ArchivePath", "/home/игрок/cs2/pak01_dir.vpk"));
  // A byte that is not valid UTF-8 comes back with U+FFFD in its place.
  ASSERT_TRUE(write_registry_value(key, "Broken",
                                   "a\xFF"
                                   "b"));

  // The key is reopened with its path in another case and read with value names in another case,
  // so both compare case-insensitively.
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
  // created is true only on the first call; the second call opens the existing key.
  EXPECT_TRUE(first->created);
  auto second =
      create_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_all_access);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->created);
  // The parent exists as a key of its own once the child is created, but "Soft" does not match:
  // paths match whole components, not prefixes.
  EXPECT_TRUE(open_registry_key(RegistryRoot::current_user, "Software", 0, registry_access::key_read));
  EXPECT_FALSE(open_registry_key(RegistryRoot::current_user, "Soft", 0, registry_access::key_read));
}

TEST_F(RegistryTest, WritesNeedWriteAccessAndTheMachineRootIsReadOnly) {
  writable_key();
  const auto read_only =
      open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read);
  ASSERT_TRUE(read_only);
  // A handle opened with key_read refuses writes and deletes with access denied, even though the
  // key and its file exist.
  EXPECT_EQ(write_registry_value(*read_only, "Cs2ArchivePath", "x").error(), error_access_denied);
  EXPECT_EQ(delete_registry_value(*read_only, "Cs2ArchivePath").error(), error_access_denied);
  // The local_machine root refuses creation, and opening there finds nothing, with the 32-bit view
  // flag as well.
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
  // Deleting matches the name case-insensitively; a second delete of the same name reports not
  // found.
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
  // Only settings.json is left in the folder, so no staging file survives the write.
  for (const auto& entry : fs::directory_iterator(settings_dir())) EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(RegistryTest, DamagedFileReadsAsEmptyAndIsKeptAsideWhenRewritten) {
  // A cut-off JSON text: opening treats the store as empty, and the next write moves the old text
  // byte for byte to settings.json.damaged before writing a fresh file.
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
  // levels 2 with inner "0" give "extra":[[0]]. The nesting depth is the outer object plus levels
  // arrays, which here is deeper than the currentUser branch.
  return R"({"format":1,"currentUser":{"Software\\Velmora":{"Cs2ArchivePath":{"type":1,"data":"2f0078000000"}}},)"
         R"("extra":)" +
         std::string(levels, '[') + inner + std::string(levels, ']') + "}";
}

TEST_F(RegistryTest, NestingPastTheReadLimitReadsAsDamagedAndTheNextSaveIsSmall) {
  struct Case {
    int depth;  // counting the file's outer object
    bool reads;
  };
  // Depth 127 is the deepest that reads, 128 is the first past the limit, and 5000 lies far beyond
  // it.
  const Case cases[] = {{127, true}, {128, false}, {5000, false}};
  for (const Case& c : cases) {
    // A fresh folder for each case, so no .damaged copy from an earlier case is left over.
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
      // The damaged file's content is not carried over, so the rewritten file holds little more
      // than the new value.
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
  // The save must stay within 16 MiB, so it reads back, and the old value still reads, which shows
  // the extra data was kept.
  EXPECT_LE(fs::file_size(settings_dir() / "settings.json"), std::uintmax_t{16} << 20);
  EXPECT_EQ(read_registry_value(key, "ExportBlenderPath"), "/usr/bin/blender");
  EXPECT_EQ(read_registry_value(key, "Cs2ArchivePath"), "/x");
}

TEST_F(RegistryTest, AnUnreadableSettingsFileIsNeverOverwritten) {
  // Root would pass the 0 mode, so the case says nothing there.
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
  // A directory at the file's path: reading finds nothing, the save message names the path and the
  // system's error text, and the directory is left in place.
  fs::create_directories(settings_dir() / "settings.json");
  EXPECT_EQ(open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read).error(),
            error_file_not_found);
  const auto saved = save_registry_choice("Software\\Velmora", "Cs2ArchivePath", "/games/pak01_dir.vpk");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "Could not save the settings file " + (settings_dir() / "settings.json").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(settings_dir() / "settings.json"));
}

TEST_F(RegistryTest, EveryFailedSaveNamesTheSettingsFileAndItsCause) {
  const fs::path file = settings_dir() / "settings.json";
  struct Case {
    const char* name;
    std::function<bool()> prepare;
    std::string cause;
  };
  const Case cases[] = {
      {"a folder in the file's place", [&] { return fs::create_directories(file); }, "Is a directory"},
      {"a read-only folder",
       [&] { return fs::create_directories(settings_dir()) && ::chmod(settings_dir().c_str(), 0500) == 0; },
       "Access is denied. (os error 5)"},
      {"an unreadable file",
       [&] {
         write_file(file, R"({"format":1,"currentUser":{}})");
         return ::chmod(file.c_str(), 0) == 0;
       },
       "Access is denied. (os error 5)"},
      {"a full disk", [&] { return mount_full_disk(settings_dir()); },
       "There is not enough space on the disk. (os error 112)"},
  };
  for (const Case& c : cases) {
    // Each case runs in its own child, so a mount or a dropped right never reaches the parent; the
    // full-disk tmpfs exists only in the child's namespace.
    EXPECT_EQ(save_failure_in_child(c.prepare), "Could not save the settings file " + file.string() + ": " + c.cause)
        << c.name;
    std::error_code ignored;
    // Owner rights are restored first so that remove_all can enter a 0500 folder; errors are
    // ignored because some cases leave nothing to remove.
    fs::permissions(settings_dir(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(settings_dir(), ignored);
  }
}

TEST_F(RegistryTest, WithoutAUsableSettingsFolderReadsFindNothingAndWritesFail) {
  // A regular file named config stops the settings folder from being made: reads find nothing and
  // creation fails.
  write_file(home_.path() / "config", "not a folder");
  EXPECT_EQ(open_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_read).error(),
            error_file_not_found);
  EXPECT_FALSE(
      create_registry_key(RegistryRoot::current_user, "Software\\Velmora", 0, registry_access::key_all_access));
}

}  // namespace
}  // namespace velmora::platform
