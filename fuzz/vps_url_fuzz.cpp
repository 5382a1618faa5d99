// Asset-server addresses as the page sends them: a base address and a path, split at the first
// line break of the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "remote_assets/vps_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  const std::string_view base = text.substr(0, split);
  const std::string_view path = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  if (auto url = velmora::remote_assets::vps_url(base, path)) {
    (void)velmora::remote_assets::vps_cache_key(*url, velmora::remote_assets::AssetKind::asset,
                                                {"velmora.app", "catalog.velmora.app"});
    (void)velmora::net::parse_http_url(velmora::net::url_text(*url));
  }
  (void)velmora::net::parse_http_url(base);
  return 0;
}
