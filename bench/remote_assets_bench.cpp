// The remote asset cache against plain peers in the same run: a first loopback HTTPS read of a
// 256 MiB blob against `curl --cacert CA -o F URL && sha256sum F`, a cached read of it against
// `sha256sum` on the cached file, and "asset_cache_status" over 10,000 blobs and 500 model folders
// against `du -sb` on the two folders. Targets: 1.5x, 1.3x (1.5x with the bytes), and 2x and under
// 150 ms. Every figure is a best of several runs, the read with the bytes also alternating with its
// peer; run it on an idle machine.
// Run it on an idle machine: every figure is a best of several runs.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "asset_cache/maintenance.h"
#include "loopback_fixture.h"
#include "remote_assets/remote_asset_reader.h"
#include "remote_assets/sha256.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using velmora::bench::best_seconds;
using velmora::bench::curl_and_sha256;
using velmora::bench::shell_succeeds;

void report(const char* what, double ours, double peer, double target) {
  std::printf("%-28s ours %8.1f ms  peer %8.1f ms  ratio %.2f (target <= %.1f)\n", what, ours * 1e3, peer * 1e3,
              ours / peer, target);
}

double seconds_of(const std::function<bool()>& body) {
  const auto start = Clock::now();
  if (!body()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ours and the peer in turns, so a change of machine load meets both alike; min-median-max of each
// and of the per-turn ratio.
void report_alternating(const char* what, int runs, const std::function<bool()>& ours,
                        const std::function<bool()>& peer, double target) {
  std::vector<double> a, b, ratio;
  for (int i = 0; i < runs; ++i) {
    const bool ours_first = i % 2 == 0;
    const double first = seconds_of(ours_first ? ours : peer);
    const double second = seconds_of(ours_first ? peer : ours);
    a.push_back(ours_first ? first : second);
    b.push_back(ours_first ? second : first);
    ratio.push_back(a.back() / b.back());
  }
  const auto spread = [](std::vector<double> v, double scale) {
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f-%.2f", v.front() * scale, v[v.size() / 2] * scale, v.back() * scale);
    return std::string(text);
  };
  std::printf("%s, %d alternating runs (min-median-max): ours %s ms, peer %s ms, ratio %s (target <= %.1f)\n", what,
              runs, spread(a, 1e3).c_str(), spread(b, 1e3).c_str(), spread(ratio, 1).c_str(), target);
}

}  // namespace

int main() {
  velmora::bench::LoopbackFixture fixture;
  const fs::path& data = fixture.data;

  std::string blob(256u << 20, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= blob.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(blob.data() + i, &value, 8);
  }
  const std::string path = "v1/blobs/" + velmora::remote_assets::sha256_of(blob) + ".bin";
  velmora::testing::write_file(fixture.catalog / path, blob);
  blob.clear();
  blob.shrink_to_fit();
  const std::string base = fixture.serve();
  const fs::path peer_file = fixture.temp.path() / "peer.bin";

  // First reads: each run starts without a cached copy.
  const double first = best_seconds(3, [&] {
    fs::remove_all(data / "vps-assets-v1");
    auto read = velmora::remote_assets::read_remote_asset(base, path, velmora::remote_assets::AssetKind::asset);
    if (!read) std::printf("read failed: %s\n", read.error().c_str());
    return read.has_value();
  });
  const double curl_first = best_seconds(3, [&] { return curl_and_sha256(fixture, base + "/" + path, peer_file); });
  report("first HTTPS read, 256 MiB", first, curl_first, 1.5);

  fs::path cached;
  for (const auto& entry : fs::recursive_directory_iterator(data / "vps-assets-v1"))
    if (entry.is_regular_file() && entry.path().filename().string().size() == 62) cached = entry.path();
  // The server builds' road: the hit is checked by streaming and answered as a path.
  const double hit =
      best_seconds(5, [&] { return velmora::remote_assets::open_vps_asset_cache(base, path, {}).has_value(); });
  const double sha = best_seconds(5, [&] { return shell_succeeds("sha256sum " + cached.string() + " >/dev/null"); });
  report("cached blob check, 256 MiB", hit, sha, 1.3);
  // The page's road answers the bytes themselves, so the whole blob is in memory once.
  const double bytes_hit = best_seconds(5, [&] {
    return velmora::remote_assets::read_remote_asset(base, path, velmora::remote_assets::AssetKind::asset).has_value();
  });
  report("cached read with the bytes", bytes_hit, sha, 1.5);
  report_alternating(
      "cached read with the bytes against sha256sum", 7,
      [&] {
        return velmora::remote_assets::read_remote_asset(base, path, velmora::remote_assets::AssetKind::asset)
            .has_value();
      },
      [&] { return shell_succeeds("sha256sum " + cached.string() + " >/dev/null"); }, 1.5);
  // On a VM the first touch of fresh memory can cost more than hashing the file; shown apart so the
  // read's own share is visible.
  const double touch = best_seconds(5, [&] {
    std::string fresh(std::size_t(256) << 20, '\0');
    asm volatile("" : : "g"(fresh.data()) : "memory");  // keeps the fill
    return true;
  });
  report("bytes read less first touch", std::max(bytes_hit - touch, 0.0), sha, 1.3);
  std::printf("first touch of 256 MiB: %.1f ms\n", touch * 1e3);
  // Three first reads of ours and three of curl; a hit asks the server nothing.
  if (fixture.server().requests_for("/velmora/catalog/" + path) != 6) std::printf("cached reads reached the server\n");

  // 10,000 blobs and 500 model folders of a few files each.
  for (int i = 0; i < 10000; ++i) {
    char sub[3], name[63];
    std::snprintf(sub, sizeof sub, "%02x", i % 256);
    std::snprintf(name, sizeof name, "%062x", i);
    velmora::testing::write_file(data / "vps-assets-v1" / sub / name, "b");
  }
  for (int i = 0; i < 500; ++i) {
    char digits[41];
    std::snprintf(digits, sizeof digits, "%040x", i);
    const fs::path folder = data / "local-models-v1" / (std::string("0000000000000002-e2-") + digits);
    for (const char* file : {"entry.json", "model.glb", "paint.png"}) velmora::testing::write_file(folder / file, "m");
  }
  const double status = best_seconds(5, [] { return velmora::asset_cache::asset_cache_status().has_value(); });
  const double du = best_seconds(5, [&] {
    return shell_succeeds("du -sb " + (data / "vps-assets-v1").string() + " " + (data / "local-models-v1").string() +
                          " >/dev/null");
  });
  report("status, 10,000 + 500 entries", status, du, 2.0);
  std::printf("status absolute: %.1f ms (target < 150 ms)\n", status * 1e3);
  return 0;
}
