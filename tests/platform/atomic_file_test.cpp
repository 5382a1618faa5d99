/*
 * Tests for platform atomic writes: writing a file by staging then renaming, publishing a staged
 * folder under a new name, flushing a tree to disk, and naming staging files. Each test gets its
 * own fresh temporary folder from SetUp and checks two things: what the target holds afterwards,
 * and that no entry whose name begins with ".velmora-stage-" is left anywhere below that folder.
 * TearDown gives the owner full rights back before removing the folder, because one test makes a
 * folder read-only.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-atomic-XXXXXX").string();
    // mkdtemp writes the unique name over the trailing XXXXXX in the string's own buffer, so
    // pattern holds the real path once it returns.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Without owner write and search rights, remove_all could not empty the "locked" folder made
    // by UnwritableFolderFailsWithoutLeftovers. The error_code forms keep teardown from throwing.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Everything below dir whose name marks an unfinished write.
  std::vector<fs::path> staging_leftovers() const {
    // Walks recursively, so leftovers in nested target folders such as a/b are found as well.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.path().filename().string().starts_with(".velmora-stage-")) found.push_back(entry.path());
    return found;
  }
  fs::path dir;
};

TEST_F(AtomicFileTest, CreatesMissingFoldersAndReplacesTheFileAsAWhole) {
  const fs::path target = dir / "a" / "b" / "out.json";
  // Neither "a" nor "b" exists yet, so this write must create both folders.
  ASSERT_TRUE(write_file_atomic(target, "first"));
  EXPECT_EQ(read(target), "first");

  // A reader holding the old file keeps seeing the complete old content: the file is replaced
  // by a rename, never rewritten in place.
  const int reader = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_file_atomic(target, "second, longer"));
  char buffer[32] = {};
  // The descriptor was opened before the second write. It still refers to the old file, so reading
  // it yields the 5 bytes "first" and none of the new text.
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "first");
  EXPECT_EQ(read(target), "second, longer");
  EXPECT_TRUE(staging_leftovers().empty());
}

TEST_F(AtomicFileTest, FailuresLeaveNoStagingFileAndTheOldTargetIntact) {
  std::ofstream(dir / "plain-file") << "x";
  fs::create_directories(dir / "occupied" / "inner");
  std::ofstream(dir / "keep.json") << "old";

  struct Case {
    fs::path target;
    AtomicWriteStep step;
  };
  const Case cases[] = {
      {dir / "plain-file" / "sub" / "out.json", AtomicWriteStep::CreateFolder},  // folder path runs through a file
      {dir / "occupied", AtomicWriteStep::Rename},                               // a folder is in the way
      {"/proc/velmora-atomic-test.json", AtomicWriteStep::CreateStaging},        // refuses new files, even for root
  };
  // Every failing call must report the step where it stopped and a non-empty message.
  for (const auto& c : cases) {
    auto written = write_file_atomic(c.target, "payload");
    ASSERT_FALSE(written) << c.target;
    EXPECT_EQ(written.error().step, c.step) << c.target;
    EXPECT_FALSE(written.error().message.empty());
  }
  // Checked once after all three cases. A failure at CreateFolder, CreateStaging or Rename leaves
  // no staging file behind.
  EXPECT_TRUE(staging_leftovers().empty());
  EXPECT_EQ(read(dir / "keep.json"), "old");
  EXPECT_TRUE(fs::is_directory(dir / "occupied" / "inner"));
}

TEST_F(AtomicFileTest, UnwritableFolderFailsWithoutLeftovers) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
  fs::create_directories(dir / "locked");
  // Read and search only: the folder can be listed but no entry can be created in it, so the write
  // stops before any staging file exists.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto written = write_file_atomic(dir / "locked" / "out.json", "payload");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().step, AtomicWriteStep::CreateStaging);
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

TEST_F(AtomicFileTest, PublishingAFolderNeverReplacesAnExistingOne) {
  fs::create_directories(dir / "staged");
  std::ofstream(dir / "staged" / "model.glb") << "new";
  fs::create_directories(dir / "taken");  // empty: a plain rename would replace it

  // Publishing must fail even though "taken" is empty. The staged content stays where it was, and
  // "taken" stays empty.
  auto refused = publish_dir_no_replace(dir / "staged", dir / "taken");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(fs::is_empty(dir / "taken"));
  EXPECT_EQ(read(dir / "staged" / "model.glb"), "new");

  // With a free name the whole staged folder moves, so "staged" no longer exists afterwards.
  ASSERT_TRUE(publish_dir_no_replace(dir / "staged", dir / "free"));
  EXPECT_EQ(read(dir / "free" / "model.glb"), "new");
  EXPECT_FALSE(fs::exists(dir / "staged"));
}

TEST_F(AtomicFileTest, FlushesATreeWithoutFollowingLinks) {
  fs::create_directories(dir / "tree" / "sub");
  std::ofstream(dir / "tree" / "a.bin") << "a";
  std::ofstream(dir / "tree" / "sub" / "b.bin") << "b";
  // The link points nowhere. Success below shows the tree walk does not open link targets, since
  // opening this one would fail.
  fs::create_symlink("/nonexistent/target", dir / "tree" / "dangling");
  EXPECT_TRUE(fsync_tree(dir / "tree"));
  // A missing root counts as a failure, not as an empty tree.
  EXPECT_FALSE(fsync_tree(dir / "missing"));
}

// Expected form: the given prefix, the process id, a dash, then only decimal digits.
TEST(StagingNameTest, CarriesProcessIdAndNanoseconds) {
  const std::string name = staging_name(".velmora-stage-");
  const std::string head = ".velmora-stage-" + std::to_string(::getpid()) + "-";
  ASSERT_TRUE(name.starts_with(head)) << name;
  const std::string stamp = name.substr(head.size());
  ASSERT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << name;
  // Nanoseconds, not seconds: well past 10^18 today.
  EXPECT_GE(stamp.size(), 19u);
}

}  // namespace
}  // namespace velmora::platform
