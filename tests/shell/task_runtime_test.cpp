#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "shell/task_runtime.h"

namespace velmora::shell {
namespace {

// Jobs that only finish once all of them are running at the same time.
struct Gate {
  std::mutex lock;
  std::condition_variable wake;
  int running = 0;
  void arrive_and_wait(int expected) {
    std::unique_lock guard(lock);
    ++running;
    wake.notify_all();
    wake.wait(guard, [&] { return running >= expected; });
  }
};

TEST(TaskRuntimeTest, BlockingPoolGrowsSoLongJobsDoNotStarveEachOther) {
  TaskRuntime runtime(1, 16);
  Gate gate;
  std::atomic<int> done = 0;
  constexpr int jobs = 8;
  for (int i = 0; i < jobs; ++i)
    runtime.spawn_blocking([&] {
      gate.arrive_and_wait(jobs);
      ++done;
    });
  // Would deadlock if the pool did not grow to hold all eight at once.
  EXPECT_EQ(runtime.run_blocking([] { return 7; }), 7);
  while (done < jobs) std::this_thread::yield();
  EXPECT_GE(runtime.blocking_threads(), static_cast<size_t>(jobs));
  EXPECT_LE(runtime.blocking_threads(), 16u);
}

TEST(TaskRuntimeTest, PoolStopsGrowingAtItsCap) {
  ThreadPool pool(2);
  std::atomic<int> done = 0;
  std::mutex hold;
  hold.lock();
  for (int i = 0; i < 6; ++i)
    pool.submit([&] {
      std::lock_guard guard(hold);
      ++done;
    });
  EXPECT_EQ(pool.thread_count(), 2u);
  hold.unlock();
  while (done < 6) std::this_thread::yield();
}

}  // namespace
}  // namespace velmora::shell
