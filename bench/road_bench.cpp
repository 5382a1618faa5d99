// Repeated weapon, first-person and agent requests answered from the local model cache, against the
// first request that builds each entry (decompiler runs, rigging, store) in the same run. Target for
// the first-person and agent reuse: under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "local_models/agent_clip.h"
#include "local_models/commands.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The process id in the folder name keeps two concurrent bench runs from sharing or deleting each
// other's game and cache.
const fs::path bench_dir = fs::temp_directory_path() / ("velmora-bench-road-" + std::to_string(::getpid()));
const fs::path fake_game = fs::path(VELMORA_BINARY_DIR) / "tools/fake-game/velmora-fake-game";

// Written by every prepare_game call; only BM_CachedWeaponPrepare reads it, right after its own
// call sets it.
double build_seconds = 0;

bool prepare_game() {
  // Each call wipes the whole folder, so the game, the home directory and the model cache all
  // start empty.
  fs::remove_all(bench_dir);
  const std::string command = fake_game.string() + " '" + (bench_dir / "home").string() + "' >/dev/null";
  // A failing fake-game run returns false before HOME or any other variable is changed.
  if (std::system(command.c_str()) != 0) return false;
  ::setenv("HOME", (bench_dir / "home").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("VELMORA_STANDIN_CALL_LOG");
  ::setenv("VELMORA_QA_DATA_DIR", (bench_dir / "velmora-qa-bench").c_str(), 1);
  // This times the first weapon request, which builds the entry, so build_seconds covers the whole
  // uncached path.
  const auto start = Clock::now();
  const bool built = velmora::local_models::prepare_local_model_command({7, std::nullopt}).has_value();
  build_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return built;
}

void BM_CachedWeaponPrepare(benchmark::State& state) {
  // Each benchmark function and each cached_prepare instantiation has its own static. prepare_game
  // therefore runs once per benchmark, and each benchmark starts from a fresh game and an empty
  // cache.
  static const bool ready = prepare_game();
  if (!ready) {
    state.SkipWithError("the synthetic game or the first build failed");
    return;
  }
  // The loop sums its own clock readings, so cached_ms covers only the prepare call and not the
  // framework's bookkeeping.
  double total = 0;
  std::size_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = velmora::local_models::prepare_local_model_command({7, std::nullopt});
    total += std::chrono::duration<double>(Clock::now() - start).count();
    ++runs;
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
  // With the fixed 200 iterations, runs is at least 1 here. For example, 0.4 s in total gives 2 ms
  // cached_ms, and a 1.6 s build gives a ratio of 0.00125.
  state.counters["cached_ms"] = total / static_cast<double>(runs) * 1000;
  state.counters["build_ms"] = build_seconds * 1000;
  state.counters["ratio_to_first_build"] = total / static_cast<double>(runs) / build_seconds;
}
BENCHMARK(BM_CachedWeaponPrepare)->Unit(benchmark::kMillisecond)->Iterations(200);

// A build timed once, then the same request repeated from the cache.
template <class Prepare>
void cached_prepare(benchmark::State& state, Prepare prepare) {
  static const bool ready = prepare_game();
  if (!ready) {
    state.SkipWithError("the synthetic game or the first build failed");
    return;
  }
  // prepare_game built only the weapon entry, so this call builds the viewmodel or agent entry and
  // is timed as the build.
  const auto first = Clock::now();
  auto built = prepare();
  const double first_seconds = std::chrono::duration<double>(Clock::now() - first).count();
  // Without a built entry the loop would time builds rather than cache reads, so the benchmark
  // stops here.
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  double total = 0;
  std::size_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = prepare();
    total += std::chrono::duration<double>(Clock::now() - start).count();
    ++runs;
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["cached_ms"] = total / static_cast<double>(runs) * 1000;
  state.counters["build_ms"] = first_seconds * 1000;
  state.counters["ratio_to_first_build"] = total / static_cast<double>(runs) / first_seconds;
}

void BM_CachedViewModelPrepare(benchmark::State& state) {
  cached_prepare(state, [] {
    return velmora::local_models::prepare_local_viewmodel_command({7, std::nullopt, std::nullopt, std::nullopt});
  });
}
BENCHMARK(BM_CachedViewModelPrepare)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CachedAgentPrepare(benchmark::State& state) {
  cached_prepare(state, [] {
    return velmora::local_models::prepare_local_agent_command(
        {"agent-5205", 49u, std::nullopt, std::nullopt, std::nullopt});
  });
}
BENCHMARK(BM_CachedAgentPrepare)->Unit(benchmark::kMillisecond)->Iterations(200);

// From "cancel_local_agent_clip" to the answer of the clip request it stops, while the decompiler
// sleeps in its export; target under 200 ms. The peer is the decompiler poll interval (80 ms).
void BM_CancelRunningAgentClip(benchmark::State& state) {
  static const bool ready = prepare_game();
  // When the game failed, a failure result is made so the error path below reports it.
  auto agent = ready ? velmora::local_models::prepare_local_agent_command(
                           {"agent-5205", std::nullopt, std::nullopt, std::nullopt, std::nullopt})
                     : velmora::Result<std::string>(velmora::fail("the synthetic game failed"));
  if (!agent) {
    state.SkipWithError(agent.error().c_str());
    return;
  }
  // Eight characters skip the opening {"key":" of the agent answer; the key runs up to the next
  // quote.
  const std::string key = agent->substr(8, agent->find('"', 8) - 8);  // {"key":"...
  const std::string slow = "animation/anims/world/velmora/slow_pose.vnmclip_c";
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // The clip path is hashed byte by byte (xor with the byte, then multiply), and the result is
  // printed as "clip-" followed by 16 zero-padded hex digits.
  for (const unsigned char c : slow) hash = (hash ^ c) * 0x100000001b3ULL;
  char id[32];
  std::snprintf(id, sizeof id, "clip-%016llx", static_cast<unsigned long long>(hash));
  double total = 0;
  std::size_t runs = 0;
  for (auto _ : state) {
    // A new registration is made each iteration; its flag goes to the clip request that the cancel
    // below stops.
    auto registration = velmora::local_models::register_agent_clip_request("bench");
    if (!registration) {
      state.SkipWithError(registration.error().c_str());
      return;
    }
    Clock::time_point answered;
    // The thread writes answered, and the main thread reads it only after join, so the value is
    // complete when used.
    std::thread request([&] {
      (void)velmora::local_models::prepare_local_agent_clip_command({key, id, "bench"}, registration->flag());
      answered = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the decompiler is asleep by now
    const auto cancelled = Clock::now();
    (void)velmora::local_models::cancel_agent_clip_request("bench");
    request.join();
    // Only the span from the cancel call to the clip answer is counted, not the 500 ms wait.
    total += std::chrono::duration<double>(answered - cancelled).count();
    ++runs;
  }
  state.counters["cancel_to_answer_ms"] = total / static_cast<double>(runs) * 1000;
  // For example, a 120 ms mean gives 120 / 80 = 1.5.
  state.counters["ratio_to_poll_interval"] = total / static_cast<double>(runs) / 0.080;
}
// Each iteration lasts at least 500 ms, so the 10 iterations take at least 5 s.
BENCHMARK(BM_CancelRunningAgentClip)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The folder is removed only after every benchmark has run, so all of them can use it.
  fs::remove_all(bench_dir);
  return 0;
}
