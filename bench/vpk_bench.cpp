// Reading the game's animation clip list straight from a large VPK directory, and the cost of one
// decompiler stand-in run; each figure is also given as a ratio against a plain peer in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "compiled_resource.h"
#include "local_models/agent_clip.h"
#include "local_models/agent_library.h"
#include "records/record.h"
#include "vpk/resource_references.h"
#include "vpk/vpk.h"
#include "vpk_writer.h"

// Declared so that spawn_and_wait can hand this process's own environment to every program it
// spawns.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Entries 0 to 19999 become clips and the rest become textures. Each entry gets archive number
// index modulo 30, so entry 31 goes to archive 1.
constexpr int entry_count = 200000;
constexpr int clip_count = 20000;
constexpr int archive_count = 30;

// These paths are built once at start-up and shared by every benchmark below. bench_dir outlives
// the process, so later runs reuse what earlier runs left there.
const fs::path bench_dir = fs::temp_directory_path() / "velmora-bench-vpk";
const fs::path big_archive = bench_dir / "pak01_dir.vpk";
const fs::path game_home = bench_dir / "home";
const fs::path game_archive =
    game_home / ".local/share/Steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/pak01_dir.vpk";

// Returns at once when big_archive already exists, even if an earlier run wrote it with other
// counts. Changing the constants above therefore needs that file deleted first.
void write_big_archive() {
  if (fs::exists(big_archive)) return;
  fs::create_directories(bench_dir);
  std::vector<velmora::game_files::VpkSourceEntry> entries;
  entries.reserve(entry_count);
  for (int i = 0; i < entry_count; ++i) {
    velmora::game_files::VpkSourceEntry entry;
    const auto archive = static_cast<std::uint16_t>(i % archive_count);
    if (i < clip_count) {
      // Clips are grouped by index modulo 97, so entry 150 is written as
      // group_53/clip_150.vnmclip_c.
      entry.path = fmt::format("animation/anims/world/group_{}/clip_{}.vnmclip_c", i % 97, i);
      // Every clip gets the same compiled content, built with the same two skeleton names.
      entry.content = velmora::game_files::build_compiled_resource(
          {"animation/skeletons/characters/worldmodel.vnmskel", "animation/skeletons/weapons/ak47.vnmskel"},
          "velmora-payload 1\nkind clip\nskeleton agent\n");
      // Even-numbered clips carry 32 preload bytes and odd-numbered ones carry none, so both entry
      // layouts are read.
      entry.preload_bytes = i % 2 == 0 ? 32 : 0;
      entry.archive = archive;
    } else {
      entry.path = fmt::format("materials/models/set_{}/texture_{}.vtex_c", i % 401, i);
      // Each texture is 48 bytes, all set to its index truncated to 8 bits; for example, entry
      // 20001 holds 0x21 bytes.
      entry.content.assign(48, static_cast<std::uint8_t>(i));
      if (i % 5 != 0) entry.archive = archive;  // every fifth stays in the directory file
    }
    entries.push_back(std::move(entry));
  }
  const auto image = velmora::game_files::build_vpk(entries, 2);
  if (!velmora::game_files::write_vpk(big_archive, image, 1700000000)) std::abort();
}

// Visits every directory entry, textures as well as clips, reading its head and then its resource
// names, and returns the total name count. Any failed step aborts rather than giving a faster
// figure for less work.
std::size_t read_clip_library_inputs() {
  auto directory = velmora::vpk::read_vpk_directory(big_archive);
  if (!directory) std::abort();
  std::size_t references = 0;
  for (const auto& entry : directory->entries) {
    auto head = velmora::vpk::read_vpk_entry_head(directory->files, big_archive, directory->data_base, entry);
    if (!head) std::abort();
    auto names = velmora::vpk::read_resource_references(*head);
    if (!names) std::abort();
    references += names->size();
  }
  return references;
}

// The peer: reading every byte of the directory and archive files into memory.
std::size_t read_all_files_raw() {
  std::size_t total = 0;
  // Reads in 1 MiB chunks. The loop condition also counts the last short chunk, where read fails
  // but gcount is still positive. Only regular files directly in bench_dir are counted, so the
  // home folder is skipped.
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : fs::directory_iterator(bench_dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
      total += static_cast<std::size_t>(file.gcount());
    }
  }
  return total;
}

template <class F>
double seconds_per_call(F&& f, int calls) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

void BM_ClipLibraryInputs(benchmark::State& state) {
  write_big_archive();
  // The peer is timed once before the loop, as the mean of 3 full raw reads. The ratio divides the
  // mean of the 5 timed passes by it; for example, 0.6 s against 0.2 s gives 3.
  const double peer = seconds_per_call(read_all_files_raw, 3);
  double total = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(read_clip_library_inputs());
    total += std::chrono::duration<double>(Clock::now() - start).count();
    ++runs;
  }
  state.counters["entries"] = entry_count;
  state.counters["clips"] = clip_count;
  state.counters["seconds"] = total / static_cast<double>(runs);
  state.counters["ratio_to_raw_read"] = total / static_cast<double>(runs) / peer;
}
BENCHMARK(BM_ClipLibraryInputs)->Unit(benchmark::kMillisecond)->Iterations(5);

