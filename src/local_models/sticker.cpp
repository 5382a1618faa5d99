/*
 * Serves sticker materials from a per-user cache folder. prepare_local_sticker maps a sticker id
 * to its material name and derives a SHA-256 key from the key source's stamp and that name. When
 * load_sticker_entry accepts the key's folder, that entry is returned. Otherwise it takes the
 * process-wide export lock, checks the folder again, removes stale stage folders, exports into a
 * fresh stage folder and publishes it through publish_sticker. read_local_sticker later serves one
 * file of such an entry by key and asset name, repeating the entry checks on every read.
 */
#include "local_models/sticker.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "data_tables/item_tables.h"
#include "local_models/build_frame.h"
#include "local_models/local_key.h"
#include "local_models/sticker_export.h"
#include "local_models/weapon_build.h"
#include "model_cache/entry_files.h"
#include "model_cache/model_cache.h"
#include "platform/atomic_file.h"
#include "platform/cache_folder.h"
#include "platform/data_dir.h"
#include "platform/leftovers.h"

namespace velmora::local_models {

using model_cache::cache_entry_has_bad_file;
using model_cache::cache_stage_prefix;
using model_cache::ExistingKeyDir;
using model_cache::kCacheEntryFileLimit;
using model_cache::open_entry_file;
using model_cache::read_entry_file;
using model_cache::StoreOutcome;
using platform::PoisonableLock;
using platform::resolve_data_dir;

namespace fs = std::filesystem;

namespace {

// One text for every check an entry fails after it parses, so a caller cannot tell which check
// refused it.
constexpr const char* invalid_entry_text = "Invalid cached sticker material";

// Accepts 1 to 127 characters from letters, digits, '-', '.' and '_', but not "." or "..", so a
// listed name holds no separator and cannot name the folder or its parent; e.g. "color.png"
// passes, "../x" fails on '/'.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > 127 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Checked before the key becomes a folder name, so it can hold no separator or dot; 64 is the
// length of sticker_cache_key's output.
bool is_hex_key(std::string_view key) {
  if (key.size() != 64) return false;
  for (const char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The root is only computed here, not created or opened; read_local_sticker refuses a link at it
// itself.
Result<fs::path> sticker_root() {
  auto data = resolve_data_dir();
  if (!data) return fail(std::move(data.error()));
  return *data / sticker_cache_dir_name;
}

// Written and flushed, then published as the key's folder: one that is there and not usable is
// swapped out in one rename, so readers always find a folder; a usable one that another process
// published meanwhile is the answer.
Result<records::StickerMaterial> publish_sticker(const fs::path& root, const fs::path& staging, const std::string& key,
                                                 const records::Entry& entry) {
  // prepare_sticker_material has already written the other files, so entry.json comes last, and
  // the whole tree is flushed before the rename.
  if (auto written = platform::write_file_atomic(staging / "entry.json", records::write_sticker_entry(entry)); !written)
    return fail(std::move(written.error().message));
  if (auto flushed = platform::fsync_tree(staging); !flushed) return fail(std::move(flushed.error()));
  // usable also serves as the check publish_cache_folder runs on a folder it finds at the key,
  // capturing that folder's material in winner so the answer matches what is published.
  std::optional<records::StickerMaterial> winner;
  const auto usable = [&](const fs::path& folder) {
    auto loaded = load_sticker_entry(folder, key);
    if (loaded) winner = std::move(loaded->result);
    return loaded.has_value();
  };
  // A usable folder already at the key means this stage is not published; its material is the
  // answer.
  if (usable(root / key)) return std::move(*winner);
  auto published = model_cache::publish_cache_folder(root, staging, key, usable, ExistingKeyDir::Replace);
  if (!published) return fail(std::move(published.error()));
  // WinnerKept with nothing captured falls through to this build's own result.
  if (*published == StoreOutcome::WinnerKept && winner) return std::move(*winner);
  (void)platform::fsync_dir(root);
  return entry.result;
}

}  // namespace

// The version prefix and the stamp are part of the hashed text, so a new stamp gives every
// material a new key; e.g. stamp 0x2a hashes "v1/000000000000002a/<material>". SHA-256 gives 32
// bytes, so 64 lower-case digits.
std::string sticker_cache_key(std::uint64_t stamp, std::string_view material) {
  const std::string text = fmt::format("v1/{:016x}/{}", stamp, material);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The unique_ptr frees the context on every path, the throw below included.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
    throw std::runtime_error("SHA-256 is unavailable");
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

PoisonableLock& sticker_export_lock() {
  static PoisonableLock lock;
  return lock;
}

Result<records::Entry> load_sticker_entry(const fs::path& folder, std::string_view key) {
  // Every file, "entry.json" too, passes the check of the model caches' entries: a link is never
  // followed, a pipe never waited on, and a cut PNG is no file of the entry.
  auto text = read_entry_file(folder, "entry.json", kCacheEntryFileLimit);
  if (!text) return fail(std::move(text.error()));
  auto entry = records::read_sticker_entry(*text);
  if (!entry) return fail(std::move(entry.error()));
  // An entry left in another key's folder is refused, as is one without the colour image that
  // prepare_sticker_material requires.
  if (entry->result.key != key || !entry->result.images.contains("color")) return fail(invalid_entry_text);
  for (const auto& [asset, name] : entry->files)
    if (!is_plain_name(name)) return fail(invalid_entry_text);
  // Applies the model caches' per-file checks to each listed name.
  if (cache_entry_has_bad_file(entry->files, folder)) return fail(invalid_entry_text);
  return entry;
}

Result<records::StickerMaterial> prepare_local_sticker(const std::string& sticker_id) {
  auto map = data_tables::load_sticker_material_map();
  if (!map) return fail(std::move(map.error()));
  const auto found = map->find(sticker_id);
  if (found == map->end()) return fail("Native CS2 sticker material is unavailable");
  const std::string& material = found->second;
  auto source = local_key_source();
  if (!source) return fail(std::move(source.error()));
  // The key depends on the material name, not the sticker id, so ids sharing one material share
  // one folder.
  const std::string key = sticker_cache_key(source->key_stamp, material);
  auto data = resolve_data_dir();
  if (!data) return fail(std::move(data.error()));
  // Made and opened without following a link at its name, which would take the build's files out
  // of the data folder.
  if (auto opened = platform::open_cache_folder(*data, {sticker_cache_dir_name}); !opened)
    return fail(std::move(opened.error()));
  const fs::path root = *data / sticker_cache_dir_name;
  const fs::path folder = root / key;

  // Served without the lock, so a complete entry never waits on another export.
  if (auto cached = load_sticker_entry(folder, key)) return std::move(cached->result);

  PoisonableLock::Guard guard(sticker_export_lock());
  if (guard.poisoned()) return fail("Sticker exporter is unavailable");
  // Checked again under the lock, because another thread may have published this key while this
  // one waited.
  if (auto cached = load_sticker_entry(folder, key)) return std::move(cached->result);

  // Stage folders are named after their process, as every cache's are: builds of one sticker in
  // several processes never share one, and those of a killed program go here.
  platform::remove_stale_stages(root, cache_stage_prefix);
  StageFolder stage;
  auto created = model_cache::create_cache_staging_dir(root);
  if (!created) return fail(std::move(created.error()));
  stage.path = *created;

  // The models' cache folder is only needed to prepare the export tool; the sticker's files go
  // into the stage folder.
  auto models_root = local_models_dir();
  if (!models_root) return fail(std::move(models_root.error()));
  auto entry = prepare_sticker_material(*models_root, source->decompiler, source->archive, material, *stage.path, key);
  if (!entry) return fail(std::move(entry.error()));
  return publish_sticker(root, *stage.path, key, *entry);
}

Result<std::string> read_local_sticker(std::string_view key, std::string_view asset) {
  // Checked first so that the key can never make the folder path leave the root.
  if (!is_hex_key(key)) return fail("Invalid sticker cache key");
  auto root = sticker_root();
  if (!root) return fail(std::move(root.error()));
  if (auto real = platform::refuse_linked_folder(*root); !real) return fail(std::move(real.error()));
  const fs::path folder = *root / std::string(key);
  // The key's own folder, never one that a link at its name leads to.
  struct stat info {};
  // A missing folder fails with the system's message; a link is reported as a link, which S_ISDIR
  // then refuses.
  if (::lstat(folder.c_str(), &info) != 0) return fail(platform::system_message(errno));
  if (!S_ISDIR(info.st_mode)) return fail("Invalid sticker cache directory");
  auto entry = load_sticker_entry(folder, key);
  if (!entry) return fail(std::move(entry.error()));
  // asset is a file-map name, e.g. "color" for "color.png" or "material" for "material.vmat".
  const auto file = entry->files.find(std::string(asset));
  if (file == entry->files.end()) return fail("Sticker map is unavailable");
  auto opened = open_entry_file(folder, file->second);
  // Any failure to open gives one text, not the system's reason.
  if (!opened) return fail("Invalid sticker asset path");
  // Reads at most kStickerAssetLimit bytes, 64 MiB.
  return model_cache::read_limited(opened->get(), kStickerAssetLimit);
}

}  // namespace velmora::local_models
