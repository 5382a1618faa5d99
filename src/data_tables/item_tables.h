#pragma once
// The item index, the model index and the sticker material map, parsed anew on every call, and
// the key lists that the index commands answer.
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/record.h"

namespace velmora::data_tables {

// A prop item's model and how it is dressed.
struct PropDefinition {
  std::string resource;  // ".vmdl_c" model path
  std::optional<std::string> mesh;
  std::optional<std::string> skin;      // pets with a skin number
  std::optional<std::string> material;  // keychains with their own ".vmat_c"
  bool operator==(const PropDefinition&) const = default;
};
inline auto record_declaration(const PropDefinition*) {
  using namespace records::declare;
  using R = PropDefinition;
  return record<R>("PropDefinition", required("resource", &R::resource), optional("mesh", &R::mesh),
                   optional("skin", &R::skin), optional("material", &R::material));
}

using ItemIndex = std::map<std::string, PropDefinition>;
using ModelIndex = std::map<std::uint32_t, std::string>;  // definition index -> model path

// Errors: "Индекс предметов повреждён: " / "Индекс моделей повреждён: " and the reader's text.
Result<ItemIndex> load_item_index();
Result<ItemIndex> load_item_index(std::string_view text);
Result<ModelIndex> load_model_index();
Result<ModelIndex> load_model_index(std::string_view text);

// "sticker-<number>" -> material path; an error is the reader's text alone.
Result<std::map<std::string, std::string>> load_sticker_material_map();
Result<std::map<std::string, std::string>> load_sticker_material_map(std::string_view text);

// Item keys in byte order and definition indexes in numeric order.
Result<std::vector<std::string>> local_prop_keys();
Result<std::vector<std::uint32_t>> local_model_keys();

// Answers of "local_prop_index" (array of strings) and "local_model_index" (array of numbers).
Result<nlohmann::json> local_prop_index();
Result<nlohmann::json> local_model_index();

// The answer line of the Blender capability probe.
struct Probe {
  std::string version;
  bool gltf = false;
  bool fbx = false;
  bool dae = false;
  bool operator==(const Probe&) const = default;
};
inline auto record_declaration(const Probe*) {
  using namespace records::declare;
  using R = Probe;
  return record<R>("Probe", required("version", &R::version), required("gltf", &R::gltf), required("fbx", &R::fbx),
                   required("dae", &R::dae));
}

Result<Probe> read_probe(std::string_view text);

}  // namespace velmora::data_tables
