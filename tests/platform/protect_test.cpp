// Data protection under a per-user key file: blobs open only for the same key and purpose, the key
// is private and never rewritten, and racing creators end with one key.
#include "platform/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProtectTest, ABlobOpensOnlyUnderItsKeyAndPurpose) {
  TempDir temp;
  const fs::path folder = temp.path() / "config/com.velmora.viewer/protect";
  // A four-byte input holding only the blob prefix has no nonce, ciphertext or tag, so it must
  // fail, and it must fail before any key exists.
  EXPECT_FALSE(unprotect_data("VMP1", protect_purpose_stats, folder));
  EXPECT_FALSE(fs::exists(folder)) << "opening never creates a key";

  const std::string plain = "vm_secret-token";
  auto blob = protect_data(plain, protect_purpose_stats, folder);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->substr(0, 4), "VMP1");
  // Layout is a 4-byte prefix, a 12-byte nonce, ciphertext as long as the plaintext and a 16-byte
  // tag: for this 15-character plaintext that is 4 + 12 + 15 + 16 = 47 bytes.
  EXPECT_EQ(blob->size(), 4 + 12 + plain.size() + 16);
  // The plaintext must not appear anywhere in the blob.
  EXPECT_EQ(blob->find("secret"), std::string::npos);
  auto opened = unprotect_data(*blob, protect_purpose_stats, folder);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->view(), plain);
  EXPECT_NE(protect_data(plain, protect_purpose_stats, folder), blob) << "every blob has its own nonce";

  // The purpose is bound into the blob: the same key folder with another purpose must refuse it.
  EXPECT_FALSE(unprotect_data(*blob, protect_purpose_profile, folder));
  const fs::path other = temp.path() / "other";
  // A second folder gets its own key once something is protected there, so the first folder's blob
  // must not open under it.
  ASSERT_TRUE(protect_data("x", protect_purpose_stats, other));
  EXPECT_FALSE(unprotect_data(*blob, protect_purpose_stats, other));
  // Flipping the low bit of each byte in turn must make opening fail, whether the byte is in the
  // prefix, the nonce, the ciphertext or the tag.
  for (std::size_t i = 0; i < blob->size(); ++i) {
    std::string flipped = *blob;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_FALSE(unprotect_data(flipped, protect_purpose_stats, folder)) << "byte " << i;
  }
  // Dropping the last byte cuts into the tag, which must fail too.
  EXPECT_FALSE(unprotect_data(blob->substr(0, blob->size() - 1), protect_purpose_stats, folder));
}

TEST(ProtectTest, TheKeyIsPrivateAndAKeyOfAnotherFormIsRefusedNotRewritten) {
  TempDir temp;
  const fs::path folder = temp.path() / "protect";
  const fs::path key = folder / "user.key";
  auto blob = protect_data("a", protect_purpose_profile, folder);
  ASSERT_TRUE(blob);
  // Folder 0700 and key 0600, and the key holds exactly 32 bytes.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(fs::file_size(key), 32u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no staging leftovers";
  const std::string key_bytes = read_bytes(key);

  // Once the key is group-readable, both calls refuse it, and its bytes and its 0640 mode stay as
  // they were: a loosened key is refused, not repaired or replaced.
  fs::permissions(key, fs::perms::group_read, fs::perm_options::add);
  EXPECT_FALSE(protect_data("a", protect_purpose_profile, folder));
  EXPECT_FALSE(unprotect_data(*blob, protect_purpose_profile, folder));
  EXPECT_EQ(read_bytes(key), key_bytes);
  EXPECT_EQ(mode_of(key), 0640u);
  fs::permissions(key, fs::perms::group_read, fs::perm_options::remove);
  EXPECT_TRUE(unprotect_data(*blob, protect_purpose_profile, folder));

  // A folder that others may search is refused in the same way, even though the key itself is back
  // at 0600.
  fs::permissions(folder, fs::perms::group_exec, fs::perm_options::add);
  EXPECT_FALSE(unprotect_data(*blob, protect_purpose_profile, folder));
  fs::permissions(folder, fs::perms::group_exec, fs::perm_options::remove);

  // A link, or a key of another size, in its place.
  const fs::path real = temp.path() / "real.key";
  // A symlink in the key's place is refused by both calls, even though its target holds the right
  // 32 bytes.
  fs::rename(key, real);
  fs::create_symlink(real, key);
  EXPECT_FALSE(unprotect_data(*blob, protect_purpose_profile, folder));
  EXPECT_FALSE(protect_data("a", protect_purpose_profile, folder));
  fs::remove(key);
  // A 31-byte key with the right 0600 mode is still refused, and it is left at 31 bytes rather
  // than regenerated.
  testing::write_file(key, key_bytes.substr(0, 31));
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_FALSE(protect_data("a", protect_purpose_profile, folder));
  EXPECT_EQ(fs::file_size(key), 31u);
}

TEST(ProtectTest, ProcessesRacingToCreateTheKeyEndWithOne) {
  TempDir temp;
  const fs::path folder = temp.path() / "protect";
  constexpr int children = 6;
  std::vector<pid_t> pids;
  for (int i = 0; i < children; ++i) {
    // Each child protects its own text and hands the blob to the parent through a file; its exit
    // status tells whether protecting succeeded. _exit skips atexit handlers and stdio flushing in
    // the child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto blob = protect_data("child " + std::to_string(i), protect_purpose_profile, folder);
      if (blob) testing::write_file(temp.path() / ("blob-" + std::to_string(i)), *blob);
      ::_exit(blob ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every child's blob must open under the one key left at the end, so no child can have encrypted
  // under a key that another child then replaced.
  for (int i = 0; i < children; ++i) {
    auto plain =
        unprotect_data(read_bytes(temp.path() / ("blob-" + std::to_string(i))), protect_purpose_profile, folder);
    ASSERT_TRUE(plain) << i;
    EXPECT_EQ(plain->view(), "child " + std::to_string(i));
  }
  // The folder holds one entry, the key, and no staging files from any of the racers.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(ProtectTest, TheKeyFolderFollowsTheConfigurationHome) {
  struct Case {
    std::optional<std::string> config;
    std::optional<std::string> home;
    fs::path folder;
  };
  // An absolute XDG_CONFIG_HOME is used as it is; a relative one is passed over for HOME/.config;
  // with neither variable set, the result is an empty path.
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/com.velmora.viewer/protect"},
      {"relative", "/home/u", "/home/u/.config/com.velmora.viewer/protect"},
      {std::nullopt, "/home/u", "/home/u/.config/com.velmora.viewer/protect"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(protect_key_folder(), c.folder);
  }
}

}  // namespace
}  // namespace velmora::platform
