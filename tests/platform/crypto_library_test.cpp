// OpenSSL's state outlives the exit handlers, so a task that hashes while the process exits
// still gets a right answer instead of a crash.
#include "platform/crypto_library.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace velmora::platform {
namespace {

// SHA-256 of "abc".
constexpr unsigned char abc_digest[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                          0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                          0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

bool hashes_abc() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  return EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr) == 1 && length == sizeof abc_digest &&
         std::memcmp(digest, abc_digest, length) == 0;
}

// Registered before OpenSSL's first use, so it runs after any exit handler that use registers,
// as a task still running at exit would.
void hash_after_the_exit_handlers() { ::_exit(hashes_abc() ? 0 : 3); }

TEST(CryptoLibraryTest, AHashDuringTheProcessExitStillWorks) {
  // A fresh process, so no other case has started OpenSSL before this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(hash_after_the_exit_handlers);
        keep_crypto_library_at_exit();
        (void)hashes_abc();
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::platform
