#pragma once
// Small value operations shared by the model builders, the server builds and the exports.
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"
#include "records/model_results.h"
#include "records/viewmodel_records.h"

namespace velmora::records {

using Vec3 = std::array<float, 3>;        // x, y, z
using Quaternion = std::array<float, 4>;  // x, y, z, w

// The records as in-memory objects (keys in ascending order once written; floats widened).
nlohmann::json model_result_to_json(records::LocalExport result);
nlohmann::json viewmodel_result_to_json(records::ViewModelExport result);

// [x, y, z]; a NaN or infinite component becomes null.
nlohmann::json vec3_to_json(const Vec3& value);
nlohmann::json optional_string_to_json(const std::optional<std::string>& text);
nlohmann::json string_to_json(const std::string& text);
nlohmann::json str_to_json(std::string_view text);

// Numbers separated by Unicode white space; nullopt as soon as one item is not a number.
std::optional<std::vector<double>> parse_float_list(std::string_view text);

// Turns a channel's rotations into a twist bone's: the twist of each about X relative to
// `reference`, unwrapped against `angle` (carried across calls), scaled by weight / 2 and applied
// before `base`. One output per input, appended to `out`.
void derive_twist_rotations(std::span<const Quaternion> rotations, const Quaternion& reference, const Quaternion& base,
                            float weight, float& angle, std::vector<Quaternion>& out);

// Runs step(name, path) for each asset in ascending name order and collects the results; the
// first failure ends the walk and is the result.
template <class Step>
auto collect_asset_results(const std::map<std::string, std::string>& assets, Step&& step)
    -> Result<std::vector<typename decltype(step(std::string(), std::string()))::value_type>> {
  std::vector<typename decltype(step(std::string(), std::string()))::value_type> results;
  results.reserve(assets.size());
  for (const auto& [name, path] : assets) {
    auto result = step(std::string(name), std::string(path));
    if (!result) return fail(std::move(result.error()));
    results.push_back(std::move(*result));
  }
  return results;
}

// Stores each paint file (material file name -> work file name, ascending) with
// store_blob(folder / work file name) -> Result<blob reference> and pairs the material file name
// with the reference; the first failure ends the walk and is the result.
template <class StoreBlob, class Path>
Result<std::vector<std::pair<std::string, std::string>>> store_paint_files(
    const std::map<std::string, std::string>& files, const Path& folder, StoreBlob&& store_blob) {
  std::vector<std::pair<std::string, std::string>> stored;
  stored.reserve(files.size());
  for (const auto& [material_name, work_name] : files) {
    Result<std::string> reference = store_blob(folder / work_name);
    if (!reference) return fail(std::move(reference.error()));
    stored.emplace_back(material_name, std::move(*reference));
  }
  return stored;
}

// Appends the map's entries as (value, key) pairs in ascending key order.
template <class Key, class Value, class Compare, class Allocator>
void map_entry_pairs(const std::map<Key, Value, Compare, Allocator>& entries, std::vector<std::pair<Value, Key>>& out) {
  for (const auto& [key, value] : entries) out.emplace_back(value, key);
}

}  // namespace velmora::records
