#pragma once
// Child processes: started from an argument vector (never through a shell) in a process group of
// their own, so a time-out or a cancellation can end the child together with everything it started.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace velmora::platform {

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program name
  std::filesystem::path working_dir;
  int output_fd = -1;  // receives standard output and standard error; stdin is the null device
  int error_fd = -1;   // when set, receives standard error instead of output_fd
  // The child is killed when the thread that started it ends, also when the whole program is
  // killed outright, so it never outlives us writing into our folders. Only for a child that its
  // starting thread waits for.
  bool end_with_parent = false;
  // What the child gets then; a child that must first end what it started may ask for another.
  int parent_death_signal = SIGKILL;
  // The child's whole environment as "NAME=value" entries; none: ours.
  std::optional<std::vector<std::string>> environment;
};

struct ExitStatus {
  int code = 0;  // the exit code; for a child ended by a signal, 128 + the signal number
  bool signaled = false;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running when its owner goes away is killed with its group and reaped.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The child's process group id (equal to its pid).
  pid_t group() const { return pid_; }

  // Non-blocking: nothing while the child runs. Once it has ended, whatever it left running in its
  // group is killed and the child is reaped. Errors carry the system's description.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child has ended or limit has passed, without reaping it (try_wait does that).
  // May return earlier, e.g. on a signal.
  Status wait_for_end(std::chrono::milliseconds limit);
  // The same, and also returns once input (a pipe of the child's output) has something to read or
  // has been closed by every writer; a negative input is not looked at.
  Status wait_for_end_or_input(int input, std::chrono::milliseconds limit);
  // Kills the whole group and waits until the child has ended.
  void kill_and_wait();

 private:
  friend Result<ChildProcess> spawn_process(const ProcessSpec& spec);
  ChildProcess(pid_t pid, UniqueFd exit_fd) : pid_(pid), exit_fd_(std::move(exit_fd)) {}
  pid_t pid_ = -1;
  UniqueFd exit_fd_;  // readable once the child has ended; none where the system has no pidfd
};

// Errors carry the system's description of the failure.
Result<ChildProcess> spawn_process(const ProcessSpec& spec);

// A pipe for a child's output, read while it runs so that a flood never lands anywhere unbounded.
// The child gets `write` as ProcessSpec::output_fd; reset ours once it has started, so the reader
// sees the end when the child and what it started are gone. `read` never blocks (EAGAIN: nothing yet).
struct OutputPipe {
  UniqueFd read;
  UniqueFd write;
};
Result<OutputPipe> make_output_pipe();

std::string system_error_text(int error);

}  // namespace velmora::platform
