#pragma once
// Data protection for one user, in place of the Windows data-protection calls: AES-256-GCM under a
// per-user 32-byte key kept in $XDG_CONFIG_HOME/com.velmora.viewer/protect/user.key (folder 0700,
// file 0600, created once and never rewritten). A blob is "VMP1", a 12-byte nonce, the ciphertext
// and the 16-byte tag; the purpose is bound as associated data, so a blob made for one purpose,
// or under another key, never opens for another. Failures carry no detail: each caller answers
// its own text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace velmora::platform {

inline constexpr std::string_view protect_purpose_profile = "profile-device";
inline constexpr std::string_view protect_purpose_stats = "creator-stats";

// The key folder from the environment: $XDG_CONFIG_HOME when absolute, else ~/.config; empty when
// neither is known.
std::filesystem::path protect_key_folder();

// Encrypts `plain` under the key in `key_folder`, creating the key when there is none.
std::optional<std::string> protect_data(std::string_view plain, std::string_view purpose,
                                        const std::filesystem::path& key_folder = protect_key_folder());

// Decrypts a blob; never creates a key.
std::optional<Secret> unprotect_data(std::string_view blob, std::string_view purpose,
                                     const std::filesystem::path& key_folder = protect_key_folder());

}  // namespace velmora::platform
