/*
 * Each request struct is paired with a record_declaration overload, chosen by the pointer type
 * passed to it. The overload ties each camelCase argument name to a field and marks it as
 * required, optional or defaulted. The two agent requests share one declaration template and
 * differ only in the record name they pass. Export formats and material profiles are enums whose
 * text names come from text_enum_names tables in enumerator order.
 */
#pragma once
// Requests the front-end sends as the IPC argument "request"; read from the in-memory value the
// shell hands over (read_value<T>), in object or array form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace velmora::records {

struct LocalModelRequest {
  std::uint32_t definition_index = 0;
  // A missing paint index leaves this std::optional empty instead of standing for any particular
  // paint.
  std::optional<std::uint32_t> paint_index;
};
// The pointer parameter is never read; its static type only selects the overload for
// LocalModelRequest.
inline auto record_declaration(const LocalModelRequest*) {
  using namespace declare;
  using R = LocalModelRequest;
  return record<R>("LocalModelRequest", required("definitionIndex", &R::definition_index),
                   optional("paintIndex", &R::paint_index));
}

struct LocalViewModelRequest {
  std::uint32_t definition_index = 0;
  std::optional<std::uint32_t> paint_index;
  // The glove indexes are separate optionals, so a request can carry either one, both or neither.
  std::optional<std::uint32_t> glove_definition_index;
  std::optional<std::uint32_t> glove_paint_index;
};
inline auto record_declaration(const LocalViewModelRequest*) {
  using namespace declare;
  using R = LocalViewModelRequest;
  return record<R>("LocalViewModelRequest", required("definitionIndex", &R::definition_index),
                   optional("paintIndex", &R::paint_index),
                   optional("gloveDefinitionIndex", &R::glove_definition_index),
                   optional("glovePaintIndex", &R::glove_paint_index));
}

// An agent with the weapon it holds and its gloves. AgentRequest has the same fields; the two
// differ only in the name their error texts carry.
struct LocalAgentRequest {
  std::string prop_id;
  std::optional<std::uint32_t> weapon_definition_index;
  std::optional<std::uint32_t> weapon_paint_index;
  std::optional<std::uint32_t> glove_definition_index;
  std::optional<std::uint32_t> glove_paint_index;
};
// The empty derived struct is a distinct type, so a const AgentRequest* selects its own
// record_declaration overload.
struct AgentRequest : LocalAgentRequest {};

template <class R>
auto agent_request_declaration(std::string_view name) {
  using namespace declare;
  // Inside this template, &R::prop_id has type std::string LocalAgentRequest::* even when R is
  // AgentRequest, because the member is inherited.
  return record<R>(
      name, required("propId", &R::prop_id), optional("weaponDefinitionIndex", &R::weapon_definition_index),
      optional("weaponPaintIndex", &R::weapon_paint_index),
      optional("gloveDefinitionIndex", &R::glove_definition_index), optional("glovePaintIndex", &R::glove_paint_index));
}
inline auto record_declaration(const LocalAgentRequest*) {
  return agent_request_declaration<LocalAgentRequest>("LocalAgentRequest");
}
// Both agent records read the same five fields; only the record name differs.
inline auto record_declaration(const AgentRequest*) { return agent_request_declaration<AgentRequest>("AgentRequest"); }

struct AgentLibraryRequest {
  std::string prop_id;
  std::optional<std::uint32_t> weapon_definition_index;
};
inline auto record_declaration(const AgentLibraryRequest*) {
  using namespace declare;
  using R = AgentLibraryRequest;
  return record<R>("AgentLibraryRequest", required("propId", &R::prop_id),
                   optional("weaponDefinitionIndex", &R::weapon_definition_index));
}

struct AgentClipRequest {
  std::string key;
  std::string clip_id;
  std::string request_id;  // "cancel_local_agent_clip" cancels by it
};
inline auto record_declaration(const AgentClipRequest*) {
  using namespace declare;
  using R = AgentClipRequest;
  return record<R>("AgentClipRequest", required("key", &R::key), required("clipId", &R::clip_id),
                   required("requestId", &R::request_id));
}

struct ClipRequest {
  std::string key;
  std::string clip_id;
};
inline auto record_declaration(const ClipRequest*) {
  using namespace declare;
  using R = ClipRequest;
  return record<R>("ClipRequest", required("key", &R::key), required("clipId", &R::clip_id));
}

enum class ExportFormat { glb, gltf, fbx, dae };
// The unnamed parameter only selects the overload for ExportFormat; the array lists the names in
// enumerator order.
constexpr std::array<std::string_view, 4> text_enum_names(ExportFormat) { return {"glb", "gltf", "fbx", "dae"}; }

enum class ExportTarget {
  cinema4d_standard,
  cinema4d_octane,
  cinema4d_redshift,
  blender,
  max_vray,
  max_corona,
  unreal_engine_5,
};
// export_target_to_value indexes this array by enumerator value. A new profile needs its name
// inserted at the same position as its enumerator.
constexpr std::array<std::string_view, 7> text_enum_names(ExportTarget) {
  return {"cinema4d-standard", "cinema4d-octane", "cinema4d-redshift", "blender",
          "3dsmax-vray",       "3dsmax-corona",   "unreal-engine-5"};
}

struct FileRequest {
  std::string name;
  bool combined = false;  // a whole loadout or scene rather than a single part
  bool animated = false;
};
inline auto record_declaration(const FileRequest*) {
  using namespace declare;
  using R = FileRequest;
  // Each file entry has its own combined and animated flags, which start out false.
  return record<R>("FileRequest", required("name", &R::name), defaulted("combined", &R::combined),
                   defaulted("animated", &R::animated));
}

struct ExportRequest {
  std::string name;
  // format and material_profile start at the first enumerator of their enums.
  ExportFormat format = ExportFormat::glb;
  bool english = false;  // English or Russian titles of the native dialogs
  bool cinema_project = false;
  ExportTarget material_profile = ExportTarget::cinema4d_standard;
  // The value stays empty unless the request carries a cinemaVersion.
  std::optional<std::string> cinema_version;
  std::vector<FileRequest> files;
};
inline auto record_declaration(const ExportRequest*) {
  using namespace declare;
  using R = ExportRequest;
  return record<R>("ExportRequest", required("name", &R::name), required("format", &R::format),
                   defaulted("english", &R::english), defaulted("cinemaProject", &R::cinema_project),
                   defaulted("materialProfile", &R::material_profile),
                   optional_defaulted("cinemaVersion", &R::cinema_version), required("files", &R::files));
}

// The profile's name as a JSON string, as the conversion's job list carries it.
nlohmann::json export_target_to_value(ExportTarget target);

}  // namespace velmora::records
