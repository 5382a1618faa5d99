#pragma once
// Builders of single components: one game resource exported by the decompiler into the work
// file and stored as a blob. Shared parts are remembered in the memo under a build key, so a later
// call (this run or a later one) reuses the blob instead of running the decompiler again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "data_tables/animation_tables.h"
#include "data_tables/item_tables.h"
#include "platform/result.h"
#include "vps/vps_components.h"

namespace velmora::vps {

inline constexpr const char* base_material_notice = "Показан базовый материал модели.";

// Empties the work folder (a link there is removed, never followed); gives the work file's path.
Result<std::filesystem::path> reset_component_work(const ComponentContext& context);

// "v1/blobs/<name>" of the stored file.
Result<std::string> store_component_blob(ComponentContext& context, const std::filesystem::path& file);

// A blob path of this store whose file exists and hashes to its name.
bool component_blob_intact(ComponentContext& context, const nlohmann::json& value);
// Whether every file a published entry names is intact: its blobs, and a paint package with the
// blobs it names.
bool published_files_intact(ComponentContext& context, const nlohmann::json& entry);

// Inserts and rewrites the whole memo file.
Status record_component_memo(ComponentContext& context, const std::string& key, nlohmann::json value);

// A memo value that is a blob path naming an intact blob of this store; anything else is absent.
std::optional<std::string> memo_blob(ComponentContext& context, const std::string& key);
// A memo value that is a prop component whose "model" names an intact blob.
std::optional<nlohmann::json> memo_prop(ComponentContext& context, const std::string& key);

Result<std::string> build_geometry_blob(ComponentContext& context, std::string_view resource,
                                        const std::optional<std::string>& mesh_list);
Result<std::string> build_agent_body_blob(ComponentContext& context, std::string_view resource);
Result<std::string> build_clip_blob(ComponentContext& context, std::string_view resource);
Result<std::string> build_model_blob(ComponentContext& context, std::string_view resource,
                                     std::uint32_t definition_index, std::uint32_t paint_index, bool rigged);
Result<nlohmann::json> build_glove_component(ComponentContext& context, std::string_view resource);
Result<nlohmann::json> build_viewmodel_component(ComponentContext& context,
                                                 const data_tables::ViewModelDefinition& definition,
                                                 std::uint32_t definition_index, std::uint32_t paint_index,
                                                 bool legacy);
Result<nlohmann::json> build_prop_component(ComponentContext& context, const std::string& item_key,
                                            const data_tables::PropDefinition& definition);

// Item filters of the stages.
bool is_agent_item_key(std::string_view key);
bool is_prop_item_key(std::string_view key);
bool is_pet_item_key(std::string_view key);
bool is_glove_model_path(std::string_view path);

// Whether a published entry may stay as it is.
bool agent_entry_current(const nlohmann::json& entry);
bool prop_entry_current(const data_tables::PropDefinition& definition, const nlohmann::json& entry);

}  // namespace velmora::vps
