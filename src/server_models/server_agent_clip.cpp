/*
 * Retargets a published clip onto an agent model that is already prepared and cached under the
 * request's key. prepare_server_agent_clip loads that agent's cache entry and reads the server
 * origin it recorded. It reloads the component index and refuses when the index revision differs
 * from the origin's, then derives a clip cache key from the origin, agent key, clip id and clip
 * blob. The build fetches the clip blob and rigs it against the agent's model file into a stage
 * "model.glb", keeping the weapon only when clip_keeps_weapon agrees. The whole command runs
 * inside one asset cache use.
 */
#include "server_models/server_agent_clip.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "asset_cache/gate.h"
#include "glb/agent_rig.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "records/json.h"
#include "records/record_io.h"
#include "server_models/server_blobs.h"
#include "server_models/server_components.h"
#include "server_models/server_frame.h"
#include "server_models/server_key.h"

VELMORA_RECORD_IO(velmora::server_models::ServerAgentClipExport);

namespace velmora::server_models {

using asset_cache::AssetCacheUse;
using local_models::local_models_dir;
using model_cache::cache_key_dir;
using model_cache::load_cache_entry;
using model_cache::resolve_asset_path;

namespace fs = std::filesystem;

// Definition 49 keeps the weapon for any clip, even one absent from the map. Otherwise a clip with
// no published list drops it. Example: a list {7, 9} with definition 9 gives true, and definition
// 3 gives false.
bool clip_keeps_weapon(const ClipWeapons& clip_weapons, const std::string& clip_id, std::uint32_t weapon_definition) {
  if (weapon_definition == 49) return true;
  const auto found = clip_weapons.find(clip_id);
  if (found == clip_weapons.end()) return false;
  return std::find(found->second.begin(), found->second.end(), weapon_definition) != found->second.end();
}

// The identity is a JSON array whose first element is the origin as write_origin writes it and
// whose second is [agent key, clip id, clip blob]. A new clip blob, another agent or a changed
// origin therefore yields a different key.
std::string agent_clip_cache_key(const records::Origin& origin, const std::string& agent_key,
                                 const std::string& clip_id, const std::string& clip_blob) {
  std::string identity = "[" + records::write_origin(origin) + ",";
  records::append_json(identity, nlohmann::json::array({agent_key, clip_id, clip_blob}));
  identity += "]";
  return server_cache_key_of_text(server_clip_kind, identity);
}

Result<records::CacheEntry> build_server_agent_clip_model(const fs::path& root, const std::string& clip_key,
                                                          const records::Origin& origin, const std::string& clip_blob,
                                                          const fs::path& agent_model, bool weapon) {
  // The rig writes into the stage folder the build hands over; the CacheEntry argument is left
  // untouched.
  return run_server_clip_build_in(root, clip_key, [&](const fs::path& stage, records::CacheEntry&) -> Status {
    // The command has no progress channel.
    auto clip = open_server_blob(origin.base_url, clip_blob, nullptr);
    if (!clip) return fail(std::move(clip.error()));
    // The animation inside the file is named "clip", the same name the answer returns as
    // clip_name.
    return glb::rig_agent_clip(agent_model, *clip, "clip", weapon, stage / "model.glb");
  });
}

Result<ServerAgentClipExport> prepare_server_agent_clip(const records::ClipRequest& request) {
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));
  auto root = local_models_dir();
  if (!root) return fail(std::move(root.error()));
  auto folder = cache_key_dir(*root, request.key);
  // A key with no cache folder means there is no prepared agent to attach a clip to.
  if (!folder) return fail("Откройте агента перед выбором анимации");
  auto entry = load_cache_entry(*folder, request.key);
  if (!entry) return fail("Кэш агента повреждён");
  // Only entries that carry a server origin can be used; without one the agent's source revision
  // and base address are unknown.
  if (!entry->server) return fail("Источник агента не найден");
  const records::Origin& origin = *entry->server;
  auto loaded = load_server_components(origin.base_url);
  if (!loaded) return fail(std::move(loaded.error()));
  const std::shared_ptr<const records::Components> index = std::move(*loaded);
  // The clip list comes from the current index, but the agent was built against origin.revision,
  // so mixing the two is refused and the agent must be reopened.
  if (index->revision != origin.revision)
    return fail("Каталог обновился. Откройте агента заново перед выбором анимации");
  const auto clip = index->agent_clips.find(request.clip_id);
  if (clip == index->agent_clips.end()) return fail("Анимация ещё не опубликована на сервере");
  // entry->result.model names the model file; files maps that name to its stored asset, which
  // resolve_asset_path turns into a path under the folder.
  const auto file = entry->files.find(entry->result.model);
  if (file == entry->files.end()) return fail("Файл агента отсутствует");
  auto model = resolve_asset_path(*folder, file->second);
  if (!model) return fail("Файл агента недоступен");
  // An agent without a weapon definition never keeps a weapon, whatever the clip lists.
  const bool weapon = origin.weapon_definition &&
                      clip_keeps_weapon(index->agent_clip_weapons, request.clip_id, *origin.weapon_definition);
  const std::string key = agent_clip_cache_key(origin, request.key, request.clip_id, clip->second);
  auto built = build_server_agent_clip_model(*root, key, origin, clip->second, *model, weapon);
  if (!built) return fail(std::move(built.error()));
  // Fields in declaration order: asset, clip_name, key.
  return ServerAgentClipExport{std::move(built->result.model), "clip", std::move(built->result.key)};
}

}  // namespace velmora::server_models
