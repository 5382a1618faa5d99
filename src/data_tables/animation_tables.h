#pragma once
// The first-person animation index (one entry per weapon and knife) and the agent animation
// index, parsed anew on every call.
#include <array>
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

// First-person clip paths.
struct ViewModelClips {
  std::string idle;
  std::string inspect;
  std::optional<std::string> draw;
  std::optional<std::string> reload;
  bool operator==(const ViewModelClips&) const = default;
};
inline auto record_declaration(const ViewModelClips*) {
  using namespace records::declare;
  using R = ViewModelClips;
  return record<R>("ViewModelClips", required("idle", &R::idle), required("inspect", &R::inspect),
                   optional("draw", &R::draw), optional("reload", &R::reload));
}

// What makes up one animated first-person weapon. The clip keys stand beside the other keys.
struct ViewModelDefinition {
  std::string weapon;  // equal to the weapon's model index path
  std::string arms;
  std::string default_gloves;
  ViewModelClips clips;
  std::optional<ViewModelClips> legacy_clips;  // the clips of a legacy model, where it has its own
  std::array<float, 3> camera_position{};
  std::array<float, 3> camera_target{};
  float camera_fov = 0;
  bool operator==(const ViewModelDefinition&) const = default;
};
inline auto record_declaration(const ViewModelDefinition*) {
  using namespace records::declare;
  using R = ViewModelDefinition;
  return record<R>("ViewModelDefinition", required("weapon", &R::weapon), required("arms", &R::arms),
                   required("defaultGloves", &R::default_gloves), flattened(&R::clips),
                   optional("legacyClips", &R::legacy_clips), required("cameraPosition", &R::camera_position),
                   required("cameraTarget", &R::camera_target), required("cameraFov", &R::camera_fov));
}

using ClipSet = std::map<std::string, std::string>;  // clip name -> clip path

// Third-person clips: the default pose and locomotion, and per weapon those of an agent holding it.
struct AnimationIndex {
  ClipSet default_clips;
  std::map<std::uint32_t, ClipSet> weapons;
  bool operator==(const AnimationIndex&) const = default;
};
inline auto record_declaration(const AnimationIndex*) {
  using namespace records::declare;
  using R = AnimationIndex;
  return record<R>("AnimationIndex", required("default", &R::default_clips), required("weapons", &R::weapons));
}

using ViewModelIndex = std::map<std::uint32_t, ViewModelDefinition>;

// Error: "Индекс анимаций повреждён: " and the reader's text.
Result<ViewModelIndex> load_animation_index();
Result<ViewModelIndex> load_animation_index(std::string_view text);

// Error: "Индекс анимаций агента повреждён: " and the reader's text.
Result<AnimationIndex> load_agent_animation_index();
Result<AnimationIndex> load_agent_animation_index(std::string_view text);

// Definition indexes of the first-person index in ascending order, and the answer of
// "local_viewmodel_index" (array of numbers).
Result<std::vector<std::uint32_t>> local_viewmodel_keys();
Result<nlohmann::json> local_viewmodel_index();

}  // namespace velmora::data_tables
