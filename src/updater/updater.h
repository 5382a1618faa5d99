#pragma once
// The self-updater: reads the release description, downloads the package, checks its minisign
// signature against the configured public key and only then replaces the program file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_fetch.h"
#include "platform/data_dir.h"
#include "platform/result.h"

namespace velmora::updater {

inline constexpr std::string_view release_path = "/velmora/downloads/latest.json";
inline constexpr std::string_view platform_key = "linux-x86_64";

struct UpdaterSettings {
  std::string endpoint;    // URL of the release description
  std::string public_key;  // minisign public key text
  net::FetchLimits limits;
  std::vector<net::RequestHeader> check_headers;  // sent with the release description's request
};

// From the build settings (server origin and public key); in QA runs (VELMORA_QA_DATA_DIR set)
// VELMORA_QA_UPDATE_ORIGIN replaces the origin and VELMORA_QA_UPDATE_PUBLIC_KEY the key, so tests
// can publish releases signed with a key of their own.
UpdaterSettings configured_updater_settings(
    const platform::EnvironmentLookup& environment = platform::process_environment());

// The file an update replaces: the running program; in QA runs VELMORA_QA_UPDATE_TARGET (an
// absolute path) instead, so tests never replace the program under test.
Result<std::filesystem::path> configured_install_target(
    const platform::EnvironmentLookup& environment = platform::process_environment());

struct Release {
  std::string version;
  std::string notes;
  std::string url;        // the package: the new program file
  std::string signature;  // minisign signature file text, or its base64
  std::string date;       // "pub_date" when given
  bool operator==(const Release&) const = default;
};

// {"version", "notes"?, "platforms": {"linux-x86_64": {"url", "signature"}}}; a description
// without "platforms" may carry "url" and "signature" at the top.
Result<Release> read_release_description(std::string_view text);

// True when `candidate` ("1.2.3", an optional leading "v") is newer than `current`.
Result<bool> is_newer_version(std::string_view candidate, std::string_view current);

// The release when it is newer than `current_version`, nothing when up to date.
Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings, std::string_view current_version);

// Downloads, verifies, then replaces `target` atomically keeping its mode. Any failure leaves
// `target` untouched. `downloaded` runs once the whole package has arrived, before the check.
Status download_and_install(const UpdaterSettings& settings, const Release& release,
                            const std::filesystem::path& target, const net::ProgressHandler& progress = {},
                            const std::function<void()>& downloaded = {});

}  // namespace velmora::updater
