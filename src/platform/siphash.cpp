/*
 * Computes a SipHash value under a 128-bit key given as two words, with a chosen number of
 * compression and finalization rounds. Bytes can be fed through write and write_u64 over any
 * number of calls, and finish reads the result without ending the stream.
 */
#include "platform/siphash.h"

#include <bit>

namespace velmora::platform {
namespace {

// Holds references to the four state words, so sip_round changes the hasher's own fields.
struct State {
  std::uint64_t& v0;
  std::uint64_t& v1;
  std::uint64_t& v2;
  std::uint64_t& v3;
};

void sip_round(State s) {
  s.v0 += s.v1;
  s.v1 = std::rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = std::rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = std::rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = std::rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = std::rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = std::rotl(s.v2, 32);
}

}  // namespace

// Each key word is mixed into two of the four state words with the algorithm's fixed
// initialization constants.
SipHasher::SipHasher(int compression_rounds, int finalization_rounds, std::uint64_t k0, std::uint64_t k1)
    : compression_rounds_(compression_rounds),
      finalization_rounds_(finalization_rounds),
      v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher::compress(std::uint64_t block) {
  v3_ ^= block;
  for (int i = 0; i < compression_rounds_; ++i) sip_round({v0_, v1_, v2_, v3_});
  v0_ ^= block;
}

// Bytes gather little-endian into tail_, with byte k at bits 8k to 8k+7. Each full 8-byte word is
// compressed and the tail restarted, so split writes give the same result as one write.
void SipHasher::write(std::string_view bytes) {
  total_length_ += bytes.size();
  for (const char c : bytes) {
    tail_ |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * tail_length_);
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
}

// Feeds the value as its 8 bytes, least significant first, whatever the host byte order.
void SipHasher::write_u64(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  write(std::string_view(bytes, 8));
}

std::uint64_t SipHasher::finish() const {
  // Works on a copy, so the hasher can keep taking bytes after finish.
  SipHasher copy = *this;
  // The final block holds the total length modulo 256 in its top byte, above the 0-7 leftover
  // bytes. For example, 11 bytes written leave 3 in tail_ and put 0x0B at bits 56-63.
  const std::uint64_t last = ((copy.total_length_ & 0xff) << 56) | copy.tail_;
  copy.compress(last);
  copy.v2_ ^= 0xff;
  for (int i = 0; i < copy.finalization_rounds_; ++i) sip_round({copy.v0_, copy.v1_, copy.v2_, copy.v3_});
  return copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
}

}  // namespace velmora::platform
