// Every input kept from fuzzing the VPK reader (seeds and former crashers) must read without a fault.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "vpk/resource_references.h"
#include "vpk/vpk.h"

namespace velmora {

using vpk::find_vpk_entry;
using vpk::list_vpk_entries;
using vpk::parse_vpk_directory;
using vpk::read_resource_references;
using vpk::read_vpk_directory;
using vpk::read_vpk_entry_head;

namespace {

namespace fs = std::filesystem;

// Each kept input goes to every in-memory reader with the results ignored, so only a crash fails
// the test. The input is then copied to a file so the path-based directory reader runs, and every
// entry head it reads is passed to the reference reader.
TEST(VpkFuzzCorpus, EveryKeptInputReadsWithoutFault) {
  const fs::path corpus = fs::path(VELMORA_SOURCE_DIR) / "fuzz/corpus/vpk_reader_fuzz";
  // One copy path per process, overwritten for each input.
  const fs::path copy = fs::temp_directory_path() / ("velmora-corpus-" + std::to_string(::getpid())) / "pak01_dir.vpk";
  fs::create_directories(copy.parent_path());
  std::size_t inputs = 0;
  for (const auto& file : fs::directory_iterator(corpus)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)parse_vpk_directory(bytes);
    (void)list_vpk_entries(bytes);
    (void)find_vpk_entry(bytes, "animation/anims/world/rifle/rifle_ak/draw_ak.vnmclip_c");
    (void)read_resource_references(bytes);
    fs::copy_file(file.path(), copy, fs::copy_options::overwrite_existing);
    // Entries are read only when the directory parses, and a failed head read skips just that
    // entry.
    if (auto directory = read_vpk_directory(copy)) {
      for (const auto& entry : directory->entries) {
        if (auto head = read_vpk_entry_head(directory->files, copy, directory->data_base, entry)) {
          (void)read_resource_references(*head);
        }
      }
    }
    ++inputs;
  }
  fs::remove_all(copy.parent_path());
  // At least one input must have been read, so an empty corpus folder cannot pass unnoticed.
  EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace velmora
