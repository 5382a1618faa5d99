#pragma once
// What the page asks the asset server for; the kind sets the size cap, the time limit and how the
// remote asset cache is used.
#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace velmora::remote_assets {

enum class AssetKind { status, manifest, catalogue, cachedcatalogue, asset };
constexpr std::array<std::string_view, 5> text_enum_names(AssetKind) {
  return {"status", "manifest", "catalogue", "cachedcatalogue", "asset"};
}

constexpr std::uint64_t asset_kind_cap(AssetKind kind) {
  switch (kind) {
    case AssetKind::status:
      return 32'768;
    case AssetKind::asset:
      return 268'435'456;
    default:
      return 8'388'608;
  }
}

constexpr std::chrono::seconds asset_kind_deadline(AssetKind kind) {
  return kind == AssetKind::asset ? std::chrono::seconds(480) : std::chrono::seconds(60);
}

// The first word of a cache key: the three index kinds share one copy per address.
constexpr std::string_view asset_kind_key_word(AssetKind kind) {
  return kind == AssetKind::asset ? "asset" : "manifest";
}

}  // namespace velmora::remote_assets
