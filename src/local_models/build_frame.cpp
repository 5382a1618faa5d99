#include "local_models/build_frame.h"

#include <optional>
#include <system_error>

#include "local_models/build_lock.h"
#include "local_models/decompiler_choice.h"
#include "model_cache/entry_files.h"
#include "model_cache/model_cache.h"
#include "platform/leftovers.h"

namespace velmora::local_models {

using model_cache::cache_entry_has_bad_file;
using model_cache::cache_key_dir;
using model_cache::cache_stage_prefix;
using model_cache::create_cache_staging_dir;
using model_cache::ExistingKeyDir;
using model_cache::load_cache_entry;
using model_cache::store_cache_entry;

namespace fs = std::filesystem;

bool cache_entry_reusable(const records::CacheEntry& entry, const fs::path& folder) {
  if (entry.result.paint_error) return false;
  if (entry.viewmodel && entry.viewmodel->glove_paint_error) return false;
  if (entry.agent && entry.agent->glove_paint_error) return false;
  return !cache_entry_has_bad_file(entry.files, folder);
}

Result<records::CacheEntry> run_local_build(const fs::path& root, const std::string& key,
                                            const DecompilerInUse& decompiler, const StageExport& export_into_stage,
                                            LocalBuildKind kind) {
  LocalBuildLock lock(root, kind);
  if (!lock.status()) return fail(lock.status().error());

  // Looked for only under the lock: another process may have just stored this key. An entry that
  // is not reusable stays readable until the new build is swapped in for it.
  if (auto folder = cache_key_dir(root, key)) {
    auto entry = load_cache_entry(*folder, key);
    if (entry && cache_entry_reusable(*entry, *folder)) return std::move(*entry);
  }

  // A build of a program that was killed left its stage folder behind; a cache hit has no need
  // to look.
  platform::remove_stale_stages(root, cache_stage_prefix);

  StageFolder stage;
  auto created = create_cache_staging_dir(root);
  if (!created) return fail("Не удалось подготовить кэш: " + created.error());
  stage.path = *created;

  auto cli = prepare_decompiler(root, decompiler);
  if (!cli) return fail(std::move(cli.error()));

  auto entry = export_into_stage(LocalStage{*stage.path, *cli});
  if (!entry) return fail(std::move(entry.error()));

  return store_cache_entry(root, *stage.path, key, std::move(*entry), ExistingKeyDir::Replace);
}

}  // namespace velmora::local_models
