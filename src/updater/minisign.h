#pragma once
// Minisign-style Ed25519 signatures: public keys and signature files as minisign writes them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::updater {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the file
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};  // over signature + trusted comment
};

// Strict standard base64 (padding required); nothing on any other character.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// Accepts the key line alone, the two-line key file, or the base64 text of that file.
Result<PublicKey> parse_public_key(std::string_view text);
// Accepts the four-line signature file or the base64 text of it.
Result<Signature> parse_signature(std::string_view text);

// Checks the signature over exactly these bytes and its trusted comment.
Status verify_signature(const PublicKey& key, const Signature& signature, std::string_view bytes);

}  // namespace velmora::updater
