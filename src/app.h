#pragma once
// The windowed (or headless) application as the commands and hooks see it.
#include <functional>
#include <mutex>

#include "link_handler.h"
#include "managed_state.h"
#include "shell/shell.h"
#include "shell/task_runtime.h"

namespace velmora {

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
    void attach(shell::Shell* shell) {
        std::lock_guard guard(shell_lock_);
        shell_ = shell;
    }
    // Runs the job on the main thread when a shell is running; gives back false otherwise.
    bool post(std::function<void()> job) {
        std::lock_guard guard(shell_lock_);
        if (!shell_) return false;
        shell_->run_on_main(std::move(job));
        return true;
    }

private:
    std::mutex shell_lock_;
    shell::Shell* shell_ = nullptr;
};

}  // namespace velmora
