// Many threads on the caches at once: readers of shared and distinct blobs, fake builds holding
// the gate, leases, passes and clears. Meant for the ThreadSanitizer build as much as the plain one.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "asset_cache/gate.h"
#include "asset_cache/maintenance.h"
#include "asset_cache/pass.h"
#include "asset_cache/settings.h"
#include "cache_files.h"
#include "remote_assets/remote_asset_reader.h"
#include "remote_assets/sha256.h"
#include "support/asset_server.h"

namespace velmora {

using asset_cache::asset_cache_maintenance_turn;
using asset_cache::asset_cache_settings_lock;
using asset_cache::asset_cache_users;
using asset_cache::AssetCacheUse;
using asset_cache::cache_time_now;
using asset_cache::CacheTime;
using asset_cache::clear_asset_cache;
using asset_cache::enforce_asset_cache;
using asset_cache::lease_asset_cache;
using platform::PoisonableLock;
using remote_assets::AssetKind;
using remote_assets::read_remote_asset;
using remote_assets::sha256_of;

namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(CacheStressTest, PassesNeverMeetUsersAndKeepWhatTheyMustKeep) {
  TempDir temp;
  const fs::path data = temp.path() / "velmora-qa-stress";
  TestCa ca(temp.path() / "ca");
  // Each ScopedEnv sets or unsets its variable for the test's lifetime, so the cache code under
  // test finds the temporary data folder and the test CA.
  ScopedEnv data_env("VELMORA_QA_DATA_DIR", data.string());
  ScopedEnv ca_env("VELMORA_QA_CA_FILE", ca.ca_file.string());
  ScopedEnv proxy_env("https_proxy", std::nullopt);
  TempDir files;
  constexpr int blob_count = 10;
  std::vector<std::string> paths;
  for (int i = 0; i < blob_count; ++i) {
    // Each blob gets a distinct length (20000 + i) and fill character, so all ten hashes and paths
    // differ; blob 3, for example, is 20003 bytes of 'd'.
    const std::string bytes(20000 + i, static_cast<char>('a' + i));
    // The path names the blob by its SHA-256, which is what the readers check each answer against.
    paths.push_back("v1/blobs/" + sha256_of(bytes) + ".bin");
    write_file(files.path() / "velmora/catalog" / paths.back(), bytes);
  }
  AssetServer server(ca.server, files.path());
  const std::string base = server.origin() + "/velmora/catalog";

  // What no pass may take: a leased old model, a blob written just now, files behind links.
  const CacheTime old = cache_time_now() - 3600 * second;
  // The readers run alongside two fake builds, a lease churner and a maintenance thread. The
  // looping threads stop only once the four readers finish. The test then checks answers, request
  // counts, the protected files and that no gate use is left open.
  const std::string leased_key = server_key('7');
  make_model(data, leased_key, mib, old);
  ASSERT_TRUE(lease_asset_cache("main", "stress-lease", leased_key));
  // Stamped an hour ahead of now, unlike everything else set up here.
  make_blob(data, "0f", 'f', mib, cache_time_now() + 3600 * second);
  TempDir outside;
  sparse_file(outside.path() / "kept", mib, old);
  fs::create_directories(data / "vps-assets-v1/0e");
  // The first link sits in a blob slot (a 62-character name under 0e) and points at a file outside
  // the data folder. The second sits where a model folder would be and points at the outside
  // folder.
  fs::create_symlink(outside.path() / "kept", data / "vps-assets-v1/0e" / std::string(62, 'e'));
  fs::create_symlink(outside.path(), data / "local-models-v1" / server_key('8'));

  std::atomic<bool> stop{false};
  std::atomic<int> wrong_answers{0};
  std::atomic<int> lost_builds{0};
  std::vector<std::thread> threads;
  // Readers: the first half of the blobs is read by everyone, each reader also has its own.
  for (int r = 0; r < 4; ++r)
    threads.emplace_back([&, r] {
      // Seeding with the reader index makes each reader's picks repeatable between runs.
      std::mt19937 random(static_cast<unsigned>(r));
      for (int i = 0; i < 40; ++i) {
        // Even iterations pick one of the shared blobs 0 to 4; odd ones read the reader's own blob
        // 5 + r. Reader 2, for example, asks for blob 7 twenty times.
        const int pick = i % 2 == 0 ? static_cast<int>(random() % (blob_count / 2)) : blob_count / 2 + r;
        auto read = read_remote_asset(base, paths[static_cast<std::size_t>(pick)], AssetKind::asset);
        // A failed read and bytes whose hash does not match the requested path both count as wrong
        // answers.
        if (!read || "v1/blobs/" + sha256_of(*read) + ".bin" != paths[static_cast<std::size_t>(pick)]) ++wrong_answers;
      }
    });
  // Fake builds: an old model folder written inside the gate must still be there when they leave.
  for (int b = 0; b < 2; ++b)
    threads.emplace_back([&, b] {
      for (int i = 0; !stop; ++i) {
        // An empty result from enter() ends this builder and counts as a lost build; otherwise the
        // folder is written while the use is held.
        auto use = AssetCacheUse::enter();
        if (!use) {
          ++lost_builds;
          return;
        }
        // Builds "0000000000000002-e2-", then b, then 36 zeros, then a number from 100 to 999. For
        // b = 1 and i = 5 the tail is 1, 36 zeros, 105; keys repeat every 900 iterations.
        const std::string key =
            "0000000000000002-e2-" + std::to_string(b) + std::string(39 - 3, '0') + std::to_string(100 + i % 900);
        make_model(data, key, 4096, old);
        // The sleep keeps the gate held while the other threads run passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A missing entry.json after the sleep counts as a lost build.
        if (!fs::exists(data / "local-models-v1" / key / "entry.json")) ++lost_builds;
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      // Since 50 is even, a token's index and i share parity. So token-3 is always given
      // server_key('1') and token-4 never a key.
      const std::string token = "token-" + std::to_string(i % 50);
      (void)lease_asset_cache("main", token, i % 2 ? std::optional<std::string>(server_key('1')) : std::nullopt);
    }
    // After stop, each of the 50 tokens is leased once more with no key.
    for (int i = 0; i < 50; ++i) (void)lease_asset_cache("main", "token-" + std::to_string(i), std::nullopt);
  });
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      // Rotates one call per iteration: a clear, a maintenance turn, then an enforce pass.
      if (i % 3 == 0) {
        (void)clear_asset_cache();
      } else if (i % 3 == 1) {
        asset_cache_maintenance_turn();
      } else {
        // The test takes the settings lock itself around the enforce call.
        PoisonableLock::Guard guard(asset_cache_settings_lock());
        records::Settings settings{1, {}};
        (void)enforce_asset_cache(data, settings, 0, cache_time_now());
      }
    }
  });
  // Only the readers run a fixed number of iterations, so they are joined first. Setting stop
  // afterwards ends the looping threads, which are joined next.
  for (int r = 0; r < 4; ++r) threads[static_cast<std::size_t>(r)].join();
  stop = true;
  for (std::size_t t = 4; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(wrong_answers, 0);
  EXPECT_EQ(lost_builds, 0);
  // A missing key costs one request, however many threads miss it at once.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::size_t requests = server.requests_for("/velmora/catalog/" + paths[i]);
    // Blobs 5 to 8 are each read twenty times by exactly one reader, so each must be fetched once.
    // Blobs 0 to 4 may go unpicked by the random draws, and blob 9 is never read, so for those at
    // most one request is allowed.
    if (i >= blob_count / 2 && i < blob_count / 2 + 4)
      EXPECT_EQ(requests, 1u) << paths[i];
    else
      EXPECT_LE(requests, 1u) << paths[i];
  }
  EXPECT_TRUE(fs::exists(data / "local-models-v1" / leased_key / "model.glb"));
  EXPECT_TRUE(fs::exists(data / "vps-assets-v1/0f" / std::string(62, 'f')));
  EXPECT_TRUE(fs::exists(outside.path() / "kept"));
  // Every AssetCacheUse taken by the builders must be released by the time all threads are joined.
  EXPECT_EQ(asset_cache_users(), 0u);
  // Takes back the lease set up at the start, with no key.
  ASSERT_TRUE(lease_asset_cache("main", "stress-lease", std::nullopt));
}

}  // namespace
}  // namespace velmora
