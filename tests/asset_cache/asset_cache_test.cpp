// The asset cache: settings file, leases and the gate, the scan and the maintenance pass, on real
// folders with sparse files and set times.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "asset_cache/gate.h"
#include "asset_cache/maintenance.h"
#include "asset_cache/pass.h"
#include "asset_cache/scan.h"
#include "asset_cache/settings.h"
#include "asset_cache/status.h"
#include "cache_files.h"
#include "support/run_process.h"

namespace velmora {

using asset_cache::asset_cache_capacity_reached;
using asset_cache::asset_cache_maintenance_turn;
using asset_cache::asset_cache_settings_lock;
using asset_cache::asset_cache_status;
using asset_cache::asset_cache_status_json;
using asset_cache::asset_cache_users;
using asset_cache::AssetCacheUse;
using asset_cache::begin_asset_cache_maintenance;
using asset_cache::cache_time_now;
using asset_cache::cache_unavailable_text;
using asset_cache::CacheTime;
using asset_cache::clear_asset_cache;
using asset_cache::compute_asset_cache_status;
using asset_cache::end_asset_cache_maintenance;
using asset_cache::enforce_asset_cache;
using asset_cache::enter_asset_cache;
using asset_cache::lease_asset_cache;
using asset_cache::leased_asset_cache_keys;
using asset_cache::load_asset_cache_settings;
using asset_cache::run_guarded_asset_cache_step;
using asset_cache::save_asset_cache_settings;
using asset_cache::scan_asset_cache;
using asset_cache::set_asset_cache_limit;
using platform::PoisonableLock;

namespace {

namespace fs = std::filesystem;
using namespace testing;

// Builds the Settings record the loader and the pass use: a limit in GB and an ordered set of
// entry names to clear.
records::Settings settings_of(std::uint64_t limit, std::set<std::string> clear = {}) {
  return records::Settings{limit, std::move(clear)};
}

// A missing clear list is accepted, and duplicate names collapse into the set. A limit of 0 or 51,
// a missing limit, a repeated key or cut-off JSON each give the default limit of 5. The base text
// is 24 bytes, so the padding makes the two large files exactly 4194305 and 4194304 bytes: the
// first is refused and the second still loads.
TEST(AssetCacheSettingsTest, DamagedOrOutOfRangeFilesReadAsTheDefaults) {
  TempDir data;
  const fs::path file = data.path() / "asset-cache-settings.json";
  struct Case {
    std::string text;
    records::Settings expected;
  };
  const std::string big_valid = R"({"limitGb":7,"clear":[]})" + std::string(4'194'305 - 24, ' ');
  const std::vector<Case> cases = {
      {R"({"limitGb":7})", settings_of(7)},
      {R"({"limitGb":7,"clear":["b","a","b"]})", settings_of(7, {"a", "b"})},
      {R"({"limitGb":0})", settings_of(5)},
      {R"({"limitGb":51})", settings_of(5)},
      {R"({"clear":["a"]})", settings_of(5)},
      {R"({"limitGb":7,"limitGb":8})", settings_of(5)},
      {R"({"limitGb":7)", settings_of(5)},
      {big_valid, settings_of(5)},
      {R"({"limitGb":7,"clear":[]})" + std::string(4'194'304 - 24, ' '), settings_of(7)},
  };
  for (const auto& c : cases) {
    write_file(file, c.text);
    EXPECT_EQ(load_asset_cache_settings(data.path()), c.expected) << c.text.substr(0, 40);
  }
  // With no file at all, the loader also returns the defaults.
  fs::remove(file);
  EXPECT_EQ(load_asset_cache_settings(data.path()), settings_of(5));
}

// The save creates the missing folder and writes compact JSON with the clear names sorted. It goes
// through a staging file named by the process id with ".tmp", so a stale staging file from this
// process is overwritten and never left behind.
TEST(AssetCacheSettingsTest, SavesCompactBytesThroughAStagingFile) {
  TempDir data;
  const fs::path folder = data.path() / "new";
  const fs::path staging = folder / ("asset-cache-settings.json." + std::to_string(::getpid()) + ".tmp");
  write_file(staging, "stale");
  ASSERT_TRUE(save_asset_cache_settings(folder, settings_of(5)));
  EXPECT_EQ(read_file(folder / "asset-cache-settings.json"), R"({"limitGb":5,"clear":[]})");
  ASSERT_TRUE(save_asset_cache_settings(folder, settings_of(12, {"model/b", "blob/a"})));
  EXPECT_EQ(read_file(folder / "asset-cache-settings.json"), R"({"limitGb":12,"clear":["blob/a","model/b"]})");
  EXPECT_FALSE(fs::exists(staging));
  // A folder in the file's place: the rename fails naming the file, the staging file goes.
  fs::remove(folder / "asset-cache-settings.json");
  // A directory in the target's place makes the final rename fail. The error names the settings
  // file with the system's "Is a directory" text, and the staging file is still removed.
  fs::create_directories(folder / "asset-cache-settings.json" / "x");
  const auto refused = save_asset_cache_settings(folder, settings_of(5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Could not save the settings file " + (folder / "asset-cache-settings.json").string() + ": Is a directory");
  EXPECT_FALSE(fs::exists(staging));
}

// Releases every token the test used by leasing it with no key. It then checks that no leased keys
// and no gate users remain, so one test's leases cannot reach the next.
class LeaseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& token : tokens_) (void)lease_asset_cache("main", token, std::nullopt);
    EXPECT_TRUE(leased_asset_cache_keys().empty());
    EXPECT_EQ(asset_cache_users(), 0u);
  }
  // The token is recorded before the call, so teardown also releases tokens whose lease was
  // refused.
  Status lease(const std::string& token, const std::optional<std::string>& key, const std::string& window = "main") {
    tokens_.push_back(token);
    return lease_asset_cache(window, token, key);
  }
  std::vector<std::string> tokens_;
};

// Turns a Status into one comparable string: "<ok>" on success, otherwise the error text.
std::string failure(const Status& status) { return status ? "<ok>" : status.error(); }

// The window is checked first, and a token may have up to 80 characters but not "_" and not be
// empty. Releasing a token never leased succeeds. A server key must end in exactly 40 hex digits,
// upper case allowed there as the F case shows. In the middle part, e2 and e5 pass while a bare e
// or an upper-case E fails. The local-model form is refused.
TEST_F(LeaseTest, TokensKeysAndWindowsAreChecked) {
  const std::string invalid = "Invalid cache lease.";
  const std::string key = server_key('a');
  struct Case {
    std::string window;
    std::string token;
    std::optional<std::string> key;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"startup", "t", key, "Cache settings are available in the main window."},
      {"main", std::string(80, 'T'), key, "<ok>"},
      {"main", std::string(81, 'T'), key, invalid},
      {"main", "a_b", std::nullopt, invalid},
      {"main", "", key, invalid},
      {"main", "never-leased", std::nullopt, "<ok>"},
      {"main", "k", "0000000000000002-e2-" + std::string(39, 'a'), invalid},
      {"main", "k", "0000000000000002-e2-" + std::string(41, 'a'), invalid},
      {"main", "k", "0000000000000002-e-" + std::string(40, 'a'), invalid},
      {"main", "k", "0000000000000002-E2-" + std::string(40, 'a'), invalid},
      {"main", "k", "0123456789abcdef-7-0", invalid},
      {"main", "k", "0000000000000002-e5-" + std::string(40, 'F'), "<ok>"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(lease(c.token, c.key, c.window)), c.outcome) << c.token;
}

// 2048 leases plus "one-more" fit, and the 2050th is refused. While the table is full, leasing t0
// to another key is also refused. After t0 is released it can take a slot again.
TEST_F(LeaseTest, TheTableHoldsAtMost2049Leases) {
  const std::string key = server_key('b');
  for (int i = 0; i < 2048; ++i) ASSERT_TRUE(lease("t" + std::to_string(i), key));
  ASSERT_TRUE(lease("one-more", key));
  EXPECT_EQ(failure(lease("past-the-limit", key)), "Invalid cache lease.");
  EXPECT_EQ(failure(lease("t0", server_key('c'))), "Invalid cache lease.");
  EXPECT_TRUE(lease("t0", std::nullopt));
  EXPECT_TRUE(lease("t0", key));
}

// An open maintenance pass holds the gate, so a lease from another thread blocks. The 200 ms sleep
// checks that the lease has not finished before the pass ends.
TEST_F(LeaseTest, ALeaseWaitsWhileAPassRuns) {
  auto begun = begin_asset_cache_maintenance();
  ASSERT_TRUE(begun && *begun);
  std::atomic<bool> done{false};
  tokens_.push_back("waiting");
  std::thread leaser([&] {
    EXPECT_TRUE(lease_asset_cache("main", "waiting", server_key('d')));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  end_asset_cache_maintenance();
  leaser.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(leased_asset_cache_keys().contains(server_key('d')));
}

// Runs enforce_asset_cache directly on a temporary folder with a fixed "now". SetUp clears the
// capacity flag because it is process-wide and a previous test may have set it.
class PassTest : public ::testing::Test {
 protected:
  void SetUp() override { asset_cache_capacity_reached() = false; }
  void TearDown() override {
    for (const auto& token : tokens_) (void)lease_asset_cache("main", token, std::nullopt);
    EXPECT_EQ(asset_cache_users(), 0u);
  }
  // CacheTime counts nanoseconds, so 1.5 hours is 1.5 × 3600 × 1e9.
  CacheTime hours_ago(double hours) { return now - static_cast<CacheTime>(hours * 3600 * second); }
  std::set<std::string> names() {
    std::set<std::string> found;
    for (const auto& entry : scan_asset_cache(data())) found.insert(entry.name);
    return found;
  }
  Status pass(records::Settings& settings) {
    // The byte limit is limit_gb × 2^30; for example, 5 GB is 5368709120 bytes.
    return enforce_asset_cache(data(), settings, settings.limit_gb * gib, now);
  }
  void lease(const std::string& key) {
    // The token uses 4 characters from offset 20, the start of a server key's 40-digit tail, so
    // keys made from different digits get different tokens.
    tokens_.push_back("lease-" + key.substr(20, 4));
    ASSERT_TRUE(lease_asset_cache("main", tokens_.back(), key));
  }
  const fs::path& data() { return dir.path(); }

  TempDir dir;
  CacheTime now = cache_time_now();
  std::vector<std::string> tokens_;
};

// The entries total 2+2+1+1 = 6 GiB against 5 GiB. Removing only the oldest, b9 at 2 GiB, brings
// the total to 4 GiB. The capacity flag is set and stays set after the pass.
TEST_F(PassTest, OverTheLimitTheOldestGoFirstAndTheFlagStays) {
  const auto b9 = make_blob(data(), "09", '9', 2 * gib, hours_ago(9));
  const auto m8 = make_model(data(), server_key('8'), 2 * gib, hours_ago(8));
  const auto b7 = make_blob(data(), "07", '7', 1 * gib, hours_ago(7));
  const auto b6 = make_blob(data(), "06", '6', 1 * gib, hours_ago(6));
  auto settings = settings_of(5);
  ASSERT_TRUE(pass(settings));
  EXPECT_EQ(names(), (std::set<std::string>{m8, b7, b6}));
  EXPECT_TRUE(asset_cache_capacity_reached());
  (void)b9;
}

// The limit is 1 GiB. The leased model, the index blob, a blob 29 s old and one dated in the
// future all stay. The blob exactly 30 s old is removed, so only entries younger than 30 s are
// spared for age.
TEST_F(PassTest, LeasedIndexAndYoungEntriesStay) {
  const auto old_leased = make_model(data(), server_key('a'), 2 * gib, hours_ago(9));
  const auto index = make_blob(data(), "0a", 'a', 2 * gib, hours_ago(8), true);
  const auto young = make_blob(data(), "0b", 'b', 1 * gib, now - 29 * second);
  const auto future = make_blob(data(), "0c", 'c', 1 * gib, now + 60 * second);
  const auto thirty = make_blob(data(), "0d", 'd', 1 * gib, now - 30 * second);
  lease(server_key('a'));
  auto settings = settings_of(1);
  ASSERT_TRUE(pass(settings));
  EXPECT_EQ(names(), (std::set<std::string>{old_leased, index, young, future}));
  (void)thirty;

  // Clearing takes the index blob with its marker, and the leased model stays named.
  settings.clear = {index, old_leased, "blob/00/gone"};
  ASSERT_TRUE(pass(settings));
  EXPECT_EQ(names(), (std::set<std::string>{old_leased, young, future}));
  EXPECT_FALSE(fs::exists(data() / "vps-assets-v1/0a" / (std::string(62, 'a') + ".index")));
  EXPECT_EQ(settings.clear, (std::set<std::string>{old_leased}));
}

// While a user holds the gate, the pass reports success but changes nothing, and both clear names
// remain. Once the use ends, the same pass removes the blob and empties the list.
TEST_F(PassTest, NothingHappensWhileTheCacheHasAUser) {
  const auto old = make_blob(data(), "01", '1', gib, hours_ago(5));
  auto settings = settings_of(1, {old, "blob/00/gone"});
  {
    auto use = AssetCacheUse::enter();
    ASSERT_TRUE(use);
    ASSERT_TRUE(pass(settings));
  }
  EXPECT_EQ(names(), (std::set<std::string>{old}));
  EXPECT_EQ(settings.clear.size(), 2u);
  ASSERT_TRUE(pass(settings));
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(settings.clear.empty());
}

// The blob folder is a symlink to another tree; it is neither scanned nor followed, so the outside
// blob survives. The local-model form never counts. A model folder holding a link is skipped and
// kept. The only scanned entry is the upper-case key without entry.json, which reads as modified
// 0.
TEST_F(PassTest, LinksAreNeverCountedOrFollowedAndLocalModelsNeverCount) {
  TempDir outside;
  make_blob(outside.path(), "01", '1', gib, hours_ago(5));
  fs::create_symlink(outside.path() / "vps-assets-v1", data() / "vps-assets-v1");
  make_model(data(), "0123456789abcdef-7-0", gib, hours_ago(5));
  const auto linked = make_model(data(), server_key('1'), gib, hours_ago(5));
  fs::create_symlink(outside.path(), data() / "local-models-v1" / server_key('1') / "link");
  const auto upper = make_model(data(), server_key('A'), gib, -1);
  EXPECT_EQ(names(), (std::set<std::string>{upper}));
  auto scan = scan_asset_cache(data());
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_EQ(scan[0].modified, 0);

  // Neither clear name matches a scanned entry, so the pass drops both and deletes nothing through
  // the links.
  auto settings = settings_of(1, {"blob/01/" + std::string(62, '1'), linked});
  ASSERT_TRUE(pass(settings));
  EXPECT_TRUE(fs::exists(outside.path() / "vps-assets-v1/01" / std::string(62, '1')));
  EXPECT_TRUE(fs::exists(data() / "local-models-v1/0123456789abcdef-7-0/model.glb"));
  EXPECT_TRUE(fs::exists(data() / "local-models-v1" / server_key('1')));
  EXPECT_TRUE(fs::exists(outside.path()));
  EXPECT_TRUE(settings.clear.empty());
}

// Upper-case hex in the folder and file names still counts. With equal times and 2 GiB against 1
// GiB, the blob is removed before the model.
TEST_F(PassTest, UpperCaseNamesCountAndTiesKeepBlobsFirst) {
  const auto blob = make_blob(data(), "AB", 'C', gib, hours_ago(3));
  const auto model = make_model(data(), server_key('e'), gib, hours_ago(3));
  auto settings = settings_of(1);
  ASSERT_TRUE(pass(settings));
  EXPECT_EQ(names(), (std::set<std::string>{model}));
  (void)blob;
}

// Leftover files and folders belonging to an ended process go only once they are old enough: an
// hour counts, 10 s does not. Leftovers of the running process stay, and so does a .partial name
// with no trailing number.
TEST_F(PassTest, LeftoversOfEndedProcessesGoWhenOldEnough) {
  const std::string dead = std::to_string(testing::ended_process_id());
  const std::string alive = std::to_string(::getpid());
  const fs::path sub = data() / "vps-assets-v1/ab";
  const fs::path models = data() / "local-models-v1";
  struct Case {
    fs::path path;
    bool folder;
    CacheTime time;
    bool removed;
  };
  const std::vector<Case> cases = {
      {sub / (".partial-" + dead + "-1"), false, hours_ago(1), true},
      {sub / (".trash-" + dead + "-2"), true, hours_ago(1), true},
      {sub / (".partial-" + dead + "-3"), false, now - 10 * second, false},
      {sub / (".partial-" + alive + "-4"), false, hours_ago(1), false},
      {sub / (".partial-" + dead), false, hours_ago(1), false},
      {models / ("stage-" + dead + "-123"), true, hours_ago(1), true},
      {models / (".trash-" + dead + "-5"), true, hours_ago(1), true},
      {models / ("stage-" + alive + "-123"), true, hours_ago(1), false},
  };
  for (const auto& c : cases) {
    if (c.folder) {
      // Each folder gets a file and a symlink back to the cache root, so removing the folder must
      // not follow the link into data().
      sparse_file(c.path / "inner", mib, c.time);
      fs::create_symlink(dir.path(), c.path / "back");
    } else {
      sparse_file(c.path, mib, c.time);
    }
    // The time is set last because creating the folder's contents changed its last-write time.
    set_time(c.path, c.time);
  }
  auto settings = settings_of(5);
  ASSERT_TRUE(pass(settings));
  // symlink_status looks at the path itself, so a dangling leftover link still counts as present.
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(c.path)), c.removed) << c.path;
  EXPECT_TRUE(fs::exists(data()));
}

// usedBytes is 3 + 5 MiB = 8388608, and the leased model's 5 MiB is reported as inUseBytes. Any
// clear name, even "x", makes pendingClear true, and capacityReached shows the process-wide flag.
TEST_F(PassTest, StatusCountsLeasedModelsAsInUse) {
  make_blob(data(), "01", '1', 3 * mib, hours_ago(1));
  make_model(data(), server_key('f'), 5 * mib, hours_ago(1));
  lease(server_key('f'));
  asset_cache_capacity_reached() = true;
  EXPECT_EQ(asset_cache_status_json(compute_asset_cache_status(data(), settings_of(9, {"x"}))),
            R"({"limitGb":9,"usedBytes":8388608,"inUseBytes":5242880,"pendingClear":true,"capacityReached":true})");
}

// A broken state is for the rest of the process, so each case runs in a child of its own.
TEST(AssetCacheBrokenStateDeathTest, AnEscapedExceptionBreaksTheStateForGood) {
  // Once an exception escapes a guarded step, the cache state stays broken. Entering the gate,
  // leasing and enforcing then fail with cache_unavailable_text, and the lease table reads as
  // empty. A badly formed token is still refused with the format text first. std::_Exit reports
  // the result from the death-test child without running exit handlers.
  EXPECT_EXIT(
      {
        try {
          run_guarded_asset_cache_step([] { throw std::runtime_error("failed inside"); });
        } catch (const std::runtime_error&) {
        }
        records::Settings settings = settings_of(5);
        const bool broken = failure(enter_asset_cache()) == cache_unavailable_text &&
                            failure(lease_asset_cache("main", "t", server_key('a'))) == cache_unavailable_text &&
                            failure(enforce_asset_cache("/nonexistent", settings, 0, 0)) == cache_unavailable_text &&
                            leased_asset_cache_keys().empty() &&
                            failure(lease_asset_cache("main", "a_b", std::nullopt)) == "Invalid cache lease.";
        std::_Exit(broken ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An exception thrown while a PoisonableLock guard is held poisons the settings lock. Status,
// limit and clear then return "Cache settings are unavailable.", and the maintenance turn must
// return without ending the process.
TEST(AssetCacheBrokenStateDeathTest, ABrokenSettingsLockRefusesEveryCommand) {
  EXPECT_EXIT(
      {
        try {
          PoisonableLock::Guard guard(asset_cache_settings_lock());
          throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
        const std::string text = "Cache settings are unavailable.";
        auto status = asset_cache_status();
        auto limit = set_asset_cache_limit(7);
        auto clear = clear_asset_cache();
        asset_cache_maintenance_turn();
        std::_Exit(!status && status.error() == text && !limit && limit.error() == text && !clear &&
                           clear.error() == text
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora
