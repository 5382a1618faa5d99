#pragma once
// The asynchronous runtime of the commands: a fixed pool of worker threads for
// command tasks and a blocking pool that grows on demand up to a cap, so long file,
// process and network work never starves quick commands.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::shell {

class ThreadPool {
 public:
  // Starts no thread until work arrives; keeps at most `cap` threads.
  explicit ThreadPool(std::size_t cap);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);
  std::size_t thread_count();

 private:
  void work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t cap_;
  bool stopping_ = false;
};

class TaskRuntime {
 public:
  TaskRuntime(std::size_t workers, std::size_t blocking_cap) : workers_(workers), blocking_(blocking_cap) {}

  void spawn(std::function<void()> task) { workers_.submit(std::move(task)); }
  void spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }

  // Runs `work` on the blocking pool and waits for its result.
  template <class F>
  auto run_blocking(F work) -> decltype(work()) {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto result = task->get_future();
    blocking_.submit([task] { (*task)(); });
    return result.get();
  }

  std::size_t blocking_threads() { return blocking_.thread_count(); }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

// The process's runtime, created at its first use.
TaskRuntime& shared_runtime();

}  // namespace velmora::shell
