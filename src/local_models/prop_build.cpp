/*
 * Builds the local cache entry for a prop item, such as an agent, a pet or another prop. The
 * item's definition and its prefix-based class decide the mesh list and the export path. A SipHash
 * over every input that changes the export, plus class tags, forms the cache key together with the
 * key source's stamp. The export itself runs inside run_local_build's staging folder, and the
 * resulting cache entry records the animations and any material notice.
 */
#include "local_models/prop_build.h"

#include <fmt/format.h>

#include "local_models/build_frame.h"
#include "local_models/local_key.h"
#include "local_models/model_extraction.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/siphash.h"

namespace velmora::local_models {

using model_cache::stamp_hex;
using platform::siphash13_zero_key;
using platform::SipHasher;

namespace fs = std::filesystem;

namespace {

constexpr const char* agent_mesh_list = "thirdperson_body,thirdperson_default_gloves";
constexpr const char* agent_tag = "agent-eye-materials-v2";
constexpr const char* material_tag = "prop-material-v2";
constexpr const char* pet_tag = "pet-animations-v2";

// The 0xFF byte after each text keeps fields apart: "ab" then "c" hashes differently from "a" then
// "bc", because 0xFF never occurs in UTF-8.
void write_text(SipHasher& hasher, std::string_view text) {
  hasher.write(text);
  hasher.write("\xFF");
}

void write_optional(SipHasher& hasher, const std::optional<std::string>& text) {
  // The presence flag keeps an absent value distinct from an empty string.
  hasher.write_u64(text ? 1 : 0);
  if (text) write_text(hasher, *text);
}

}  // namespace

PropClass classify_prop(std::string_view prop_key) {
  if (prop_key.starts_with("agent-")) return PropClass::agent;
  if (prop_key.starts_with("pet-")) return PropClass::pet;
  return PropClass::other;
}

std::optional<std::string> effective_mesh_list(PropClass kind, const data_tables::PropDefinition& prop) {
  // An explicit mesh in the definition always wins. Only agents fall back to the body-and-gloves
  // list.
  if (prop.mesh) return prop.mesh;
  if (kind == PropClass::agent) return std::string(agent_mesh_list);
  return std::nullopt;
}

std::uint64_t prop_hash(std::string_view prop_key, const data_tables::PropDefinition& prop) {
  const PropClass kind = classify_prop(prop_key);
  SipHasher hasher = siphash13_zero_key();
  write_text(hasher, prop_key);
  write_text(hasher, prop.resource);
  write_optional(hasher, effective_mesh_list(kind, prop));
  write_optional(hasher, prop.skin);
  // Each tag is hashed only for the export path it marks. Changing a tag's text changes every key
  // of that kind, so older entries of that kind no longer match.
  if (kind == PropClass::agent) write_text(hasher, agent_tag);
  if (prop.material) {
    write_text(hasher, material_tag);
    write_text(hasher, *prop.material);
  }
  if (kind == PropClass::pet) write_text(hasher, pet_tag);
  return hasher.finish();
}

std::string local_prop_key(std::uint64_t stamp, std::string_view prop_key, const data_tables::PropDefinition& prop) {
  // The hash is zero-padded to 16 hex digits, giving "<stamp hex>-a-<16 hex digits>".
  return fmt::format("{}-a-{:016x}", stamp_hex(stamp), prop_hash(prop_key, prop));
}

Result<records::LocalExport> build_local_prop(const fs::path& root, const std::string& prop_key) {
  auto index = data_tables::load_item_index();
  if (!index) return fail(std::move(index.error()));
  const auto found = index->find(prop_key);
  if (found == index->end()) return fail("У этого предмета нет локальной 3D-модели");
  const data_tables::PropDefinition& prop = found->second;
  const PropClass kind = classify_prop(prop_key);
  const std::optional<std::string> mesh_list = effective_mesh_list(kind, prop);
  auto source = local_key_source();
  if (!source) return fail(std::move(source.error()));
  const std::string key = local_prop_key(source->key_stamp, prop_key, prop);

  auto stored =
      run_local_build(root, key, source->decompiler, [&](const LocalStage& stage) -> Result<records::CacheEntry> {
        const fs::path model = stage.folder / "model.glb";
        // Agents skip the pet and material steps and get eye textures instead; their entry records
        // no animations.
        if (kind == PropClass::agent) {
          if (auto exported = export_agent_model(stage.exporter, source->archive, prop.resource, model, mesh_list);
              !exported)
            return fail(std::move(exported.error()));
          return new_cache_entry(key);
        }
        // Only pets are exported with animations. Any other prop is static and may have its named
        // material baked into it.
        auto exported = export_pet_animations(stage.exporter, source->archive, prop.resource, model, prop.mesh,
                                              prop.skin, kind == PropClass::pet, prop.material);
        if (!exported) return fail(std::move(exported.error()));
        records::CacheEntry entry = new_cache_entry(key);
        entry.result.animations = std::move(exported->animations);
        // A requested skin that could not be applied is reported through the entry's material
        // notice.
        if (!exported->variant_applied) entry.result.material_notice = prop_material_notice;
        return entry;
      });
  if (!stored) return fail(std::move(stored.error()));
  return std::move(stored->result);
}

}  // namespace velmora::local_models
