/*
 * Serves the bytes of one named file from a model cache entry, using only the cache key and asset
 * name. It enters the asset cache gate, resolves the key's folder under the local models root and
 * loads the entry record. It then maps the asset name to a stored file and reads that file through
 * one open descriptor, up to a size limit. Successful reads of server-built entries refresh their
 * use time.
 */
#include "local_models/model_files.h"

#include "asset_cache/gate.h"
#include "local_models/weapon_build.h"
#include "model_cache/entry_files.h"
#include "model_cache/model_cache.h"

namespace velmora::local_models {

using asset_cache::AssetCacheUse;
using asset_cache::touch_cache_entry;
using model_cache::cache_key_dir;
using model_cache::is_cache_entry_key;
using model_cache::kModelFileLimit;
using model_cache::load_cache_entry;
using model_cache::open_entry_file;
using model_cache::read_limited;

namespace fs = std::filesystem;

namespace {

std::string read_model_file_error(std::string_view cause) {
  return "Не удалось прочитать файл модели: " + std::string(cause);
}

}  // namespace

Result<std::string> read_local_model(std::string_view key, std::string_view asset) {
  // The gate object is held in a local for the whole read, up to the return.
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));

  auto root = local_models_dir();
  if (!root) return fail(std::move(root.error()));
  auto folder = cache_key_dir(*root, key);
  if (!folder) return fail("Локальная модель не найдена в кэше");
  auto entry = load_cache_entry(*folder, key);
  if (!entry) return fail("Запись локальной модели повреждена");
  // Only names listed in the entry's file map can be served, so the asset string is never used as
  // a path.
  const auto file = entry->files.find(std::string(asset));
  if (file == entry->files.end()) return fail("Файл модели не найден");
  // Checked and read through one descriptor: a cut or linked file is never answered.
  auto opened = open_entry_file(*folder, file->second);
  if (!opened) return fail("Файл модели недоступен");
  auto bytes = read_limited(opened->get(), kModelFileLimit);
  if (!bytes) return fail(read_model_file_error(bytes.error()));

  // Only server-built entries age by use; local ones are never evicted.
  if (is_cache_entry_key(key)) (void)touch_cache_entry(*folder);
  return std::move(*bytes);
}

}  // namespace velmora::local_models
