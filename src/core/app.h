#pragma once
// The windowed (or headless) application as the commands and hooks see it.
#include <functional>
#include <mutex>
#include <vector>

#include "core/link_handler.h"
#include "core/managed_state.h"
#include "shell/shell.h"
#include "shell/task_runtime.h"

namespace velmora::core {

struct App {
  explicit App(shell::TaskRuntime& runtime) : runtime(runtime) {}
  explicit App(shell::Shell& shell, shell::TaskRuntime& runtime) : runtime(runtime), shell_(&shell) {}

  shell::TaskRuntime& runtime;
  Transfers transfers;
  WindowState window_state;
  Startup startup;
  LinkHandler links;

  // The running shell; commands only run while it exists.
  shell::Shell& shell() { return *shell_; }
  // Jobs posted before the shell runs wait for it (a second start during our own start).
  void attach(shell::Shell* shell) {
    std::lock_guard guard(shell_lock_);
    shell_ = shell;
    if (!shell_) return;
    for (auto& job : waiting_) shell_->run_on_main(std::move(job));
    waiting_.clear();
  }
  // Runs the job on the main thread of the running shell.
  void post(std::function<void()> job) {
    std::lock_guard guard(shell_lock_);
    if (shell_)
      shell_->run_on_main(std::move(job));
    else
      waiting_.push_back(std::move(job));
  }

 private:
  std::mutex shell_lock_;
  shell::Shell* shell_ = nullptr;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace velmora::core
