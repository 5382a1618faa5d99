/*
 * Tests the VPK reader against archives that game_files::build_vpk assembles in memory: each image
 * is written into a per-test temporary folder, either as a directory file with its numbered
 * archives (write_image) or as raw directory bytes (write_raw). read_vpk_directory and
 * read_vpk_tree parse the header and tree into the tree, the entry list, the file set and
 * data_base. read_vpk_entry_head and read_vpk_entry then take that file set, the directory path,
 * data_base and one entry, and fetch its bytes from the directory file or a numbered archive.
 * Failures are checked by their exact error texts, so a change to any message must be made here
 * too.
 */
#include "vpk/vpk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiled_resource.h"
#include "support/test_files.h"
#include "vpk/resource_references.h"
#include "vpk_writer.h"

namespace velmora {

using vpk::find_vpk_entry;
using vpk::list_vpk_entries;
using vpk::read_vpk_directory;
using vpk::read_vpk_entry;
using vpk::read_vpk_entry_head;
using vpk::read_vpk_tree;
using vpk::resource_string_at;
using vpk::vpk_archive_path;
using vpk::vpk_directory_archive;
using vpk::VpkDirectory;

namespace {

namespace fs = std::filesystem;
using game_files::VpkSourceEntry;
using Bytes = std::vector<std::uint8_t>;

// Copies the characters as they are and adds no terminator, so "root" gives exactly 4 bytes.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

class VpkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joining the test name and the process id keeps different tests and parallel test processes
    // out of each other's folders; the remove_all below clears whatever an earlier run with the
    // same id left.
    dir_ = fs::temp_directory_path() /
           ("velmora-vpk-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // EXPECT rather than ASSERT, so a failed write is recorded as a failure while the path is still
  // returned to the caller.
  fs::path write_image(const game_files::VpkImage& image, const std::string& name = "pak01_dir.vpk") {
    const auto path = dir_ / name;
    EXPECT_TRUE(game_files::write_vpk(path, image, 1700000000));
    return path;
  }

  // Writes the bytes alone, with no numbered archives, which suits damaged directories and
  // directory files under other names.
  fs::path write_raw(const Bytes& bytes, const std::string& name = "pak01_dir.vpk") {
    const auto path = dir_ / name;
    EXPECT_TRUE(game_files::write_file(path, bytes, 1700000000));
    return path;
  }

  fs::path dir_;
};

// Only clip entries whose paths have no blank, backslash, empty segment, "..", or leading slash
// reach entries, and they keep the order given here; the material entry is left out as well.
TEST_F(VpkTest, ListsOnlyClipsWithSafePathsInDirectoryOrder) {
  const auto image = game_files::build_vpk(
      {
          {"idle.vnmclip_c", bytes_of("root"), 0, std::nullopt},
          {"animation/x/idle.vnmclip_c", bytes_of("x"), 0, std::nullopt},
          {"materials/a.vmat_c", bytes_of("material"), 0, std::nullopt},
          {"animation/with blank/a.vnmclip_c", {}, 0, std::nullopt},
          {"animation/back\\slash/a.vnmclip_c", {}, 0, std::nullopt},
          {"animation//a.vnmclip_c", {}, 0, std::nullopt},
          {"animation/../a.vnmclip_c", {}, 0, std::nullopt},
          {"/animation/a.vnmclip_c", {}, 0, std::nullopt},
          {"animation/ok+name-1_a.vnmclip_c", {}, 0, std::nullopt},
      },
      2);
  auto directory = read_vpk_directory(write_image(image));
  ASSERT_TRUE(directory) << directory.error();
  std::vector<std::string> paths;
  for (const auto& entry : directory->entries) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"idle.vnmclip_c", "animation/x/idle.vnmclip_c",
                                             "animation/ok+name-1_a.vnmclip_c"}));
  // The data base is the 28-byte version 2 header plus the tree, so a 100-byte tree puts inline
  // data at byte 128.
  EXPECT_EQ(directory->data_base, 28u + image.tree_length);

  // list_vpk_entries applies none of the clip or path filters, so all nine records are returned.
  auto all = list_vpk_entries(directory->tree);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 9u);
}

