// Start-up of the windowed program: from exec to its main window being mapped on the X server in
// DISPLAY, against the same binary serving bare pages (a start-up page and a main page that hands
// over at once), the two alternating. Driven by startup_bench.sh under Xvfb.
// usage: velmora_startup_timer PROGRAM BARE_PAGES_DIR WORK_DIR RUNS [PEER_NAME]
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto run_limit = std::chrono::seconds(60);

// The first window the program maps is the start-up window; the next other one is the main window.
std::optional<double> time_to_main_window(Display* display, const std::string& program, const fs::path& qa_dir,
                                          const std::string& pages_dir) {
  while (XPending(display) > 0) {
    XEvent stale;
    XNextEvent(display, &stale);
  }
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::setpgid(0, 0);
    ::setenv("VELMORA_QA_DATA_DIR", qa_dir.c_str(), 1);
    if (pages_dir.empty())
      ::unsetenv("VELMORA_QA_PAGES_DIR");
    else
      ::setenv("VELMORA_QA_PAGES_DIR", pages_dir.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(child, child);
  std::optional<double> seconds;
  Window first = 0;
  while (!seconds && Clock::now() - start < run_limit) {
    if (XPending(display) == 0) {
      pollfd wait{ConnectionNumber(display), POLLIN, 0};
      ::poll(&wait, 1, 100);
      if (XPending(display) == 0) continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    if (first == 0)
      first = event.xmap.window;
    else if (event.xmap.window != first)
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  ::kill(-child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return seconds;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

void print(const char* what, const Spread& s, const char* unit, double scale) {
  std::printf("%-34s %.2f–%.2f–%.2f%s\n", what, s.min * scale, s.median * scale, s.max * scale, unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s PROGRAM BARE_PAGES_DIR WORK_DIR RUNS [PEER_NAME]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const std::string pages = fs::absolute(argv[2]).string();
  const fs::path work = fs::absolute(argv[3]);
  const int runs = std::max(1, std::atoi(argv[4]));
  const std::string peer = argc == 6 ? argv[5] : "same binary with bare pages";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  // Each side keeps its own data folder, warm from the first (unmeasured) start.
  const fs::path ours_dir = work / "velmora-qa-startup-program";
  const fs::path bare_dir = work / "velmora-qa-startup-bare";
  fs::create_directories(ours_dir);
  fs::create_directories(bare_dir);
  if (!time_to_main_window(display, program, ours_dir, "") || !time_to_main_window(display, program, bare_dir, pages)) {
    std::printf("the main window was not shown within %lld s\n", static_cast<long long>(run_limit.count()));
    return 1;
  }
  std::vector<double> ours, bare, ratios;
  for (int i = 0; i < runs; ++i) {
    // Alternate which side goes first, so a change of load meets both alike.
    std::optional<double> a, b;
    if (i % 2 == 0) {
      a = time_to_main_window(display, program, ours_dir, "");
      b = time_to_main_window(display, program, bare_dir, pages);
    } else {
      b = time_to_main_window(display, program, bare_dir, pages);
      a = time_to_main_window(display, program, ours_dir, "");
    }
    if (!a || !b) {
      std::printf("run %d: the main window was not shown\n", i + 1);
      return 1;
    }
    ours.push_back(*a);
    bare.push_back(*b);
    ratios.push_back(*a / *b);
  }
  std::printf("start-up to the main window, %d alternating runs each (min–median–max)\n", runs);
  print("program", spread(ours), " s", 1);
  print(peer.c_str(), spread(bare), " s", 1);
  print("ratio per run", spread(ratios), "x", 1);
  if (argc == 5) std::printf("targets: program <= 1.5 s on an idle machine, ratio <= 1.3x\n");
  XCloseDisplay(display);
  return 0;
}