// For an even count this takes the upper middle value: with 4 values it is index 2. An empty
// vector must not be passed. Both callers run an odd number of iterations (15 and 11), so there it
// is the true middle.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double seconds_of(F&& f) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts processor time of the calling thread only, so work the measured call hands to other
// threads is not included.
double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wall and processor time of one call; on a shared machine the processor time shows the work
// itself, the wall time adds whatever waiting for a processor the load caused.
template <class F>
std::pair<double, double> times_of(F&& f) {
  // The processor readings sit on either side of the wall timing, so both times cover the same
  // single call.
  const double cpu = thread_cpu_seconds();
  const double wall = seconds_of(std::forward<F>(f));
  return {wall, thread_cpu_seconds() - cpu};
}

// The whole library (references, classification, sorting) against reading its inputs alone; the
// two alternate, so a busy machine slows both alike. Target: within 1.5 times and under 2 s.
void BM_AgentAnimationLibrary(benchmark::State& state) {
  write_big_archive();
  std::vector<double> peer, own, peer_cpu, own_cpu;
  for (auto _ : state) {
    // The inputs are read first and the full library second in every iteration, and the medians
    // over 15 iterations damp single slow runs.
    const auto [peer_wall, peer_processor] = times_of(read_clip_library_inputs);
    const auto [own_wall, own_processor] = times_of([] {
      auto library = velmora::local_models::read_agent_animation_library(big_archive);
      // A missing library, or one whose clip count is not exactly 20000, aborts, so figures are
      // reported only for a complete read.
      if (!library || library->clips.size() != clip_count) std::abort();
      return library->clips.size();
    });
    peer.push_back(peer_wall);
    own.push_back(own_wall);
    peer_cpu.push_back(peer_processor);
    own_cpu.push_back(own_processor);
  }
  state.counters["seconds"] = median(own);
  state.counters["peer_seconds"] = median(peer);
  state.counters["ratio_to_inputs"] = median(own) / median(peer);
  state.counters["cpu_ratio_to_inputs"] = median(own_cpu) / median(peer_cpu);
}
BENCHMARK(BM_AgentAnimationLibrary)->Unit(benchmark::kMillisecond)->Iterations(15);

// The answer of a cached library against dumping the same library held as a value tree, alternating.
// Target: under 100 ms and no slower than the dump.
void BM_CachedLibraryAnswer(benchmark::State& state) {
  write_big_archive();
  // This first load runs before any timing, so each timed load inside the loop repeats the same
  // call with the same arguments.
  auto library = velmora::local_models::load_agent_animation_library(big_archive, 1);
  if (!library) std::abort();
  // The tree is built once outside the loop; the peer times only its dump to text.
  auto tree = velmora::records::to_value(**library);
  if (!tree) std::abort();
  std::vector<double> peer, own;
  for (auto _ : state) {
    peer.push_back(seconds_of([&] { return tree->dump().size(); }));
    own.push_back(seconds_of([] {
      auto cached = velmora::local_models::load_agent_animation_library(big_archive, 1);
      if (!cached) std::abort();
      return velmora::records::write_animation_library_response(**cached).size();
    }));
  }
  state.counters["milliseconds"] = 1000 * median(own);
  state.counters["peer_milliseconds"] = 1000 * median(peer);
  state.counters["ratio_to_json_dump"] = median(own) / median(peer);
}
BENCHMARK(BM_CachedLibraryAnswer)->Unit(benchmark::kMillisecond)->Iterations(11);

int spawn_and_wait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers point into the strings of args, so args must stay alive until posix_spawn
  // returns.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error go to /dev/null, so the spawned program's printing costs nothing on
  // a terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns the raw wait status, so 0 means the program exited normally with code 0.
  return status;
}

void BM_StandinRunThatDoesNothing(benchmark::State& state) {
  // The game folder is built once by the helper program when the archive is missing; any non-zero
  // exit aborts.
  if (!fs::exists(game_archive)) {
    const std::string command =
        fmt::format("{}/tools/fake-game/velmora-fake-game {} >/dev/null", VELMORA_BINARY_DIR, game_home.string());
    if (std::system(command.c_str()) != 0) std::abort();
  }
  const std::vector<std::string> standin = {std::string(VELMORA_BINARY_DIR) + "/tools/s2v-standin/velmora-s2v-standin",
                                            "-i",
                                            game_archive.string(),
                                            "-f",
                                            "velmora/failures/no_output.vmdl_c",
                                            "-o",
                                            (bench_dir / "unused.glb").string(),
                                            "-d"};
  const std::vector<std::string> peer = {"/bin/true"};
  // The peer is the mean of 20 spawns of /bin/true, the bare cost of starting a process. For
  // example, 30 ms per run against 1 ms gives a ratio of 30.
  const double peer_seconds = seconds_per_call([&] { return spawn_and_wait(peer); }, 20);
  double total = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Any run that does not exit with status 0 aborts, so the mean covers only successful runs.
    if (spawn_and_wait(standin) != 0) std::abort();
    total += std::chrono::duration<double>(Clock::now() - start).count();
    ++runs;
  }
  state.counters["milliseconds"] = 1000 * total / static_cast<double>(runs);
  state.counters["ratio_to_bin_true"] = total / static_cast<double>(runs) / peer_seconds;
}
BENCHMARK(BM_StandinRunThatDoesNothing)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
