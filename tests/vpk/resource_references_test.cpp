/*
 * Tests read_resource_references against resources made by the test builder. The two written names
 * and the payload must read back, and an empty list must read as empty. A table of single edits to
 * a valid resource each gives an expected error text or an empty list. A last case builds a header
 * by hand to show that the reference block is found among other descriptors.
 */
#include "vpk/resource_references.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compiled_resource.h"

namespace velmora {

using vpk::read_resource_references;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian: the lowest byte goes first, so 0x0102 is written as 02 01 00 00.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Same byte order over eight bytes; the cast to unsigned turns a negative value into its
// two's-complement bytes, so -1 becomes eight 0xFF bytes.
void set_i64(Bytes& b, std::size_t at, std::int64_t v) {
  for (int k = 0; k < 8; ++k)
    b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k));
}

// The writer's layout: header 16, two descriptors (RERL at 16), RERL data at 40, first entry at 48.
constexpr std::size_t rerl_data = 40;
// The cases below treat the eight-byte field eight bytes into an entry as its name offset.
constexpr std::size_t first_entry = rerl_data + 8;

const std::vector<std::string> two_references = {"animation/skeletons/characters/worldmodel.vnmskel",
                                                 "animation/skeletons/weapons/ak47.vnmskel"};

TEST(ResourceReferences, ReadsTheWrittenReferenceList) {
  const Bytes resource = game_files::build_compiled_resource(two_references, "velmora-payload 1\nkind clip\n");
  auto references = read_resource_references(resource);
  ASSERT_TRUE(references) << references.error();
  EXPECT_EQ(*references, two_references);
  EXPECT_EQ(*game_files::read_payload_block(resource), "velmora-payload 1\nkind clip\n");
  EXPECT_TRUE(read_resource_references(game_files::build_compiled_resource({}, ""))->empty());
}

TEST(ResourceReferences, RefusesDamagedBlocksWithTheirTexts) {
  struct Case {
    const char* name;
    void (*apply)(Bytes&);
    const char* error;  // nullptr: an empty list
  };
  // Damage that leaves no reference block to find gives an empty list. Damage inside the found
  // block gives an error text naming the fault.
  const Case cases[] = {
      {"shorter than a header", [](Bytes& b) { b.resize(15); }, "Truncated resource header"},
      {"no blocks", [](Bytes& b) { put_u32(b, 12, 0); }, nullptr},
      {"no RERL block", [](Bytes& b) { std::memcpy(b.data() + 16, "DATA", 4); }, nullptr},
      {"block data past the bytes read", [](Bytes& b) { b.resize(rerl_data + 20); }, "Truncated clip references"},
      {"block under eight bytes", [](Bytes& b) { put_u32(b, 24, 7); }, "Truncated resource header"},
      {"table past the data", [](Bytes& b) { put_u32(b, rerl_data, 4000); }, "Invalid clip reference count"},
      {"more entries than fit", [](Bytes& b) { put_u32(b, rerl_data + 4, 40); }, "Invalid clip reference count"},
      {"name before the data", [](Bytes& b) { set_i64(b, first_entry + 8, -100); }, "Invalid clip reference offset"},
      {"name offset overflowing", [](Bytes& b) { set_i64(b, first_entry + 8, INT64_MAX); },
       "Invalid clip reference offset"},
      {"name past the data", [](Bytes& b) { set_i64(b, first_entry + 8, 5000); }, "Invalid resource string offset"},
      {"empty name", [](Bytes& b) { b[first_entry + 32] = 0; }, "Empty clip reference"},
      {"name not UTF-8", [](Bytes& b) { b[first_entry + 33] = 0xFF; }, "Invalid resource text"},
  };
  const Bytes resource = game_files::build_compiled_resource(two_references, "payload");
  // Pins the byte 32 past the first entry to 'a', the first letter of the first name, so a change
  // in the writer's layout fails here instead of editing the wrong byte.
  ASSERT_EQ(resource[first_entry + 32], 'a');
  for (const auto& c : cases) {
    // Each case edits its own copy of the valid resource.
    Bytes bytes = resource;
    c.apply(bytes);
    auto references = read_resource_references(bytes);
    if (c.error == nullptr) {
      ASSERT_TRUE(references) << c.name << ": " << references.error();
      EXPECT_TRUE(references->empty()) << c.name;
    } else {
      ASSERT_FALSE(references) << c.name;
      EXPECT_EQ(references.error(), c.error) << c.name;
    }
  }
}

TEST(ResourceReferences, FindsTheReferenceBlockAmongOtherDescriptors) {
  // 80 bytes claiming 1,000 blocks, "RERL" fifth: it is found, and its data lies past the bytes read.
  Bytes head(80, 0);
  put_u32(head, 8, 8);
  put_u32(head, 12, 1000);
  // Four DATA descriptors, 12 bytes apart, fill offsets 16 to 63, so the RERL descriptor at 64 is
  // the fifth.
  for (std::size_t i = 0; i < 4; ++i) std::memcpy(head.data() + 16 + 12 * i, "DATA", 4);
  std::memcpy(head.data() + 64, "RERL", 4);
  put_u32(head, 68, 100);
  put_u32(head, 72, 8);
  // The reader finds the block even though the header claims 1,000 descriptors in 80 bytes, then
  // refuses the block's data as truncated.
  EXPECT_EQ(read_resource_references(head).error(), "Truncated clip references");
  // Renamed to DATA, no reference block is left and the read succeeds.
  std::memcpy(head.data() + 64, "DATA", 4);
  ASSERT_TRUE(read_resource_references(head));
}

}  // namespace
}  // namespace velmora
