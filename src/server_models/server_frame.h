#pragma once
// The frame every server build (model, prop, first-person and agent) runs in: one build
// at a time in the process, reuse of a stored entry, a stage folder that becomes the entry in one
// rename and is removed on every other path. The caller is inside the asset cache throughout.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/poisonable_lock.h"
#include "platform/result.h"
#include "records/cache_entry.h"

namespace velmora::server_models {

inline constexpr const char* server_lock_broken_text = "Локальный экспорт недоступен";

// Held by the server model, prop, first-person and agent builds from the entry look-up to the store.
platform::PoisonableLock& server_build_lock();

// Held by the server agent clip builds instead, so a clip never waits for a model build.
platform::PoisonableLock& server_agent_clip_lock();

// Puts the model and the build's other files into the stage folder and fills the entry skeleton
// (key, model "model", files {"model": "model.glb"}).
using ServerStageBuild = std::function<Status(const std::filesystem::path& stage, records::CacheEntry& entry)>;

// The entry stored under key in "local-models-v1": the reusable one already there, or the one the
// build just staged, with origin as its "server" part. Failure texts of the build pass through.
Result<records::CacheEntry> run_server_build(const std::string& key, const records::Origin& origin,
                                             const ServerStageBuild& build);

// The same in an explicit cache root, for tests.
Result<records::CacheEntry> run_server_build_in(const std::filesystem::path& root, const std::string& key,
                                                const records::Origin& origin, const ServerStageBuild& build);

// The agent clip frame: the same steps under the clip lock, and the entry records no origin.
Result<records::CacheEntry> run_server_clip_build_in(const std::filesystem::path& root, const std::string& key,
                                                     const ServerStageBuild& build);

}  // namespace velmora::server_models
