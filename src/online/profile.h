#pragma once
// The studio profile's device credential (made once per user, kept protected in the data folder),
// the identity requests that carry it, and the browser connect page.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/secret.h"

namespace velmora::online {

inline constexpr const char* profile_device_file_name = "profile-device.dpapi";
inline constexpr const char* invalid_profile_operation_text = "Invalid profile operation";
inline constexpr const char* invalid_connection_link_text = "Invalid connection link";

// 64 characters, each 0-9 or a-f.
bool is_lower_hex_64(std::string_view text);

// "session", "link" or "disconnect", compared exactly.
bool is_profile_action(std::string_view action);

// The device credential, created and stored on first use. One call at a time per process.
Result<platform::Secret> open_profile_storage(const std::filesystem::path& data_dir);

// The compact identity request body of `action`; the run's id and version go with "session" only
// outside QA runs.
Result<std::string> profile_request_body(std::string_view action, std::string_view credential, bool qa_run);

// Sends the identity request of `action` to the studio service on `server` (host[:port]) and
// answers its JSON.
Result<nlohmann::json> profile_request(const std::filesystem::path& data_dir, std::string_view server,
                                       std::string_view action, bool qa_run);

// "https://" + server + "/studio/#connect=" + token.
std::string profile_connect_link(std::string_view server, std::string_view token);

// Opens the connect page of `token` in the default browser.
Status open_profile_browser(std::string_view server, std::string_view token);

}  // namespace velmora::online
