// Reader speed against nlohmann::json::parse on the same catalogue-like document, and the
// compact writer's throughput. Prints the figures and the reader ratio at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "records/json.h"
#include "records/record_io.h"

namespace bench_records {

// A catalogue entry as a declared record, for the direct record writer.
struct Sticker {
  // Filled from the "slot" and "wear" keys that the declaration below marks as required.
  std::uint32_t slot = 0;
  float wear = 0;
};
// The pointer parameter is unnamed and unused, so only its type picks this overload. It names the
// record "Sticker" and binds each JSON key to its member.
inline auto record_declaration(const Sticker*) {
  using namespace velmora::records::declare;
  return record<Sticker>("Sticker", required("slot", &Sticker::slot), required("wear", &Sticker::wear));
}
// Has one member for each key that catalogue() writes into an item, in the same order, so the
// whole generated array can be read as a vector of these records.
struct Item {
  std::string id;
  std::string name;
  std::string name_ru;
  std::uint32_t definition_index = 0;
  std::uint32_t paint_index = 0;
  std::string rarity;
  std::string color;
  double wear_min = 0;
  double wear_max = 0;
  double price = 0;
  bool legacy = false;
  std::string model;
  // Exactly three floats, matching the three numbers the generator writes for "camera".
  std::array<float, 3> camera{};
  std::vector<std::string> tags;
  // The generator writes two entries per item, with slots 0 and 1.
  std::vector<Sticker> stickers;
};
// Each camelCase key in the generated text is paired explicitly with its snake_case member, and
// every one of them is required.
inline auto record_declaration(const Item*) {
  using namespace velmora::records::declare;
  using R = Item;
  return record<R>("Item", required("id", &R::id), required("name", &R::name), required("nameRu", &R::name_ru),
                   required("definitionIndex", &R::definition_index), required("paintIndex", &R::paint_index),
                   required("rarity", &R::rarity), required("color", &R::color), required("wearMin", &R::wear_min),
                   required("wearMax", &R::wear_max), required("price", &R::price), required("legacy", &R::legacy),
                   required("model", &R::model), required("camera", &R::camera), required("tags", &R::tags),
                   required("stickers", &R::stickers));
}

}  // namespace bench_records

