#pragma once
// The frame every local build (weapon, prop, first-person, agent) runs its export in.
//
// A build computes its key from local_key_source without any lock, then calls run_local_build with
// the decompiler that key names and a function that exports into the stage folder and gives back
// the entry to store:
//
//   auto entry = run_local_build(root, key, source.decompiler, [&](const LocalStage& stage) ->
//   Result<records::CacheEntry> {
//     if (auto exported = export_something(stage.exporter, archive, stage.folder / "model.glb"); !exported)
//       return fail(std::move(exported.error()));
//     return new_cache_entry(key);
//   });
//
// The frame takes the build lock, answers a reusable stored entry without calling the function,
// creates the stage folder, writes out the decompiler, stores what the function returns and
// removes the stage folder on every exit. Failure texts of the function pass through unchanged.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "local_models/build_lock.h"
#include "local_models/decompiler_choice.h"
#include "local_models/exporter.h"
#include "platform/result.h"
#include "records/cache_entry.h"

namespace velmora::local_models {

// Deletes a stage folder on every exit; after a successful store it is already gone. The server
// builds' frame uses it too.
struct StageFolder {
  std::optional<std::filesystem::path> path;
  ~StageFolder() {
    if (!path) return;
    std::error_code ignored;
    std::filesystem::remove_all(*path, ignored);
  }
};

struct LocalStage {
  std::filesystem::path folder;  // the empty stage folder; the store publishes it as the key's folder
  Decompiler exporter;           // the chosen decompiler, or the carried one written out in the root
};

// An entry whose paint failed, or that lists a file outside its folder, is built again.
bool cache_entry_reusable(const records::CacheEntry& entry, const std::filesystem::path& folder);

using StageExport = std::function<Result<records::CacheEntry>(const LocalStage& stage)>;

// The stored entry: the reusable one already at the key, or the one just built and stored.
Result<records::CacheEntry> run_local_build(const std::filesystem::path& root, const std::string& key,
                                            const DecompilerInUse& decompiler, const StageExport& export_into_stage,
                                            LocalBuildKind kind = LocalBuildKind::model);

}  // namespace velmora::local_models
