/*
 * Turns a checked GLB part into a .gltf text file, a .bin beside it and one file per embedded
 * image. rewrite_export_gltf reads and checks the part, points the single buffer at the .bin,
 * names each image from the material slots that use it, writes the images into a texture folder
 * and rewrites their entries as URIs. drop_unused_views then drops the views that held only images
 * and repacks the binary. Tool targets also get a "<stem> Materials.json" sidecar, and the .gltf
 * itself is written last. Images must be taken from the original binary before views are dropped,
 * since the repacking moves or removes their bytes.
 */
#include "model_export/gltf_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

#include "model_export/export_files.h"
#include "model_export/glb_part.h"
#include "platform/atomic_file.h"
#include "platform/unicode.h"

namespace velmora::model_export {
namespace fs = std::filesystem;
namespace {

// Paths shorter than five keys leave the remaining entries null, and at_path stops at the first
// null.
struct Slot {
  std::array<const char*, 5> path;  // object keys from the material down to the texture index
  const char* name;
};

// Table order does not shape image names, because slot_name sorts them.
const Slot texture_slots[] = {
    {{"pbrMetallicRoughness", "baseColorTexture", "index"}, "BaseColor"},
    {{"pbrMetallicRoughness", "metallicRoughnessTexture", "index"}, "MetallicRoughness"},
    {{"normalTexture", "index"}, "Normal"},
    {{"occlusionTexture", "index"}, "AmbientOcclusion"},
    {{"emissiveTexture", "index"}, "Emission"},
    {{"extensions", "KHR_materials_clearcoat", "clearcoatTexture", "index"}, "Clearcoat"},
    {{"extensions", "KHR_materials_clearcoat", "clearcoatRoughnessTexture", "index"}, "ClearcoatRoughness"},
    {{"extensions", "KHR_materials_clearcoat", "clearcoatNormalTexture", "index"}, "ClearcoatNormal"},
    {{"extensions", "KHR_materials_transmission", "transmissionTexture", "index"}, "Transmission"},
    {{"extensions", "KHR_materials_volume", "thicknessTexture", "index"}, "Thickness"},
    {{"extensions", "KHR_materials_iridescence", "iridescenceTexture", "index"}, "Iridescence"},
    {{"extensions", "KHR_materials_iridescence", "iridescenceThicknessTexture", "index"}, "IridescenceThickness"},
    {{"extensions", "KHR_materials_specular", "specularTexture", "index"}, "Specular"},
    {{"extensions", "KHR_materials_specular", "specularColorTexture", "index"}, "SpecularColor"},
    {{"extensions", "KHR_materials_sheen", "sheenColorTexture", "index"}, "SheenColor"},
    {{"extensions", "KHR_materials_sheen", "sheenRoughnessTexture", "index"}, "SheenRoughness"},
    {{"extensions", "KHR_materials_anisotropy", "anisotropyTexture", "index"}, "Anisotropy"},
    {{"extensions", "EXT_materials_bump", "bumpTexture", "index"}, "Bump"},
};

// A texture can reach its image through the core "source" or either extension; all three are
// followed, so an image reached by any of them gets the slot's name.
const std::array<std::array<const char*, 5>, 3> texture_sources = {{
    {"source"},
    {"extensions", "KHR_texture_basisu", "source"},
    {"extensions", "EXT_texture_webp", "source"},
}};

// The value at a path of object keys, or null when any step is missing.
const nlohmann::json& at_path(const nlohmann::json& value, const std::array<const char*, 5>& path) {
  static const nlohmann::json none;
  const nlohmann::json* current = &value;
  for (const char* key : path) {
    // A null key ends the path, so the value reached so far is the answer.
    if (!key) break;
    if (!current->is_object()) return none;
    auto it = current->find(key);
    if (it == current->end()) return none;
    current = &*it;
  }
  return *current;
}

// Duplicates collapse and the order is sorted: {"Normal", "BaseColor", "BaseColor"} gives
// "BaseColor_Normal", and exactly AmbientOcclusion with MetallicRoughness gives "ORM". An image no
// slot uses is "Texture", and a joined name over 72 bytes becomes "SharedTexture", keeping image
// names within a fixed length.
std::string slot_name(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names == std::vector<std::string>{"AmbientOcclusion", "MetallicRoughness"}) return "ORM";
  if (names.empty()) return "Texture";
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : "_") + name;
  return joined.size() > 72 ? "SharedTexture" : joined;
}

// Zeros pad only up to width, and longer values are not cut: padded(7, 3) is "007", padded(1234,
// 3) is "1234".
std::string padded(std::uint64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(value));
  return text;
}

// Every "bufferView" member anywhere in the document: accessors, their sparse parts, extensions.
template <typename Visit>
void each_view_reference(nlohmann::json& value, const Visit& visit) {
  // References are found by key at any depth, arrays included; a "bufferView" whose value is no
  // index is searched inside instead of visited.
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (it.key() == "bufferView" && is_index(*it))
        visit(*it);
      else
        each_view_reference(*it, visit);
  } else if (value.is_array()) {
    for (auto& element : value) each_view_reference(element, visit);
  }
}

