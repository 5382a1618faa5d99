#pragma once
// The prop, pet and charm build: an item of the carried item index exported from the user's own
// game archive and kept in the local model cache under a key that hashes every field of its entry.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_tables/item_tables.h"
#include "platform/result.h"
#include "records/model_results.h"

namespace velmora::local_models {

enum class PropClass { agent, pet, other };

// Byte comparison of the key's start: "agent-" and "pet-", nothing else.
PropClass classify_prop(std::string_view prop_key);

// The entry's "mesh", else for an agent the third-person body with its default gloves.
std::optional<std::string> effective_mesh_list(PropClass kind, const data_tables::PropDefinition& prop);

// SipHash-1-3 (zero key) over the key, the entry's fields and the version tags of the code that
// built it, so an entry made by older material or animation code is never reused.
std::uint64_t prop_hash(std::string_view prop_key, const data_tables::PropDefinition& prop);

// "<stamp as 16 hex digits>-a-<prop hash as 16 hex digits>"
std::string local_prop_key(std::uint64_t stamp, std::string_view prop_key, const data_tables::PropDefinition& prop);

inline constexpr const char* prop_material_notice =
    "Показан базовый материал модели. Этот вариант окраски не экспортируется.";

Result<records::LocalExport> build_local_prop(const std::filesystem::path& root, const std::string& prop_key);

}  // namespace velmora::local_models
