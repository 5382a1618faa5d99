/*
 * Builds asset-server addresses from a base address and a relative path, and maps each address to
 * its place in the cache. vps_url trims the base and accepts only https, or http to a loopback
 * host, with no user, password, query or fragment. It then checks the base's own path and the
 * requested path with is_valid_resource_path and joins them. vps_cache_key puts the kind's key
 * word in front of the address, and vps_cache_path splits the digest of that key into a
 * two-character folder and a file name.
 */
#include "remote_assets/vps_url.h"

#include "net/url_parts.h"
#include "remote_assets/sha256.h"

namespace velmora::remote_assets {

using net::HttpUrl;
using net::is_loopback_host;
using net::read_url_parts;
using net::ServerNames;
using net::url_text;
namespace {

constexpr const char* bad_base_text = "Укажите HTTPS-адрес папки с ресурсами Velmora";
constexpr const char* bad_path_text = "Некорректный путь к ресурсу VPS";
constexpr std::string_view catalogue_path = "/velmora/catalog/";

// Only ASCII whitespace is trimmed; any other stray byte stays and later fails the checks.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_segment_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

}  // namespace

bool is_valid_resource_path(std::string_view path) {
  // The path is split at each slash, so a leading, trailing or doubled slash gives an empty
  // segment and fails: "a//b", "/a" and "a/" are all refused.
  if (path.empty() || path.size() > 1024) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (const char c : segment)
      if (!is_segment_char(c)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<HttpUrl> vps_url(std::string_view base_url, std::string_view path) {
  const std::string_view base = trim(base_url);
  // The "://" test refuses a bare host name before the parser sees it.
  if (base.size() > 2048 || base.find("://") == std::string_view::npos) return fail(bad_base_text);
  auto parts = read_url_parts(base);
  if (!parts || parts->has_user || parts->has_password || parts->has_query || parts->has_fragment)
    return fail(bad_base_text);
  HttpUrl url;
  url.scheme = parts->scheme;
  url.host = parts->host;
  if (parts->port) url.port = static_cast<std::uint16_t>(*parts->port);
  const bool allowed = url.scheme == "https" || (url.scheme == "http" && is_loopback_host(url.host));
  if (!allowed) return fail(bad_base_text);

  // Slashes are stripped from both ends of the base path, so ".../x/" and ".../x" give the same
  // address; base path "/x/" with path "a/b.glb" gives "/x/a/b.glb", and an empty base path gives
  // "/a/b.glb".
  std::string_view base_path = parts->path;
  while (!base_path.empty() && base_path.front() == '/') base_path.remove_prefix(1);
  while (!base_path.empty() && base_path.back() == '/') base_path.remove_suffix(1);
  if (!is_valid_resource_path(path)) return fail(bad_path_text);
  if (!base_path.empty() && !is_valid_resource_path(base_path)) return fail(bad_path_text);
  url.path = base_path.empty() ? "/" + std::string(path) : "/" + std::string(base_path) + "/" + std::string(path);
  return url;
}

std::string vps_cache_key(const HttpUrl& url, AssetKind kind, const ServerNames& servers) {
  HttpUrl keyed = url;
  // Only an https address on the primary host under the catalogue path is keyed as the catalogue
  // server, so both hosts share one cached copy of such a file.
  if (keyed.scheme == "https" && keyed.host == servers.primary && keyed.path.starts_with(catalogue_path))
    keyed.host = servers.catalogue;
  return std::string(asset_kind_key_word(kind)) + ":" + url_text(keyed);
}

std::filesystem::path vps_cache_path(const std::filesystem::path& root, const HttpUrl& url, AssetKind kind,
                                     const ServerNames& servers) {
  const std::string digest = sha256_of(vps_cache_key(url, kind, servers));
  // A digest starting "3f" puts the copy in root/3f under its other 62 digits.
  return root / digest.substr(0, 2) / digest.substr(2);
}

}  // namespace velmora::remote_assets
