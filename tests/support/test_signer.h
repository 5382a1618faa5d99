/*
 * Holds a fresh Ed25519 key and writes the texts of the minisign format. The public key text is
 * base64 of the tag "Ed", the key id and the raw key. signature_file signs either the bytes or
 * their BLAKE2b-512 digest. It then signs that signature concatenated with the trusted comment,
 * giving the second signature line.
 */
#pragma once
// An Ed25519 key pair made for a test, writing minisign's key and signature texts.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace velmora::updater {

class TestSigner {
 public:
  explicit TestSigner(std::string key_id) : key_id_(std::move(key_id)) {
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &raw);
    EVP_PKEY_CTX_free(context);
    key_.reset(raw);
  }

  std::string public_key_text() const {
    // An Ed25519 public key is 32 bytes; the call fills them in.
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return "untrusted comment: minisign public key " + key_id_ + "\n" + encode_base64("Ed" + key_id_ + raw) + "\n";
  }

  std::string sign_raw(std::string_view message) const {
    // An Ed25519 signature is 64 bytes. The null digest passed to EVP_DigestSignInit is how
    // OpenSSL takes Ed25519 one-shot signing.
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return signature;
  }

  std::string signature_file(std::string_view bytes, bool prehashed = false,
                             std::string trusted = "timestamp:1765584000\tfile:velmora") const {
    std::string message(bytes);
    // When prehashed, the 64-byte BLAKE2b-512 digest is signed instead of the bytes, and the tag
    // becomes "ED" rather than "Ed".
    if (prehashed) {
      message.assign(64, '\0');
      unsigned int length = 0;
      EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(message.data()), &length,
                 EVP_blake2b512(), nullptr);
    }
    // The second signature covers this signature followed by the trusted comment, so changing the
    // comment breaks verification.
    const std::string signature = sign_raw(message);
    return "untrusted comment: signature from the test key\n" +
           encode_base64((prehashed ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " + trusted + "\n" +
           encode_base64(sign_raw(signature + trusted)) + "\n";
  }

 private:
  std::string key_id_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

}  // namespace velmora::updater
