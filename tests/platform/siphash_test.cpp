/*
 * Checks SipHasher against known SipHash outputs. The SipHash-2-4 reference table is matched for
 * every length from 0 to 63 under the key 00..0f. Splitting the input across two write calls must
 * give the same digest as one call. The zero-key SipHash-1-3 preset must agree with values from an
 * independent implementation. A hasher is built from two round counts and two 64-bit key words,
 * fed with write and read once with finish.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/siphash.h"

namespace velmora {

using platform::siphash13_zero_key;
using platform::SipHasher;

namespace {

// Reference vectors of SipHash-2-4: key 00..0f, message 00, 01, ... of length 0 to 63.
constexpr std::uint64_t kSipHash24Vectors[64] = {
    0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d, 0xcf2794e0277187b7,
    0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137, 0x93f5f5799a932462, 0x9e0082df0ba9e4b0,
    0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7, 0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee,
    0xa129ca6149be45e5, 0x3f2acc7f57c29bdb, 0x699ae9f52cbe4794, 0x4bc1b3f0968dd39c, 0xbb6dc91da77961bd,
    0xbed65cf21aa2ee98, 0xd0f2cbb02e3b67c7, 0x93536795e3a33e88, 0xa80c038ccd5ccec8, 0xb8ad50c6f649af94,
    0xbce192de8a85b8ea, 0x17d835b85bbb15f3, 0x2f2e6163076bcfad, 0xde4daaaca71dc9a5, 0xa6a2506687956571,
    0xad87a3535c49ef28, 0x32d892fad841c342, 0x7127512f72f27cce, 0xa7f32346f95978e3, 0x12e0b01abb051238,
    0x15e034d40fa197ae, 0x314dffbe0815a3b4, 0x027990f029623981, 0xcadcd4e59ef40c4d, 0x9abfd8766a33735c,
    0x0e3ea96b5304a7d0, 0xad0c42d6fc585992, 0x187306c89bc215a9, 0xd4a60abcf3792b95, 0xf935451de4f21df2,
    0xa9538f0419755787, 0xdb9acddff56ca510, 0xd06c98cd5c0975eb, 0xe612a3cb9ecba951, 0xc766e62cfcadaf96,
    0xee64435a9752fe72, 0xa192d576b245165a, 0x0a8787bf8ecb74b2, 0x81b3e73d20b49b6f, 0x7fa8220ba3b2ecea,
    0x245731c13ca42499, 0xb78dbfaf3a8d83bd, 0xea1ad565322a1a0b, 0x60e61c23a3795013, 0x6606d7e446282b93,
    0x6ca4ecb15c5f91e1, 0x9f626da15c9625f3, 0xe51b38608ef25f57, 0x958a324ceb064572,
};

// Bytes 0, 1, 2, up to length - 1, the same input the reference table uses.
std::string counting_message(std::size_t length) {
  std::string message;
  for (std::size_t i = 0; i < length; ++i) message.push_back(static_cast<char>(i));
  return message;
}

TEST(SipHashTest, MatchesTheSipHash24ReferenceVectors) {
  // k0 and k1 are the key bytes 00..07 and 08..0f read little-endian, so the low byte of k0 is 00
  // and the low byte of k1 is 08.
  const std::uint64_t k0 = 0x0706050403020100, k1 = 0x0f0e0d0c0b0a0908;
  for (std::size_t length = 0; length < 64; ++length) {
    // The first two arguments are the round counts of SipHash-2-4.
    SipHasher hasher(2, 4, k0, k1);
    hasher.write(counting_message(length));
    EXPECT_EQ(hasher.finish(), kSipHash24Vectors[length]) << "length " << length;
  }
}

TEST(SipHashTest, PiecewiseFeedingEqualsOneWrite) {
  const std::string message = counting_message(37);
  // Split points run from 0 to 37 inclusive, covering an empty first piece, an empty second piece
  // and cuts inside and across 8-byte words.
  for (std::size_t split = 0; split <= message.size(); ++split) {
    SipHasher pieces(2, 4, 0x0706050403020100, 0x0f0e0d0c0b0a0908);
    pieces.write(std::string_view(message).substr(0, split));
    pieces.write(std::string_view(message).substr(split));
    EXPECT_EQ(pieces.finish(), kSipHash24Vectors[37]) << "split at " << split;
  }
}

TEST(SipHashTest, ZeroKeySipHash13MatchesAnIndependentImplementation) {
  // Values of CPython 3.11's bytes hash with PYTHONHASHSEED=0, which is SipHash-1-3 with a
  // zero key.
  struct Case {
    std::string message;
    std::uint64_t expected;
  };
  // Lengths of 1, 8, 9 and 64 bytes test both sides of the 8-byte block boundary and a multiple of
  // it.
  const Case cases[] = {
      {"a", 0x407448d2b89b1813},
      {"abcdefgh", 0x3f7b849c0b8e35ea},
      {"abcdefghi", 0xf89b34a3d11eb6e5},
      {counting_message(64), 0x75e05fd5bbc870c6},
  };
  for (const auto& c : cases) {
    SipHasher hasher = siphash13_zero_key();
    hasher.write(c.message);
    EXPECT_EQ(hasher.finish(), c.expected) << c.message.size() << " bytes";
  }
}

}  // namespace
}  // namespace velmora
