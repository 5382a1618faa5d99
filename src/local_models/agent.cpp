/*
 * Builds cached local agent models and keeps track of the weapon each built agent carries.
 * prepare_local_agent_model checks the request against the item, model and animation tables and
 * fills AgentBuildInputs. It derives a cache key from the key source's stamp and a hash of those
 * inputs, then runs build_local_agent. export_agent_into exports body, gloves, weapon and clips
 * into a scratch folder, combines them into model.glb and prepares the paints. Each built key's
 * gear goes into a process-wide locked table that agent_gear reads.
 */
#include "local_models/agent.h"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <system_error>

#include "data_tables/item_tables.h"
#include "local_models/arms_export.h"
#include "local_models/build_frame.h"
#include "local_models/carried_c4.h"
#include "local_models/exporter.h"
#include "local_models/local_key.h"
#include "local_models/model_extraction.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/poisonable_lock.h"
#include "platform/siphash.h"

namespace velmora::local_models {

using model_cache::stamp_hex;
using platform::PoisonableLock;
using platform::siphash13_zero_key;
using platform::SipHasher;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view glove_model_prefix = "agents/models/shared/arms/glove_";

// An index of 0 counts as no choice, the same as an absent one.
bool chosen(const std::optional<std::uint32_t>& index) { return index && *index != 0; }

// The identity of an agent build: each text ends with 0xFF, each option starts with an 8-byte tag.
class IdentityStream {
 public:
  // The 0xFF end byte keeps neighbouring texts apart, so "ab" then "c" hashes differently from "a"
  // then "bc". UTF-8 text never contains that byte.
  void text(std::string_view value) {
    hasher_.write(value);
    hasher_.write("\xFF");
  }
  // This is written before each optional field, so an absent option and a present one with empty
  // or zero content give different streams.
  void tag(bool present) { hasher_.write_u64(present ? 1 : 0); }
  void index(std::uint32_t value) {
    // Bytes are taken low first, so the hash does not depend on the host's byte order: 258 is
    // written as 02 01 00 00.
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    hasher_.write(std::string_view(bytes, 4));
  }
  std::uint64_t finish() const { return hasher_.finish(); }

