#include "local_models/eye_textures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "glb/file_bytes.h"
#include "glb/glb_bytes.h"
#include "glb/glb_document.h"
#include "glb/glb_file.h"
#include "local_models/exporter.h"
#include "platform/atomic_file.h"

namespace velmora::local_models {

namespace fs = std::filesystem;
using nlohmann::json;

// The albedo pair comes before the mask pair, so the refs of one material come out in that order.
// The static vector holds views of string literals, which stay valid for the program's lifetime.
const std::vector<EyeTexturePair>& eye_texture_pairs() {
  static const std::vector<EyeTexturePair> pairs = {{"g_tEyeAlbedo1", "velmoraEyeTexture"},
                                                    {"g_tEyeMask1", "velmoraEyeMaskTexture"}};
  return pairs;
}

namespace {

// embed_eye_textures accepts only data that begins with these eight bytes.
constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);
// Compared with each ref's key to choose the mask's scratch file name, and to allow a failed mask
// export to be skipped.
constexpr std::string_view mask_key = "velmoraEyeMaskTexture";

// Returns a shared static null on a non-object or a missing key, so chained lookups such as
// member_of(member_of(v, "IntParams"), "F_EYEBALLS") never throw and never insert members.
const json& member_of(const json& value, const char* key) {
  static const json null_value;
  if (!value.is_object()) return null_value;
  const auto found = value.find(key);
  return found == value.end() ? null_value : *found;
}

// Only JSON integers count: 1 and 1u pass, while 0, -1, 1.0, true and strings give false.
bool is_positive_integer(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() > 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() > 0;
  return false;
}

// The texture's name: its last path segment without any trailing ".vtex".
std::string texture_name(std::string_view path) {
  // For example, "materials/eye/iris.vtex" gives "iris", and "a.vtex.vtex" gives "a"; a path
  // without a slash is kept whole apart from its suffixes.
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  while (path.ends_with(".vtex")) path.remove_suffix(5);
  return std::string(path);
}

// Removes the scratch folder whatever happens after its creation.
struct ScratchFolder {
  fs::path path;
  // Errors are ignored because a destructor cannot report them. It runs on every return from
  // extract_eye_textures after the folder's path is set, including the success path.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// A new file renamed over the old one: a failed write never leaves a half-written model. The
// staging name is claimed exclusively, so nothing planted there is written through.
Status replace_glb(glb::GlbDocument document, const fs::path& glb_path) {
  // The staged file sits in the same folder as the GLB, so the later rename stays within one
  // directory.
  const fs::path staged = glb_path.parent_path() / platform::staging_name(platform::file_stage_prefix);
  // O_EXCL fails when the name already exists and O_NOFOLLOW refuses a link. The descriptor is
  // closed at once and write_glb then writes through the path.
  const int claimed = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (claimed < 0) return fail(platform::system_message(errno));
  ::close(claimed);
  // Every failure after the claim removes the staged file before returning the text.
  auto discard = [&](std::string text) -> Status {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return fail(std::move(text));
  };
  if (auto written = glb::write_glb(std::move(document), staged); !written) return discard(std::move(written.error()));
  // Reopened only to fsync, so the new bytes are on disk before the rename makes them visible
  // under glb_path.
  const int fd = ::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string text = platform::system_message(errno);
    if (fd >= 0) ::close(fd);
    return discard(text);
  }
  ::close(fd);
  std::error_code error;
  fs::rename(staged, glb_path, error);
  // On a failed rename the original GLB is left as it was and the staged copy is removed.
  if (error) return discard(error.message());
  (void)platform::fsync_dir(glb_path.parent_path());
  // The directory fsync's result is ignored, because the new model is already in place by then.
  return {};
}

}  // namespace

std::vector<EyeTextureRef> read_eye_material_params(const json& vmat, std::size_t material,
                                                    const std::vector<EyeTexturePair>& pairs) {
  std::vector<EyeTextureRef> found;
  // The F_EYEBALLS check is repeated for each pair. A material whose IntParams lack a positive
  // F_EYEBALLS yields an empty vector.
  for (const auto& [param, key] : pairs) {
    if (!is_positive_integer(member_of(member_of(vmat, "IntParams"), "F_EYEBALLS"))) continue;
    const json& texture = member_of(member_of(vmat, "TextureParams"), std::string(param).c_str());
    if (!texture.is_string()) continue;
    const auto& path = texture.get_ref<const std::string&>();
    // Non-string values and paths not ending in ".vtex" are skipped; each kept ref records its
    // pair's extras key and the material's position.
    if (!path.ends_with(".vtex")) continue;
    found.push_back({std::string(key), material, path});
  }
  return found;
}

Result<std::uint64_t> push_glb_section_item(glb::GlbDocument& document, std::string_view name, json value) {
  json& tree = document.json();
  if (!tree.is_object()) return fail("Некорректный GLB агента");
  // operator[] inserts a missing member as null, which then becomes an empty array. An existing
  // member that is not an array fails, and nothing is appended.
  json& section = tree[std::string(name)];
  if (section.is_null()) section = json::array();
  if (!section.is_array()) return fail("Некорректный массив GLB");
  section.push_back(std::move(value));
  // The index of the item just appended: a section that held 3 items gives 3.
  return section.size() - 1;
}

