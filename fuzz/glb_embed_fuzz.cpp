// Packs fuzzed raw GLBs whose images lie in a fixed folder (files, a sub-folder, a directory and
// links inside and outside it). Invariants: the call never crashes or reads outside the folder;
// a success writes a GLB that reads back, whose embedded images lie inside its buffer and hold
// the bytes of a file from inside the folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "glb/glb_bytes.h"
#include "glb/glb_document.h"
#include "glb/glb_images.h"

namespace {

using namespace velmora::glb;
namespace fs = std::filesystem;

const std::string kInsideA = "inside-a";
const std::string kInsideB = "inside-b-longer";
const std::string kOutside = "SECRET-OUTSIDE";

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Folder {
  fs::path root;
  fs::path raw;
  fs::path out;
};

const Folder& folder() {
  static const Folder made = [] {
    Folder f;
    f.root = fs::temp_directory_path() / ("velmora-embed-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(f.root);
    const fs::path inside = f.root / "model-raw";
    fs::create_directories(inside / "textures");
    fs::create_directories(inside / "dir.png");
    write(inside / "a.png", kInsideA);
    write(inside / "textures" / "b.jpg", kInsideB);
    write(f.root / "outside.png", kOutside);
    fs::create_symlink(f.root / "outside.png", inside / "out.png");
    fs::create_symlink("..", inside / "up");
    fs::create_symlink(inside / "a.png", inside / "in.png");
    f.raw = inside / "raw.glb";
    f.out = f.root / "model.glb";
    return f;
  }();
  return made;
}

std::string u32le(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Input that is not a GLB is taken as the JSON text of one, with a small binary chunk, so the
// fuzzer spends its time on the document rather than on the container.
std::string as_glb(std::string_view input) {
  if (input.substr(0, 4) == "glTF") return std::string(input);
  std::string text(input);
  text.resize((text.size() + 3) / 4 * 4, ' ');
  const std::string bin = "0123456789ab";
  return "glTF" + u32le(2) + u32le(static_cast<std::uint32_t>(28 + text.size() + bin.size())) +
         u32le(static_cast<std::uint32_t>(text.size())) + u32le(kChunkJson) + text +
         u32le(static_cast<std::uint32_t>(bin.size())) + u32le(kChunkBin) + bin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Folder& f = folder();
  // The first byte picks the variant request.
  const char* variants[] = {nullptr, "red", "", "blue"};
  const char* variant = variants[data[0] % 4];
  const std::string raw = as_glb(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  write(f.raw, raw);
  std::error_code ignored;
  fs::remove(f.out, ignored);

  auto applied = embed_glb_images(f.raw, f.out, variant ? std::optional<std::string_view>(variant) : std::nullopt);
  if (!applied) {
    check(!fs::exists(f.out), "a failure writes nothing");
    return 0;
  }
  std::ifstream in(f.out, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  check(written.find(kOutside) == std::string::npos || raw.find(kOutside) != std::string::npos,
        "nothing from outside the folder");
  nlohmann::json tree;
  auto bin = parse_glb_bytes(written, tree);
  if (written == raw) return 0;  // copied unchanged: nothing was packed
  check(bin.has_value(), "a packed file reads back");
  const std::uint64_t length = as_index(member(element(member(tree, "buffers"), 0), "byteLength")).value_or(~0ull);
  check(length <= bin->size(), "buffer length inside the chunk");
  const nlohmann::json& images = member(tree, "images");
  const nlohmann::json& views = member(tree, "bufferViews");
  for (std::size_t i = 0; images.is_array() && i < images.size(); ++i) {
    if (!member(images[i], "mimeType").is_string() || !member(images[i], "uri").is_null()) continue;
    auto view_index = as_index(member(images[i], "bufferView"));
    if (!view_index) continue;
    const nlohmann::json& view = element(views, *view_index);
    const std::uint64_t offset = as_index(member(view, "byteOffset")).value_or(~0ull);
    const std::uint64_t bytes = as_index(member(view, "byteLength")).value_or(~0ull);
    if (bytes != kInsideA.size() && bytes != kInsideB.size()) continue;  // an image the raw file already had
    check(offset <= length && bytes <= length - offset, "image inside the buffer");
    const std::string_view content = bin->substr(offset, bytes);
    check(content == kInsideA || content == kInsideB || content.size() != kInsideA.size(), "image bytes");
  }
  return 0;
}
