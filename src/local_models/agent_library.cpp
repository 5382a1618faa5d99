/*
 * Builds the agent animation library from a VPK directory. The head of each entry is read for its
 * resource references, and the skeleton references decide whether it is kept as a clip on the
 * agent skeleton or listed as unsupported with a reason. Each kept clip gets an id hashed from its
 * path, a readable label, and a group, category and gear taken from patterns in the path. It also
 * gets a non-additive partner when one is listed, and weapon indexes from two tables built from
 * the embedded model index and agent animation index. Both lists end up sorted by path, and the
 * serializers write them as one JSON object with "clips" and "unsupported" arrays.
 */
#include "local_models/agent_library.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "data_tables/embedded.h"
#include "data_tables/item_tables.h"
#include "records/json.h"
#include "vpk/resource_references.h"
#include "vpk/vpk.h"

namespace velmora::local_models {

using vpk::read_resource_references;
using vpk::read_vpk_directory;
using vpk::read_vpk_entry_head;
using vpk::VpkEntry;

namespace {

constexpr std::string_view library_failed_text = "Не удалось прочитать библиотеку анимаций CS2: ";
constexpr std::string_view skeleton_suffix = ".vnmskel";
constexpr std::string_view weapon_skeleton_prefix = "animation/skeletons/weapons/";
constexpr std::string_view weapon_model_folder_prefix = "weapons/models/";
// A reference ending in this text, with "_c" appended, is looked up among the listed directory
// paths.
constexpr std::string_view non_additive_suffix = "+non_additive.vnmclip";

// Folds each byte in with an xor and then a multiply, giving 64 bits printed as 16 hex digits; the
// id therefore depends only on the path and is the same on every read.
std::string clip_id(std::string_view path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ULL;
  return fmt::format("clip-{:016x}", hash);
}

// Replaces non-overlapping matches from left to right. Callers pass a nonempty from; an empty one
// would match at the same position on every turn and the loop would never end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const auto found = text.find(from, at);
    if (found == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
}

// For example, "x/idle_aim.vnmclip+fire.vnmclip_c" loses the suffix to become
// "idle_aim.vnmclip+fire", then "idle_aim · fire", then "idle aim · fire".
std::string clip_label(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.ends_with(".vnmclip_c")) name.remove_suffix(std::string_view(".vnmclip_c").size());
  std::string label = replace_all(name, ".vnmclip+", " \u00b7 ");
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

// The text after `prefix` up to the next "/", or all of it.
std::string_view first_part_after(std::string_view path, std::string_view prefix) {
  // Callers check that path starts with prefix first; for example, "animation/anims/world/rifle/a"
  // with the world prefix gives "rifle".
  const std::string_view rest = path.substr(prefix.size());
  return rest.substr(0, rest.find('/'));
}

// The fixed prefixes are tested in order. Any other path becomes "other", with its third part as
// the category. For example, "animation/anims/knife/a.vnmclip_c" gives ("other","knife"), and
// "animation/x" gives ("other","").
std::pair<std::string, std::string> group_and_category(std::string_view path) {
  constexpr std::string_view world = "animation/anims/world/";
  constexpr std::string_view ui = "animation/anims/ui_anims/";
  if (path.starts_with(world)) return {"world", std::string(first_part_after(path, world))};
  if (path.starts_with(ui)) return {"ui", std::string(first_part_after(path, ui))};
  if (path.starts_with("animation/anims/chicken/") || path.starts_with("animation/anims/viewmodel/chicken/"))
    return {"companions", "chicken"};
  if (path.starts_with("animation/anims/egg/") || path.starts_with("animation/anims/viewmodel/egg/"))
    return {"companions", "egg"};
  // The third "/"-separated part, empty when there are fewer.
  std::string_view rest = path;
  for (int part = 0; part < 2; ++part) {
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {"other", ""};
    rest.remove_prefix(slash + 1);
  }
  return {"other", std::string(rest.substr(0, rest.find('/')))};
}

bool contains_any(std::string_view path, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return path.find(part) != std::string_view::npos; });
}

// A category that is itself a gear name wins. Otherwise path fragments are tried as knife, then
// pistol, then rifle, so a path holding both "_knife" and "_rifle" counts as knife.
std::string clip_gear(std::string_view category, std::string_view path) {
  for (const std::string_view same : {"rifle", "knife", "pistol", "grenade", "equipment"}) {
    if (category == same) return std::string(same);
  }
  if (category == "chicken" || category == "egg") return "companion";
  if (contains_any(path, {"pushknife", "_knife"})) return "knife";
  if (contains_any(path, {"_pistol", "_deagle", "_elite"})) return "pistol";
  if (contains_any(path, {"_rifle", "_awp", "_ak47"})) return "rifle";
  return "unspecified";
}

