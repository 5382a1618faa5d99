/*
 * Exports one sticker material into a stage folder. prepare_sticker_material runs the export tool
 * on the material into a "raw" subfolder, parses the text with parse_sticker_material_text and
 * keeps a copy as material.vmat. It then walks texture_slots in order, skipping slots whose flag
 * is not "1" or whose value is a constant vector. Each remaining texture is found in raw or
 * exported from its compiled key, then written as <slot>.png, with the scratches map reduced to
 * grey by write_scratch_map. raw is removed before returning, and sticker_params supplies the
 * entry's parameters.
 */
#include "local_models/sticker_export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "glb/file_bytes.h"
#include "glb/png_image.h"
#include "local_models/decompiler_choice.h"
#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace velmora::local_models {

namespace fs = std::filesystem;

namespace {

// Limit passed to the PNG decoder for the scratch map, 64 MiB; kStickerFileLimit, 256 MiB, caps
// every other file read here.
constexpr std::uint64_t kScratchMapLimit = 67'108'864;
constexpr std::uint64_t kStickerFileLimit = 268'435'456;

// One texture map an entry can hold: name is both its file stem and image name, key the material's
// texture key, fallback a compiled key exported when key's file is absent, and condition the flag
// gating the slot.
struct TextureSlot {
  const char* name;
  const char* key;
  const char* fallback;   // compiled texture key, or nullptr
  const char* condition;  // flag that must be exactly "1", or nullptr
};

// Slots are handled in this order, so colour, the first, fails a sticker before any other texture
// is copied.
constexpr std::array<TextureSlot, 9> texture_slots{{
    {"color", "TextureColorSticker0", "g_tSticker0", nullptr},
    {"wear", "TextureWearMaskSticker0", nullptr, nullptr},
    {"normal", "TextureNormalSticker0", nullptr, nullptr},
    {"roughness", "TextureRoughnessSticker0", nullptr, nullptr},
    {"mask", "TextureHoloMaskSticker0", "g_tSfxMaskSticker0", "g_bHolographicSticker0"},
    {"spectrum", "TextureHoloSpectrumSticker0", "g_tHoloSpectrumSticker0", "g_bHolographicSticker0"},
    {"glitterNormal", "TextureGlitterNormalSticker0", "g_tGlitterNormalSticker0", "g_bGlitterSticker0"},
    {"glitterMask", "TextureGlitterMaskSticker0", nullptr, "g_bGlitterSticker0"},
    {"scratches", "TextureStickerScratches", "g_tStickerScratches", nullptr},
}};

// A pointer rather than a copy; null when the key is absent.
const std::string* find(const std::map<std::string, std::string>& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// A regular file directly inside the folder; a link, whatever it points at, is none.
bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file a texture value names inside "raw": its last part, or that part with "png" as its
// extension. A name that could leave the folder names nothing.
std::optional<fs::path> texture_file(const fs::path& raw, std::string_view value) {
  // Only the part after the last '/' is used, so "materials/stickers/x.vtex" is looked up as
  // raw/x.vtex, then raw/x.png.
  const auto slash = value.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? value : value.substr(slash + 1);
  // Backslash, colon and NUL are refused too; the explicit length of 3 keeps the NUL in the set.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
    return std::nullopt;
  fs::path candidate = raw / std::string(name);
  if (is_plain_file(candidate)) return candidate;
  // A name without an extension gains one, e.g. "x" becomes "x.png".
  candidate.replace_extension("png");
  if (is_plain_file(candidate)) return candidate;
  return std::nullopt;
}

// Written whole and closed; the caller flushes the folder before publishing it.
Status write_new_file(const fs::path& path, std::string_view bytes) {
  // With O_NOFOLLOW a link at the name fails the open instead of being written through; O_TRUNC
  // empties an existing file.
  platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!file.valid()) return fail(platform::system_message(errno));
  if (const int error = platform::write_all(file.get(), bytes); error != 0)
    return fail(platform::system_message(error));
  // close is checked because a write error can surface there; release hands the descriptor over so
  // UniqueFd does not close it a second time.
  if (::close(file.release()) != 0) return fail(platform::system_message(errno));
  return {};
}

Status copy_texture(const fs::path& from, const fs::path& to) {
  auto bytes = glb::read_file_bytes(from, kStickerFileLimit, "Sticker texture is too large");
  if (!bytes) return fail(std::move(bytes.error()));
  return write_new_file(to, *bytes);
}

}  // namespace

std::map<std::string, std::string> parse_sticker_material_text(std::string_view text) {
  std::map<std::string, std::string> values;
  // Each line is split at double quotes into up to five pieces; with at least four quotes, pieces
  // 1 and 3 are the first two quoted words, e.g. "g_flX" "0.5" gives key g_flX, value 0.5.
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // The last line need not end in a newline; text is empty after it.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    // A CRLF line loses its '\r' before trimming.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = platform::trim_unicode_whitespace(line);
    std::array<std::string_view, 5> pieces;
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < pieces.size()) {
      const auto quote = line.find('"', start);
      pieces[count++] = line.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start);
      if (quote == std::string_view::npos) break;
      start = quote + 1;
    }
    // Four quotes give five pieces, so count below 5 means fewer than four quotes; braces and bare
    // lines add nothing.
    if (count < 5) continue;
    values.insert_or_assign(std::string(pieces[1]), std::string(pieces[3]));
  }
  return values;
}

