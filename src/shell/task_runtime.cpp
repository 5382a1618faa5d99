#include "shell/task_runtime.h"

#include <algorithm>

namespace velmora::shell {
namespace {

// The pool whose thread this is, if any.
thread_local const ThreadPool* current_pool = nullptr;

}  // namespace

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
    grow_if_needed();
  }
  wake_.notify_one();
}

void ThreadPool::grow_if_needed() {
  // Grow when every thread is busy, so a queued job never waits behind a long one
  // unless the cap is reached; waiting threads leave their place free.
  if (idle_ < queue_.size() && threads_.size() < cap_ + waiting_) threads_.emplace_back([this] { work(); });
}

bool ThreadPool::runs_on_this_thread() const { return current_pool == this; }

void ThreadPool::begin_wait() {
  {
    std::lock_guard guard(lock_);
    --running_;
    ++waiting_;
    grow_if_needed();
  }
  wake_.notify_one();
}

void ThreadPool::end_wait() {
  std::lock_guard guard(lock_);
  --waiting_;
  ++running_;
}

std::size_t ThreadPool::thread_count() {
  std::lock_guard guard(lock_);
  return threads_.size();
}

void ThreadPool::work() {
  current_pool = this;
  std::unique_lock guard(lock_);
  for (;;) {
    ++idle_;
    // Threads started for waiting ones stay; they still take no more than `cap_` jobs at once.
    wake_.wait(guard, [this] { return stopping_ || (!queue_.empty() && running_ < cap_); });
    --idle_;
    if (queue_.empty()) return;  // stopping with nothing left
    auto job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    guard.unlock();
    job();
    guard.lock();
    --running_;
    // A thread held back by the cap may take the next job now.
    if (!queue_.empty()) wake_.notify_one();
  }
}

TaskRuntime& shared_runtime() {
  // Never destroyed: detached work may still be running when the process ends.
  static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()), 512);
  return *runtime;
}

}  // namespace velmora::shell
