#pragma once
// Registry values on Linux: a per-user settings file that keeps the registry's shape (roots, key
// paths, typed values, Windows error codes), so callers read the same values and errors everywhere.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

enum class RegistryRoot { current_user, local_machine };

// Windows system error codes, passed on unchanged to the callers.
using RegistryError = std::uint32_t;
inline constexpr RegistryError error_file_not_found = 2;
inline constexpr RegistryError error_path_not_found = 3;
inline constexpr RegistryError error_access_denied = 5;
inline constexpr RegistryError error_write_fault = 29;
inline constexpr RegistryError error_disk_full = 112;
inline constexpr RegistryError error_bad_file_type = 222;
// ERROR_DIRECTORY: a folder stands where the settings file belongs.
inline constexpr RegistryError error_directory = 267;

template <class T>
using RegistryResult = std::expected<T, RegistryError>;

namespace registry_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
}  // namespace registry_type

namespace registry_access {
inline constexpr std::uint32_t set_value = 0x0002;
inline constexpr std::uint32_t key_read = 0x20019;
inline constexpr std::uint32_t key_write = 0x20006;
inline constexpr std::uint32_t key_all_access = 0xF003F;
inline constexpr std::uint32_t key_wow64_32key = 0x0200;
}  // namespace registry_access

// An open key: which root, which subkey path ("Software\\Velmora") and the access it was opened with.
struct RegistryKey {
  RegistryRoot root = RegistryRoot::current_user;
  std::string path;
  std::uint32_t access = 0;
};

struct CreatedRegistryKey {
  RegistryKey key;
  bool created = false;
};

RegistryResult<RegistryKey> open_registry_key(RegistryRoot parent, std::string_view subkey, std::uint32_t options,
                                              std::uint32_t access);
RegistryResult<CreatedRegistryKey> create_registry_key(RegistryRoot parent, std::string_view subkey,
                                                       std::uint32_t options, std::uint32_t access);
// Empty name: the key's default value. Text types only; REG_EXPAND_SZ is not expanded.
RegistryResult<std::string> read_registry_value(const RegistryKey& key, std::string_view name);
// Stores the text as REG_SZ (UTF-16LE with a terminating NUL).
RegistryResult<void> write_registry_value(const RegistryKey& key, std::string_view name, std::string_view text);
RegistryResult<void> delete_registry_value(const RegistryKey& key, std::string_view name);
// A kept choice: writes the text, or deletes the value when there is none (a missing value is fine).
RegistryResult<void> write_or_delete_registry_value(const RegistryKey& key, std::string_view name,
                                                    const std::optional<std::string>& text);

// Keeps a choice of the program as value `name` of the current user's key `path` (created when
// missing), or deletes the value when there is no text. Every failure reads settings_save_failure_text
// with registry_error_text's cause.
Status save_registry_choice(std::string_view path, std::string_view name, const std::optional<std::string>& text);

// Stores a value of any type as the given bytes, the way other programs leave values behind.
RegistryResult<void> write_registry_raw_value(const RegistryKey& key, std::string_view name, std::uint32_t type,
                                              std::span<const std::uint8_t> data);

// The system's description of a registry error, as Windows words it ("Access is denied. (os error 5)").
// A folder in the settings file's place has no Windows counterpart: this system's words for it.
std::string registry_error_text(RegistryError error);

// "Could not save the settings file <file>: <cause>", the one text of every settings file of the
// program that could not be saved.
std::string settings_save_failure_text(const std::filesystem::path& file, std::string_view cause);

// "$XDG_CONFIG_HOME/com.velmora.viewer/settings.json" (XDG_CONFIG_HOME defaults to ~/.config);
// empty when neither variable gives an absolute folder.
std::filesystem::path settings_file_path();

}  // namespace velmora::platform
