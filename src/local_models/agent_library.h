#pragma once
// The game's agent animation library read straight from the archive: every compiled clip made for
// the agent skeleton with its description, and every other clip with the reason it is left out.
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/result.h"
#include "records/viewmodel_records.h"

namespace velmora::local_models {

inline constexpr std::string_view agent_skeleton_reference = "animation/skeletons/characters/worldmodel.vnmskel";

// Which weapon a weapon skeleton, or the folder of a weapon's third-person draw clip, belongs to.
struct WeaponPoseTables {
  std::map<std::string, std::uint32_t, std::less<>> skeleton_weapons;
  std::map<std::string, std::uint32_t, std::less<>> draw_folder_weapons;
};

// From the carried model index and agent animation index; a table that does not parse gives nothing.
WeaponPoseTables load_weapon_pose_tables();
WeaponPoseTables load_weapon_pose_tables(std::string_view model_index_text,
                                         std::string_view agent_animation_index_text);

using ClipPathSet = std::unordered_set<std::string_view>;

// Describes one clip offered on the agent skeleton. `secondary_skeletons` are the skeleton
// references after the first; `listed_paths` every clip path of the archive.
records::AgentClip classify_agent_clip(std::string_view path, std::span<const std::string> references,
                                       std::span<const std::string> secondary_skeletons,
                                       const ClipPathSet& listed_paths, const WeaponPoseTables& tables);

// Error: "Не удалось прочитать библиотеку анимаций CS2: " and the archive's own text. A clip that
// cannot be read is listed as "unreadable" instead.
Result<records::AgentClipLibrary> read_agent_animation_library(const std::filesystem::path& directory_file);

// The document's bytes, element by element: the same bytes appended to a buffer or written to a stream.
void serialize_agent_clip(std::string& out, const records::AgentClip& clip);
void serialize_agent_clip(std::ostream& out, const records::AgentClip& clip);
void serialize_unsupported_clip(std::string& out, const records::UnsupportedClip& clip);
void serialize_unsupported_clip(std::ostream& out, const records::UnsupportedClip& clip);
void serialize_agent_clip_library(std::ostream& out, const records::AgentClipLibrary& library);

}  // namespace velmora::local_models
