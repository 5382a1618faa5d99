#pragma once
// The stamp every local cache key begins with, and the archive and decompiler that a build under
// such a key reads and runs. The carried decompiler's keys carry the archive's stamp alone, as they
// always have; a chosen program's identity is mixed in, so a switch of decompiler, or an update of
// the chosen one, never answers a model that another decompiler built.
#include <cstdint>
#include <filesystem>

#include "local_models/decompiler_choice.h"
#include "platform/result.h"

namespace velmora::local_models {

struct LocalKeySource {
  std::filesystem::path archive;
  std::uint64_t archive_stamp = 0;  // the archive's own, for what is read from it alone
  DecompilerInUse decompiler;       // the one the key names; its build runs exactly this one
  std::uint64_t key_stamp = 0;      // the archive's stamp, with a chosen program's identity mixed in
};

// The saved or found archive and the decompiler in use. A refused decompiler choice fails here
// with decompiler_refusal_text, before any key is looked up.
Result<LocalKeySource> local_key_source();

}  // namespace velmora::local_models
