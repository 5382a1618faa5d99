/*
 * Stands in for a windowed shell. It records window requests, zoom factors and the first exit code
 * under one mutex, and queues each listener notification as a job instead of calling it at once.
 * Queued jobs run only inside invoke. invoke passes the call to the handler with a responder that
 * stores the answer and wakes the waiter. The invoking thread then runs queued jobs outside the
 * lock until the answer is there, so emit and send_channel reach the listener on that thread, in
 * the order they were queued.
 */
#include "shell/headless_shell.h"

#include <memory>

namespace velmora::shell {

HeadlessShell::HeadlessShell(std::set<std::string> windows, Listener listener)
    : windows_(std::move(windows)), listener_(std::move(listener)) {}

Answer HeadlessShell::invoke(const InvokeHandler& handler, Call call) {
  // The responder and this waiter both hold the slot through the shared pointer, so it lives as
  // long as either of them.
  struct Slot {
    std::optional<Answer> answer;
  };
  auto slot = std::make_shared<Slot>();
  call.responder = Responder([this, slot](Answer answer) {
    // Notified under the lock: once the waiter sees the answer it may destroy the shell.
    std::lock_guard guard(lock_);
    slot->answer = std::move(answer);
    wake_.notify_all();
  });
  // A handler that answers before returning has already filled the slot, so the first wait below
  // returns at once.
  handler(std::move(call));
  std::unique_lock guard(lock_);
  for (;;) {
    // The predicate covers spurious wakeups and any notify that came before the wait began.
    wake_.wait(guard, [&] { return slot->answer.has_value() || !jobs_.empty(); });
    // Jobs queued before the answer (progress messages) run first, in order.
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released while a job runs, so the job can queue more jobs or emit without
      // deadlocking on the non-recursive mutex.
      guard.unlock();
      job();
      guard.lock();
    }
    // The answer is checked only after the queue is empty, so jobs queued before the wakeup always
    // run before invoke returns.
    if (slot->answer) return std::move(*slot->answer);
  }
}

bool HeadlessShell::has_window(const std::string& label) {
  std::lock_guard guard(lock_);
  return windows_.contains(label);
}

Status HeadlessShell::window_request(const std::string& label, WindowRequest request) {
  std::lock_guard guard(lock_);
  if (!windows_.contains(label)) return fail("window not found: " + label);
  requests_.emplace_back(label, request);
  // Close is recorded first and then the label is removed, so later requests for that window fail
  // with window not found.
  if (request == WindowRequest::Close) windows_.erase(label);
  return {};
}

Status HeadlessShell::set_zoom(const std::string& label, double factor) {
  std::lock_guard guard(lock_);
  if (!windows_.contains(label)) return fail("window not found: " + label);
  // A later factor for the same label replaces the earlier one.
  zoom_[label] = factor;
  return {};
}

std::optional<double> HeadlessShell::zoom(const std::string& label) {
  std::lock_guard guard(lock_);
  auto it = zoom_.find(label);
  return it == zoom_.end() ? std::nullopt : std::optional<double>(it->second);
}

void HeadlessShell::emit(const std::string& label, const std::string& event, const std::string& payload_json) {
  // The strings are captured by value because the job runs later, after the caller's references
  // may be gone.
  run_on_main([this, label, event, payload_json] {
    if (listener_.event) listener_.event(label, event, payload_json);
  });
}

void HeadlessShell::send_channel(const std::string& label, std::uint64_t channel, std::uint64_t index,
                                 const std::string& message_json) {
  run_on_main([this, label, channel, index, message_json] {
    if (listener_.channel) listener_.channel(label, channel, index, message_json);
  });
}

void HeadlessShell::request_exit(int code) {
  std::lock_guard guard(lock_);
  // The first code wins: request_exit(3) followed by request_exit(0) leaves 3.
  if (!exit_code_) exit_code_ = code;
}

void HeadlessShell::run_on_main(std::function<void()> job) {
  std::lock_guard guard(lock_);
  jobs_.push_back(std::move(job));
  wake_.notify_all();
}

DialogAnswer HeadlessShell::show_dialog(const DialogRequest&) { return fail(dialog_unavailable_text); }

// Windows without a display have no geometry to keep or restore.
std::unique_ptr<MainWindow> HeadlessShell::window_geometry(const std::string&) { return nullptr; }

std::vector<std::pair<std::string, WindowRequest>> HeadlessShell::window_requests() {
  std::lock_guard guard(lock_);
  // Returns a copy, so the caller can read it after the lock is released.
  return requests_;
}

std::optional<int> HeadlessShell::exit_code() {
  std::lock_guard guard(lock_);
  return exit_code_;
}

}  // namespace velmora::shell
