#include "shell/task_runtime.h"

#include <algorithm>

namespace velmora::shell {

ThreadPool::ThreadPool(std::size_t cap) : cap_(std::max<std::size_t>(cap, 1)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(job));
    // Grow when every thread is busy, so a queued job never waits behind a long one
    // unless the cap is reached.
    if (idle_ < queue_.size() && threads_.size() < cap_) threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

std::size_t ThreadPool::thread_count() {
  std::lock_guard guard(lock_);
  return threads_.size();
}

void ThreadPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    ++idle_;
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping with nothing left
    auto job = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    job();
    guard.lock();
  }
}

TaskRuntime& shared_runtime() {
  // Never destroyed: detached work may still be running when the process ends.
  static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()), 512);
  return *runtime;
}

}  // namespace velmora::shell
