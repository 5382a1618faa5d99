#pragma once
// The shell without windows: runs the same command table for tests and velmora-ipc.
// The thread that calls `invoke` or `drain` plays the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/call.h"
#include "shell/shell.h"

namespace velmora::shell {

class HeadlessShell : public Shell {
 public:
  struct Listener {
    std::function<void(const std::string& label, const std::string& event, const std::string& payload)> event;
    std::function<void(const std::string& label, std::uint64_t channel, std::uint64_t index,
                       const std::string& message)>
        channel;
  };

  explicit HeadlessShell(std::set<std::string> windows = {"startup", "main"}, Listener listener = {});

  // Hands the call to `handler` on this thread, then serves main-thread jobs until the
  // call is answered; gives back the answer.
  Answer invoke(const InvokeHandler& handler, Call call);

  bool has_window(const std::string& label) override;
  Status window_request(const std::string& label, WindowRequest request) override;
  Status set_zoom(const std::string& label, double factor) override;
  void emit(const std::string& label, const std::string& event, const std::string& payload_json) override;
  void send_channel(const std::string& label, std::uint64_t channel, std::uint64_t index,
                    const std::string& message_json) override;
  void request_exit(int code) override;
  void run_on_main(std::function<void()> job) override;
  DialogAnswer show_dialog(const DialogRequest& request) override;
  std::unique_ptr<MainWindow> window_geometry(const std::string& label) override;

  std::optional<int> exit_code();
  std::vector<std::pair<std::string, WindowRequest>> window_requests();
  std::optional<double> zoom(const std::string& label);

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::set<std::string> windows_;
  Listener listener_;
  std::optional<int> exit_code_;
  std::vector<std::pair<std::string, WindowRequest>> requests_;
  std::map<std::string, double> zoom_;
};

}  // namespace velmora::shell