 private:
  SipHasher hasher_ = siphash13_zero_key();
};

// The prop id, the agent resource, the optional weapon, paints and gloves, and every clip name and
// path are hashed in a fixed order. The weapon definition counts only when a weapon model is set.
// The archive is not hashed; the caller puts the key stamp beside this value.
std::uint64_t agent_identity(const records::LocalAgentRequest& request, const AgentBuildInputs& inputs,
                             std::uint32_t weapon_definition) {
  IdentityStream stream;
  stream.text(request.prop_id);
  stream.text(inputs.agent_resource);
  stream.tag(inputs.weapon_model.has_value());
  if (inputs.weapon_model) {
    stream.index(weapon_definition);
    stream.text(*inputs.weapon_model);
  }
  stream.tag(inputs.weapon_paint.has_value());
  if (inputs.weapon_paint) stream.index(*inputs.weapon_paint);
  stream.tag(inputs.glove_model.has_value());
  if (inputs.glove_model) stream.text(*inputs.glove_model);
  stream.tag(inputs.glove_paint.has_value());
  if (inputs.glove_paint) stream.index(*inputs.glove_paint);
  for (const auto& [name, path] : inputs.clips) {
    stream.text(name);
    stream.text(path);
  }
  return stream.finish();
}

struct GearTable {
  PoisonableLock lock;
  std::map<std::string, AgentGear, std::less<>> entries;
};

GearTable& agent_gear_table() {
  // A function-local static, created on first use and shared by every caller in the process; the
  // lock guards entries.
  static GearTable table;
  return table;
}

// Exports the clips in name order as "clip-N.glb"; only a failed idle fails the build.
Result<glb::ClipFiles> export_agent_clips(const Decompiler& cli, const fs::path& archive, const fs::path& work,
                                          const data_tables::ClipSet& clips) {
  glb::ClipFiles files;
  std::size_t number = 0;
  for (const auto& [name, resource] : clips) {
    // number grows for failed clips too, so each file name keeps its clip's position: if the
    // second clip fails, the third is still "clip-2.glb".
    const fs::path output = work / fmt::format("clip-{}.glb", number++);
    if (auto exported = run_cli_export(cli, archive, resource, output, clip_arguments()); !exported) {
      // Any other clip that fails is left out of the list without an error.
      if (name == "idle") return fail(std::move(exported.error()));
      continue;
    }
    files.emplace_back(name, output);
  }
  return files;
}

Result<records::CacheEntry> export_agent_into(const LocalStage& stage, const std::string& key,
                                              const AgentBuildInputs& inputs) {
  const fs::path work = stage.folder / "agent-raw";
  std::error_code error;
  // create_directory reports no error when the folder already exists as a folder, so a leftover
  // work folder is reused.
  fs::create_directory(work, error);
  if (error) return fail("Не удалось подготовить экспорт агента: " + error.message());

  const fs::path body = work / "body.glb";
  // With chosen gloves the body is exported without its default gloves mesh, because the separate
  // glove model takes its place.
  const std::string mesh_list = inputs.glove_model ? "thirdperson_body" : "thirdperson_body,thirdperson_default_gloves";
  if (auto exported = export_agent_model(stage.exporter, inputs.archive, inputs.agent_resource, body, mesh_list);
      !exported)
    return fail(std::move(exported.error()));

  std::optional<fs::path> gloves;
  if (inputs.glove_model) {
    gloves = work / "gloves.glb";
    if (auto exported = export_model_static(stage.exporter, inputs.archive, *inputs.glove_model, *gloves,
                                            std::string("worldmodel"));
        !exported)
      return fail(std::move(exported.error()));
  }
  std::optional<fs::path> weapon;
  if (inputs.weapon_model) {
    weapon = work / "weapon.glb";
    // The carried C4 is written by write_carried_c4 instead of being exported from the archive.
    if (*inputs.weapon_model == carried_c4_name) {
      if (auto written = write_carried_c4(*weapon); !written) return fail(std::move(written.error()));
    } else if (auto exported = export_weapon_model_rigged(stage.exporter, inputs.archive, *inputs.weapon_model, *weapon,
                                                          inputs.weapon_paint_definition, inputs.weapon_paint);
               !exported) {
      return fail(std::move(exported.error()));
    }
  }
  auto clips = export_agent_clips(stage.exporter, inputs.archive, work, inputs.clips);
  if (!clips) return fail(std::move(clips.error()));
  auto animations = export_agent_animations(body, gloves, weapon, *clips, stage.folder / "model.glb");
  // A failed combine is reported through invalid_output_text, which also gets the exporter and the
  // agent resource.
  if (!animations) return fail(invalid_output_text(stage.exporter, inputs.agent_resource, animations.error()));
  // The scratch folder is removed once model.glb is written and before the idle check, so it is
  // gone even when the idle animation is missing.
  fs::remove_all(work, error);
  if (error) return fail("Не удалось завершить экспорт агента: " + error.message());
  if (!animations->contains("idle")) return fail("Не удалось применить анимацию покоя агента");

  records::CacheEntry entry = new_cache_entry(key);
  // Paint failures do not fail the build: each PreparedPaint's error is kept in the entry beside
  // its paint, and its files are added to entry.files with the prefix given.
  PreparedPaint weapon_paint = prepare_weapon_paint(stage.exporter, inputs.archive, inputs.weapon_paint_definition,
                                                    inputs.weapon_paint, stage.folder, "weapon-", entry.files);
  PreparedPaint glove_paint = prepare_weapon_paint(stage.exporter, inputs.archive, inputs.glove_paint_definition,
                                                   inputs.glove_paint, stage.folder, "glove-", entry.files);
  entry.result.paint = std::move(weapon_paint.paint);
  entry.result.paint_error = std::move(weapon_paint.error);
  entry.result.animations = std::move(*animations);
  entry.agent = records::AgentPaint{std::move(glove_paint.paint), std::move(glove_paint.error)};
  return entry;
}

}  // namespace

Status record_agent_gear(const std::string& key, bool has_weapon, std::uint32_t weapon_definition_index) {
  GearTable& table = agent_gear_table();
  PoisonableLock::Guard guard(table.lock);
  if (guard.poisoned()) return fail("Экипировка агента недоступна");
  // A second record for the same key replaces the first.
  table.entries.insert_or_assign(key, AgentGear{has_weapon, weapon_definition_index});
  return {};
}

