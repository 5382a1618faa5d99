#pragma once
// The third-person agent built from the asset server's parts: body, optional gloves and weapon
// (or the carried C4) and the agent's clips for that weapon, rigged into one cached model.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/cache_entry.h"
#include "records/components.h"
#include "records/ipc_requests.h"
#include "records/record.h"
#include "server_models/server_blobs.h"

namespace velmora::server_models {

struct ByteProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// One message on the progress channel: {"received","total"}, or null when none is given.
void send_byte_progress(const ProgressSink& progress, const std::optional<ByteProgress>& message);

// A blob fetched through the remote asset cache; its closing null, after any progress, goes out
// through send_byte_progress.
Result<std::filesystem::path> fetch_blob_with_progress(const FetchContext& context, std::string_view path);

// The identity text of an agent: [origin, [request as received, body, gloves|null,
// weapon|"bundled-c4-v1"|null, preset]], the request's keys in its declared order.
std::string server_agent_identity(const records::Origin& origin, const records::AgentRequest& request,
                                  const std::string& body, const std::optional<std::string>& gloves,
                                  const std::optional<std::string>& weapon,
                                  const std::map<std::string, std::string>& preset);

struct ServerAgentInputs {
  records::Origin origin;
  FetchContext fetch;
  std::string body;
  std::optional<std::string> gloves;  // the gloves' "world" blob
  bool c4 = false;
  std::optional<std::string> weapon;  // the weapon's blob; none for the C4
  std::map<std::string, std::string> preset;
  const records::Components* components = nullptr;
  std::uint32_t weapon_definition = 0, weapon_paint = 0, glove_definition = 0, glove_paint = 0;
};

Result<records::CacheEntry> build_server_agent_model(const std::filesystem::path& root, const std::string& key,
                                                     const ServerAgentInputs& inputs);

// The answer of "prepare_server_agent", keys in ascending order. The paints go as value trees (keys
// ascending, 32-bit floats widened), which is how the page has always received them.
struct ServerAgentExport {
  std::optional<std::map<std::string, std::string>> animations;
  nlohmann::json glove_paint;
  std::string key;
  std::string model;
  nlohmann::json weapon_paint;
};
inline auto record_declaration(const ServerAgentExport*) {
  using namespace records::declare;
  using R = ServerAgentExport;
  return record<R>("ServerAgentExport", optional("animations", &R::animations), required("glovePaint", &R::glove_paint),
                   required("key", &R::key), required("model", &R::model), required("weaponPaint", &R::weapon_paint));
}

// The command's body.
Result<ServerAgentExport> prepare_server_agent(std::string_view base_url, const records::AgentRequest& request,
                                               const ProgressSink& progress);

}  // namespace velmora::server_models