struct Span {
  std::uint64_t begin, end;  // in the old binary
  std::uint64_t moved_to;    // its begin in the new one
};

// Once the images are files of their own, the views that held them are dropped and the binary keeps
// only the bytes that other views still cover, packed in order. Each kept range keeps its offset
// modulo 4, so accessor alignment holds. Answers the new binary, or nothing when every view is still
// used (the binary is written as it came); a document left without views loses its buffer too.
std::optional<std::string> drop_unused_views(nlohmann::json& document, std::string_view binary) {
  if (!document.contains("bufferViews") || !document["bufferViews"].is_array()) return std::nullopt;
  auto& views = document["bufferViews"];
  std::vector<bool> used(views.size(), false);
  // Images' "bufferView" members are erased by the caller beforehand, so views that held only
  // images stay unmarked here; indices past the end are ignored.
  each_view_reference(document, [&](const nlohmann::json& index) {
    if (index.get<std::uint64_t>() < used.size()) used[index.get<std::size_t>()] = true;
  });
  // An empty view array also passes this test and is left untouched.
  if (std::all_of(used.begin(), used.end(), [](bool u) { return u; })) return std::nullopt;

  // A missing offset or length counts as 0, and both ends are clamped to the binary, so a bad view
  // never reads past it.
  auto range_of = [&](const nlohmann::json& view) {
    const auto offset = view.value("byteOffset", nlohmann::json(0));
    const std::uint64_t begin = is_index(offset) ? offset.get<std::uint64_t>() : 0;
    const auto length = view.value("byteLength", nlohmann::json(0));
    const std::uint64_t end = begin + (is_index(length) ? length.get<std::uint64_t>() : 0);
    return std::pair{std::min<std::uint64_t>(begin, binary.size()), std::min<std::uint64_t>(end, binary.size())};
  };
  std::vector<Span> spans;
  for (std::size_t k = 0; k < views.size(); ++k)
    if (used[k] && views[k].is_object()) {
      auto [begin, end] = range_of(views[k]);
      spans.push_back({begin, end, 0});
    }
  // Sorted spans that overlap or touch are merged: [0,40) and [40,64) become [0,64), and [0,40)
  // and [30,50) become [0,50).
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  for (const auto& span : spans)
    if (!merged.empty() && span.begin <= merged.back().end)
      merged.back().end = std::max(merged.back().end, span.end);
    else
      merged.push_back(span);
  std::string packed;
  for (auto& span : merged) {
    while (packed.size() % 4 != span.begin % 4) packed.push_back('\0');
    span.moved_to = packed.size();
    packed.append(binary.substr(span.begin, span.end - span.begin));
  }

  nlohmann::json kept = nlohmann::json::array();
  std::vector<std::uint64_t> new_index(views.size(), 0);
  for (std::size_t k = 0; k < views.size(); ++k) {
    if (!used[k]) continue;
    nlohmann::json view = views[k];
    if (view.is_object()) {
      const std::uint64_t begin = range_of(view).first;
      // upper_bound finds the first merged span starting after the view's begin, and the one
      // before it holds that begin, since every used view's range fed the merge.
      const auto span = std::prev(std::upper_bound(merged.begin(), merged.end(), begin,
                                                   [](std::uint64_t at, const Span& s) { return at < s.begin; }));
      // Offset within its span plus the span's new start: a view beginning at 210 inside the span
      // from 202 that moved to 62 gets offset 70.
      const std::uint64_t offset = begin - span->begin + span->moved_to;
      // A zero offset stays implicit when the view had none.
      if (offset != 0 || view.contains("byteOffset")) view["byteOffset"] = offset;
    }
    // Dropped views keep 0 in new_index, but no reference still points at them.
    new_index[k] = kept.size();
    kept.push_back(std::move(view));
  }
  views = std::move(kept);
  each_view_reference(document, [&](nlohmann::json& index) {
    if (index.get<std::uint64_t>() < new_index.size()) index = new_index[index.get<std::size_t>()];
  });
  if (views.empty()) {
    // Nothing but images was in the buffer, and a buffer cannot be empty.
    document.erase("bufferViews");
    document.erase("buffers");
    // With "buffers" erased the caller writes no .bin at all.
    return std::nullopt;
  }
  // The single buffer now declares the packed size.
  document["buffers"][0]["byteLength"] = packed.size();
  return packed;
}

// A nlohmann exception while dumping becomes a failed Status carrying its message instead of
// escaping.
Status write_json_file(const fs::path& path, const nlohmann::json& value) {
  std::string text;
  try {
    text = gltf_json_text(value);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
  return write_export_file(path, text);
}

}  // namespace