std::optional<std::string> non_additive_path(std::string_view path, std::span<const std::string> references,
                                             const ClipPathSet& listed_paths) {
  // Only the first such reference counts, whether or not it names a listed clip.
  const auto reference = std::find_if(references.begin(), references.end(),
                                      [](const std::string& name) { return name.ends_with(non_additive_suffix); });
  if (reference == references.end()) return std::nullopt;
  // For example, the reference "a/b+non_additive.vnmclip" gives "a/b+non_additive.vnmclip_c",
  // which is kept only when it is listed and is not the clip's own path.
  std::string candidate = *reference + "_c";
  if (candidate == path || !listed_paths.contains(candidate)) return std::nullopt;
  return candidate;
}

// An unsigned 32-bit decimal number with an optional leading "+".
std::optional<std::uint32_t> parse_weapon_number(std::string_view name) {
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // After the digit check, from_chars can still fail on overflow; for example, "4294967296" is all
  // digits but does not fit in 32 bits. "+42" gives 42, while "+" and "-1" give nothing.
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

// Names each weapon skeleton after the folder that holds the model file; for example,
// "weapons/models/ak47/x.vmdl" gives "animation/skeletons/weapons/ak47.vnmskel". A table that
// fails to load adds nothing, and a later definition with the same folder overwrites an earlier
// one.
void add_skeleton_weapons(std::string_view model_index_text, WeaponPoseTables& tables) {
  auto models = data_tables::load_model_index(model_index_text);
  if (!models) return;
  for (const auto& [definition, path] : *models) {
    if (!path.starts_with(weapon_model_folder_prefix)) continue;
    const auto last = path.rfind('/');
    // Excluding last == 0 keeps last - 1 below from wrapping around.
    if (last == std::string::npos || last == 0) continue;
    const auto before = path.rfind('/', last - 1);
    std::string folder = path.substr(before == std::string::npos ? 0 : before + 1,
                                     last - (before == std::string::npos ? 0 : before + 1));
    if (folder == "galilar") folder = "galil";
    tables.skeleton_weapons.insert_or_assign(fmt::format("{}{}{}", weapon_skeleton_prefix, folder, skeleton_suffix),
                                             definition);
  }
}

// Maps the folder of each weapons.<number>.draw clip to that number; for example,
// {"weapons":{"7":{"draw":"a/b/draw.vnmclip"}}} maps "a/b" to 7. Malformed parts are skipped
// instead of failing the whole table.
void add_draw_folders(std::string_view agent_animation_index_text, WeaponPoseTables& tables) {
  auto index = records::parse_json(agent_animation_index_text);
  if (!index || !index->is_object()) return;
  const auto weapons = index->find("weapons");
  if (weapons == index->end() || !weapons->is_object()) return;
  for (const auto& [name, clips] : weapons->items()) {
    const auto number = parse_weapon_number(name);
    if (!number || !clips.is_object()) continue;
    const auto draw = clips.find("draw");
    if (draw == clips.end() || !draw->is_string()) continue;
    const auto& text = draw->get_ref<const std::string&>();
    const auto slash = text.rfind('/');
    if (slash == std::string::npos) continue;
    tables.draw_folder_weapons.insert_or_assign(text.substr(0, slash), *number);
  }
}

records::UnsupportedClip unsupported(std::string_view path, std::string reason,
                                     std::optional<std::string> skeleton = std::nullopt) {
  return {std::string(path), std::move(reason), std::move(skeleton)};
}

// Stable by path. The indexes are sorted and the records then moved into place along the cycles of
// the permutation: each record moves about once and no second array is touched.
template <class T>
void sort_by_path(std::vector<T>& items) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].path < items[b].path; });
  std::vector<bool> placed(items.size());
  for (std::size_t start = 0; start < items.size(); ++start) {
    // order[i] is the old index of the record that belongs at i. For example, with order [2,0,1],
    // starting at 0 holds old[0], sets slot 0 to old[2] and slot 2 to old[1], then puts old[0]
    // into slot 1.
    if (placed[start] || order[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      items[at] = std::move(items[order[at]]);
      placed[at] = true;
      at = order[at];
    }
    items[at] = std::move(held);
    placed[at] = true;
  }
}

template <class T>
void write_record(std::string& out, const T& record) {
  // Library texts come from checked archive paths and UTF-8 reference names, so this cannot fail.
  (void)records::append_text(out, record);
}