// read_vpk_tree fills no entry list, so every lookup here goes through find_vpk_entry, which
// returns a result holding an optional: a failed result is an error, and an empty optional means
// not found.
TEST_F(VpkTest, FindsOneEntryByItsFullPath) {
  const auto image = game_files::build_vpk(
      {
          {"readme.txt", bytes_of("root"), 0, std::nullopt},
          {"materials/a.vtex_c", bytes_of("a"), 0, std::nullopt},
          {"materials/sub/a.vtex_c", bytes_of("sub a"), 0, std::uint16_t{0}},
          {"materials/noext", bytes_of("no extension"), 0, std::nullopt},
      },
      2);
  const auto path = write_image(image);
  auto directory = read_vpk_tree(path);
  ASSERT_TRUE(directory) << directory.error();
  EXPECT_TRUE(directory->entries.empty());
  for (const std::string wanted : {"readme.txt", "materials/a.vtex_c", "materials/sub/a.vtex_c", "materials/noext"}) {
    auto found = find_vpk_entry(directory->tree, wanted);
    ASSERT_TRUE(found && *found) << wanted;
    EXPECT_EQ((*found)->path, wanted);
    // The last argument is a size limit; 1024 is above every payload in this test.
    auto bytes = read_vpk_entry(directory->files, path, directory->data_base, **found, 1024);
    ASSERT_TRUE(bytes) << wanted;
  }
  EXPECT_EQ(*read_vpk_entry(directory->files, path, directory->data_base,
                            **find_vpk_entry(directory->tree, "materials/sub/a.vtex_c"), 64),
            bytes_of("sub a"));
  // The same name in another folder, a name without its folder, another extension, a folder name,
  // and the empty path all succeed with an empty optional rather than an error.
  for (const std::string missing : {"materials/b.vtex_c", "a.vtex_c", "materials/a.vmat_c", "materials", ""}) {
    auto found = find_vpk_entry(directory->tree, missing);
    ASSERT_TRUE(found) << missing;
    EXPECT_FALSE(*found) << missing;
  }
}

