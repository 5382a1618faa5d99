#pragma once
// The agent model build from the user's own game archive: the body, optionally other gloves and a
// weapon in hand, and the agent's clips as named animations, cached under an identity hash. The
// gear table remembers which weapon each prepared agent holds, for its later clips.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_tables/animation_tables.h"
#include "local_models/decompiler_choice.h"
#include "platform/result.h"
#include "records/cache_entry.h"
#include "records/ipc_requests.h"

namespace velmora::local_models {

// Where the model of a weapon that an agent can hold lies in the game files.
inline constexpr std::string_view weapon_model_prefix = "weapons/models/";

// What build_local_agent exports; every choice of the request already checked.
struct AgentBuildInputs {
  std::filesystem::path archive;
  DecompilerInUse decompiler;  // the one the key names
  std::string agent_resource;
  std::optional<std::string> weapon_model;    // "bundled-c4-v1" for the carried C4
  std::uint32_t weapon_paint_definition = 0;  // 0 without a weapon and for the C4
  std::optional<std::uint32_t> weapon_paint;
  std::optional<std::string> glove_model;
  std::uint32_t glove_paint_definition = 0;  // 0 without gloves
  std::optional<std::uint32_t> glove_paint;
  data_tables::ClipSet clips;
};

inline constexpr const char* carried_c4_name = "bundled-c4-v1";
inline constexpr std::uint32_t c4_definition_index = 49;

// Validates the request against the carried tables, derives the key, builds or reuses the entry
// and records the agent's gear.
Result<records::CacheEntry> prepare_local_agent_model(const std::filesystem::path& root,
                                                      const records::LocalAgentRequest& request);

Result<records::CacheEntry> build_local_agent(const std::filesystem::path& root, const std::string& key,
                                              const AgentBuildInputs& inputs);

struct AgentGear {
  bool has_weapon = false;
  std::uint32_t weapon_definition_index = 0;
};

// Error: "Экипировка агента недоступна" when the table's lock is poisoned.
Status record_agent_gear(const std::string& key, bool has_weapon, std::uint32_t weapon_definition_index);
// The gear recorded for a key during this run of the program; nothing before its first preparation.
Result<std::optional<AgentGear>> agent_gear(const std::string& key);

}  // namespace velmora::local_models