template <class T>
void write_record(std::ostream& out, const T& record) {
  std::string text;
  write_record(text, record);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

// The c4 skeleton is seeded with 49, the same value as c4_definition_index. Because
// add_skeleton_weapons uses insert_or_assign, a model-index entry whose folder is c4 would replace
// it.
WeaponPoseTables load_weapon_pose_tables(std::string_view model_index_text,
                                         std::string_view agent_animation_index_text) {
  WeaponPoseTables tables;
  tables.skeleton_weapons.emplace("animation/skeletons/weapons/c4.vnmskel", 49);
  add_skeleton_weapons(model_index_text, tables);
  add_draw_folders(agent_animation_index_text, tables);
  return tables;
}

WeaponPoseTables load_weapon_pose_tables() {
  return load_weapon_pose_tables(data_tables::table_text(data_tables::Table::model_index),
                                 data_tables::table_text(data_tables::Table::agent_animation_index));
}

// weapon_definition_indexes is the union of the skeleton indexes and the draw-folder index, sorted
// without duplicates. skeleton_weapon_indexes keeps the order of the secondary skeletons and may
// repeat. additive is true exactly when a listed non-additive partner was found.
records::AgentClip classify_agent_clip(std::string_view path, std::span<const std::string> references,
                                       std::span<const std::string> secondary_skeletons,
                                       const ClipPathSet& listed_paths, const WeaponPoseTables& tables) {
  records::AgentClip clip;
  clip.id = clip_id(path);
  clip.path = std::string(path);
  clip.label = clip_label(path);
  clip.non_additive_path = non_additive_path(path, references, listed_paths);
  clip.additive = clip.non_additive_path.has_value();
  auto [group, category] = group_and_category(path);
  clip.gear = clip_gear(category, path);
  clip.group = std::move(group);
  clip.category = std::move(category);
  clip.secondary_skeletons.assign(secondary_skeletons.begin(), secondary_skeletons.end());
  for (const std::string& skeleton : secondary_skeletons) {
    const auto weapon = tables.skeleton_weapons.find(skeleton);
    if (weapon != tables.skeleton_weapons.end()) clip.skeleton_weapon_indexes.push_back(weapon->second);
  }
  clip.weapon_definition_indexes = clip.skeleton_weapon_indexes;
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) {
    // A draw folder matches only the clip's own folder, not a parent of it.
    const auto folder = tables.draw_folder_weapons.find(path.substr(0, slash));
    if (folder != tables.draw_folder_weapons.end()) clip.weapon_definition_indexes.push_back(folder->second);
  }
  auto& indexes = clip.weapon_definition_indexes;
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return clip;
}

// Every directory entry is examined, not only clip files. listed_paths is filled from all of them
// before the loop, so a partner lookup can find any path. Entries whose head or references cannot
// be read go to unsupported as "unreadable".
Result<records::AgentClipLibrary> read_agent_animation_library(const std::filesystem::path& directory_file) {
  auto directory = read_vpk_directory(directory_file);
  if (!directory) return fail(std::string(library_failed_text) + directory.error());
  ClipPathSet listed_paths;
  listed_paths.reserve(directory->entries.size());
  for (const VpkEntry& entry : directory->entries) listed_paths.insert(entry.path);
  const WeaponPoseTables tables = load_weapon_pose_tables();

  records::AgentClipLibrary library;
  library.clips.reserve(directory->entries.size());
  std::vector<std::string> skeletons;
  for (const VpkEntry& entry : directory->entries) {
    auto head = read_vpk_entry_head(directory->files, directory_file, directory->data_base, entry);
    if (!head) {
      library.unsupported.push_back(unsupported(entry.path, "unreadable"));
      continue;
    }
    auto references = read_resource_references(*head);
    if (!references) {
      library.unsupported.push_back(unsupported(entry.path, "unreadable"));
      continue;
    }
    // Skeleton names are moved out rather than copied: they never end in the non-additive suffix,
    // the only thing the classification still looks for among the references.
    skeletons.clear();
    for (std::string& reference : *references) {
      if (reference.ends_with(skeleton_suffix)) skeletons.push_back(std::move(reference));
    }
    // The first skeleton reference must be agent_skeleton_reference, and the rest become secondary
    // skeletons. For example, references to the agent skeleton and then an ak47 skeleton give one
    // secondary skeleton.
    if (skeletons.empty()) {
      library.unsupported.push_back(unsupported(entry.path, "missingSkeleton"));
    } else if (skeletons.front() != agent_skeleton_reference) {
      library.unsupported.push_back(unsupported(entry.path, "incompatibleSkeleton", skeletons.front()));
    } else {
      library.clips.push_back(
          classify_agent_clip(entry.path, *references, std::span(skeletons).subspan(1), listed_paths, tables));
    }
  }
  // Sorting after collection makes the output order depend on the paths, not on the order of the
  // directory entries.
  sort_by_path(library.clips);
  sort_by_path(library.unsupported);
  return library;
}

void serialize_agent_clip(std::string& out, const records::AgentClip& clip) { write_record(out, clip); }
void serialize_agent_clip(std::ostream& out, const records::AgentClip& clip) { write_record(out, clip); }
void serialize_unsupported_clip(std::string& out, const records::UnsupportedClip& clip) { write_record(out, clip); }
void serialize_unsupported_clip(std::ostream& out, const records::UnsupportedClip& clip) { write_record(out, clip); }

// Writes the separators by hand and streams each record as it is formatted, so the whole document
// is never held as one string.
void serialize_agent_clip_library(std::ostream& out, const records::AgentClipLibrary& library) {
  out << "{\"clips\":[";
  for (std::size_t i = 0; i < library.clips.size(); ++i) {
    if (i > 0) out << ',';
    serialize_agent_clip(out, library.clips[i]);
  }
  out << "],\"unsupported\":[";
  for (std::size_t i = 0; i < library.unsupported.size(); ++i) {
    if (i > 0) out << ',';
    serialize_unsupported_clip(out, library.unsupported[i]);
  }
  out << "]}";
}

}  // namespace velmora::local_models