TEST_F(VpkTest, ReadsHeadsFromDirectoryFileAndNumberedArchives) {
  // Both header versions must give the same bytes for the same entries.
  for (const std::uint32_t version : {1u, 2u}) {
    Bytes big(70000);
    // Multiplying the index by 7 (and by 3 below) gives a pattern that repeats only every 256
    // bytes, so a read that starts at the wrong offset or splices the wrong parts shows up as a
    // mismatch.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    Bytes preloaded(65545);
    for (std::size_t i = 0; i < preloaded.size(); ++i) preloaded[i] = static_cast<std::uint8_t>(i * 3 + 1);
    const auto image = game_files::build_vpk(
        {
            {"a/first.vnmclip_c", Bytes(100, 0xAB), 0, std::nullopt},
            {"a/inline.vnmclip_c", bytes_of("inline data"), 4, std::nullopt},
            {"a/archived.vnmclip_c", bytes_of("in archive twelve"), 0, std::uint16_t{12}},
            {"a/big.vnmclip_c", big, 0, std::uint16_t{1}},
            {"a/preloaded.vnmclip_c", preloaded, 65535, std::uint16_t{2}},
            {"a/empty.vnmclip_c", {}, 0, std::uint16_t{5}},
        },
        version);
    const auto path = write_image(image);
    ASSERT_TRUE(fs::exists(dir_ / "pak01_012.vpk"));
    // The empty entry names archive 5, so deleting that file proves a zero-length read never opens
    // its archive.
    fs::remove(dir_ / "pak01_005.vpk");  // an empty entry must not touch its archive

    auto directory = read_vpk_directory(path);
    ASSERT_TRUE(directory) << directory.error();
    ASSERT_EQ(directory->entries.size(), 6u);
    const auto& e = directory->entries;
    EXPECT_EQ(e[1].archive, vpk_directory_archive);
    EXPECT_EQ(e[1].offset, 100u);  // counted from the data base, after the first inline entry
    auto head = [&](std::size_t i) { return read_vpk_entry_head(directory->files, path, directory->data_base, e[i]); };
    EXPECT_EQ(*head(0), Bytes(100, 0xAB)) << "version " << version;
    EXPECT_EQ(*head(1), bytes_of("inline data"));
    EXPECT_EQ(*head(2), bytes_of("in archive twelve"));
    // A head is at most 65536 bytes, so only the start of the 70000-byte entry comes back.
    EXPECT_EQ(*head(3), Bytes(big.begin(), big.begin() + 65536));
    // Here the head joins the 65535 preloaded bytes held in the directory with the first byte of
    // archive 2, giving 65536.
    EXPECT_EQ(*head(4), Bytes(preloaded.begin(), preloaded.begin() + 65536));
    EXPECT_EQ(e[4].preload.size(), 65535u);
    ASSERT_TRUE(head(5));
    EXPECT_TRUE(head(5)->empty());
    auto whole = read_vpk_entry(directory->files, path, directory->data_base, e[3], 1 << 20);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, big);
    // A limit one byte below the 70000-byte size refuses the whole read.
    EXPECT_FALSE(read_vpk_entry(directory->files, path, directory->data_base, e[3], 69999));
    // The folder is emptied so the next version writes into a clean one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(VpkTest, MissingArchiveFailsThatEntryAndIsRetriedLater) {
  const auto image = game_files::build_vpk({{"a/x.vnmclip_c", bytes_of("payload"), 0, std::uint16_t{3}}}, 2);
  const auto path = write_image(image);
  const Bytes archive = bytes_of("payload");
  fs::remove(dir_ / "pak01_003.vpk");
  auto directory = read_vpk_directory(path);
  ASSERT_TRUE(directory);
  auto missing = read_vpk_entry_head(directory->files, path, directory->data_base, directory->entries[0]);
  ASSERT_FALSE(missing);
  // The text comes from the system error of the failed open.
  EXPECT_EQ(missing.error(), "No such file or directory");
  ASSERT_TRUE(game_files::write_file(dir_ / "pak01_003.vpk", archive, 0));
  // The same file set opens the archive once it exists, so a failed open is not remembered.
  auto found = read_vpk_entry_head(directory->files, path, directory->data_base, directory->entries[0]);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, archive);

  ASSERT_TRUE(game_files::write_file(dir_ / "pak01_003.vpk", bytes_of("pay"), 0));
  auto reread = read_vpk_directory(path);
  auto short_read = read_vpk_entry_head(reread->files, path, reread->data_base, reread->entries[0]);
  ASSERT_FALSE(short_read);
  // The entry expects 7 bytes but the archive now holds 3.
  EXPECT_EQ(short_read.error(), "unexpected end of file");
}

// Under a name that does not end in _dir.vpk, inline entries still read, but no numbered archive
// name can be built, so archived entries fail with their own text.
TEST_F(VpkTest, DirectoryNameWithoutDirSuffixReadsOnlyInlineEntries) {
  const auto image = game_files::build_vpk({{"a/inline.vnmclip_c", bytes_of("here"), 0, std::nullopt},
                                            {"a/far.vnmclip_c", bytes_of("far"), 0, std::uint16_t{0}}},
                                           2);
  const auto path = write_raw(image.directory, "archive.vpk");
  auto directory = read_vpk_directory(path);
  ASSERT_TRUE(directory);
  EXPECT_EQ(*read_vpk_entry_head(directory->files, path, directory->data_base, directory->entries[0]),
            bytes_of("here"));
  auto far = read_vpk_entry_head(directory->files, path, directory->data_base, directory->entries[1]);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), "Invalid VPK directory path");
  // The index is padded to at least three digits: 7 becomes 007, while 1234 stays as it is.
  EXPECT_EQ(vpk_archive_path(dir_ / "pak01_dir.vpk", 1234)->filename(), "pak01_1234.vpk");
  EXPECT_EQ(vpk_archive_path(dir_ / "pak01_dir.vpk", 7)->filename(), "pak01_007.vpk");
}

// One small directory: "vmat_c\0a\0b\0" then the record at byte 11 of the tree.
struct Corruption {
  // Printed with each failing assertion to name the case.
  const char* name;
  // Damages the copy of the directory in place.
  void (*apply)(Bytes& file);
  // The exact error text read_vpk_directory must return.
  const char* error;
};

