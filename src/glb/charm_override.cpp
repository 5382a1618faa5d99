/*
 * Replaces the single template material of a charm GLB. The GLB is split into its JSON tree and
 * binary chunk. The new material's texture indices are shifted past the textures already present.
 * Each baked PNG is then appended to buffer 0 with its own buffer view, image and texture, all
 * sharing one new sampler, and the tree is reassembled into GLB bytes. The file form reads under
 * kCharmGlbLimit and replaces the file by an atomic write.
 */
#include "glb/charm_override.h"

#include "glb/file_bytes.h"
#include "glb/glb_bytes.h"
#include "platform/atomic_file.h"

namespace velmora::glb {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view template_prefix = "workshop/keychains/templates/";

// A material counts as a charm template only when extras.vmat.Name is a string starting with
// template_prefix; any other shape is rejected.
bool is_charm_template(const json& material) {
  if (!material.is_object()) return false;
  const auto extras = material.find("extras");
  if (extras == material.end() || !extras->is_object()) return false;
  const auto vmat = extras->find("vmat");
  if (vmat == extras->end() || !vmat->is_object()) return false;
  const auto name = vmat->find("Name");
  return name != vmat->end() && name->is_string() && name->get_ref<const std::string&>().starts_with(template_prefix);
}

// Follows path through objects and adds base to the index at its end; a missing step, a
// non-object, or a negative or non-integer index leaves the material untouched, e.g. index 1 with
// 2 existing textures becomes 3.
void shift_index(json& material, std::initializer_list<const char*> path, std::uint64_t base) {
  json* at = &material;
  for (const char* key : path) {
    if (!at->is_object()) return;
    const auto found = at->find(key);
    if (found == at->end()) return;
    at = &*found;
  }
  if (at->is_number_unsigned()) {
    *at = at->get<std::uint64_t>() + base;
  } else if (at->is_number_integer() && at->get<std::int64_t>() >= 0) {
    *at = static_cast<std::uint64_t>(at->get<std::int64_t>()) + base;
  }
}

// operator[] creates a missing member, and a non-array member is replaced by an empty array.
json& array_member(json& tree, const char* key) {
  json& member = tree[key];
  if (!member.is_array()) member = json::array();
  return member;
}

}  // namespace

Result<std::string> override_charm_glb_bytes(std::string_view file, json material,
                                             const std::vector<BakedTexture>& textures) {
  json tree;
  auto bin_view = parse_glb_bytes(file, tree);
  if (!bin_view) return fail(std::move(bin_view.error()));
  if (!tree.is_object()) return fail("missing template materials");

  const auto materials = tree.find("materials");
  if (materials == tree.end() || !materials->is_array()) return fail("missing template materials");
  if (materials->size() != 1 || !is_charm_template((*materials)[0]))
    return fail("material override requires a single workshop charm template");
  const auto buffers = tree.find("buffers");
  if (buffers == tree.end() || !buffers->is_array() || buffers->empty() || !(*buffers)[0].is_object())
    return fail("missing GLB buffer");

  const auto existing = tree.find("textures");
  // base is the texture count before appending; since the baked textures are pushed in list order,
  // material index i lands on the i-th BakedTexture.
  const std::uint64_t base = existing != tree.end() && existing->is_array() ? existing->size() : 0;
  shift_index(material, {"pbrMetallicRoughness", "baseColorTexture", "index"}, base);
  shift_index(material, {"pbrMetallicRoughness", "metallicRoughnessTexture", "index"}, base);
  shift_index(material, {"normalTexture", "index"}, base);
  shift_index(material, {"occlusionTexture", "index"}, base);

  json& views = array_member(tree, "bufferViews");
  json& images = array_member(tree, "images");
  json& texture_list = array_member(tree, "textures");
  json& samplers = array_member(tree, "samplers");
  const std::size_t sampler = samplers.size();
  // One sampler for all baked textures: linear magnification, trilinear mipmapped minification,
  // and repeat wrapping on both axes.
  samplers.push_back({{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}});

  std::string bin(*bin_view);
  for (const BakedTexture& texture : textures) {
    // Pads with zeros to a multiple of four before each image so every byteOffset is 4-aligned,
    // e.g. size 10 becomes 12.
    bin.resize((bin.size() + 3) / 4 * 4, '\0');
    const std::uint64_t offset = bin.size();
    // The limit test subtracts rather than adds, so offset plus PNG size cannot overflow.
    if (offset > kCharmGlbLimit || texture.png.size() > kCharmGlbLimit - offset)
      return fail("charm material is too large");
    const std::size_t view = views.size();
    views.push_back({{"buffer", 0}, {"byteLength", texture.png.size()}, {"byteOffset", offset}});
    bin += texture.png;
    const std::size_t image = images.size();
    images.push_back({{"bufferView", view}, {"mimeType", "image/png"}, {"name", texture.name}});
    texture_list.push_back({{"sampler", sampler}, {"source", image}});
  }

  (*materials)[0] = std::move(material);
  (*buffers)[0]["byteLength"] = bin.size();
  // The material and buffer 0's byteLength are already updated, so the rebuilt chunks match the
  // tree.
  return assemble_glb_bytes(tree, bin, "charm GLB is too large");
}

Status override_charm_glb_materials(const fs::path& glb_path, json material, std::vector<BakedTexture> textures) {
  auto file = read_file_bytes(glb_path, kCharmGlbLimit, "charm GLB is too large");
  if (!file) return fail(std::move(file.error()));
  auto bytes = override_charm_glb_bytes(*file, std::move(material), textures);
  if (!bytes) return fail(std::move(bytes.error()));
  // Frees the source bytes before writing, since the new bytes are a full copy.
  file->clear();
  // Written through a staging file and renamed, so a failed write never leaves half a model.
  auto written = platform::write_file_atomic(glb_path, *bytes);
  if (!written) return fail(std::move(written.error().message));
  return {};
}

}  // namespace velmora::glb
