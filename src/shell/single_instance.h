#pragma once
// One running program per user session: the first start listens on a per-user Unix
// socket; a later start hands its arguments and working folder over and ends.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace velmora::shell {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

// Listens for later starts until destroyed; the callback runs on the listener thread.
class InstanceListener {
 public:
  InstanceListener(int fd, std::filesystem::path socket_path, std::function<void(SecondStart)> on_second_start);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  void serve();

  int fd_;
  std::filesystem::path socket_path_;
  std::function<void(SecondStart)> on_second_start_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct HandedOver {};

// A running copy holds the socket (or another start holds the turn) but did not take the
// arguments in time; it is left alone, since it may only be slow.
struct NoAnswer {};

using InstanceOutcome = std::variant<std::unique_ptr<InstanceListener>, HandedOver, NoAnswer>;

inline constexpr std::chrono::milliseconds default_answer_time{3000};

// `runtime_dir` is normally $XDG_RUNTIME_DIR; the socket lives in a 0700 folder named
// after the identifier inside it. Waiting for the turn and for the running copy's answer
// together take at most `answer_time`.
Result<InstanceOutcome> acquire_single_instance(const std::filesystem::path& runtime_dir, const std::string& identifier,
                                                const SecondStart& this_start,
                                                std::function<void(SecondStart)> on_second_start,
                                                std::chrono::milliseconds answer_time = default_answer_time);

std::filesystem::path default_runtime_dir();

}  // namespace velmora::shell