Result<std::uint64_t> embed_eye_textures(glb::GlbDocument& document, std::string_view name, std::string_view png) {
  // kEyeTextureLimit is 0x1000000, that is 16,777,216 bytes. Anything shorter than the signature,
  // longer than that, or not starting with it is refused before the document changes.
  if (png.size() < png_signature.size() || png.size() > kEyeTextureLimit || !png.starts_with(png_signature))
    return fail("Некорректная текстура глаз агента");
  // Pads bin with zero bytes to a multiple of four, so the PNG starts on a 4-byte boundary: a size
  // of 10 becomes 12, and 12 stays 12.
  document.bin.resize((document.bin.size() + 3) / 4 * 4, '\0');
  const std::uint64_t offset = document.bin.size();
  document.bin.append(png);
  // The view covers exactly the appended PNG bytes in buffer 0.
  auto view = push_glb_section_item(document, "bufferViews",
                                    json{{"buffer", 0}, {"byteLength", png.size()}, {"byteOffset", offset}});
  if (!view) return fail(std::move(view.error()));
  auto image =
      push_glb_section_item(document, "images", json{{"bufferView", *view}, {"mimeType", "image/png"}, {"name", name}});
  if (!image) return fail(std::move(image.error()));
  // The texture points at the image and the image at the view; the texture's index is what the
  // material's extras receive.
  return push_glb_section_item(document, "textures", json{{"name", name}, {"source", *image}});
}

Status extract_eye_textures(const Decompiler& cli, const fs::path& archive, const fs::path& glb_path) {
  std::vector<EyeTextureRef> refs;
  {
    json tree;
    auto stream = glb::read_glb_document(glb_path, tree);
    if (!stream) return fail(std::move(stream.error()));
    const json& materials = member_of(tree, "materials");
    if (materials.is_array()) {
      for (std::size_t i = 0; i < materials.size(); ++i) {
        auto found =
            read_eye_material_params(member_of(member_of(materials[i], "extras"), "vmat"), i, eye_texture_pairs());
        refs.insert(refs.end(), found.begin(), found.end());
      }
    }
  }
  // Without eye refs nothing is created or written, and the GLB is untouched.
  if (refs.empty()) return {};

  ScratchFolder scratch{glb_path.parent_path() / "agent-eye-textures"};
  std::error_code error;
  fs::create_directories(scratch.path, error);
  if (error) return fail(error.message());

  auto document = glb::load_glb_document(glb_path);
  if (!document) return fail(std::move(document.error()));

  // Materials sharing one texture path share one embedded texture: the second ref finds the path
  // here and reuses its index.
  std::map<std::string, std::uint64_t> embedded;  // texture path -> texture index
  for (const EyeTextureRef& ref : refs) {
    auto index = embedded.find(ref.texture);
    if (index == embedded.end()) {
      const bool is_mask = ref.key == mask_key;
      // The fixed names are reused for each texture, which works because each PNG is removed once
      // its bytes are read.
      const fs::path png = scratch.path / (is_mask ? "mask.png" : "eye.png");
      if (auto run = run_cli_export(cli, archive, ref.texture + "_c", png, {}); !run) {
        // An albedo failure fails the whole call, while a mask failure only skips this ref.
        // Because nothing is recorded in embedded, a later ref to the same mask path is exported
        // again.
        if (!is_mask) return fail(std::move(run.error()));
        fs::remove(png, error);
        continue;  // the material simply goes without its mask
      }
      // Bounded like the model it goes into: the texture is embedded in the GLB.
      auto bytes = glb::read_file_bytes(png, glb::kGlbByteLimit, "GLB is too large");
      // The read is bounded by kGlbByteLimit, and embed_eye_textures then applies the smaller
      // kEyeTextureLimit.
      if (!bytes) return fail(invalid_output_text(cli, ref.texture + "_c", bytes.error()));
      fs::remove(png, error);
      if (error) return fail(error.message());
      auto texture = embed_eye_textures(*document, texture_name(ref.texture), *bytes);
      if (!texture) return fail(std::move(texture.error()));
      index = embedded.emplace(ref.texture, *texture).first;
    }
    // Writes {"index": n} under the pair's extras key, creating "extras" when the material lacks
    // it.
    document->json()["materials"][ref.material]["extras"][ref.key] = json{{"index", index->second}};
  }

  // The GLB on disk is replaced only after every texture has been embedded; any earlier failure
  // leaves it as it was.
  return replace_glb(std::move(*document), glb_path);
}

// For example, "g_flRoughness" is kept and "g_tColor" dropped; "TextureTint" = "[1 0 0]" is kept
// and "TextureColor" = "materials/x.vtex" dropped.
std::map<std::string, std::string> constant_param_entries(const std::map<std::string, std::string>& params) {
  std::map<std::string, std::string> kept;
  for (const auto& [name, value] : params) {
    const bool constant = name.starts_with("g_") && !name.starts_with("g_t");
    const bool constant_texture = name.starts_with("Texture") && value.starts_with('[');
    if (constant || constant_texture) kept.emplace(name, value);
  }
  return kept;
}

}  // namespace velmora::local_models
