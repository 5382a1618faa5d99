#pragma once
// The first-person view of a weapon built from the asset server's parts: arms, gloves, weapon and
// the viewmodel's clips re-rigged into one cached model with its framing.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/cache_entry.h"
#include "records/components.h"
#include "records/ipc_requests.h"
#include "server_models/server_blobs.h"

namespace velmora::server_models {

struct ServerViewmodelInputs {
  records::Origin origin;
  FetchContext fetch;
  records::Viewmodel viewmodel;
  std::string gloves;  // the chosen gloves' "viewmodel" blob, or the default gloves
  std::string weapon;
  const records::Components* components = nullptr;
  std::uint32_t definition = 0, paint = 0, glove_definition = 0, glove_paint = 0;
};

Result<records::CacheEntry> build_server_viewmodel_model(const std::filesystem::path& root, const std::string& key,
                                                         const ServerViewmodelInputs& inputs);

// The entry's framing with "key", "model" and "weaponPaint" added; null without framing.
nlohmann::json write_server_viewmodel_data(records::CacheEntry entry);

// The command's body: the answer as compact JSON text, keys sorted.
Result<std::string> prepare_server_viewmodel(std::string_view base_url, const records::LocalViewModelRequest& request,
                                             const ProgressSink& progress);

}  // namespace velmora::server_models
