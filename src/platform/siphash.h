#pragma once
// SipHash with selectable round counts, fed in pieces like a stream.
#include <cstdint>
#include <string_view>

namespace velmora::platform {

class SipHasher {
 public:
  SipHasher(int compression_rounds, int finalization_rounds, std::uint64_t k0, std::uint64_t k1);

  void write(std::string_view bytes);
  void write_u64(std::uint64_t value);  // 8 bytes, little-endian
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  int compression_rounds_;
  int finalization_rounds_;
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  int tail_length_ = 0;
  std::uint64_t total_length_ = 0;
};

// SipHash-1-3 with an all-zero key: the deterministic, seedless hash of archive stamps.
inline SipHasher siphash13_zero_key() { return SipHasher(1, 3, 0, 0); }

}  // namespace velmora::platform