namespace {

// About 13 MB: an array of item objects with texts, integers, floats and nested arrays.
const std::string& catalogue() {
  // The text is built once, on the first call, and shared by every benchmark. Generation therefore
  // stays outside all timed loops.
  static const std::string text = [] {
    // The fixed seed makes the document the same from run to run, so both readers always see
    // identical input.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> index(1, 99999);
    nlohmann::json items = nlohmann::json::array();
    const char* rarities[] = {"consumer", "industrial", "mil-spec", "restricted", "classified", "covert"};
    std::string out = "[";
    // Items are appended until the text reaches 13,000,000 bytes, so the last item takes it
    // slightly past that. i counts items and drives the rarity, legacy and tier cycles.
    for (int i = 0; out.size() < 13'000'000; ++i) {
      if (i > 0) out += ",";
      int def = index(rng), paint = index(rng);
      // snprintf truncates at the buffer size and never writes past it.
      char buf[1024];
      // Worked case: item 0 gets rarity "consumer", legacy true and "tier0", while item 7 gets
      // "industrial", false and "tier2". wearMin falls in [0, 0.5), wearMax in [0.5, 1), price in
      // [0, 1000), the first two camera values in [-5, 5) and the third in [0, 100).
      std::snprintf(buf, sizeof buf,
                    "{\"id\":\"skin-%d-%d\",\"name\":\"Weapon | Finish Name %d (Factory New)\",\"nameRu\":"
                    "\"\xd0\x9e\xd1\x80\xd1\x83\xd0\xb6\xd0\xb8\xd0\xb5 %d\",\"definitionIndex\":%d,\"paintIndex\":%d,"
                    "\"rarity\":\"%s\",\"color\":\"#%06x\",\"wearMin\":%.17g,\"wearMax\":%.17g,\"price\":%.2f,"
                    "\"legacy\":%s,\"model\":\"weapons/models/w%d/weapon_%d.vmdl_c\","
                    "\"camera\":[%.9g,%.9g,%.9g],\"tags\":[\"weapon\",\"skin\",\"tier%d\"],"
                    "\"stickers\":[{\"slot\":0,\"wear\":%.6g},{\"slot\":1,\"wear\":%.6g}]}",
                    def, paint, i, i, def, paint, rarities[i % 6], static_cast<unsigned>(rng() & 0xFFFFFF),
                    unit(rng) * 0.5, 0.5 + unit(rng) * 0.5, unit(rng) * 1000, (i % 3 == 0) ? "true" : "false", def, def,
                    unit(rng) * 10 - 5, unit(rng) * 10 - 5, unit(rng) * 100, i % 5, unit(rng), unit(rng));
      out += buf;
    }
    // The closing bracket makes the whole text one JSON array of item objects.
    out += "]";
    return out;
  }();
  return text;
}

// Times velmora's generic tree reader on the shared catalogue. Each iteration parses the full text
// from scratch.
void own_parse(benchmark::State& state) {
  const auto& text = catalogue();
  for (auto _ : state) {
    auto value = velmora::records::parse_json(text);
    // Reports the reader's own error text when the parse fails.
    if (!value) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
    state.PauseTiming();  // freeing the tree is the same for both readers and not reading
    // The tree is dropped while timing is paused, just as in nlohmann_parse, so neither figure
    // counts freeing.
    value = nlohmann::json();
    state.ResumeTiming();
  }
  // Iterations times input size becomes the library's bytes_per_second counter, which Recorder
  // reads for the summary.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Same loop shape as own_parse, so the two figures differ only in which parser runs.
void nlohmann_parse(benchmark::State& state) {
  const auto& text = catalogue();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    value = nlohmann::json();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Writers append to one buffer that keeps its capacity between documents.
void own_write(benchmark::State& state) {
  // Parsed once before the loop, so only serialisation is timed.
  auto value = nlohmann::json::parse(catalogue());
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    velmora::records::append_json(out, value);
    // Counts the bytes actually written rather than the input size, because compact output need
    // not match the generated text byte for byte.
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void own_write_records(benchmark::State& state) {
  // The typed read happens once, untimed. If it fails there is nothing to write, so the benchmark
  // ends at once.
  auto items = velmora::records::read_text<std::vector<bench_records::Item>>(catalogue());
  if (!items) {
    state.SkipWithError(items.error().c_str());
    return;
  }
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    (void)velmora::records::append_text(out, *items);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Reads the catalogue straight into Item records, with no tree in between, to compare against the
// two tree readers.
void own_read_records(benchmark::State& state) {
  const auto& text = catalogue();
  for (auto _ : state) {
    auto items = velmora::records::read_text<std::vector<bench_records::Item>>(text);
    if (!items) state.SkipWithError(items.error().c_str());
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// dump() returns a new string each iteration, so unlike the own writers its allocation falls
// inside the timed loop.
void nlohmann_dump(benchmark::State& state) {
  auto value = nlohmann::json::parse(catalogue());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = value.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Each benchmark runs for at least two seconds, so the 13 MB iterations repeat enough times.
// Results are shown in milliseconds.
BENCHMARK(own_parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(own_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(own_write_records)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(nlohmann_dump)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(own_read_records)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's time per iteration and bytes per second for the summary.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Filled by ReportRuns, then read by main after all benchmarks finish.
  std::map<std::string, std::pair<double, double>> runs;  // name -> (seconds per iteration, bytes/s)
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const auto& run : reports) {
      // Mean wall time per iteration. For example, 4 iterations totalling 0.2 s give 0.05 s.
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      // A benchmark that never set bytes processed has no such counter and is stored with 0 bytes
      // per second.
      auto bytes = run.counters.find("bytes_per_second");
      // Keyed by function name, so a second run of the same function replaces the first.
      runs[run.run_name.function_name] = {seconds,
                                          bytes == run.counters.end() ? 0.0 : static_cast<double>(bytes->second)};
    }
    // Forwards to the console reporter so the usual table still prints.
    ConsoleReporter::ReportRuns(reports);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  // operator[] inserts a zero pair for any benchmark that did not run, so a filtered-out benchmark
  // prints as 0 MB/s.
  auto mb = [&](const char* name) { return recorder.runs[name].second / 1e6; };
  // The ratio is nlohmann time over own time: own 50 ms against 100 ms prints 2.00x. When
  // own_parse is missing, own is 0 and the ratio prints as 0.
  double own = recorder.runs["own_parse"].first, peer = recorder.runs["nlohmann_parse"].first;
  std::printf("\ninput: %.1f MB catalogue-like array\n", static_cast<double>(catalogue().size()) / 1e6);
  std::printf("reader: own %.0f MB/s, nlohmann::json::parse %.0f MB/s, ratio %.2fx (target >= 1.5x)\n", mb("own_parse"),
              mb("nlohmann_parse"), own > 0 ? peer / own : 0.0);
  std::printf(
      "writer: own %.0f MB/s from values, %.0f MB/s from records (target >= 200 MB/s), nlohmann dump %.0f MB/s\n",
      mb("own_write"), mb("own_write_records"), mb("nlohmann_dump"));
  std::printf("records: read_text %.0f MB/s\n", mb("own_read_records"));
  benchmark::Shutdown();
  return 0;
}
