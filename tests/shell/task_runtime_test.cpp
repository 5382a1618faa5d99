#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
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

// A latch the test opens once; jobs held on it count how many have arrived.
struct Hold {
  std::mutex lock;
  std::condition_variable wake;
  int arrived = 0;
  bool open = false;
  void wait() {
    std::unique_lock guard(lock);
    ++arrived;
    wake.notify_all();
    wake.wait(guard, [&] { return open; });
  }
  void wait_for_arrivals(int count) {
    std::unique_lock guard(lock);
    wake.wait(guard, [&] { return arrived >= count; });
  }
  void release() {
    std::lock_guard guard(lock);
    open = true;
    wake.notify_all();
  }
};

// As many stuck commands as there are workers, each waiting on blocking work that never ends
// (a read that hangs), must leave room for the next command.
TEST(TaskRuntimeTest, CommandsWaitingOnBlockingWorkLeaveRoomForOthers) {
  constexpr int workers = 2;
  Hold stuck;
  Hold held;
  std::atomic<int> finished = 0;
  std::promise<void> answered;
  std::promise<void> third;
  // Declared last, so its threads are joined before the things its jobs use go away.
  TaskRuntime runtime(workers, 16);

  for (int i = 0; i < workers; ++i)
    runtime.spawn([&] {
      runtime.run_blocking([&] {
        stuck.wait();
        return 0;
      });
      ++finished;
    });
  stuck.wait_for_arrivals(workers);
  runtime.spawn([&] { answered.set_value(); });
  auto answer = answered.get_future();
  const bool answers = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  stuck.release();
  answer.wait();
  while (finished < workers) std::this_thread::yield();
  EXPECT_TRUE(answers) << "the stuck commands hold every worker";

  // Once they are done, the workers are as many as before for jobs that do not wait on the
  // blocking pool: a third job waits for one of two held ones.
  for (int i = 0; i < workers; ++i) runtime.spawn([&] { held.wait(); });
  held.wait_for_arrivals(workers);
  runtime.spawn([&] { third.set_value(); });
  auto started = third.get_future();
  EXPECT_EQ(started.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  held.release();
  started.wait();
}

}  // namespace
}  // namespace velmora::shell
