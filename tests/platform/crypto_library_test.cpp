// OpenSSL's state outlives the exit handlers, so a task that hashes while the process exits
// still gets a right answer instead of a crash.
#include "platform/crypto_library.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velmora::platform {
namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// Registered before OpenSSL's first use, so it runs after any exit handler that use registers,
// as a task still running at exit would.
void hash_after_the_exit_handlers() {
  const bool right = sha256_hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  ::_exit(right ? 0 : 3);
}

TEST(CryptoLibraryTest, AHashDuringTheProcessExitStillWorks) {
  // A fresh process, so no other case has started OpenSSL before this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(hash_after_the_exit_handlers);
        keep_crypto_library_at_exit();
        (void)sha256_hex("first use");
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::platform
