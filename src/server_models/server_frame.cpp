#include "server_models/server_frame.h"

#include <optional>
#include <system_error>

#include "asset_cache/gate.h"
#include "local_models/build_frame.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/cache_folder.h"
#include "platform/leftovers.h"

namespace velmora::server_models {

using asset_cache::touch_cache_entry;
using local_models::cache_entry_reusable;
using local_models::local_models_dir;
using local_models::new_cache_entry;
using local_models::StageFolder;
using model_cache::cache_key_dir;
using model_cache::cache_stage_prefix;
using model_cache::create_cache_staging_dir;
using model_cache::ExistingKeyDir;
using model_cache::is_cache_entry_key;
using model_cache::load_cache_entry;
using model_cache::store_cache_entry;
using platform::PoisonableLock;

namespace fs = std::filesystem;

namespace {

// The key's own name in the root, never the canonical path behind it: a link there is removed
// as a link and what it points at is left alone.
Status remove_stale_entry(const fs::path& root, const std::string& key) {
  std::error_code error;
  fs::remove_all(root / key, error);
  if (error) return fail("Не удалось обновить кэш: " + error.message());
  return {};
}

Result<records::CacheEntry> run_in_frame(PoisonableLock& lock, const fs::path& root, const std::string& key,
                                         const std::optional<records::Origin>& origin, const ServerStageBuild& build) {
  PoisonableLock::Guard guard(lock);
  if (guard.poisoned()) return fail(server_lock_broken_text);

  // A link at the root would put the entries where the asset cache never counts or evicts them.
  if (auto opened = platform::open_cache_folder(root.parent_path(), {root.filename().native()}); !opened)
    return fail("Не удалось открыть кэш: " + opened.error());

  if (auto folder = cache_key_dir(root, key)) {
    auto entry = load_cache_entry(*folder, key);
    if (entry && cache_entry_reusable(*entry, *folder)) {
      if (is_cache_entry_key(key)) (void)touch_cache_entry(*folder);
      return std::move(*entry);
    }
  }
  // Anything at the key that is not a reusable entry (a broken entry, a file, a link) goes.
  std::error_code error;
  if (fs::symlink_status(root / key, error).type() != fs::file_type::not_found) {
    if (auto removed = remove_stale_entry(root, key); !removed) return fail(std::move(removed.error()));
  }

  // Stages of builds whose process was killed; a cache hit has no need to look.
  platform::remove_stale_stages(root, cache_stage_prefix);

  StageFolder stage;
  auto created = create_cache_staging_dir(root);
  if (!created) return fail("Не удалось подготовить кэш: " + created.error());
  stage.path = *created;

  records::CacheEntry entry = new_cache_entry(key);
  if (auto built = build(*stage.path, entry); !built) return fail(std::move(built.error()));
  entry.server = origin;
  // Another process may have stored the key meanwhile; its usable entry is then the answer.
  return store_cache_entry(root, *stage.path, key, std::move(entry), ExistingKeyDir::Keep);
}

}  // namespace

PoisonableLock& server_build_lock() {
  static PoisonableLock lock;
  return lock;
}

PoisonableLock& server_agent_clip_lock() {
  static PoisonableLock lock;
  return lock;
}

Result<records::CacheEntry> run_server_build_in(const fs::path& root, const std::string& key,
                                                const records::Origin& origin, const ServerStageBuild& build) {
  return run_in_frame(server_build_lock(), root, key, origin, build);
}

Result<records::CacheEntry> run_server_clip_build_in(const fs::path& root, const std::string& key,
                                                     const ServerStageBuild& build) {
  return run_in_frame(server_agent_clip_lock(), root, key, std::nullopt, build);
}

Result<records::CacheEntry> run_server_build(const std::string& key, const records::Origin& origin,
                                             const ServerStageBuild& build) {
  auto root = local_models_dir();
  if (!root) return fail(std::move(root.error()));
  return run_server_build_in(*root, key, origin, build);
}

}  // namespace velmora::server_models
