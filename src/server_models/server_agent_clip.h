#pragma once
// A published clip retargeted onto a prepared server agent, stored as its own cache entry.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/cache_entry.h"
#include "records/ipc_requests.h"
#include "records/record.h"

namespace velmora::server_models {

using ClipWeapons = std::map<std::string, std::vector<std::uint32_t>>;

// The C4 always; otherwise whether the clip's published weapons hold the agent's weapon.
bool clip_keeps_weapon(const ClipWeapons& clip_weapons, const std::string& clip_id, std::uint32_t weapon_definition);

// "0000000000000002-e4-..." of [origin as stored, [agent key, clip id, clip blob]].
std::string agent_clip_cache_key(const records::Origin& origin, const std::string& agent_key,
                                 const std::string& clip_id, const std::string& clip_blob);

Result<records::CacheEntry> build_server_agent_clip_model(const std::filesystem::path& root,
                                                          const std::string& clip_key, const records::Origin& origin,
                                                          const std::string& clip_blob,
                                                          const std::filesystem::path& agent_model, bool weapon);

// Answer of "prepare_server_agent_clip", keys in ascending order.
struct ServerAgentClipExport {
  std::string asset;
  std::string clip_name;  // the animation inside the clip file
  std::string key;
};
inline auto record_declaration(const ServerAgentClipExport*) {
  using namespace records::declare;
  using R = ServerAgentClipExport;
  return record<R>("ServerAgentClipExport", required("asset", &R::asset), required("clipName", &R::clip_name),
                   required("key", &R::key));
}

// The command's body.
Result<ServerAgentClipExport> prepare_server_agent_clip(const records::ClipRequest& request);

}  // namespace velmora::server_models
