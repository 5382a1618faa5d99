/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes it as lower-case hex, either in one
 * call over bytes in memory, streamed from a descriptor, or fed piece by piece through
 * Sha256Stream. Every path starts a context with start_digest and ends with finish_digest. When
 * the context cannot be set up, sha256_of returns an empty string and the other two return
 * nothing.
 */
#include "remote_assets/sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/fd_io.h"

namespace velmora::remote_assets {
namespace {

// A type of no internal linkage: the stream's context, defined below, holds one.
using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Returns an empty pointer when allocation or initialisation fails, so every caller tests it
// before use.
Digest start_digest() {
  Digest context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
  return context;
}

// SHA-256 gives 32 bytes and so 64 characters; each byte becomes its high nibble, then its low
// one, so 0xa5 gives "a5". The result of EVP_DigestFinal_ex is not checked.
std::string finish_digest(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 15]);
  }
  return text;
}

}  // namespace

std::string sha256_of(std::string_view bytes) {
  Digest context = start_digest();
  if (!context) return {};
  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
  return finish_digest(context.get());
}

std::optional<std::string> sha256_of_fd(int fd) {
  Digest context = start_digest();
  if (!context) return std::nullopt;
  // A one-MiB buffer; the loop ends at a zero-length read, the end of the file.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = platform::read_full(fd, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  return finish_digest(context.get());
}

struct Sha256Stream::Context {
  Digest digest = start_digest();
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  // When setup failed, updates are dropped without a sign, and finish then answers nothing.
  if (context_->digest) EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size());
}

std::optional<std::string> Sha256Stream::finish() {
  if (!context_->digest) return std::nullopt;
  return finish_digest(context_->digest.get());
}

}  // namespace velmora::remote_assets
