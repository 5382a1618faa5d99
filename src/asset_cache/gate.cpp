#include "asset_cache/gate.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace velmora {

namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t users = 0;
  bool pass_running = false;
  bool broken = false;
};

Gate& gate() {
  static Gate state;
  return state;
}

}  // namespace

Status enter_asset_cache() {
  Gate& state = gate();
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return !state.pass_running || state.broken; });
  if (state.broken) return fail("The cache is unavailable.");
  ++state.users;
  return {};
}

void leave_asset_cache() {
  Gate& state = gate();
  {
    std::lock_guard lock(state.mutex);
    if (state.users > 0) --state.users;
  }
  state.changed.notify_all();
}

Result<AssetCacheUse> AssetCacheUse::enter() {
  if (auto entered = enter_asset_cache(); !entered) return fail(std::move(entered.error()));
  return AssetCacheUse();
}

std::size_t asset_cache_users() {
  Gate& state = gate();
  std::lock_guard lock(state.mutex);
  return state.users;
}

Status touch_cache_entry(const std::filesystem::path& key_dir) {
  std::error_code error;
  std::filesystem::last_write_time(key_dir / "entry.json", std::filesystem::file_time_type::clock::now(), error);
  if (error) return fail(error.message());
  return {};
}

}  // namespace velmora
