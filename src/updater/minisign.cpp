/*
 * Reads minisign public keys and signature files and checks a download against them with OpenSSL's
 * Ed25519 and BLAKE2b-512. Both parsers first unwrap text that is the base64 of a whole file. They
 * then split it into lines without carriage returns or trailing blank lines, and decode fixed-size
 * base64 records into the byte arrays of PublicKey and Signature. verify_signature requires
 * matching key ids, checks the file signature over the raw bytes or their hash, and finally checks
 * the global signature over the file signature followed by the trusted comment.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::updater {
namespace {

// This is the standard base64 alphabet; a character's index in it is its six-bit value.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Drops a '\r' before each '\n' and then any trailing empty lines, so "a\r\nb\n\n" yields "a",
// "b". Empty lines in the middle are kept and count toward the line totals the parsers check.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Casts to unsigned char because std::isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Key and signature texts may arrive as the base64 of the whole file.
std::string unwrapped(std::string_view text) {
  text = trimmed(text);
  // Text that already starts with the untrusted comment is used as is. Otherwise the text is
  // decoded, and the decoded form is kept only if it is such a file. Anything else passes through,
  // so a bare key line still parses.
  if (text.starts_with(untrusted_prefix)) return std::string(text);
  if (auto decoded = decode_base64(text); decoded && decoded->starts_with(untrusted_prefix)) return *decoded;
  return std::string(text);
}

// Ed25519 signs the message itself, so no digest is named in EVP_DigestVerifyInit and the one-shot
// EVP_DigestVerify is used. The signature is read as exactly 64 bytes.
bool verify_ed25519(const std::array<unsigned char, 32>& key, std::string_view message,
                    const unsigned char* signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Returns the 64-byte digest, or nothing when OpenSSL fails or reports another length.
std::optional<std::string> blake2b512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(),
                 nullptr) != 1 ||
      length != 64)
    return std::nullopt;
  return digest;
}

}  // namespace

// Each four characters give three bytes, minus one per '='. "QQ==" builds the group 0x410000 and
// yields the single byte 0x41. Any of these gives nothing: a length that is not a multiple of
// four, a character outside the alphabet, '=' outside the last group or in its first two places,
// or a character after '='.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      std::uint32_t value = 0;
      if (c == '=') {
        // Padding only at the very end, at most two.
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        ++padding;
      } else {
        if (padding) return std::nullopt;
        const auto at = alphabet.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        value = static_cast<std::uint32_t>(at);
      }
      group = group << 6 | value;
    }
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>(group >> 8 & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

// Pads the last group with '=' when fewer than three bytes remain: the single byte 0x41 gives
// "QQ==", and two bytes give three characters and one '='.
std::string encode_base64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[group >> 18 & 63]);
    out.push_back(alphabet[group >> 12 & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? alphabet[group & 63] : '=');
  }
  return out;
}

// After unwrapping, a single line not starting with the untrusted comment is the key itself. Two
// lines must start with that comment and carry the key on the second. Any other line count fails.
Result<PublicKey> parse_public_key(std::string_view text) {
  const std::string whole = unwrapped(text);
  const auto lines = lines_of(whole);
  std::string_view key_line;
  if (lines.size() == 1 && !lines[0].starts_with(untrusted_prefix))
    key_line = lines[0];
  else if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix))
    key_line = lines[1];
  else
    return fail("The update public key is not a minisign public key.");
  auto decoded = decode_base64(trimmed(key_line));
  // Needs 42 bytes: the two-byte algorithm "Ed", an 8-byte key id at offset 2, and the 32-byte key
  // at offset 10.
  if (!decoded || decoded->size() != 42 || decoded->substr(0, 2) != "Ed")
    return fail("The update public key is not a minisign Ed25519 public key.");
  PublicKey key;
  std::memcpy(key.key_id.data(), decoded->data() + 2, 8);
  std::memcpy(key.key.data(), decoded->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  const std::string whole = unwrapped(text);
  const auto lines = lines_of(whole);
  // Needs exactly four lines: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    return fail("The update signature is not a minisign signature.");
  auto signature_bytes = decode_base64(trimmed(lines[1]));
  auto global_bytes = decode_base64(trimmed(lines[3]));
  // The signature record is 74 bytes: the algorithm, an 8-byte key id at offset 2 and a 64-byte
  // signature at offset 10. The global signature is 64 raw bytes.
  if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes || global_bytes->size() != 64)
    return fail("The update signature is not a minisign signature.");
  Signature signature;
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
  // "ED" marks a signature over the file's BLAKE2b-512 hash and "Ed" one over the file itself;
  // nothing else is accepted.
  if (algorithm == "ED")
    signature.prehashed = true;
  else if (algorithm != "Ed")
    return fail("The update signature uses an unknown algorithm.");
  std::memcpy(signature.key_id.data(), signature_bytes->data() + 2, 8);
  std::memcpy(signature.signature.data(), signature_bytes->data() + 10, 64);
  // The comment is kept without its prefix, which is the form the global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  std::memcpy(signature.global_signature.data(), global_bytes->data(), 64);
  return signature;
}

Status verify_signature(const PublicKey& key, const Signature& signature, std::string_view bytes) {
  // Comparing key ids first gives a clearer error than a failed verification when another key
  // signed the file.
  if (signature.key_id != key.key_id) return fail("The update was signed with a different key.");
  std::optional<std::string> hashed;
  if (signature.prehashed) {
    hashed = blake2b512(bytes);
    if (!hashed) return fail("The update signature could not be checked.");
  }
  // For a prehashed signature Ed25519 checks the 64-byte hash; otherwise it checks the file bytes.
  if (!verify_ed25519(key.key, hashed ? std::string_view(*hashed) : bytes, signature.signature.data()))
    return fail("The update signature does not match the downloaded file.");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so an
  // edited comment is caught even when the file signature still verifies.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (!verify_ed25519(key.key, global_message, signature.global_signature.data()))
    return fail("The update signature's trusted comment does not match.");
  return {};
}

}  // namespace velmora::updater
