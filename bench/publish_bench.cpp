// The headless publisher: the blob store against sha256sum + cp + sync of the same file, the
// publisher's own cost per component beside the decompiler's run time (from the stand-in's call
// log), and a resumed run over a finished publication of the full synthetic installation.
// Targets: blob store within 1.3x of the peer; own cost under 50 ms per component; resumed run
// under 5 s without a decompiler start.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vps/vps_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path bench_dir = fs::temp_directory_path() / ("velmora-bench-publish-" + std::to_string(::getpid()));
const std::string bin = VELMORA_BINARY_DIR;
const fs::path home = bench_dir / "home";
const fs::path calls = bench_dir / "calls.jsonl";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// One publisher run with the synthetic installation; progress lines are dropped.
bool publish(const std::vector<std::string>& args) {
  std::string command = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u LOCALAPPDATA -u VELMORA_QA_DATA_DIR HOME='" +
                        home.string() + "' VELMORA_STANDIN_CALL_LOG='" + calls.string() + "' '" + bin + "/src/velmora'";
  for (const auto& arg : args) command += " '" + arg + "'";
  return shell(command + " > /dev/null 2> '" + (bench_dir / "stderr.txt").string() + "'");
}

struct CallTimes {
  std::size_t count = 0;
  double seconds = 0;
};

CallTimes read_calls() {
  CallTimes times;
  std::ifstream in(calls);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto call = nlohmann::json::parse(line);
    ++times.count;
    times.seconds += static_cast<double>(call.value("end", 0LL) - call.value("start", 0LL)) / 1e9;
  }
  return times;
}

void blob_store() {
  const fs::path source = bench_dir / "blob-source.bin";
  if (!shell("head -c 268435456 /dev/urandom > '" + source.string() + "'")) return;
  double ours = 0;
  double peer = 0;
  constexpr int rounds = 3;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(bench_dir / "v1");
    fs::remove_all(bench_dir / "peer");
    fs::create_directories(bench_dir / "peer");
    auto start = Clock::now();
    shell("sha256sum '" + source.string() + "' > /dev/null && cp '" + source.string() + "' '" +
          (bench_dir / "peer").string() + "' && sync '" + (bench_dir / "peer").string() + "'");
    peer += seconds_since(start);
    start = Clock::now();
    auto stored = velmora::vps::store_blob(bench_dir / "v1", source);
    ours += seconds_since(start);
    if (!stored) {
      std::printf("store_blob failed: %s\n", stored.error().c_str());
      return;
    }
  }
  std::printf("store_blob 256 MiB: %.3f s; sha256sum + cp + sync: %.3f s; ratio %.2f (target <= 1.30)\n", ours / rounds,
              peer / rounds, ours / peer);
  fs::remove(source);
}

const fs::path out = bench_dir / "out";

void own_cost() {
  auto start = Clock::now();
  if (!publish({"--export-vps-components", out.string(), "models"})) {
    std::printf("models run failed\n");
    return;
  }
  const double models_wall = seconds_since(start);
  const CallTimes models = read_calls();
  std::ifstream report(out / "components-report.json");
  const auto completed = nlohmann::json::parse(report).value("completed", 0ULL);
  std::printf(
      "models run: %llu components in %.2f s, decompiler %zu runs %.2f s; own cost %.1f ms per component "
      "(target <= 50 ms)\n",
      static_cast<unsigned long long>(completed), models_wall, models.count, models.seconds,
      (models_wall - models.seconds) / static_cast<double>(completed) * 1000);
}

void resumed_publication() {
  // The whole publication, then "all" once more over it. Without an animation library the run
  // ends at its last stage with the library's text, after every other stage has been walked.
  const bool finished = publish({"--export-vps-components", out.string(), "all"});
  const std::size_t before = read_calls().count;
  const auto start = Clock::now();
  const bool again = publish({"--export-vps-components", out.string(), "all"});
  const double resumed = seconds_since(start);
  std::string ended;
  if (!finished || !again) {
    std::ifstream err(bench_dir / "stderr.txt");
    for (std::string line; std::getline(err, line);) ended = line;
    ended = " (ended with: " + ended + ")";
  }
  std::printf("resumed \"all\" run over the finished publication: %.2f s (target <= 5 s), decompiler starts %zu%s\n",
              resumed, read_calls().count - before, ended.c_str());
}

}  // namespace

// Without arguments every figure; otherwise only the named ones: "store", "own-cost", "resumed"
// (the resumed run publishes everything first, which takes long on a busy machine).
int main(int argc, char** argv) {
  const std::vector<std::string> chosen(argv + 1, argv + argc);
  const auto wanted = [&](const std::string& name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
  fs::remove_all(bench_dir);
  fs::create_directories(bench_dir);
  if (!shell("'" + bin + "/tools/fake-game/velmora-fake-game' --full '" + home.string() + "' > /dev/null")) {
    std::printf("the synthetic installation could not be written\n");
    return 1;
  }
  if (wanted("store")) blob_store();
  if (wanted("own-cost") || wanted("resumed")) own_cost();
  if (wanted("resumed")) resumed_publication();
  fs::remove_all(bench_dir);
  return 0;
}