Result<std::optional<AgentGear>> agent_gear(const std::string& key) {
  GearTable& table = agent_gear_table();
  PoisonableLock::Guard guard(table.lock);
  if (guard.poisoned()) return fail("Экипировка агента недоступна");
  const auto found = table.entries.find(key);
  // An unknown key is a success with no value; only a poisoned lock is a failure.
  if (found == table.entries.end()) return std::optional<AgentGear>();
  return std::optional<AgentGear>(found->second);
}

Result<records::CacheEntry> build_local_agent(const fs::path& root, const std::string& key,
                                              const AgentBuildInputs& inputs) {
  return run_local_build(root, key, inputs.decompiler,
                         [&](const LocalStage& stage) { return export_agent_into(stage, key, inputs); });
}

Result<records::CacheEntry> prepare_local_agent_model(const fs::path& root, const records::LocalAgentRequest& request) {
  auto items = data_tables::load_item_index();
  if (!items) return fail(std::move(items.error()));
  const auto agent = items->find(request.prop_id);
  // Both checks must pass: the id must be in the item index and must start with "agent-".
  if (agent == items->end() || !request.prop_id.starts_with("agent-"))
    return fail("У этого агента нет локальной 3D-модели");
  auto models = data_tables::load_model_index();
  if (!models) return fail(std::move(models.error()));
  auto animations = data_tables::load_agent_animation_index();
  if (!animations) return fail(std::move(animations.error()));

  AgentBuildInputs inputs;
  inputs.agent_resource = agent->second.resource;
  // These default clips stay unless a weapon other than the C4 is chosen; that weapon's own clip
  // set then replaces them.
  inputs.clips = animations->default_clips;
  const bool has_weapon = chosen(request.weapon_definition_index);
  // The C4 needs no model-table entry and gets no paint, and it keeps the default clips.
  if (has_weapon && *request.weapon_definition_index == c4_definition_index) {
    inputs.weapon_model = carried_c4_name;
  } else if (has_weapon) {
    const std::uint32_t definition = *request.weapon_definition_index;
    const auto model = models->find(definition);
    // The model must also lie under weapon_model_prefix, so a definition that maps to some other
    // kind of model is refused.
    if (model == models->end() || !model->second.starts_with(weapon_model_prefix))
      return fail("Выбранная модель оружия недоступна");
    const auto clips = animations->weapons.find(definition);
    if (clips == animations->weapons.end()) return fail("Для этого оружия не найдены анимации агента");
    inputs.weapon_model = model->second;
    inputs.weapon_paint_definition = definition;
    inputs.weapon_paint = request.weapon_paint_index;
    inputs.clips = clips->second;
  }
  if (chosen(request.glove_definition_index)) {
    const auto model = models->find(*request.glove_definition_index);
    if (model == models->end() || !model->second.starts_with(glove_model_prefix))
      return fail("Выбранная модель перчаток недоступна");
    inputs.glove_model = model->second;
    inputs.glove_paint_definition = *request.glove_definition_index;
    inputs.glove_paint = request.glove_paint_index;
  }
  auto source = local_key_source();
  if (!source) return fail(std::move(source.error()));
  inputs.archive = source->archive;
  inputs.decompiler = source->decompiler;
  const std::uint32_t weapon_definition = request.weapon_definition_index.value_or(0);
  // A stamp hex of "ab12" and an identity of 255 give "ab12-c4-00000000000000ff"; the identity
  // part is always 16 hex digits.
  const std::string key =
      fmt::format("{}-c4-{:016x}", stamp_hex(source->key_stamp), agent_identity(request, inputs, weapon_definition));

  auto entry = build_local_agent(root, key, inputs);
  if (!entry) return fail(std::move(entry.error()));
  // Gear is recorded under the key the entry reports, and before the checks below, so it is stored
  // even when one of those checks then fails.
  if (auto recorded = record_agent_gear(entry->result.key, has_weapon, request.weapon_definition_index.value_or(0));
      !recorded)
    return fail(std::move(recorded.error()));
  // A build that succeeded is still refused when its entry lacks animations or agent paint.
  if (!entry->result.animations) return fail("Анимации агента отсутствуют");
  if (!entry->agent) return fail("В кэше отсутствует экипировка агента");
  return entry;
}

}  // namespace velmora::local_models
