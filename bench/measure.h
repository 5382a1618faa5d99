#pragma once
// Timing helpers shared by the benchmarks: a measured child process (wall time, peak memory, its
// standard output) and the best of several in-process runs.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::bench {

struct ChildRun {
  double seconds = 0;
  double peak_mib = 0;
  int status = -1;  // exit code, 128 + signal, or -1 when it could not start
  std::string out;
};

// Runs args[0] (looked up on PATH) with env added to this process's environment; its standard output
// comes back in `out`, so a child can report its own figure.
inline ChildRun run_child(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  for (char** e = environ; *e; ++e) env_text.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  ChildRun run;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The fastest of `times` runs with the highest peak of them all; the first failed run is returned as is.
inline ChildRun best_child_run(int times, const std::vector<std::string>& args,
                               const std::vector<std::string>& env = {}) {
  ChildRun best;
  for (int i = 0; i < times; ++i) {
    ChildRun run = run_child(args, env);
    if (run.status != 0) return run;
    const double peak = std::max(best.peak_mib, run.peak_mib);
    if (i == 0 || run.seconds < best.seconds) best = run;
    best.peak_mib = peak;
  }
  return best;
}

// Best of runs, in seconds; a failed run makes the figure -1.
inline double best_seconds(int runs, const std::function<bool()>& body) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

inline bool shell_succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace velmora::bench
