#include "local_models/sticker.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "data_tables/item_tables.h"
#include "local_models/local_key.h"
#include "local_models/sticker_export.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/atomic_file.h"
#include "platform/data_dir.h"

namespace velmora::local_models {

using model_cache::kCacheEntryFileLimit;
using model_cache::read_file_limited;
using platform::PoisonableLock;
using platform::resolve_data_dir;

namespace fs = std::filesystem;

namespace {

constexpr const char* invalid_entry_text = "Invalid cached sticker material";

bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > 127 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_hex_key(std::string_view key) {
  if (key.size() != 64) return false;
  for (const char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

Result<fs::path> sticker_root() {
  auto data = resolve_data_dir();
  if (!data) return fail(std::move(data.error()));
  return *data / sticker_cache_dir_name;
}

// Removes whatever is at path: a folder with its content, a file, or a link (never its target).
Status remove_path(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return fail(error.message());
  return {};
}

// Deletes the staging folder unless the build got as far as publishing or writing it.
struct StagingFolder {
  fs::path path;
  bool keep = false;
  ~StagingFolder() {
    if (keep) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Flushed, then published in one rename; a folder that another process published first is the
// answer when it is valid.
Result<records::StickerMaterial> publish_sticker(const fs::path& staging, const fs::path& folder,
                                                 const records::Entry& entry) {
  if (auto written = platform::write_file_atomic(staging / "entry.json", records::write_sticker_entry(entry)); !written)
    return fail(std::move(written.error().message));
  if (auto flushed = platform::fsync_tree(staging); !flushed) return fail(std::move(flushed.error()));
  if (auto removed = remove_path(folder); !removed) return fail(std::move(removed.error()));
  auto published = platform::publish_dir_no_replace(staging, folder);
  if (published) {
    (void)platform::fsync_dir(folder.parent_path());
    return entry.result;
  }
  if (auto winner = load_sticker_entry(folder, entry.result.key)) return std::move(winner->result);
  return fail(std::move(published.error()));
}

}  // namespace

std::string sticker_cache_key(std::uint64_t stamp, std::string_view material) {
  const std::string text = fmt::format("v1/{:016x}/{}", stamp, material);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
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
  auto text = read_file_limited(folder / "entry.json", kCacheEntryFileLimit);
  if (!text) return fail(std::move(text.error()));
  auto entry = records::read_sticker_entry(*text);
  if (!entry) return fail(std::move(entry.error()));
  if (entry->result.key != key || !entry->result.images.contains("color")) return fail(invalid_entry_text);
  for (const auto& [asset, name] : entry->files) {
    if (!is_plain_name(name) || !is_file(folder / name)) return fail(invalid_entry_text);
  }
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
  const std::string key = sticker_cache_key(source->key_stamp, material);
  auto root = sticker_root();
  if (!root) return fail(std::move(root.error()));
  const fs::path folder = *root / key;

  if (auto cached = load_sticker_entry(folder, key)) return std::move(cached->result);

  PoisonableLock::Guard guard(sticker_export_lock());
  if (guard.poisoned()) return fail("Sticker exporter is unavailable");
  if (auto cached = load_sticker_entry(folder, key)) return std::move(cached->result);

  std::error_code error;
  fs::create_directories(*root, error);
  if (error) return fail(error.message());
  StagingFolder staging{*root / fmt::format("{}.staging", key)};
  if (auto removed = remove_path(staging.path); !removed) return fail(std::move(removed.error()));
  if (!fs::create_directory(staging.path, error))
    return fail(error ? error.message() : std::make_error_code(std::errc::file_exists).message());

  auto models_root = local_models_dir();
  if (!models_root) return fail(std::move(models_root.error()));
  auto entry = prepare_sticker_material(*models_root, source->decompiler, source->archive, material, staging.path, key);
  if (!entry) return fail(std::move(entry.error()));
  // From here a failure leaves the staging folder; the next build of the key clears it.
  staging.keep = true;
  auto published = publish_sticker(staging.path, folder, *entry);
  if (published) staging.keep = false;
  return published;
}

Result<std::string> read_local_sticker(std::string_view key, std::string_view asset) {
  if (!is_hex_key(key)) return fail("Invalid sticker cache key");
  auto root = sticker_root();
  if (!root) return fail(std::move(root.error()));
  std::error_code error;
  const fs::path canonical_root = fs::canonical(*root, error);
  if (error) return fail(error.message());
  const fs::path folder = fs::canonical(canonical_root / std::string(key), error);
  if (error) return fail(error.message());
  if (folder.parent_path() != canonical_root) return fail("Invalid sticker cache directory");
  auto entry = load_sticker_entry(folder, key);
  if (!entry) return fail(std::move(entry.error()));
  const auto file = entry->files.find(std::string(asset));
  if (file == entry->files.end()) return fail("Sticker map is unavailable");
  const fs::path path = fs::canonical(folder / file->second, error);
  if (error) return fail(error.message());
  if (!path.has_parent_path() || path.parent_path() != folder) return fail("Invalid sticker asset path");
  return read_file_limited(path, kStickerAssetLimit);
}

}  // namespace velmora::local_models
