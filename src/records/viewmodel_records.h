#pragma once
// Records that travel with finished models (first-person framing, agent glove paint, the server
// origin of a build) and the answers of the local model commands.
#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records/model_results.h"
#include "records/record.h"

namespace velmora::records {

// How a first-person model is animated and framed.
struct ViewModelData {
  std::string idle_clip;
  std::string inspect_clip;
  std::optional<std::string> draw_clip;
  std::optional<std::string> reload_clip;
  std::array<float, 3> camera_position{};
  std::array<float, 3> camera_target{};
  float camera_fov = 0;
  std::optional<LocalPaint> glove_paint;
  std::optional<std::string> glove_paint_error;
  bool operator==(const ViewModelData&) const = default;
};
inline auto record_declaration(const ViewModelData*) {
  using namespace declare;
  using R = ViewModelData;
  return record<R>("ViewModelData", required("idleClip", &R::idle_clip), required("inspectClip", &R::inspect_clip),
                   optional_omitted("drawClip", &R::draw_clip), optional_omitted("reloadClip", &R::reload_clip),
                   required("cameraPosition", &R::camera_position), required("cameraTarget", &R::camera_target),
                   required("cameraFov", &R::camera_fov), optional_omitted("glovePaint", &R::glove_paint),
                   optional_omitted("glovePaintError", &R::glove_paint_error));
}

// The glove paint of an agent: the material, or the text of its failed preparation.
struct AgentPaint {
  std::optional<LocalPaint> glove_paint;
  std::optional<std::string> glove_paint_error;
  bool operator==(const AgentPaint&) const = default;
};
inline auto record_declaration(const AgentPaint*) {
  using namespace declare;
  using R = AgentPaint;
  return record<R>("AgentPaint", optional_omitted("glovePaint", &R::glove_paint),
                   optional_omitted("glovePaintError", &R::glove_paint_error));
}

// Where a server-built model came from. Its text is hashed into server cache keys, so its bytes
// must stay exactly {"baseUrl":..,"revision":..,"weaponDefinition":..}.
struct Origin {
  std::string base_url;
  std::string revision;
  std::optional<std::uint32_t> weapon_definition;
  bool operator==(const Origin&) const = default;
};
inline auto record_declaration(const Origin*) {
  using namespace declare;
  using R = Origin;
  return record<R>("Origin", required("baseUrl", &R::base_url), required("revision", &R::revision),
                   optional_defaulted("weaponDefinition", &R::weapon_definition));
}

// Answer of "prepare_local_viewmodel": key and model, the flattened ViewModelData, the weapon paint.
struct ViewModelExport {
  std::string key;
  std::string model;
  ViewModelData view_model;
  std::optional<LocalPaint> weapon_paint;
  std::optional<std::string> weapon_paint_error;
};
inline auto record_declaration(const ViewModelExport*) {
  using namespace declare;
  using R = ViewModelExport;
  return record<R>("ViewModelExport", required("key", &R::key), required("model", &R::model), flattened(&R::view_model),
                   optional_omitted("weaponPaint", &R::weapon_paint),
                   optional_omitted("weaponPaintError", &R::weapon_paint_error));
}

// Answer of "prepare_local_agent".
struct AgentExport {
  std::string key;
  std::string model;
  std::map<std::string, std::string> animations;  // animation id -> name inside the model file
  std::optional<LocalPaint> weapon_paint;
  std::optional<std::string> weapon_paint_error;
  AgentPaint agent;
};
inline auto record_declaration(const AgentExport*) {
  using namespace declare;
  using R = AgentExport;
  return record<R>("AgentExport", required("key", &R::key), required("model", &R::model),
                   required("animations", &R::animations), optional_omitted("weaponPaint", &R::weapon_paint),
                   optional_omitted("weaponPaintError", &R::weapon_paint_error), flattened(&R::agent));
}

// Answer of "prepare_local_agent_clip".
struct AgentClipExport {
  std::string key;
  std::string asset;
  std::string clip_name;  // the animation inside the clip file
};
inline auto record_declaration(const AgentClipExport*) {
  using namespace declare;
  using R = AgentClipExport;
  return record<R>("AgentClipExport", required("key", &R::key), required("asset", &R::asset),
                   required("clipName", &R::clip_name));
}

// One clip of the agent animation library.
struct AgentClip {
  std::string id;
  std::string path;
  std::string label;
  std::string group;
  std::string category;
  std::string gear;
  std::vector<std::uint32_t> weapon_definition_indexes;
  std::vector<std::string> secondary_skeletons;
  bool additive = false;
  std::optional<std::string> non_additive_path;
  // Weapon of each further skeleton the clip names (repeats kept); never written.
  std::vector<std::uint32_t> skeleton_weapon_indexes{};
};
inline auto record_declaration(const AgentClip*) {
  using namespace declare;
  using R = AgentClip;
  return record<R>("AgentClip", required("id", &R::id), required("path", &R::path), required("label", &R::label),
                   required("group", &R::group), required("category", &R::category), required("gear", &R::gear),
                   required("weaponDefinitionIndexes", &R::weapon_definition_indexes),
                   required("secondarySkeletons", &R::secondary_skeletons), required("additive", &R::additive),
                   optional_omitted("nonAdditivePath", &R::non_additive_path));
}

// A clip of the game that the library cannot offer, with the reason.
struct UnsupportedClip {
  std::string path;
  std::string reason;
  std::optional<std::string> skeleton;
};
inline auto record_declaration(const UnsupportedClip*) {
  using namespace declare;
  using R = UnsupportedClip;
  return record<R>("UnsupportedClip", required("path", &R::path), required("reason", &R::reason),
                   optional_omitted("skeleton", &R::skeleton));
}

// Answer of "local_agent_animation_library".
struct AgentClipLibrary {
  std::vector<AgentClip> clips;
  std::vector<UnsupportedClip> unsupported;
};
inline auto record_declaration(const AgentClipLibrary*) {
  using namespace declare;
  using R = AgentClipLibrary;
  return record<R>("AgentClipLibrary", required("clips", &R::clips), required("unsupported", &R::unsupported));
}

// Text forms answered by the local model commands; they cannot fail.
std::string write_local_model_response(LocalExport result);
std::string write_local_viewmodel_response(ViewModelExport result);
std::string write_agent_clip_response(AgentClipExport result);
std::string write_animation_library_response(const AgentClipLibrary& result);
std::string write_local_agent_response(AgentExport result);

// The text hashed into server cache keys and stored as "server".
std::string write_origin(const Origin& origin);

// Value forms (objects with keys in ascending order, 32-bit floats widened).
nlohmann::json write_view_model_data(const ViewModelData& data);
nlohmann::json write_local_viewmodel(const ViewModelExport& result);
nlohmann::json write_agent_result(const AgentExport& result);
nlohmann::json write_agent_clip_result(const AgentClipExport& result);

}  // namespace velmora::records
