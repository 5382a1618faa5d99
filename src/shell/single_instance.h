#pragma once
// One running program per user session: the first start listens on a per-user Unix
// socket; a later start hands its arguments and working folder over and ends.
#include <atomic>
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

using InstanceOutcome = std::variant<std::unique_ptr<InstanceListener>, HandedOver>;

// `runtime_dir` is normally $XDG_RUNTIME_DIR; the socket lives in a 0700 folder named
// after the identifier inside it.
Result<InstanceOutcome> acquire_single_instance(const std::filesystem::path& runtime_dir, const std::string& identifier,
                                                const SecondStart& this_start,
                                                std::function<void(SecondStart)> on_second_start);

std::filesystem::path default_runtime_dir();

}  // namespace velmora::shell
