#pragma once
// The agent animation library kept for the archive in use, and the clips of it prepared for an
// agent: each a separate cache entry holding one animation named "clip", cancellable by request id.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "local_models/decompiler_choice.h"
#include "platform/result.h"
#include "records/cache_entry.h"
#include "records/ipc_requests.h"
#include "records/viewmodel_records.h"

namespace velmora::local_models {

using SharedAgentClipLibrary = std::shared_ptr<const records::AgentClipLibrary>;

// The library read for this stamp, shared read-only; read again when the stamp changes. A failed
// read keeps the library held before. Error "Библиотека анимаций недоступна" when the slot's lock
// is poisoned, else the read's own text.
Result<SharedAgentClipLibrary> load_agent_animation_library(const std::filesystem::path& archive, std::uint64_t stamp);

// True when the weapon's skeleton is among the clip's further skeletons.
bool clip_animates_weapon(const records::AgentClip& clip, std::uint32_t weapon_definition_index);

// The answer of "local_agent_animation_library": the library shared read-only.
Result<SharedAgentClipLibrary> local_agent_animation_library_answer(const records::AgentLibraryRequest& request);

using SharedCancelFlag = std::shared_ptr<std::atomic<bool>>;

// A running clip request: ending it, on whatever path, sets its flag and then frees its id.
class AgentClipRegistration {
 public:
  AgentClipRegistration(std::string request_id, SharedCancelFlag flag)
      : request_id_(std::move(request_id)), flag_(std::move(flag)) {}
  AgentClipRegistration(AgentClipRegistration&& other) noexcept = default;
  AgentClipRegistration& operator=(AgentClipRegistration&&) = delete;
  AgentClipRegistration(const AgentClipRegistration&) = delete;
  AgentClipRegistration& operator=(const AgentClipRegistration&) = delete;
  ~AgentClipRegistration();

  const SharedCancelFlag& flag() const { return flag_; }
  bool cancelled() const { return flag_->load(); }

 private:
  std::string request_id_;
  SharedCancelFlag flag_;  // empty once moved from
};

// Errors: "Некорректный идентификатор запроса анимации", "Очередь анимаций недоступна",
// "Этот запрос анимации уже выполняется".
Result<AgentClipRegistration> register_agent_clip_request(std::string_view request_id);

// Sets the flag of a running request; an unknown id changes nothing. Error "Очередь анимаций
// недоступна" when the table's lock is poisoned.
Status cancel_agent_clip_request(std::string_view request_id);

struct AgentClipBuildInputs {
  SharedCancelFlag cancel;
  std::filesystem::path archive;
  DecompilerInUse decompiler;  // the one the key names
  std::string clip_resource;
  std::filesystem::path agent_model;
  bool weapon = false;  // the clip also drives the agent's weapon
  std::string clip_id;
};

// Looks the agent and the clip up, derives the clip key and builds or reuses the clip entry.
Result<records::CacheEntry> prepare_local_agent_clip_model(const std::filesystem::path& root,
                                                           const std::string& agent_key, const std::string& clip_id,
                                                           const SharedCancelFlag& cancel);

Result<records::CacheEntry> build_local_agent_clip(const std::filesystem::path& root, const std::string& clip_key,
                                                   const AgentClipBuildInputs& inputs);

// "<stamp>-d1-<hash>": SipHash-1-3 (zero key) over the agent key, the clip id and the exported
// path, each followed by 0xFF, then the weapon flag as one byte.
std::string agent_clip_key(std::uint64_t stamp, std::string_view agent_key, std::string_view clip_id,
                           std::string_view clip_resource, bool weapon);

// The names of the first-person draw and reload clips.
std::string draw_clip_name();
std::string reload_clip_name();

}  // namespace velmora::local_models
