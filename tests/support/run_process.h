/*
 * Runs argv[0] as an exact path, since posix_spawn does no PATH search. The child gets an
 * environment built from the current one, stdin on /dev/null, and stdout and stderr on pipes. Both
 * pipes are polled and drained together until each reaches end of file, so a child that fills one
 * pipe cannot stall. After that the child is reaped; a death by signal is reported as 128 plus the
 * signal number.
 */
#pragma once
// Runs a program to its end and gives back its exit code and output, for process tests.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::testing {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The id of a process that has ended and been reaped, as a killed program's would be.
inline pid_t ended_process_id() {
  // The child exits at once. Reaping it leaves an id that names no live process.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

inline ProcessResult run_process(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& set_env = {},
                                 const std::vector<std::string>& unset_env = {}) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // A name given in set_env is dropped from the inherited environment, so the appended value is
    // the only entry. For example, setting HOME to /x drops the inherited HOME and adds HOME=/x.
    bool drop = set_env.contains(name);
    for (const auto& u : unset_env) drop = drop || u == name;
    if (!drop) env_text.push_back(entry);
  }
  for (const auto& [k, v] : set_env) env_text.push_back(k + "=" + v);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg;
  for (auto& a : args) arg.push_back(a.data());
  arg.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // The pipes are close-on-exec, so only the copies that adddup2 places on descriptors 1 and 2
  // reach the child.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // If the spawn fails, the result keeps exit_code -1 and empty output.
  const int spawned = posix_spawn(&pid, arg[0], &actions, nullptr, arg.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProcessResult result;
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so that a closed pipe is read once more; that read returns 0 and
      // counts the pipe as finished.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // For example, a child killed by SIGKILL (9) reports 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace velmora::testing
