#pragma once
// The process-wide lock of the local model builds.
#include "platform/poisonable_lock.h"

namespace velmora {

// Serialises the weapon, prop, first-person and agent builds.
PoisonableLock& local_build_lock();

}  // namespace velmora
