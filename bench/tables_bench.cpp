// Speed of the table loaders and of a model cache hit, each beside a peer doing comparable work
// in the same run: nlohmann::json::parse of the same text (a general JSON parser building a
// tree), and for the cache hit a plain read and parse of the same "entry.json".
//
// Targets: a cache hit under 1 ms, the item index under 2 ms, the paint-kit table under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "data_tables/embedded.h"
#include "data_tables/item_tables.h"
#include "data_tables/paint_kits.h"
#include "model_cache/model_cache.h"
#include "records/cache_entry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Times `ours` as the benchmark's figure and `peer` beside it; reports both and their ratio.
template <class Ours, class Peer>
void measure(benchmark::State& state, double target_ms, Ours&& ours, Peer&& peer) {
  double ours_total = 0, peer_total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    ours();
    const double ours_time = seconds_since(start);
    start = Clock::now();
    peer();
    peer_total += seconds_since(start);
    ours_total += ours_time;
    state.SetIterationTime(ours_time);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = ours_total / n * 1e3;
  state.counters["target_ms"] = target_ms;
  state.counters["peer_ms"] = peer_total / n * 1e3;
  state.counters["ratio_to_peer"] = ours_total / peer_total;
}

void item_index(benchmark::State& state) {
  const std::string_view text = velmora::data_tables::table_text(velmora::data_tables::Table::item_index);
  measure(
      state, 2.0, [] { benchmark::DoNotOptimize(velmora::data_tables::load_item_index()); },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}
BENCHMARK(item_index)->UseManualTime()->Unit(benchmark::kMillisecond);

void paint_kit_table(benchmark::State& state) {
  // The process keeps one table; each iteration does the same parse that builds it.
  const std::string_view text = velmora::data_tables::table_text(velmora::data_tables::Table::paint_kit_index);
  measure(
      state, 20.0, [&] { benchmark::DoNotOptimize(velmora::data_tables::read_paint_kit_table(text)); },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}
BENCHMARK(paint_kit_table)->UseManualTime()->Unit(benchmark::kMillisecond);

void cache_hit(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root = fs::path(pattern) / "local-models-v1";
  const std::string key = "0123456789abcdef-7-1449";
  fs::create_directories(root / key);
  velmora::records::CacheEntry entry;
  entry.result = {
      key,          "model",      velmora::records::LocalPaint{"paint.vmat", std::nullopt, {}, 1, false, 0.0f, 1.0f},
      std::nullopt, std::nullopt, std::nullopt};
  entry.files = {{"model", "model.glb"}, {"paint.vmat", "paint.vmat"}};
  {
    std::string glb = "glTF";
    for (std::uint32_t field : {2u, 4096u})
      for (int i = 0; i < 4; ++i) glb.push_back(static_cast<char>((field >> (8 * i)) & 0xff));
    glb.resize(4096, ' ');
    std::ofstream(root / key / "model.glb", std::ios::binary) << glb;
    std::ofstream(root / key / "entry.json", std::ios::binary) << *velmora::records::write_text(entry);
  }
  const fs::path entry_file = root / key / "entry.json";
  measure(
      state, 1.0,
      [&] {
        auto folder = velmora::model_cache::cache_key_dir(root, key);
        auto loaded = velmora::model_cache::load_cache_entry(*folder, key);
        auto model = velmora::model_cache::resolve_asset_path(*folder, loaded->files.at(loaded->result.model));
        benchmark::DoNotOptimize(velmora::model_cache::is_valid_glb_file(*model));
      },
      [&] {
        std::ifstream in(entry_file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
      });
  std::error_code ec;
  fs::remove_all(pattern, ec);
}
BENCHMARK(cache_hit)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
