// Packing the images of a 200 MB raw GLB with 50 external images into one self-contained GLB:
// our embed_glb_images against `gltf-transform copy` on the same input, in the same run. Each
// side runs as its own process so that its wall time and peak resident memory (wait4's maxrss)
// are its own. Targets: at least 5x faster, peak memory at most 2.5x the output's size.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "glb/glb_images.h"
#include "measure.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImages = 50;
constexpr std::size_t kImageBytes = 1'000'000;
constexpr std::size_t kRawBytes = 200'000'000;

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t crc32(const char* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_png_chunk(std::string& out, const char* type, const std::string& data) {
  std::string body = std::string(type, 4) + data;
  std::string length;
  put_u32(length, static_cast<std::uint32_t>(data.size()));
  std::reverse(length.begin(), length.end());  // PNG integers are big-endian
  std::string crc;
  put_u32(crc, crc32(body.data(), body.size()));
  std::reverse(crc.begin(), crc.end());
  out += length + body + crc;
}

// A PNG container of about kImageBytes (the payload is never decoded by either side).
std::string fake_png(std::mt19937& rng) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  for (std::uint32_t v : {1024u, 1024u}) {
    std::string be;
    put_u32(be, v);
    std::reverse(be.begin(), be.end());
    header += be;
  }
  header += std::string("\x08\x06\x00\x00\x00", 5);
  put_png_chunk(out, "IHDR", header);
  std::string payload(kImageBytes - 57, '\0');
  for (auto& c : payload) c = static_cast<char>(rng());
  put_png_chunk(out, "IDAT", payload);
  put_png_chunk(out, "IEND", "");
  return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// raw.glb: one large position accessor (the decompiler's geometry) and 50 textured materials
// whose images are files beside it.
void make_input(const fs::path& folder) {
  fs::create_directories(folder);
  std::mt19937 rng(7);
  std::string images, textures, materials, primitives;
  for (std::size_t i = 0; i < kImages; ++i) {
    write_file(folder / ("tex_" + std::to_string(i) + ".png"), fake_png(rng));
    const std::string n = std::to_string(i);
    images += std::string(i ? "," : "") + R"({"uri":"tex_)" + n + R"(.png"})";
    textures += std::string(i ? "," : "") + R"({"source":)" + n + "}";
    materials += std::string(i ? "," : "") + R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":)" + n + "}}}";
  }
  const std::size_t vertices = (kRawBytes - 8192) / 12;
  const std::size_t bin_bytes = vertices * 12;
  std::string json = R"({"asset":{"version":"2.0","generator":"bench"},"scene":0,"scenes":[{"nodes":[0]}],)"
                     R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
                     R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" +
                     std::to_string(vertices) +
                     R"(,"type":"VEC3","min":[0,0,0],"max":[1,1,1]}],"bufferViews":[{"buffer":0,"byteLength":)" +
                     std::to_string(bin_bytes) + R"(}],"buffers":[{"byteLength":)" + std::to_string(bin_bytes) +
                     R"(}],"images":[)" + images + R"(],"textures":[)" + textures + R"(],"materials":[)" + materials +
                     "]}";
  json.resize((json.size() + 3) / 4 * 4, ' ');
  std::string glb;
  glb.reserve(28 + json.size() + bin_bytes);
  glb += "glTF";
  put_u32(glb, 2);
  put_u32(glb, static_cast<std::uint32_t>(28 + json.size() + bin_bytes));
  put_u32(glb, static_cast<std::uint32_t>(json.size()));
  put_u32(glb, 0x4E4F534A);
  glb += json;
  put_u32(glb, static_cast<std::uint32_t>(bin_bytes));
  put_u32(glb, 0x004E4942);
  const std::size_t start = glb.size();
  glb.resize(start + bin_bytes);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (std::size_t v = 0; v < vertices * 3; ++v) {
    float value = unit(rng);
    std::memcpy(glb.data() + start + 4 * v, &value, 4);
  }
  write_file(folder / "raw.glb", glb);
}

using Run = velmora::bench::ChildRun;

}  // namespace

int main(int argc, char** argv) {
  // Child mode: pack once and exit, so the parent's wait4 sees only this work.
  if (argc == 4 && std::string(argv[1]) == "--embed") {
    auto result = velmora::glb::embed_glb_images(argv[2], argv[3], std::nullopt);
    if (!result) {
      std::fprintf(stderr, "embed failed: %s\n", result.error().c_str());
      return 1;
    }
    return 0;
  }
  // Input only, for looking at either side by hand.
  if (argc == 3 && std::string(argv[1]) == "--make-input") {
    make_input(argv[2]);
    return 0;
  }

  const fs::path source = VELMORA_SOURCE_DIR;
  const fs::path peer = source / "tools" / "node_modules" / ".bin" / "gltf-transform";
  const fs::path work = fs::temp_directory_path() / ("velmora-glb-bench-" + std::to_string(::getpid()));
  // Made in a child as well: a spawned process starts from its parent's memory high-water mark,
  // so the parent must never hold the 200 MB input itself.
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (velmora::bench::run_child({self, "--make-input", (work / "model-raw").string()}).status != 0) {
    std::printf("could not make the input\n");
    return 1;
  }
  const fs::path raw = work / "model-raw" / "raw.glb";
  std::printf("input: %.1f MB raw GLB, %zu images of %.1f MB\n", fs::file_size(raw) / 1e6, kImages, kImageBytes / 1e6);

  const fs::path ours_out = work / "ours.glb";
  const Run ours = velmora::bench::best_child_run(3, {self, "--embed", raw.string(), ours_out.string()});
  if (ours.status != 0) {
    std::printf("embed_glb_images failed (status %d)\n", ours.status);
    fs::remove_all(work);
    return 1;
  }
  const double output_mb = static_cast<double>(fs::file_size(ours_out)) / (1024.0 * 1024.0);
  std::printf("embed_glb_images:     %7.3f s  peak %7.1f MiB  output %.1f MiB  peak/output %.2f (target <= 2.5)\n",
              ours.seconds, ours.peak_mib, output_mb, ours.peak_mib / output_mb);

  if (!fs::exists(peer)) {
    std::printf("gltf-transform not installed (tools/node_modules); no ratio\n");
  } else {
    const fs::path peer_out = work / "peer.glb";
    const Run theirs = velmora::bench::best_child_run(2, {peer.string(), "copy", raw.string(), peer_out.string()});
    if (theirs.status != 0) {
      std::printf("gltf-transform copy failed (status %d)\n", theirs.status);
    } else {
      std::printf("gltf-transform copy:  %7.3f s  peak %7.1f MiB  output %.1f MiB\n", theirs.seconds, theirs.peak_mib,
                  static_cast<double>(fs::file_size(peer_out)) / (1024.0 * 1024.0));
      std::printf("speed ratio (gltf-transform / ours): %.1fx (target >= 5x)\n", theirs.seconds / ours.seconds);
    }
  }
  fs::remove_all(work);
  return 0;
}
