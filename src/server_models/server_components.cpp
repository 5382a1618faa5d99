/*
 * Loads and validates the asset server's component index and resolves published appearances to
 * model keys. load_server_components reads the index through the remote asset reader. The callback
 * it supplies either reuses the last parsed index when the bytes are identical, or parses and
 * checks the version and revision, then replaces that process-wide copy under its mutex. Callers
 * receive a shared pointer, so an index replaced by a later load stays valid for builds still
 * holding it.
 */
#include "server_models/server_components.h"

#include <mutex>

#include "remote_assets/remote_asset_reader.h"

namespace velmora::server_models {

using remote_assets::AcceptBody;
using remote_assets::AssetKind;
using remote_assets::read_remote_asset;

namespace {

// Keeps the raw bytes of the last accepted index beside its parse, so identical bytes skip
// parsing.
struct LastIndex {
  std::mutex mutex;
  std::string bytes;
  std::shared_ptr<const records::Components> index;
};

// Never destroyed: a build on a pool thread may still use it while the process exits.
LastIndex& last_index() {
  static auto* instance = new LastIndex;
  return *instance;
}

}  // namespace

Result<records::Components> parse_server_components(std::string_view bytes) {
  auto index = records::read_server_components(bytes);
  if (!index) return fail("Индекс ресурсов сервера повреждён: " + index.error());
  // Only version 2 with a non-empty revision is accepted; the revision feeds origins and cache
  // keys.
  if (index->version != 2 || index->revision.empty()) return fail("Версия ресурсов сервера не поддерживается");
  return index;
}

Result<std::shared_ptr<const records::Components>> load_server_components(std::string_view base_url) {
  LastIndex& last = last_index();
  std::shared_ptr<const records::Components> accepted;
  // The full read decides what the cache keeps: an index that only looks like one is neither
  // stored nor, when an older run stored it, used again.
  const AcceptBody full_read = [&](std::string_view bytes) -> Status {
    {
      std::lock_guard lock(last.mutex);
      if (last.index && last.bytes == bytes) {
        accepted = last.index;
        return {};
      }
    }
    // Parsing runs outside the lock; two threads with new bytes may both parse, and the later
    // store replaces the earlier.
    auto parsed = parse_server_components(bytes);
    if (!parsed) return fail(std::move(parsed.error()));
    accepted = std::make_shared<const records::Components>(std::move(*parsed));
    std::lock_guard lock(last.mutex);
    last.bytes = std::string(bytes);
    last.index = accepted;
    return {};
  };
  auto bytes = read_remote_asset(base_url, components_index_path, AssetKind::manifest, full_read);
  if (!bytes) return fail(std::move(bytes.error()));
  return accepted;
}

// Example: definition 7 with paint 0 gives "7-0".
std::string appearance_key(std::uint32_t definition_index, std::uint32_t paint_index) {
  return std::to_string(definition_index) + "-" + std::to_string(paint_index);
}

Result<std::string> require_published_paint(const std::map<std::string, records::Appearance>& appearances,
                                            std::uint32_t definition_index, std::uint32_t paint_index) {
  const auto found = appearances.find(appearance_key(definition_index, paint_index));
  if (found == appearances.end()) return fail("Выбранное покрытие ещё не опубликовано на сервере");
  // The paint index only selects the appearance; the model key depends on the definition and the
  // legacy flag alone, so every non-legacy finish of a definition shares "<definition>-0".
  return std::to_string(definition_index) + (found->second.legacy ? "-1" : "-0");
}

}  // namespace velmora::server_models