std::string gltf_json_text(const nlohmann::json& value) {
  // Two-space indentation with non-ASCII kept as UTF-8; invalid UTF-8 is replaced instead of
  // throwing.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Answers one name for each of the count images; material indices outside the textures, and
// sources at or past count, are skipped.
std::vector<std::string> export_texture_slots(const nlohmann::json& document, std::size_t count) {
  std::vector<std::vector<std::string>> names(count);
  const auto materials = document.is_object() ? document.value("materials", nlohmann::json()) : nlohmann::json();
  const auto textures = document.is_object() ? document.value("textures", nlohmann::json()) : nlohmann::json();
  if (materials.is_array())
    for (const auto& material : materials)
      for (const auto& slot : texture_slots) {
        const auto& index = at_path(material, slot.path);
        if (!is_index(index) || !textures.is_array() || index.get<std::uint64_t>() >= textures.size()) continue;
        const auto& texture = textures[index.get<std::size_t>()];
        for (const auto& source_path : texture_sources) {
          const auto& source = at_path(texture, source_path);
          if (is_index(source) && source.get<std::uint64_t>() < count)
            names[source.get<std::size_t>()].push_back(slot.name);
        }
      }
  std::vector<std::string> slots;
  for (auto& image_names : names) slots.push_back(slot_name(std::move(image_names)));
  return slots;
}

// Every byte outside the unreserved set and '/' is percent-encoded, so folder separators survive:
// "Chair Textures/001_BaseColor.png" becomes "Chair%20Textures/001_BaseColor.png", and each UTF-8
// byte of "é" becomes "%C3%A9".
std::string uri_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '/' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

Status rewrite_export_gltf(const fs::path& source, const GltfTarget& target) {
  auto bytes = read_export_file(source);
  if (!bytes) return fail(std::move(bytes.error()));
  auto parts = check_export_glb(*bytes, false);
  if (!parts) return fail(std::move(parts.error()));
  nlohmann::json& document = parts->document;

  // The .bin shares the .gltf's stem and folder, and the buffer's "uri" names it relative to the
  // .gltf.
  const fs::path binary_path = fs::path(target.gltf).replace_extension("bin");
  const std::string binary_name = binary_path.filename().native();
  if (!platform::is_valid_utf8(binary_name)) return fail(invalid_binary_name_text);
  document["buffers"][0]["uri"] = uri_encode(binary_name);

  const std::string stem = target.output.stem().native();
  if (!platform::is_valid_utf8(stem)) return fail(invalid_model_name_text);
  // Only tool targets whose final output is .dae use the "tex" folder and prefixed image names;
  // every other target uses "<stem> Textures".
  const bool dae_naming = target.for_tool && target.output.extension() == ".dae";
  const std::string folder_name = dae_naming ? "tex" : stem + " Textures";
  const fs::path folder = target.gltf.parent_path() / folder_name;

  // A copy, so the loop below can rewrite document["images"] while still detecting each image from
  // its original entry.
  const nlohmann::json images =
      document.contains("images") && document["images"].is_array() ? document["images"] : nlohmann::json::array();
  const auto slots = export_texture_slots(document, images.size());
  // No texture folder is made for a part without images.
  if (!images.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
  }
  for (std::size_t k = 0; k < images.size(); ++k) {
    auto embedded = detect_embedded_image(document, images[k], parts->binary);
    if (!embedded) return fail(std::move(embedded.error()));
    // Example: the third image, used as base colour and stored as PNG, is "003_BaseColor.png"; for
    // DAE naming in part 0 with prefix "Chair_" it becomes "Chair_01-003_BaseColor.png".
    std::string file_name = padded(k + 1, 3) + "_" + slots[k] + "." + embedded->extension;
    if (dae_naming) file_name = target.image_prefix + padded(target.part + 1, 2) + "-" + file_name;
    if (auto written = write_export_file(folder / file_name, embedded->bytes); !written) return written;
    auto& image = document["images"][k];
    if (!image.is_object()) return fail(invalid_gltf_image_text);
    // Erasing "bufferView" is what leaves the image's view unreferenced for drop_unused_views.
    image.erase("bufferView");
    image["uri"] = uri_encode(folder_name + "/" + file_name);
  }
  // Each image is written once, as its file.
  const auto packed = drop_unused_views(document, parts->binary);
  // Without "buffers" (the part held only images) no .bin is written, which is why finish.cpp
  // tolerates a missing .bin when removing it.
  if (document.contains("buffers"))
    if (auto written = write_export_file(binary_path, packed ? std::string_view(*packed) : parts->binary); !written)
      return written;
  if (target.for_tool) {
    // The sidecar takes four keys from the rewritten document, with null for any the document
    // lacks, and sits beside the final output, not beside the intermediate .gltf.
    nlohmann::json sidecar = nlohmann::json::object();
    for (const char* key : {"images", "materials", "samplers", "textures"})
      sidecar[key] = document.contains(key) ? document[key] : nlohmann::json();
    const fs::path sidecar_path = target.output.parent_path() / (stem + " Materials.json");
    if (auto written = write_json_file(sidecar_path, sidecar); !written) return written;
  }
  // The .gltf is written last, once its images and buffer exist.
  return write_json_file(target.gltf, document);
}

}  // namespace velmora::model_export
