#include "platform/crypto_library.h"

#include <openssl/crypto.h>

namespace velmora::platform {

void keep_crypto_library_at_exit() {
  // Only the first initialisation decides whether the exit handler is registered.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace velmora::platform
