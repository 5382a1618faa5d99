#pragma once
// The components index "v2/components.json" as the server-model code reads it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/record.h"

namespace velmora::records {

struct Gloves {
  std::string viewmodel;  // first-person gloves model
  std::string world;      // third-person gloves model
  bool operator==(const Gloves&) const = default;
};
inline auto record_declaration(const Gloves*) {
  using namespace declare;
  using R = Gloves;
  return record<R>("Gloves", required("viewmodel", &R::viewmodel), required("world", &R::world));
}

struct Agent {
  std::string body;
  bool operator==(const Agent&) const = default;
};
inline auto record_declaration(const Agent*) {
  using namespace declare;
  return record<Agent>("Agent", required("body", &Agent::body));
}

// The first-person rig of one weapon model.
struct Viewmodel {
  std::string arms;
  std::string default_gloves;
  std::map<std::string, std::string> clips;  // clip name -> clip file
  std::array<float, 3> camera_position{};
  std::array<float, 3> camera_target{};
  float camera_fov = 0;
  bool operator==(const Viewmodel&) const = default;
};
inline auto record_declaration(const Viewmodel*) {
  using namespace declare;
  using R = Viewmodel;
  return record<R>("Viewmodel", required("arms", &R::arms), required("defaultGloves", &R::default_gloves),
                   required("clips", &R::clips), required("cameraPosition", &R::camera_position),
                   required("cameraTarget", &R::camera_target), required("cameraFov", &R::camera_fov));
}

struct Appearance {
  bool legacy = false;  // selects the variant digit of the model key
  bool operator==(const Appearance&) const = default;
};
inline auto record_declaration(const Appearance*) {
  using namespace declare;
  return record<Appearance>("Appearance", required("legacy", &Appearance::legacy));
}

struct Prop {
  std::string model;
  std::optional<std::map<std::string, std::string>> animations;
  std::optional<std::string> material_notice;
  bool operator==(const Prop&) const = default;
};
inline auto record_declaration(const Prop*) {
  using namespace declare;
  using R = Prop;
  // The array form may end after the model or after the animations.
  return record<R>("Prop", required("model", &R::model), optional_defaulted("animations", &R::animations),
                   optional_defaulted("materialNotice", &R::material_notice));
}

struct Components {
  std::uint32_t version = 0;
  std::string revision;
  std::map<std::string, std::string> models;                                // model key -> model file
  std::map<std::string, std::string> weapons;                               // model key -> weapon model file
  std::map<std::string, Gloves> gloves;                                     // glove definition index -> gloves
  std::map<std::string, Agent> agents;                                      // agent item id -> agent
  std::map<std::string, Viewmodel> viewmodels;                              // model key -> rig
  std::map<std::string, std::map<std::string, std::string>> agent_presets;  // "0" or weapon index -> clips
  std::map<std::string, std::string> agent_clips;                           // clip id -> clip file
  std::map<std::string, std::vector<std::uint32_t>> agent_clip_weapons;     // clip id -> weapons
  std::map<std::string, Appearance> appearances;                            // paint key -> appearance
  std::map<std::string, std::string> paints;                                // paint key -> paint package file
  std::map<std::string, Prop> props;                                        // prop item id -> prop
  bool operator==(const Components&) const = default;
};
inline auto record_declaration(const Components*) {
  using namespace declare;
  using R = Components;
  return record<R>("Components", required("version", &R::version), required("revision", &R::revision),
                   required("models", &R::models), required("weapons", &R::weapons), required("gloves", &R::gloves),
                   required("agents", &R::agents), required("viewmodels", &R::viewmodels),
                   required("agentPresets", &R::agent_presets), required("agentClips", &R::agent_clips),
                   defaulted("agentClipWeapons", &R::agent_clip_weapons), required("appearances", &R::appearances),
                   required("paints", &R::paints), required("props", &R::props));
}

// Reads the whole document; version and revision are the caller's to check.
Result<Components> read_server_components(std::string_view bytes);

}  // namespace velmora::records
