// The server model build against its peers in the same run: a repeated "prepare_server_model"
// against a cached read of its full-catalogue-size index (target: at most that plus 10 ms), and a
// first build with a 100 MB model blob against `curl --cacert CA -o F URL && sha256sum F`
// (target: 1.5x), with the peak memory of a velmora-ipc doing that build (target: the blob plus
// 64 MiB). Every figure is a best of several runs; run it on an idle machine.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "loopback_fixture.h"
#include "remote_assets/remote_asset_reader.h"
#include "remote_assets/sha256.h"
#include "server_models/server_builds.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using velmora::bench::best_seconds;
using velmora::bench::curl_and_sha256;

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A GLB of `size` bytes: a small JSON chunk and random binary data.
std::string big_glb(std::size_t size) {
  const std::string json = "{\"asset\":{\"version\":\"2.0\"}}    ";
  const std::size_t bin = size - 12 - 8 - json.size() - 8;
  std::string glb = "glTF" + le32(2) + le32(static_cast<std::uint32_t>(size)) +
                    le32(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
                    le32(static_cast<std::uint32_t>(bin)) + std::string("BIN\0", 4);
  const std::size_t start = glb.size();
  glb.resize(size);
  std::mt19937_64 random(11);
  for (std::size_t i = start; i + 8 <= glb.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(glb.data() + i, &value, 8);
  }
  return glb;
}

// Many weapons and finishes, as the whole catalogue publishes them.
std::string full_index(const std::string& model) {
  nlohmann::json index = {{"version", 2}, {"revision", "0123456789abcdef"}, {"agentLibrary", nullptr}};
  for (const char* key : {"models", "weapons", "gloves", "agents", "viewmodels", "agentPresets", "agentClips",
                          "agentClipWeapons", "appearances", "paints", "props", "images"})
    index[key] = nlohmann::json::object();
  for (int definition = 1; definition <= 600; ++definition) {
    index["models"][std::to_string(definition) + "-0"] = model;
    index["models"][std::to_string(definition) + "-1"] = model;
    index["appearances"][std::to_string(definition) + "-0"] = {{"legacy", false}};
    for (int paint = 1; paint <= 40; ++paint) {
      const std::string key = std::to_string(definition) + "-" + std::to_string(paint * 7);
      const std::string package = "v2/paint/0123456789abcdef/" + key + ".json";
      index["paints"][key] = package;
      index["appearances"][key] = {{"legacy", paint % 2 == 0}, {"paint", package}};
    }
  }
  for (int prop = 0; prop < 3000; ++prop)
    index["props"]["keychain-" + std::to_string(prop)] = {
        {"animations", nullptr}, {"materialNotice", nullptr}, {"model", model}, {"sourceMaterial", nullptr}};
  return index.dump();
}

void report(const char* what, double ours, double peer, const char* target) {
  std::printf("%-34s ours %8.1f ms  peer %8.1f ms  ratio %.2f  difference %+.1f ms (target %s)\n", what, ours * 1e3,
              peer * 1e3, ours / peer, (ours - peer) * 1e3, target);
}

// Peak resident memory of one velmora-ipc call, in MiB; negative when the call failed.
double ipc_peak_mib(const std::string& program, const std::string& args) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(program.c_str(), program.c_str(), "prepare_server_model", args.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main() {
  velmora::bench::LoopbackFixture fixture;
  const fs::path& data = fixture.data;
  const fs::path& tree = fixture.catalog;

  constexpr std::size_t blob_size = 100'000'000;
  std::string glb = big_glb(blob_size);
  const std::string model = "v1/blobs/" + velmora::remote_assets::sha256_of(glb) + ".glb";
  velmora::testing::write_file(tree / model, glb);
  glb.clear();
  glb.shrink_to_fit();
  const std::string index = full_index(model);
  velmora::testing::write_file(tree / "v2/components.json", index);
  const std::string base = fixture.serve();
  const velmora::records::LocalModelRequest request{7, 0};

  // First builds: nothing cached, neither the blob nor the entry (the index stays cached).
  const double first = best_seconds(3, [&] {
    fs::remove_all(data / "local-models-v1");
    if (fs::exists(data / "vps-assets-v1"))
      for (const auto& entry : fs::recursive_directory_iterator(data / "vps-assets-v1"))
        if (entry.is_regular_file() && entry.file_size() == blob_size) fs::remove(entry.path());
    auto built = velmora::server_models::prepare_server_model(base, request, {});
    if (!built) std::printf("build failed: %s\n", built.error().c_str());
    return built.has_value();
  });
  // The remote asset cache's part of it: download, digest check, flushed store.
  const double reader = best_seconds(3, [&] {
    for (const auto& entry : fs::recursive_directory_iterator(data / "vps-assets-v1"))
      if (entry.is_regular_file() && entry.file_size() == blob_size) fs::remove(entry.path());
    return velmora::remote_assets::open_vps_asset_cache(base, model, {}).has_value();
  });
  const fs::path peer_file = fixture.temp.path() / "peer.glb";
  const double curl = best_seconds(3, [&] { return curl_and_sha256(fixture, base + "/" + model, peer_file); });
  report("first build, 100 MB model", first, curl, "ratio <= 1.5");
  report("its blob download alone", reader, curl, "ratio <= 1.5");

  const double repeat =
      best_seconds(20, [&] { return velmora::server_models::prepare_server_model(base, request, {}).has_value(); });
  const double index_read = best_seconds(20, [&] {
    return velmora::remote_assets::read_remote_asset(base, "v2/components.json",
                                                     velmora::remote_assets::AssetKind::manifest)
        .has_value();
  });
  std::printf("index size: %.1f MB\n", static_cast<double>(index.size()) / 1e6);
  report("repeated build vs cached index", repeat, index_read, "difference <= 10 ms");

  fs::remove_all(data);
  const double peak = ipc_peak_mib(
      VELMORA_BINARY_DIR "/tools/ipc/velmora-ipc",
      R"({"baseUrl":")" + base + R"(","request":{"definitionIndex":7},)" + R"("progress":{"__velmoraChannel":1}})");
  std::printf("first build peak memory (velmora-ipc): %.1f MiB (target <= %.1f MiB)\n", peak,
              static_cast<double>(blob_size) / 1048576.0 + 64);
  return 0;
}
