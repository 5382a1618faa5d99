// Bodies from the asset server: the first byte picks the kind, the text up to the first line
// break is the address's path, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "remote_assets/asset_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<velmora::remote_assets::AssetKind>(data[0] % 5);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = text.find('\n');
  if (split == std::string_view::npos) return 0;
  (void)velmora::remote_assets::vps_components_check(kind, text.substr(0, split), text.substr(split + 1));
  return 0;
}
