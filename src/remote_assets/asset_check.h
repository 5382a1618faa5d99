#pragma once
// The one validation every asset-server file passes, whether it just arrived or is read back from
// the cache: size, JSON shape, the components index's top level, the GLB header and, for blobs,
// the SHA-256 that names them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "remote_assets/asset_kind.h"

namespace velmora::remote_assets {

// url_path is the full address's path (it begins with "/"). digest, when known, is the body's
// SHA-256 taken while it was read. The first failure is the answer.
Status vps_components_check(AssetKind kind, std::string_view url_path, std::string_view body,
                            const std::optional<std::string>& digest = std::nullopt);

// Whether the check of a file at url_path compares its SHA-256 with its name.
bool vps_path_names_digest(std::string_view url_path);

// The same check for an "asset" file on disk without holding it in memory (a JSON file is still
// read whole to be parsed). head holds the file's first bytes (20 when it has them); digest, when
// known, its SHA-256, else the file is read again for it. The first failure's text is the answer.
Status check_asset_file(int fd, std::uint64_t size, std::string_view url_path, std::string_view head,
                        std::optional<std::string> digest);

// check_asset_file of a cached file, which is read for its head and digest.
bool cached_asset_file_passes(int fd, std::uint64_t size, std::string_view url_path);

}  // namespace velmora::remote_assets
