#pragma once
// Keys of server-built cache entries: the kind code and a digest of what the entry was built from.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "records/components.h"
#include "records/viewmodel_records.h"

namespace velmora::server_models {

// Kind codes of server keys: models, props and viewmodels; agent clips; agents.
inline constexpr std::string_view server_model_kind = "e2";
inline constexpr std::string_view server_clip_kind = "e4";
inline constexpr std::string_view server_agent_kind = "e5";

// "0000000000000002-<kind>-" and the first 40 hexadecimal digits of the SHA-256 of the
// identity's compact text.
std::string server_cache_key(std::string_view kind, const nlohmann::json& identity);

// The same for an identity already written as compact text (records keep their declared key order).
std::string server_cache_key_of_text(std::string_view kind, std::string_view identity_text);

// The origin as the identity's first element: "baseUrl", "revision", "weaponDefinition".
nlohmann::json origin_identity(const records::Origin& origin);

nlohmann::json server_model_identity(const records::Origin& origin, std::uint32_t definition_index,
                                     std::uint32_t paint_index, const std::string& model);

nlohmann::json server_prop_identity(const records::Origin& origin, const std::string& prop_id,
                                    const records::Prop& prop);

}  // namespace velmora::server_models
