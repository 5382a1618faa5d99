#pragma once
// Addresses of asset-server files and where their copies live in the remote asset cache.
#include <filesystem>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/servers.h"
#include "platform/result.h"
#include "remote_assets/asset_kind.h"

namespace velmora::remote_assets {

// The base address (https, or http for a loopback host; no user, query or fragment) joined with
// a relative path. Fails with "Укажите HTTPS-адрес папки с ресурсами Velmora" for the address and
// "Некорректный путь к ресурсу VPS" for the path or the base's own path.
Result<net::HttpUrl> vps_url(std::string_view base_url, std::string_view path);

// 1 to 1,024 bytes of "/"-separated segments of ASCII letters, digits, ".", "-" and "_", none
// empty, "." or "..".
bool is_valid_resource_path(std::string_view path);

// The kind's key word, ":" and the address; a catalogue file reached through the primary server
// shares the catalogue server's key.
std::string vps_cache_key(const net::HttpUrl& url, AssetKind kind,
                          const net::ServerNames& servers = net::configured_servers());

// root / first two digits / other 62 digits of the key's SHA-256.
std::filesystem::path vps_cache_path(const std::filesystem::path& root, const net::HttpUrl& url, AssetKind kind,
                                     const net::ServerNames& servers = net::configured_servers());

}  // namespace velmora::remote_assets
