// Texts the updater takes from the network: the release description and minisign signatures.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/minisign.h"
#include "updater/updater.h"

// Each input is read as one text and handed to every parser and to signature verification. All
// results are discarded, so only a crash or a sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)velmora::updater::read_release_description(text);
  (void)velmora::updater::decode_base64(text);
  (void)velmora::updater::parse_public_key(text);
  // Verification runs only when the text parses as a signature. The key is default-built except
  // for the signature's own key id, and the same text serves as both the signature and the signed
  // message.
  if (auto signature = velmora::updater::parse_signature(text)) {
    velmora::updater::PublicKey key;
    key.key_id = signature->key_id;
    (void)velmora::updater::verify_signature(key, *signature, text);
  }
  return 0;
}
