#pragma once
// The lock of the local model builds: one build at a time in the process and across processes.
#include <filesystem>

#include "platform/poisonable_lock.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace velmora::local_models {

// The lock file in the cache root that every process's local builds take.
inline constexpr const char* local_build_lock_name = ".build.lock";
// The lock file of the agent clip builds, which run beside the model builds but one at a time.
inline constexpr const char* agent_clip_build_lock_name = ".clip-build.lock";

// Serialises the weapon, prop, first-person and agent builds.
platform::PoisonableLock& local_build_lock();
// Serialises the agent clip builds.
platform::PoisonableLock& agent_clip_build_lock();

enum class LocalBuildKind { model, agent_clip };

// Held by a local build from its look for a ready entry until the entry is stored: the process-wide
// lock, then an exclusive flock on "<root>/.build.lock", so the program, the QA caller and the
// headless modes (each a process of its own) never build a key twice at once either. Creates root.
class LocalBuildLock {
 public:
  explicit LocalBuildLock(const std::filesystem::path& root, LocalBuildKind kind = LocalBuildKind::model);
  // Empty when both locks are held, else the text the build fails with.
  const Status& status() const { return status_; }

 private:
  platform::PoisonableLock::Guard guard_;
  platform::UniqueFd file_;  // the flock lasts while this is open; closed before the guard goes
  Status status_;
};

}  // namespace velmora::local_models
