#pragma once
// Files of the asset server through the on-disk remote asset cache "vps-assets-v1": each cached
// copy is exactly the server's bytes, named by the SHA-256 of its cache key, validated again on
// every read and published only by renaming a complete, flushed file.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/result.h"
#include "remote_assets/asset_kind.h"

namespace velmora::remote_assets {

// A reader's own full check of a file's bytes, beyond the cache's check of the kind.
using AcceptBody = std::function<Status(std::string_view body)>;

// The bytes of one file; enters the asset cache for its whole run. With accept (manifests and
// assets), a cached copy that it refuses is dropped and the file downloaded again once, and a
// download that it refuses answers its text and is not stored.
Result<std::string> read_remote_asset(std::string_view base_url, std::string_view path, AssetKind kind,
                                      const AcceptBody& accept = {});

// Makes sure a blob is cached and answers its cached file's path. The caller is inside the asset
// cache already. Progress reaches the sink while the blob downloads.
Result<std::filesystem::path> open_vps_asset_cache(std::string_view base_url, std::string_view path,
                                                   const net::DownloadProgress& progress);

// Download and validation, no cache.
Result<std::string> fetch_vps(const net::HttpUrl& url, AssetKind kind, const net::DownloadProgress& progress = {});

// The cached copy when it is there, no link, and passes the check (it is then marked as used now,
// and an index copy gets its marker back); nothing otherwise. A link in its place is removed.
std::optional<std::string> read_cached_catalogue(const std::filesystem::path& file, std::string_view url_path,
                                                 AssetKind kind);

// The cached copy, else one download under the key's download lock, stored; accept as above.
Result<std::string> fetch_and_cache_vps_asset(const std::filesystem::path& root, const net::HttpUrl& url,
                                              AssetKind kind, const net::DownloadProgress& progress = {},
                                              const AcceptBody& accept = {});

// ".partial-<pid>-<n>" in the open folder, created exclusively, written, flushed, renamed onto
// name there. Fails with the system's text.
Status write_partial_then_rename(int folder, const std::string& name, std::string_view bytes);

// The empty marker "<file>.index" saying the file is a server index; errors are ignored.
void mark_cache_index(const std::filesystem::path& file);

// Prefix of partial downloads; the maintenance pass removes those of ended processes.
inline constexpr std::string_view partial_download_prefix = ".partial-";

}  // namespace velmora::remote_assets
