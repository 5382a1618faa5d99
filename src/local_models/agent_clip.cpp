/*
 * Turns one clip of the archive's agent animation library into its own cache entry, rigged onto an
 * agent model that was already prepared. It also tracks running clip requests so that each one can
 * be cancelled by id. The library is read once per archive stamp and kept in a slot that is never
 * freed. The requests live in a table, also never freed, that maps each id to an atomic flag.
 * prepare_local_agent_clip_model needs the agent to have been prepared during this run, because
 * its gear comes only from the in-memory gear table. It then finds the clip, derives a key and
 * passes the export step to run_local_build.
 */
#include "local_models/agent_clip.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "data_tables/item_tables.h"
#include "glb/agent_rig.h"
#include "local_models/agent.h"
#include "local_models/agent_library.h"
#include "local_models/build_frame.h"
#include "local_models/exporter.h"
#include "local_models/local_key.h"
#include "local_models/model_extraction.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/poisonable_lock.h"
#include "platform/siphash.h"
#include "steam/steam.h"

namespace velmora::local_models {

using model_cache::archive_stamp;
using model_cache::cache_key_dir;
using model_cache::load_cache_entry;
using model_cache::resolve_asset_path;
using model_cache::stamp_hex;
using platform::PoisonableLock;
using platform::siphash13_zero_key;
using platform::SipHasher;
using steam::find_cs2_archive;
using steam::saved_cs2_archive_path;

namespace fs = std::filesystem;

namespace {

constexpr const char* cancelled_text = "Загрузка анимации отменена";
constexpr const char* queue_unavailable_text = "Очередь анимаций недоступна";
constexpr const char* choose_agent_text = "Сначала выберите агента с локальной моделью";
constexpr std::size_t request_id_limit = 80;

// One cached library and the archive stamp it was read for; the library is reused only while a
// caller's stamp equals this stamp.
struct LibrarySlot {
  PoisonableLock lock;
  SharedAgentClipLibrary library;  // guarded by lock
  std::uint64_t stamp = 0;         // guarded by lock
};

// Never destroyed: a library read or clip build may still run on a pool thread while the process exits.
LibrarySlot& agent_library_cache() {
  static auto* slot = new LibrarySlot;
  return *slot;
}

// Maps the id of each running clip request to the flag it shares with its AgentClipRegistration;
// std::less<> lets find and contains take a string_view without building a string.
struct RequestTable {
  PoisonableLock lock;
  std::map<std::string, SharedCancelFlag, std::less<>> running;  // guarded by lock
};

// Never destroyed, like the library slot.
RequestTable& agent_clip_requests() {
  static auto* table = new RequestTable;
  return *table;
}

// Accepts 1 to 80 ASCII letters, digits, '-' and '_'; for example "req_7-a" passes, while "a b",
// "" and an 81-character id fail.
bool is_valid_request_id(std::string_view id) {
  if (id.empty() || id.size() > request_id_limit) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The recorded gear of a prepared agent, together with the resolved path of its model file.
struct AgentModel {
  AgentGear gear;
  fs::path model_file;
};

// The prepared agent behind a key: its gear from this run and its model file in the cache.
Result<AgentModel> find_prepared_agent(const fs::path& root, const std::string& agent_key) {
  // The gear table is filled only when the agent is prepared in this run, so a cached agent from
  // an earlier run still fails here until it is opened again.
  auto gear = agent_gear(agent_key);
  if (!gear) return fail(std::move(gear.error()));
  if (!*gear) return fail("Сначала откройте агента");
  auto folder = cache_key_dir(root, agent_key);
  if (!folder) return fail("Модель агента не найдена в кэше");
  auto entry = load_cache_entry(*folder, agent_key);
  if (!entry) return fail("Запись модели агента повреждена");
  if (!entry->agent) return fail("Выбранный объект не является агентом");
  // result.model is a key into files, and the file it names is resolved against the key's folder.
  const auto file = entry->files.find(entry->result.model);
  if (file == entry->files.end()) return fail("Файл модели агента отсутствует");
  auto model = resolve_asset_path(*folder, file->second);
  if (!model) return fail("Файл модели агента недоступен");
  return AgentModel{**gear, std::move(*model)};
}

// Exports the raw clip, rigs it onto the agent model as the animation "clip" in model.glb, deletes
// the raw export and returns a new entry. The cancel flag is checked before the export, before
// rigging and before returning, so a cancelled request stops at the next of these steps.
Result<records::CacheEntry> export_agent_clip_into(const LocalStage& stage, const std::string& clip_key,
                                                   const AgentClipBuildInputs& inputs) {
  if (auto check = clip_cancel_check(*inputs.cancel); !check) return fail(std::move(check.error()));
  const fs::path source = stage.folder / "source-clip.glb";
  if (auto exported =
          run_cli_export(stage.exporter, inputs.archive, inputs.clip_resource, source, clip_arguments(), inputs.cancel);
      !exported)
    return fail(std::move(exported.error()));
  if (auto check = clip_cancel_check(*inputs.cancel); !check) return fail(std::move(check.error()));
  // inputs.weapon decides whether the rigged output also moves the weapon the agent holds.
  if (auto rigged = glb::rig_agent_clip(inputs.agent_model, source, "clip", inputs.weapon, stage.folder / "model.glb");
      !rigged)
    return fail(invalid_output_text(stage.exporter, inputs.clip_resource, rigged.error()));
  std::error_code error;
  // The error_code overload turns a failed removal into an error result instead of an exception.
  fs::remove(source, error);
  if (error) return fail("Не удалось завершить экспорт анимации: " + error.message());
  if (auto check = clip_cancel_check(*inputs.cancel); !check) return fail(std::move(check.error()));
  records::CacheEntry entry = new_cache_entry(clip_key);
  // The entry lists the clip under its library id, mapped to the animation name "clip" that the
  // rig step wrote.
  entry.result.animations = std::map<std::string, std::string>{{inputs.clip_id, "clip"}};
  return entry;
}

}  // namespace

// Callers hold a shared pointer, so a library replaced here after a stamp change stays alive for
// any caller still reading it.
Result<SharedAgentClipLibrary> load_agent_animation_library(const fs::path& archive, std::uint64_t stamp) {
  LibrarySlot& slot = agent_library_cache();
  PoisonableLock::Guard guard(slot.lock);
  if (guard.poisoned()) return fail("Библиотека анимаций недоступна");
  if (slot.library && slot.stamp == stamp) return slot.library;
  // Read under the lock: callers arriving meanwhile wait and then share this read.
  auto library = read_agent_animation_library(archive);
  if (!library) return fail(std::move(library.error()));
  slot.library = std::make_shared<const records::AgentClipLibrary>(std::move(*library));
  slot.stamp = stamp;
  return slot.library;
}

// Looks only at skeleton_weapon_indexes, not at weapon_definition_indexes, which can also hold an
// index taken from the draw-clip folder.
bool clip_animates_weapon(const records::AgentClip& clip, std::uint32_t weapon_definition_index) {
  const auto& indexes = clip.skeleton_weapon_indexes;
  return std::find(indexes.begin(), indexes.end(), weapon_definition_index) != indexes.end();
}

// Checks that the prop is a known "agent-" item and, when a nonzero weapon index is given, that
// its model lies under weapon_model_prefix. Only then does it resolve the archive. The weapon
// index decides only whether an answer is given; it does not filter the library.
Result<SharedAgentClipLibrary> local_agent_animation_library_answer(const records::AgentLibraryRequest& request) {
  if (request.prop_id.size() <= 5 || !request.prop_id.starts_with("agent-")) return fail(choose_agent_text);
  auto items = data_tables::load_item_index();
  if (!items) return fail(std::move(items.error()));
  if (!items->contains(request.prop_id)) return fail(choose_agent_text);
  if (request.weapon_definition_index && *request.weapon_definition_index != 0) {
    auto models = data_tables::load_model_index();
    if (!models) return fail(std::move(models.error()));
    const auto model = models->find(*request.weapon_definition_index);
    if (model == models->end() || model->second.size() < 15 || !model->second.starts_with(weapon_model_prefix))
      return fail("Выбранная модель оружия недоступна");
  }
  auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
  if (!stamp) return fail(std::move(stamp.error()));
  return load_agent_animation_library(stamp->archive, stamp->stamp);
}

// A moved-from registration has no flag and does nothing. The flag is set first so that a build
// still holding it stops. The entry is erased only while it still holds this same flag, so an id
// that a newer request registered again is left alone.
AgentClipRegistration::~AgentClipRegistration() {
  if (!flag_) return;
  flag_->store(true);
  RequestTable& table = agent_clip_requests();
  PoisonableLock::Guard guard(table.lock);
  // A poisoned table still gets the flag set above; only the removal is skipped.
  if (guard.poisoned()) return;
  const auto found = table.running.find(request_id_);
  if (found != table.running.end() && found->second == flag_) table.running.erase(found);
}

// A second request with an id that is still running is refused. The new flag starts false and is
// shared by the table and the returned registration.
Result<AgentClipRegistration> register_agent_clip_request(std::string_view request_id) {
  if (!is_valid_request_id(request_id)) return fail("Некорректный идентификатор запроса анимации");
  RequestTable& table = agent_clip_requests();
  PoisonableLock::Guard guard(table.lock);
  if (guard.poisoned()) return fail(queue_unavailable_text);
  if (table.running.contains(request_id)) return fail("Этот запрос анимации уже выполняется");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  table.running.emplace(std::string(request_id), flag);
  return AgentClipRegistration(std::string(request_id), std::move(flag));
}

// Setting the flag does not stop work at once; the build sees it at its next clip_cancel_check.
Status cancel_agent_clip_request(std::string_view request_id) {
  RequestTable& table = agent_clip_requests();
  PoisonableLock::Guard guard(table.lock);
  if (guard.poisoned()) return fail(queue_unavailable_text);
  const auto found = table.running.find(request_id);
  if (found != table.running.end()) found->second->store(true);
  return {};
}

std::string draw_clip_name() { return "draw"; }
std::string reload_clip_name() { return "reload"; }

std::string agent_clip_key(std::uint64_t stamp, std::string_view agent_key, std::string_view clip_id,
                           std::string_view clip_resource, bool weapon) {
  // The 0xFF byte after each part keeps ("ab","c") and ("a","bc") from hashing alike, because 0xFF
  // never appears in UTF-8 text.
  SipHasher hasher = siphash13_zero_key();
  for (const std::string_view text : {agent_key, clip_id, clip_resource}) {
    hasher.write(text);
    hasher.write("\xFF");
  }
  // An explicit one-byte view is needed, since a plain "\x00" literal would be read as an empty
  // string.
  hasher.write(weapon ? std::string_view("\x01", 1) : std::string_view("\x00", 1));
  // The hash is printed as 16 zero-padded hex digits after the stamp_hex text and "-d1-".
  return fmt::format("{}-d1-{:016x}", stamp_hex(stamp), hasher.finish());
}

Result<records::CacheEntry> build_local_agent_clip(const fs::path& root, const std::string& clip_key,
                                                   const AgentClipBuildInputs& inputs) {
  return run_local_build(
      root, clip_key, inputs.decompiler,
      [&](const LocalStage& stage) { return export_agent_clip_into(stage, clip_key, inputs); },
      LocalBuildKind::agent_clip);
}

Result<records::CacheEntry> prepare_local_agent_clip_model(const fs::path& root, const std::string& agent_key,
                                                           const std::string& clip_id, const SharedCancelFlag& cancel) {
  // Checked first so that a request cancelled before it starts does no lookups at all.
  if (auto check = clip_cancel_check(*cancel); !check) return fail(std::move(check.error()));
  auto agent = find_prepared_agent(root, agent_key);
  if (!agent) return fail(std::move(agent.error()));
  auto source = local_key_source();
  if (!source) return fail(std::move(source.error()));
  // Uses the same archive and stamp as the key source, so the library and the key refer to the
  // same archive.
  auto library = load_agent_animation_library(source->archive, source->archive_stamp);
  if (!library) return fail(std::move(library.error()));
  const auto& clips = (*library)->clips;
  const auto clip = std::find_if(clips.begin(), clips.end(),
                                 [&](const records::AgentClip& candidate) { return candidate.id == clip_id; });
  if (clip == clips.end()) return fail("Анимация не найдена в локальном архиве CS2");

  AgentClipBuildInputs inputs;
  inputs.cancel = cancel;
  inputs.archive = source->archive;
  inputs.decompiler = source->decompiler;
  // An additive clip is exported through the non-additive partner the library found for it;
  // otherwise the clip's own path is used.
  inputs.clip_resource = clip->non_additive_path.value_or(clip->path);
  inputs.agent_model = std::move(agent->model_file);
  // The weapon is rigged only when the agent holds one and that weapon's skeleton is among the
  // clip's further skeletons.
  inputs.weapon = agent->gear.has_weapon && clip_animates_weapon(*clip, agent->gear.weapon_definition_index);
  inputs.clip_id = clip_id;
  // Both the exported path and the weapon flag enter the hash, so one clip id maps to separate
  // entries for agents with different gear.
  const std::string key = agent_clip_key(source->key_stamp, agent_key, clip_id, inputs.clip_resource, inputs.weapon);
  return build_local_agent_clip(root, key, inputs);
}

}  // namespace velmora::local_models
