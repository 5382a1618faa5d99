/*
 * Keeps one process-wide state under a mutex: the count of users inside, a running-pass flag, the
 * token-to-key lease table and a broken flag. Entering waits on the condition variable until no
 * pass runs, a pass begins only at zero users, and leaving or ending a pass wakes the waiters.
 * Each step locks through Guard, and once an exception has broken the state, entering, leasing and
 * beginning a pass all fail.
 */
#include "asset_cache/gate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

#include "model_cache/model_cache.h"
#include "platform/atomic_file.h"

namespace velmora::asset_cache {

using model_cache::is_cache_entry_key;

namespace {

constexpr const char* invalid_lease_text = "Invalid cache lease.";
constexpr std::size_t lease_limit = 2048;  // leases held before one more may be added

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::string> leases;  // token -> key
  std::size_t users = 0;
  bool maintaining = false;
  bool broken = false;  // a guarded step failed by an exception; nothing here is trusted since
};

// Never destroyed: the detached maintenance thread may be waiting on it while the process exits.
State& state() {
  static auto* instance = new State;
  return *instance;
}

// Holds the state lock; an exception leaving the guarded section breaks the state.
class Guard {
 public:
  // It records the exceptions already in flight, so a Guard destroyed during unrelated unwinding
  // leaves the state alone; only an exception thrown while it is held breaks it.
  Guard() : lock_(state().mutex), exceptions_(std::uncaught_exceptions()) {}
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    if (std::uncaught_exceptions() > exceptions_) {
      state().broken = true;
      // Waiters in enter_asset_cache are woken so they see the broken flag and fail. Otherwise
      // they would wait for good, because end_asset_cache_maintenance no longer clears
      // maintaining.
      state().changed.notify_all();
    }
  }
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

bool valid_token(std::string_view token) {
  // Accepts 1 to 80 characters from A-Z, a-z, 0-9 and "-": "a-1" passes, while "a_1" and "" fail.
  if (token.empty() || token.size() > 80) return false;
  for (const char c : token)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

Status enter_asset_cache() {
  State& s = state();
  Guard guard;
  s.changed.wait(guard.lock(), [&] { return !s.maintaining || s.broken; });
  if (s.broken) return fail(cache_unavailable_text);
  ++s.users;
  return {};
}

void leave_asset_cache() {
  State& s = state();
  {
    Guard guard;
    if (s.broken) return;
    if (s.users > 0) --s.users;
  }
  s.changed.notify_all();
}

Result<AssetCacheUse> AssetCacheUse::enter() {
  if (auto entered = enter_asset_cache(); !entered) return fail(std::move(entered.error()));
  return AssetCacheUse();
}

std::size_t asset_cache_users() {
  Guard guard;
  return state().users;
}

Status lease_asset_cache(std::string_view window, std::string_view token, const std::optional<std::string>& key) {
  if (window != "main") return fail(main_window_only_text);
  if (!valid_token(token)) return fail(invalid_lease_text);
  // This use is declared before the guard, so it is destroyed after the guard has unlocked. Its
  // destructor calls leave_asset_cache, which takes the same mutex. The lease also waits while a
  // pass runs.
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));
  State& s = state();
  Guard guard;
  if (s.broken) return fail(cache_unavailable_text);
  if (!key) {
    s.leases.erase(std::string(token));
    return {};
  }
  // The size check counts the leases already held, so up to 2,049 can be stored. At that size even
  // re-leasing an existing token fails, while releasing still works.
  if (!is_cache_entry_key(*key) || s.leases.size() > lease_limit) return fail(invalid_lease_text);
  s.leases.insert_or_assign(std::string(token), *key);
  return {};
}

std::set<std::string> leased_asset_cache_keys() {
  State& s = state();
  Guard guard;
  std::set<std::string> keys;
  if (s.broken) return keys;
  for (const auto& [token, key] : s.leases) keys.insert(key);
  return keys;
}

Result<std::optional<std::set<std::string>>> begin_asset_cache_maintenance() {
  State& s = state();
  Guard guard;
  if (s.broken) return fail(cache_unavailable_text);
  // A busy cache is no error: the empty optional makes enforce_asset_cache skip its pass and
  // succeed.
  if (s.users != 0 || s.maintaining) return std::optional<std::set<std::string>>();
  s.maintaining = true;
  std::set<std::string> keys;
  // The keys are copied under the lock that sets maintaining. A later lease must enter the gate,
  // so it waits until the pass has ended.
  for (const auto& [token, key] : s.leases) keys.insert(key);
  return std::optional<std::set<std::string>>(std::move(keys));
}

void end_asset_cache_maintenance() {
  State& s = state();
  {
    Guard guard;
    if (s.broken) return;
    s.maintaining = false;
  }
  s.changed.notify_all();
}

void run_guarded_asset_cache_step(const std::function<void()>& body) {
  Guard guard;
  body();
}

// The scan dates a model by the modification time of its entry.json, so touching it moves the
// entry to the back of the pass's oldest-first order.
Status touch_cache_entry(const std::filesystem::path& key_dir) { return touch_cache_file(key_dir / "entry.json"); }

Status touch_cache_file(const std::filesystem::path& file) {
  // A null times array sets both times to now, and AT_SYMLINK_NOFOLLOW changes a link's own times,
  // never its target's.
  if (::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(platform::system_message(errno));
  return {};
}

}  // namespace velmora::asset_cache
