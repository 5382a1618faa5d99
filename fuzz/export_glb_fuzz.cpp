// Feeds arbitrary bytes to the export's part check and rewrites what it accepts as glTF, both as a
// glTF output and as a DAE tool input. Invariants: nothing crashes; the check answers one of its
// texts; an accepted part is always rewritten; the written binary file is the binary chunk and the
// written document reads back with one image file per image.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model_export/glb_part.h"
#include "model_export/gltf_output.h"

namespace {

using namespace velmora::model_export;
namespace fs = std::filesystem;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const fs::path& scratch_dir() {
  static const fs::path path = fs::temp_directory_path() / ("velmora-export-fuzz-" + std::to_string(::getpid()));
  return path;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void rewrite(const fs::path& part, const GltfTarget& target, std::string_view binary, std::size_t images) {
  auto written = rewrite_export_gltf(part, target);
  check(written.has_value(), "an accepted part is rewritten");
  check(read_all(fs::path(target.gltf).replace_extension("bin")) == binary, "the binary file is the chunk");
  auto document = nlohmann::json::parse(read_all(target.gltf), nullptr, false);
  check(document.is_object() && document["buffers"][0].contains("uri"), "the document reads back");
  for (std::size_t k = 0; k < images; ++k)
    check(document["images"][k].contains("uri") && !document["images"][k].contains("bufferView"), "image uri");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool animated : {false, true}) {
    auto parts = check_export_glb(bytes, animated);
    if (!parts) {
      const std::string& text = parts.error();
      check(text == invalid_glb_text || text == missing_animation_text || text == unsupported_texture_text,
            "a refusal answers one of the check's texts");
    }
  }
  auto parts = check_export_glb(bytes, false);
  if (!parts) return 0;
  const auto& images = parts->document["images"];
  const std::size_t image_count = images.is_array() ? images.size() : 0;

  std::error_code ec;
  fs::remove_all(scratch_dir(), ec);
  fs::create_directories(scratch_dir() / "output");
  const fs::path part = scratch_dir() / "0.glb";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path output = scratch_dir() / "output";
  rewrite(part, {output / "Model.gltf", output / "Model.gltf", false, 0, ""}, parts->binary, image_count);
  rewrite(part, {output / ".velmora-1.gltf", output / "Model é.dae", true, 1, "Octane_"}, parts->binary, image_count);
  check(fs::exists(output / "Model é Materials.json"), "the sidecar of a tool input");
  return 0;
}
