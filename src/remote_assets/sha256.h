#pragma once
// SHA-256 as 64 lower-case hexadecimal digits: of bytes in memory, or streamed from a descriptor
// so a large cached blob is never held whole.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::remote_assets {

std::string sha256_of(std::string_view bytes);

// From the descriptor's current position to its end; nothing on a read error.
std::optional<std::string> sha256_of_fd(int fd);

// A digest fed piece by piece, for bytes that are never held whole.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view bytes);
  // Nothing when the digest could not be set up.
  std::optional<std::string> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace velmora::remote_assets