std::map<std::string, std::string> sticker_params(const std::map<std::string, std::string>& material) {
  std::map<std::string, std::string> params;
  for (const auto& [key, value] : material) {
    // "g_t" marks a texture key: g_bHolographicSticker0 is kept, g_tSticker0 is dropped.
    const bool numeric = key.starts_with("g_") && !key.starts_with("g_t");
    const bool constant_texture = key.starts_with("Texture") && value.starts_with('[');
    if (numeric || constant_texture) params.emplace(key, value);
  }
  return params;
}

Status write_scratch_map(const fs::path& source, const fs::path& destination) {
  auto image = glb::png::decode_png_file(source, {kScratchMapLimit, "Sticker scratch map is too large"});
  if (!image) return fail(std::move(image.error()));
  glb::png::Image grey{image->width, image->height, 1, {}};
  grey.pixels.resize(static_cast<std::size_t>(image->width) * image->height);
  // Keeps sample 0 of each pixel, e.g. index i*4 for RGBA input.
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = image->pixels[i * image->channels];
  // The source pixels are released before encoding, so only the grey image and its encoding remain
  // held.
  image->pixels = {};
  auto encoded = glb::png::encode_png(grey);
  if (!encoded) return fail(std::move(encoded.error()));
  return write_new_file(destination, *encoded);
}

Result<records::Entry> prepare_sticker_material(const fs::path& local_models_root, const DecompilerInUse& decompiler,
                                                const fs::path& archive, std::string_view material,
                                                const fs::path& staging, std::string_view key) {
  auto cli = prepare_decompiler(local_models_root, decompiler);
  if (!cli) return fail(std::move(cli.error()));
  const fs::path raw = staging / "raw";
  std::error_code error;
  // create_directory returns false with no error when raw already exists; that case is reported as
  // file_exists, so old files never mix into this export.
  if (!fs::create_directory(raw, error))
    return fail(error ? error.message() : std::make_error_code(std::errc::file_exists).message());
  const fs::path raw_text = raw / "material.vmat";
  // texture_file later looks for the material's textures in this same raw folder.
  if (auto run = run_cli_export(*cli, archive, material, raw_text, {}); !run) return fail(std::move(run.error()));
  auto text = glb::read_file_bytes(raw_text, kStickerFileLimit, "Sticker material is too large");
  if (!text) return fail(std::move(text.error()));
  const auto values = parse_sticker_material_text(*text);
  if (auto copied = write_new_file(staging / "material.vmat", *text); !copied) return fail(std::move(copied.error()));

  records::Entry entry;
  entry.result.key = std::string(key);
  entry.result.model = "material";
  entry.files["material"] = "material.vmat";
  for (const TextureSlot& slot : texture_slots) {
    // A gated slot is used only when its flag is exactly "1"; e.g. mask and spectrum are skipped
    // when g_bHolographicSticker0 is "0" or absent.
    if (slot.condition != nullptr) {
      const std::string* flag = find(values, slot.condition);
      if (flag == nullptr || *flag != "1") continue;
    }
    const std::string* value = find(values, slot.key);
    // A value starting '[' is a constant vector, not a file; sticker_params passes it on as a
    // parameter.
    if (value == nullptr || value->starts_with('[')) continue;
    const std::string name = slot.name;
    std::optional<fs::path> file = texture_file(raw, *value);
    // The compiled texture is exported by the fallback key's value with "_c" appended, into
    // raw/<slot>-source.png, and used only if a regular file appeared there.
    if (!file && slot.fallback != nullptr) {
      if (const std::string* compiled = find(values, slot.fallback)) {
        const fs::path output = raw / fmt::format("{}-source.png", name);
        if (auto run = run_cli_export(*cli, archive, fmt::format("{}_c", *compiled), output, {}); !run)
          return fail(std::move(run.error()));
        if (is_plain_file(output)) file = output;
      }
    }
    if (!file) {
      // color, wear and roughness are required; normal is required unless its value lies under
      // "materials/default/"; other missing slots are dropped.
      const bool required = name == "color" || name == "wear" || name == "roughness" ||
                            (name == "normal" && !value->starts_with("materials/default/"));
      if (required) return fail("CS2 sticker texture is missing: " + name);
      continue;
    }
    const fs::path output = staging / fmt::format("{}.png", name);
    auto written = name == "scratches" ? write_scratch_map(*file, output) : copy_texture(*file, output);
    if (!written) return fail(std::move(written.error()));
    // files maps the slot to its file in the stage, images maps it to itself; load_sticker_entry
    // later requires images to hold "color".
    entry.files[name] = output.filename().string();
    entry.result.images[name] = name;
  }
  // raw holds the tool's output and intermediate PNGs and is no part of the published entry.
  fs::remove_all(raw, error);
  if (error) return fail(error.message());
  // The colour slot fails above when its file is missing, so this holds only when its value was
  // absent or a constant vector.
  if (!entry.result.images.contains("color")) return fail("CS2 sticker has no color map");
  entry.result.params = sticker_params(values);
  return entry;
}

}  // namespace velmora::local_models