// Writes v little-endian: byte k gets bits 8k to 8k+7, so v = 3 at offset 4 writes 03 00 00 00
// into bytes 4 to 7.
void set_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The tree begins after the 28-byte version 2 header; the version sits at byte 4 and the tree
// length at byte 8.
constexpr std::size_t tree_at = 28;
// Byte 39 of the file; within the record, the preload length is at +4 and the terminator at +16.
constexpr std::size_t record_at = tree_at + 11;

TEST_F(VpkTest, RefusesDamagedDirectoriesWithTheirTexts) {
  // With a tree length of 0x10000000 the failure comes from the end of the file, and 0x10000001 is
  // past the limit itself; lowering byte 8 by one makes the tree end just before its final NUL.
  const Corruption cases[] = {
      {"other signature", [](Bytes& b) { b[0] = 0x35; }, "Unsupported VPK"},
      {"version 3", [](Bytes& b) { set_u32(b, 4, 3); }, "Unsupported VPK"},
      {"version 0", [](Bytes& b) { set_u32(b, 4, 0); }, "Unsupported VPK"},
      {"tree over the limit", [](Bytes& b) { set_u32(b, 8, 0x10000001); }, "Invalid VPK tree length"},
      {"tree at the limit but past the file", [](Bytes& b) { set_u32(b, 8, 0x10000000); }, "Invalid VPK tree length"},
      {"tree past the file", [](Bytes& b) { b.resize(tree_at + 20); }, "Invalid VPK tree length"},
      {"shorter than a header", [](Bytes& b) { b.resize(11); }, "unexpected end of file"},
      {"no closing extension", [](Bytes& b) { b[8] -= 1; }, "Unterminated resource string"},
      {"name not UTF-8", [](Bytes& b) { b[tree_at + 9] = 0xFF; }, "Invalid resource text"},
      {"record cut", [](Bytes& b) { set_u32(b, 8, 11 + 17); }, "Truncated VPK entry"},
      {"preload past the tree", [](Bytes& b) { b[record_at + 4] = 200; }, "Truncated VPK preload"},
      {"terminator of a non-clip entry", [](Bytes& b) { b[record_at + 16] = 0xFE; }, "Invalid VPK entry terminator"},
  };
  const auto image = game_files::build_vpk({{"a/b.vmat_c", bytes_of("material bytes"), 2, std::nullopt}}, 2);
  // Checks the assumed layout: tree byte 9 is the file name "b", the byte the UTF-8 case
  // overwrites.
  ASSERT_EQ(image.directory[record_at - 2], 'b');
  for (const auto& c : cases) {
    Bytes file = image.directory;
    c.apply(file);
    auto directory = read_vpk_directory(write_raw(file));
    ASSERT_FALSE(directory) << c.name;
    EXPECT_EQ(directory.error(), c.error) << c.name;
  }
  // The undamaged copy reads, so every failure above comes from its one edit.
  EXPECT_TRUE(read_vpk_directory(write_raw(image.directory)));
  EXPECT_EQ(read_vpk_directory(dir_ / "missing_dir.vpk").error(), "No such file or directory");
}

