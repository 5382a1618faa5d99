#pragma once
// The usage heartbeat and the owner statistics of the primary server's statistics service: the
// installation id file, the run's session id and the owner token file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/secret.h"

namespace velmora::online {

inline constexpr const char* installation_id_file_name = "stats-installation-id";
inline constexpr const char* owner_token_file_name = "creator-stats.dpapi";
inline constexpr const char* owner_access_required_text = "Owner access is required";

// "https://" + server + "/velmora/stats/" + path; server is host[:port].
std::string stats_endpoint_url(std::string_view server, std::string_view path);

// A random version-4 UUID in lower case.
Result<std::string> random_uuid();

// The one id of this run: made on first use, the same text for every later call.
Result<std::string> run_session_id();

// A canonical lower-case version-4 UUID text.
bool is_installation_id(std::string_view text);

// The installation id of `data_dir`, created on first use; never rewritten.
Result<std::string> read_or_create_installation_id(const std::filesystem::path& data_dir);

// Reads or creates the installation id in `data_dir` and posts the heartbeat.
Status send_heartbeat(const std::filesystem::path& data_dir, std::string_view server);

// The owner's bearer token, or nothing when the file is missing or fails any check.
std::optional<platform::Secret> load_owner_stats_token(const std::filesystem::path& data_dir);

// GETs one owner page with the token; the answer is one JSON value.
Result<nlohmann::json> owner_stats_request(const std::filesystem::path& data_dir, std::string_view server,
                                           std::string_view path);

// One JSON value of any kind with only white space after it, nested at most 128 deep.
std::optional<nlohmann::json> parse_one_json_value(std::string_view text);

}  // namespace velmora::online
