#pragma once
// Blobs of the asset server's content-addressed store: path checks, fetches through the remote
// asset cache with progress on the command's channel, and placing a fetched file into a stage.
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.h"
#include "platform/result.h"

namespace velmora::server_models {

// One message on the command's progress channel; a failed send is the sink's to ignore.
using ProgressSink = std::function<void(const nlohmann::json& message)>;

// What a build hands its downloads: the server's base address and the command's progress channel.
struct FetchContext {
  std::string base_url;
  ProgressSink progress;  // may be empty
};

// "v1/blobs/" + 64 hexadecimal digits + "." + letters and digits; the text of the refusal otherwise.
Status check_server_blob_path(std::string_view path);

// The blob's file in the remote asset cache, downloaded when missing.
Result<std::filesystem::path> open_server_blob(std::string_view base_url, std::string_view path,
                                               const net::DownloadProgress& progress);

// One fetch: {"received":N,"total":N|null} while it downloads, then one null when any was sent.
Result<std::filesystem::path> fetch_server_blob(const FetchContext& context, std::string_view path);

// Each name's fetched file, in ascending name order; the first failure ends the walk.
Result<std::vector<std::pair<std::string, std::filesystem::path>>> fetch_server_files(
    const FetchContext& context, const std::map<std::string, std::string>& files);

// Fetches the blob and places it at destination: a hard link to the cached file, or a copy.
Status store_cache_file(const FetchContext& context, std::string_view path, const std::filesystem::path& destination);

// A hard link when it can be made, else a copy; neither name is written to afterwards.
Status link_or_copy_file(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace velmora::server_models
