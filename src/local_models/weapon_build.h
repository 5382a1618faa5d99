#pragma once
// The weapon, knife and glove model build from the user's own game archive, and the pieces every
// local build shares: the cache root, the fresh entry and the paint step.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local_models/exporter.h"
#include "local_models/paint_export.h"
#include "platform/result.h"
#include "records/cache_entry.h"
#include "records/ipc_requests.h"
#include "records/model_results.h"

namespace velmora::local_models {

inline constexpr const char* local_models_dir_name = "local-models-v1";

// "local-models-v1" in the program's data folder; not created here. A link or a file at that
// name is refused ("Папка кэша недоступна: <path> — ссылка, а не папка").
Result<std::filesystem::path> local_models_dir();

// "<stamp as 16 hex digits>-<definition>-<paint, 0 without one>"
std::string local_model_key(std::uint64_t stamp, const records::LocalModelRequest& request);

Result<records::LocalExport> build_local_model(const std::filesystem::path& root,
                                               const records::LocalModelRequest& request);

records::CacheEntry new_cache_entry(std::string key);

struct PreparedPaint {
  std::optional<records::LocalPaint> paint;
  std::optional<std::string> error;
};

// Exports the finish beside the model; a failure becomes the entry's paint error, never the build's.
PreparedPaint prepare_weapon_paint(const Decompiler& cli, const std::filesystem::path& archive,
                                   std::uint32_t definition_index, std::optional<std::uint32_t> paint_index,
                                   const std::filesystem::path& work_folder, std::string_view prefix,
                                   AssetFiles& files);

Result<std::string> paint_missing_input_error(const AssetFiles& files, std::string_view prefix,
                                              const std::string& name);

Status clip_cancel_check(const std::atomic<bool>& cancelled);

}  // namespace velmora::local_models
