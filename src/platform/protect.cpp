/*
 * Seals small secrets with AES-256-GCM under a per-user 32-byte key kept as a file in a private
 * folder. protect_data loads the key, creating it on first use, and builds a blob from the
 * four-byte marker, a random 12-byte nonce, the ciphertext and a 16-byte tag. unprotect_data
 * splits the same layout and never creates a key. The purpose string goes in as associated data,
 * so a blob opens only under the purpose it was sealed for.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/random.h"
#include "platform/unique_fd.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Blob layout in this order; a 5-byte plaintext gives 4 + 12 + 5 + 16 = 37 bytes.
constexpr std::string_view magic = "VMP1";
constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr const char* key_name = "user.key";

struct Key {
  std::array<std::uint8_t, key_size> bytes{};
  ~Key() { wipe(bytes.data(), bytes.size()); }
};

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

std::string associated_data(std::string_view purpose) { return "velmora:" + std::string(purpose); }

// Ours alone: a folder (not a link) of this user that nobody else may enter.
bool private_folder(const struct stat& info) {
  // Only the group and other bits (077) must be clear; callers use lstat, so a link to a folder
  // does not pass as a folder.
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool private_folder(const fs::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && private_folder(info);
}

bool make_private_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  // An existing folder is accepted here but must still pass the private check, so a folder that
  // another user made, or one left open to others, fails.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return private_folder(folder);
}

// A key that is not exactly what we write (a 32-byte regular file of this user, without group or
// other bits) is refused and left alone: rewriting it would lose every blob made under it.
enum class KeyRead { Ok, Missing, Refused };

KeyRead read_key(const fs::path& folder, Key& key) {
  // One look at the folder: another process may make it between two looks.
  struct stat folder_info {};
  // Only a missing folder counts as Missing and may lead to creation; any other failure refuses.
  if (::lstat(folder.c_str(), &folder_info) != 0) return errno == ENOENT ? KeyRead::Missing : KeyRead::Refused;
  if (!private_folder(folder_info)) return KeyRead::Refused;
  const fs::path file = folder / key_name;
  // O_NONBLOCK keeps the open from waiting on a pipe put at the key's name, and the fstat below
  // then refuses it; O_NOFOLLOW refuses a link.
  UniqueFd fd(retry_on_eintr([&] { return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); }));
  if (!fd.valid()) return errno == ENOENT ? KeyRead::Missing : KeyRead::Refused;
  struct stat info {};
  // The size must be exactly key_size, so a truncated or padded file is refused rather than partly
  // used.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0 || info.st_size != static_cast<off_t>(key_size))
    return KeyRead::Refused;
  if (read_full(fd.get(), key.bytes.data(), key_size) != static_cast<ssize_t>(key_size)) return KeyRead::Refused;
  return KeyRead::Ok;
}

// Staged under a name of its own, flushed, then linked into place: link never replaces, so when
// two processes race the loser drops its key and reads the winner's.
bool create_key(const fs::path& folder) {
  if (!make_private_folder(folder)) return false;
  std::array<std::uint8_t, 8> tag{};
  Key fresh;
  if (!fill_random(tag) || !fill_random(fresh.bytes)) return false;
  std::string stage_name = std::string(key_name) + "-" + std::to_string(::getpid()) + "-";
  // Appends the eight random bytes as 16 hex digits, so two stages from the same pid get different
  // names.
  for (auto byte : tag) stage_name += "0123456789abcdef"[byte >> 4], stage_name += "0123456789abcdef"[byte & 15];
  const fs::path stage = folder / (stage_name + ".tmp");
  UniqueFd fd(retry_on_eintr(
      [&] { return ::open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
  if (!fd.valid()) return false;
  const bool written =
      ::fchmod(fd.get(), 0600) == 0 &&
      write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), key_size)) == 0 &&
      ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0;
  // EEXIST means another process linked its key first; this call still reports success, and
  // load_key then reads that key.
  const bool linked = written && (::link(stage.c_str(), (folder / key_name).c_str()) == 0 || errno == EEXIST);
  ::unlink(stage.c_str());
  if (!linked) return false;
  // Syncing the folder makes the new name itself durable; a failure here is not reported.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return true;
}

bool load_key(const fs::path& folder, bool create, Key& key) {
  // protect_key_folder gives an empty path when there is no usable home, so nothing is read or
  // made.
  if (folder.empty()) return false;
  switch (read_key(folder, key)) {
    case KeyRead::Ok:
      return true;
    case KeyRead::Refused:
      return false;
    case KeyRead::Missing:
      break;
  }
  if (!create || !create_key(folder)) return false;
  // Rereads the file instead of using the generated bytes, because after a lost race it holds the
  // other process's key.
  return read_key(folder, key) == KeyRead::Ok;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

void wipe(void* data, std::size_t size) {
  if (size > 0) OPENSSL_cleanse(data, size);
}

fs::path protect_key_folder() {
  fs::path base;
  // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead; without an absolute
  // HOME, the empty path makes every load fail.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute()) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !fs::path(home).is_absolute()) return {};
    base = fs::path(home) / ".config";
  }
  return base / "com.velmora.viewer" / "protect";
}

std::optional<std::string> protect_data(std::string_view plain, std::string_view purpose, const fs::path& key_folder) {
  Key key;
  if (!load_key(key_folder, true, key)) return std::nullopt;
  std::array<std::uint8_t, nonce_size> nonce{};
  if (!fill_random(nonce)) return std::nullopt;
  const std::string aad = associated_data(purpose);
  Cipher context(EVP_CIPHER_CTX_new());
  std::string blob(magic);
  blob.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  const std::size_t body = blob.size();
  // Leaves room for the ciphertext, which GCM makes as long as the plaintext, followed by the tag.
  blob.resize(body + plain.size() + tag_size);
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  int length = 0;
  int final_length = 0;
  // The first update has a null output, so it feeds only the associated data; the length check
  // confirms that every plaintext byte was written.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), out + body, &length, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + body + length, &final_length) != 1 ||
      static_cast<std::size_t>(length + final_length) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tag_size, out + body + plain.size()) != 1)
    return std::nullopt;
  return blob;
}

std::optional<Secret> unprotect_data(std::string_view blob, std::string_view purpose, const fs::path& key_folder) {
  // Anything shorter than marker, nonce and tag together (32 bytes), or with another marker, is
  // rejected before the key is read; an empty ciphertext is allowed.
  if (blob.size() < magic.size() + nonce_size + tag_size || blob.substr(0, magic.size()) != magic) return std::nullopt;
  Key key;
  // create is false, so opening a blob never makes a key; a fresh key could open nothing.
  if (!load_key(key_folder, false, key)) return std::nullopt;
  const auto* nonce = bytes_of(blob.substr(magic.size(), nonce_size));
  const std::string_view cipher_text =
      blob.substr(magic.size() + nonce_size, blob.size() - magic.size() - nonce_size - tag_size);
  std::array<unsigned char, tag_size> tag{};
  const std::string_view tag_bytes = blob.substr(blob.size() - tag_size);
  std::copy(tag_bytes.begin(), tag_bytes.end(), tag.begin());
  const std::string aad = associated_data(purpose);
  Cipher context(EVP_CIPHER_CTX_new());
  Secret plain(std::string(cipher_text.size(), '\0'));
  auto* out = reinterpret_cast<unsigned char*>(plain.bytes().data());
  int length = 0;
  int final_length = 0;
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &length, bytes_of(cipher_text), static_cast<int>(cipher_text.size())) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &final_length) != 1 ||
      static_cast<std::size_t>(length + final_length) != cipher_text.size())
    return std::nullopt;
  return plain;
}

}  // namespace velmora::platform