// A pipe, socket or device in place of the directory file or of a numbered archive reads as missing,
// without waiting on the pipe and without taking the endless bytes of /dev/zero as content.
TEST_F(VpkTest, ArchivesThatAreNotFilesReadAsMissing) {
  const auto image = game_files::build_vpk({{"a/x.vnmclip_c", bytes_of("payload"), 0, std::uint16_t{3}}}, 2);
  const fs::path real = write_image(image, "real_dir.vpk");
  const fs::path numbered = dir_ / "real_003.vpk";
  const fs::path directory_file = dir_ / "pak01_dir.vpk";
  for (const std::string& kind : testing::non_file_kinds) {
    fs::remove(directory_file);
    ASSERT_TRUE(testing::make_non_file(kind, directory_file)) << kind;
    // The placeholder is a failure with an empty text, so if the lambda never assigned, the error
    // check below would fail.
    Result<VpkDirectory> opened = fail("");
    EXPECT_TRUE(testing::returns_by_itself({directory_file}, [&] { opened = read_vpk_directory(directory_file); }))
        << kind;
    ASSERT_FALSE(opened) << kind;
    EXPECT_EQ(opened.error(), "No such file or directory") << kind;

    fs::remove(numbered);
    ASSERT_TRUE(testing::make_non_file(kind, numbered)) << kind;
    // The real directory file is unaffected; only the entry head, which opens numbered archive 3,
    // must fail.
    auto directory = read_vpk_directory(real);
    ASSERT_TRUE(directory) << directory.error();
    Result<Bytes> head = fail("");
    EXPECT_TRUE(testing::returns_by_itself({numbered}, [&] {
      head = read_vpk_entry_head(directory->files, real, directory->data_base, directory->entries[0]);
    })) << kind;
    ASSERT_FALSE(head) << kind;
    EXPECT_EQ(head.error(), "No such file or directory") << kind;
  }
  // Links to regular files are followed as before.
  fs::remove(numbered);
  ASSERT_TRUE(game_files::write_file(dir_ / "target_003.vpk", bytes_of("payload"), 0));
  // A symbolic link to a regular file is read as that file, both for the archive and for the
  // directory file.
  fs::create_symlink(dir_ / "target_003.vpk", numbered);
  fs::remove(directory_file);
  fs::create_symlink(real, directory_file);
  auto directory = read_vpk_directory(directory_file);
  ASSERT_TRUE(directory) << directory.error();
  auto head = read_vpk_entry_head(directory->files, real, directory->data_base, directory->entries[0]);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(*head, bytes_of("payload"));
}

TEST_F(VpkTest, VersionOneTreeStartsAfterTwelveBytes) {
  const auto image = game_files::build_vpk({{"x/y.vnmclip_c", bytes_of("v1"), 0, std::nullopt}}, 1);
  // Version 1 has a 12-byte header, so the tree and data base start 16 bytes earlier than in
  // version 2.
  ASSERT_EQ(image.header_length, 12u);
  auto directory = read_vpk_directory(write_image(image));
  ASSERT_TRUE(directory) << directory.error();
  EXPECT_EQ(directory->data_base, 12u + image.tree_length);
  EXPECT_EQ(*read_vpk_entry_head(directory->files, dir_ / "pak01_dir.vpk", directory->data_base, directory->entries[0]),
            bytes_of("v1"));
}

TEST(ResourceString, ReadsUntilNulAndRefusesBadInput) {
  const Bytes block = bytes_of(std::string("ab\0\0c", 5));
  std::size_t position = 0;
  // Reads up to the NUL and moves position past it: "ab" ends at byte 2, so position becomes 3.
  EXPECT_EQ(**resource_string_at(block, position), "ab");
  EXPECT_EQ(position, 3u);
  // An empty string gives an empty optional, not an error, and still steps past its NUL.
  EXPECT_FALSE(*resource_string_at(block, position));
  EXPECT_EQ(position, 4u);
  // The "c" at byte 4 has no NUL before the end of the block.
  EXPECT_EQ(resource_string_at(block, position).error(), "Unterminated resource string");
  position = 6;
  // Position 6 is past the 5-byte block and fails as an offset, while position 5, equal to the
  // size, fails as unterminated.
  EXPECT_EQ(resource_string_at(block, position).error(), "Invalid resource string offset");
  position = 5;
  EXPECT_EQ(resource_string_at(block, position).error(), "Unterminated resource string");
  // Each malformed byte sequence is refused with the same text.
  for (const std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    const Bytes text = bytes_of(bad + std::string(1, '\0'));
    std::size_t at = 0;
    EXPECT_EQ(resource_string_at(text, at).error(), "Invalid resource text");
  }
  const Bytes dot =
      bytes_of(std::string("a\xC2\xB7"
                           "b\0",
                           5));
  std::size_t at = 0;
  // A well-formed multibyte character is accepted and returned unchanged.
  EXPECT_EQ(**resource_string_at(dot, at),
            "a\xC2\xB7"
            "b");
}

}  // namespace
}  // namespace velmora
