// The Blender probe against the same Blender command run directly, and a cached
// "model_export_formats" answer against the scan that fills the cache, in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/app.h"
#include "export_tools/blender_probe.h"
#include "platform/process.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const fs::path blender = "/usr/bin/blender";
// The machine may be busy: alternate the two and compare medians.
constexpr int probe_runs = 9;
// The count of cached calls timed after the one scan; their total time is divided by this number
// to get the cost of each call.
constexpr int cached_calls = 200;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The probe's own command line, with its output thrown away.
double direct_blender_seconds() {
  // Opened close-on-exec and held until the function returns, so `output_fd` stays valid while the
  // child runs.
  velmora::platform::UniqueFd null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  velmora::platform::ProcessSpec spec;
  spec.program = blender;
  spec.arguments = {"--background",
                    "--factory-startup",
                    "--disable-autoexec",
                    "--python-exit-code",
                    "1",
                    "--python-expr",
                    velmora::export_tools::probe_expression()};
  spec.output_fd = null_output.get();
  // The clock starts before the spawn, so process start-up is counted, as it is in the timed
  // `probe_blender` call.
  const auto start = Clock::now();
  auto child = velmora::platform::spawn_process(spec);
  // A failed spawn yields -1, which still goes into `directs` and its median.
  if (!child) return -1;
  // The loop ends on an error from `try_wait` or once the child has ended. Otherwise it waits up
  // to one second and checks again.
  for (;;) {
    auto ended = child->try_wait();
    if (!ended || *ended) break;
    (void)child->wait_for_end(1000ms);
  }
  return seconds_since(start);
}

// Takes the upper middle of the sorted copy; with the 9 runs here that is index 4.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Sends a `model_export_formats` call with a JSON body and keeps only the answer's body text,
// which `main` compares.
std::string call(velmora::shell::HeadlessShell& shell, velmora::core::App& app, const std::string& body) {
  velmora::shell::Call call;
  call.command = "model_export_formats";
  call.window = "main";
  call.kind = velmora::shell::PayloadKind::Json;
  call.body = body;
  call.headers.push_back({"content-type", "application/json"});
  return shell
      .invoke([&app](velmora::shell::Call c) { velmora::app::invoke_handler(app, std::move(c)); }, std::move(call))
      .body;
}

}  // namespace

int main() {
  // A missing Blender returns 0, so it counts as nothing measured rather than as a failure.
  if (!fs::exists(blender)) {
    std::printf("no Blender at %s; nothing measured\n", blender.c_str());
    return 0;
  }
  std::vector<double> directs, probes;
  for (int run = 0; run < probe_runs; ++run) {
    directs.push_back(direct_blender_seconds());
    const auto start = Clock::now();
    // Alternating the direct run with the probe in each round spreads machine load over both
    // lists.
    auto tool = velmora::export_tools::probe_blender(blender, 20s);
    probes.push_back(seconds_since(start));
    // Any probe error ends the bench with status 1, after printing the error.
    if (!tool) {
      std::printf("probe failed: %s\n", tool.error().c_str());
      return 1;
    }
  }
  const double direct = median(directs);
  const double probe = median(probes);
  std::printf(
      "medians of %d runs each\nblender command directly: %6.3f s\nprobe_blender:            %6.3f s  (%+.3f s, ratio "
      "%.3f; target <= +0.2 s)\n",
      probe_runs, direct, probe, probe - direct, probe / direct);

  // An empty home: only the system's Blender is found.
  const fs::path home = fs::temp_directory_path() / ("velmora-bench-tools-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("VELMORA_QA_DATA_DIR");
  velmora::shell::HeadlessShell shell({"main"}, {});
  // The app is made once, through a static pointer, and is never deleted.
  static velmora::core::App* const app = new velmora::core::App(shell, velmora::shell::shared_runtime());
  const auto scan_start = Clock::now();
  // `refresh` true forces the scan that fills the cache; this single call is the scan time.
  const std::string scanned = call(shell, *app, R"({"refresh":true})");
  const double scan = seconds_since(scan_start);
  const auto cached_start = Clock::now();
  std::string cached;
  // Only the last cached answer is kept; it is compared with the scan's answer below.
  for (int i = 0; i < cached_calls; ++i) cached = call(shell, *app, R"({"refresh":false})");
  const double each = seconds_since(cached_start) / cached_calls;
  // The home is removed before the comparison, so the failure path also leaves nothing behind.
  fs::remove_all(home);
  if (cached != scanned) {
    std::printf("the cached answer differs from the scan: %s\n", cached.c_str());
    return 1;
  }
  // The ratio is only printed; the target checked by eye is the absolute 5 ms.
  std::printf(
      "model_export_formats scan:   %8.3f ms\nmodel_export_formats cached: %8.3f ms  (ratio %.5f; target < 5 ms)\n",
      scan * 1000, each * 1000, each / scan);
  return 0;
}
