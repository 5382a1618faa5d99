// The charm bake's two image steps against ImageMagick doing the same work on the same files in
// the same run (one thread, zlib level 6, adaptive filters), and cached prop and sticker answers
// against parsing their index alone. Targets: colour bake at most 2x `convert -modulate`, ORM
// bake at most 1.2x `convert -combine`, cached answers at most 2x the index parse and under 20 ms.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data_tables/item_tables.h"
#include "glb/charm_maps.h"
#include "glb/png_image.h"
#include "local_models/commands.h"

// Declared here so that `run` can hand this process's whole environment to each `posix_spawn`
// child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velmora::glb::ChannelMap;

// The folder is named after this process's id, so two runs at once never share files. `main`
// empties it before the benches and removes it after them.
const fs::path work = fs::temp_directory_path() / ("velmora-bench-charm-" + std::to_string(::getpid()));
const char* const image_magick = "/usr/bin/convert";

// Runs `body` `runs` times and keeps only the fastest wall time, in seconds, so one run slowed by
// machine load does not count. With `runs` of zero it returns 1e30.
double seconds_of(const std::function<void()>& body, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Takes `argv` by value so that `data()` yields the mutable `char*` that `posix_spawn` needs. Each
// pointer stays valid until the call returns.
bool run(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t child = 0;
  // This is `posix_spawn`, not `posix_spawnp`, so no PATH lookup happens and `argv[0]` must be a
  // full path.
  if (::posix_spawn(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return false;
  int status = 0;
  // Returns true only for a normal exit with status 0. A child killed by a signal, or a failed
  // `waitpid`, counts as a failure.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A photo-like texture: smooth gradients with grain, so neither side meets a trivially
// compressible image.
void write_png(const fs::path& path, std::uint32_t side, std::uint32_t channels, unsigned seed) {
  // A fixed seed gives the same image for the same seed, so every run and both sides read
  // identical bytes.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> grain(-6, 6);
  velmora::glb::png::Image image{side, side, channels, std::vector<std::uint8_t>(std::size_t{side} * side * channels)};
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        // Colour channels mix x and y with weights c+1 and 3-c, and alpha stays 255. For example,
        // side 2048, c 0 and x = y = 2047 give (2047 + 6141) * 255 / 8192 = 254. The unsigned term
        // 3-c is never reached with c 3.
        const int base = c == 3 ? 255 : static_cast<int>((x * (c + 1) + y * (3 - c)) * 255 / (side * 4));
        // The ±6 grain is clamped back into 0..255 so it cannot wrap around in the byte.
        image.pixels[at++] = static_cast<std::uint8_t>(std::clamp(base + grain(random), 0, 255));
      }
    }
  }
  std::ofstream(path, std::ios::binary) << *velmora::glb::png::encode_png(image);
}

// The ratio is ours over peer, and "ok" means at or under the target. For example, 0.30 s against
// 0.20 s gives 1.50, which passes a target of 2.0.
void report(const char* name, double ours, double peer, double target) {
  const double ratio = ours / peer;
  std::printf("%-28s ours %8.1f ms   peer %8.1f ms   ratio %.2f (target <= %.1f) %s\n", name, ours * 1000, peer * 1000,
              ratio, target, ratio <= target ? "ok" : "MISSED");
}

void image_benches() {
  if (!fs::exists(image_magick)) {
    std::printf("ImageMagick is missing (%s): image benches skipped\n", image_magick);
    return;
  }
  const fs::path in = work / "in.png";
  write_png(in, 2048, 4, 1);
  velmora::glb::ColorAdjustments adjustments;
  adjustments.brightness = 1.1;
  adjustments.saturation = 0.9;
  // Brightness 1.1 and saturation 0.9 pair with `-modulate`'s 110 and 90. The hue shift is 3/200
  // of a full turn (about 0.094 rad), paired with 103.
  adjustments.hue_shift = 3.0 / 200.0 * 2.0 * M_PI;
  const double ours = seconds_of(
      [&] {
        auto baked = velmora::glb::bake_charm_color_map(in, adjustments);
        // Writing the file is inside the timed body, so our side includes the write just as
        // `convert` includes writing its output.
        std::ofstream(work / "ours.png", std::ios::binary) << baked.value();
      },
      3);
  const double peer = seconds_of(
      [&] {
        // `-limit thread 1` holds ImageMagick to one thread to match our side.
        run({image_magick, "-limit", "thread", "1", in.string(), "-modulate", "110,90,103", "-quality", "65",
             (work / "peer.png").string()});
      },
      3);
  report("colour bake 2048x2048 RGBA", ours, peer, 2.0);

  // Writes three 4096-square grey images, each seeded by the first character of its name so that
  // their contents differ.
  for (const char* name : {"o", "r", "m"}) write_png(work / (std::string(name) + ".png"), 4096, 1, name[0]);
  const velmora::glb::MaterialParams params = {{"o", "o.png"}, {"r", "r.png"}, {"m", "m.png"}};
  const double ours_orm = seconds_of(
      [&] {
        // Loading, and so decoding, all three inputs is timed, as `convert` must also read them.
        // Only `m` is given 0.0 as its last argument.
        auto o = velmora::glb::load_charm_channel(work, params, "o", 1.0);
        auto r = velmora::glb::load_charm_channel(work, params, "r", 1.0);
        auto m = velmora::glb::load_charm_channel(work, params, "m", 0.0);
        // The bake takes its channels in the order r, m, o, which differs from the order they were
        // loaded in.
        auto packed = velmora::glb::bake_charm_orm_map(r.value(), m.value(), o.value());
        std::ofstream(work / "orm-ours.png", std::ios::binary) << packed.value();
      },
      2);
  const double peer_orm = seconds_of(
      [&] {
        run({image_magick, "-limit", "thread", "1", (work / "o.png").string(), (work / "r.png").string(),
             (work / "m.png").string(), "-combine", "-quality", "65", (work / "orm-peer.png").string()});
      },
      2);
  report("ORM bake 3 x 4096x4096 grey", ours_orm, peer_orm, 1.2);
}

void cached_benches() {
  // `VELMORA_BINARY_DIR` comes from the build. The destination is wrapped in single quotes because
  // `std::system` passes the line through the shell.
  const fs::path fake_game = fs::path(VELMORA_BINARY_DIR) / "tools/fake-game/velmora-fake-game";
  const std::string command = fake_game.string() + " --full '" + (work / "home").string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::printf("the synthetic game could not be written: cached benches skipped\n");
    return;
  }
  ::setenv("HOME", (work / "home").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("VELMORA_STANDIN_CALL_LOG");
  ::setenv("VELMORA_QA_DATA_DIR", (work / "velmora-qa-bench").c_str(), 1);
  // These first calls build the answers that the timed loop then reads from cache. The environment
  // set just above points every lookup at the synthetic home and the bench's QA folder.
  if (!velmora::local_models::prepare_local_prop_command("keychain-38") ||
      !velmora::local_models::prepare_local_sticker_command("sticker-1")) {
    std::printf("the first builds failed: cached benches skipped\n");
    return;
  }
  // Each pair runs back to back, after a warm-up, so both sides see the same machine load.
  const auto paired = [](const std::function<void()>& ours, const std::function<void()>& peer) {
    // The cached answers take milliseconds, so this pair uses 200 averaged runs rather than the
    // best of a few.
    constexpr int runs = 200;
    // Ten untimed pairs warm caches on both sides first.
    for (int i = 0; i < 10; ++i) {
      ours();
      peer();
    }
    double ours_total = 0;
    double peer_total = 0;
    // Each timed call of ours is followed at once by one of the peer's, so load changes hit both
    // sides alike.
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      ours();
      ours_total += std::chrono::duration<double>(Clock::now() - start).count();
      start = Clock::now();
      peer();
      peer_total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return std::pair{ours_total / runs, peer_total / runs};
  };
  const auto [prop, index] =
      paired([] { (void)velmora::local_models::prepare_local_prop_command("keychain-38").value(); },
             [] { (void)velmora::data_tables::load_item_index().value(); });
  report("cached prepare_local_prop", prop, index, 2.0);
  // The empty name keeps this absolute-time line aligned under the ratio line that `report`
  // printed.
  std::printf("%-28s %.2f ms (target < 20 ms) %s\n", "", prop * 1000, prop < 0.020 ? "ok" : "MISSED");
  const auto [sticker, map] =
      paired([] { (void)velmora::local_models::prepare_local_sticker_command("sticker-1").value(); },
             [] { (void)velmora::data_tables::load_sticker_material_map().value(); });
  report("cached prepare_local_sticker", sticker, map, 2.0);
  std::printf("%-28s %.2f ms (target < 20 ms) %s\n", "", sticker * 1000, sticker < 0.020 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  fs::remove_all(work);
  fs::create_directories(work);
  // "--cached" runs only the cached-answer pair.
  if (argc < 2 || std::string(argv[1]) != "--cached") image_benches();
  // The cached pair runs in every mode. Only the image benches depend on `--cached`.
  cached_benches();
  fs::remove_all(work);
  return 0;
}
