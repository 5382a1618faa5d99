#pragma once
// A lock that stays broken after a body failed by an escaped exception while holding it, so
// later users refuse instead of trusting state that was left half changed.
#include <exception>
#include <mutex>

namespace velmora::platform {

inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

class PoisonableLock {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableLock& lock) : lock_(lock), guard_(lock.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) lock_.poisoned_ = true;
    }
    bool poisoned() const { return lock_.poisoned_; }

   private:
    PoisonableLock& lock_;
    std::lock_guard<std::mutex> guard_;
    int exceptions_;
  };

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace velmora::platform
