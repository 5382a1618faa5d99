// The cache commands and "read_remote_asset" as the page calls them: through velmora-ipc on a fresh
// QA data folder, and through the same headless shell in this process where a test must hold the
// cache's gate itself.
#include <gtest/gtest.h>

#include <map>

#include "app/commands.h"
#include "asset_cache/gate.h"
#include "asset_cache/maintenance.h"
#include "cache_files.h"
#include "core/app.h"
#include "remote_assets/sha256.h"
#include "remote_assets/vps_url.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"
#include "support/asset_server.h"
#include "support/programs.h"
#include "support/run_process.h"

namespace velmora {

using app::invoke_handler;
using asset_cache::asset_cache_maintenance_turn;
using asset_cache::asset_cache_users;
using asset_cache::AssetCacheUse;
using asset_cache::cache_time_now;
using asset_cache::CacheTime;
using asset_cache::scan_asset_cache;
using core::App;
using remote_assets::sha256_of;

namespace {

namespace fs = std::filesystem;
using namespace testing;

using testing::ipc_program;

// Runs the velmora-ipc program as a child process against a data folder inside this test's own
// temporary directory, so every test starts from an empty cache.
class IpcCacheTest : public ::testing::Test {
 protected:
  fs::path data() const { return temp.path() / "velmora-qa-cache"; }
  // The program path goes first in the argument list, and the child gets the QA data folder and
  // HOME from the test. The third list passed to run_process names XDG_DATA_HOME and the proxy
  // variables.
  ProcessResult ipc(std::vector<std::string> arguments, std::map<std::string, std::string> env = {}) {
    arguments.insert(arguments.begin(), ipc_program);
    // std::map::emplace leaves an existing key alone, so a caller-supplied VELMORA_QA_DATA_DIR or
    // HOME wins over these defaults.
    env.emplace("VELMORA_QA_DATA_DIR", data().string());
    env.emplace("HOME", temp.path().string());
    return run_process(arguments, env, {"XDG_DATA_HOME", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"});
  }
  TempDir temp;
};

// Each case compares the exit code and the exact stdout with its trailing newline. The
// startup-window refusal wins even over a bad limit of 51, so the window is checked before the
// arguments. A lease token with "_" is refused, while "a-b" with a null key answers "null". The
// kind variant is matched case-sensitively.
TEST_F(IpcCacheTest, AFreshFolderAnswersTheDefaultsAndRefusalsHaveTheirTexts) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"asset_cache_status"},
       0,
       R"({"limitGb":5,"usedBytes":0,"inUseBytes":0,"pendingClear":false,"capacityReached":false})"},
      {{"--window", "startup", "asset_cache_status"}, 1, "Cache settings are available in the main window."},
      {{"--window", "startup", "set_asset_cache_limit", R"({"limitGb":51})"},
       1,
       "Cache settings are available in the main window."},
      {{"--window", "startup", "clear_asset_cache"}, 1, "Cache settings are available in the main window."},
      {{"set_asset_cache_limit", R"({"limitGb":51})"}, 1, "Choose a cache size between 1 and 50 GB."},
      {{"set_asset_cache_limit", R"({"limitGb":0})"}, 1, "Choose a cache size between 1 and 50 GB."},
      {{"lease_asset_cache", R"({"token":"a_b","key":null})"}, 1, "Invalid cache lease."},
      {{"--window", "startup", "lease_asset_cache", R"({"token":"a_b","key":null})"},
       1,
       "Cache settings are available in the main window."},
      {{"lease_asset_cache", R"({"token":"a-b","key":null})"}, 0, "null"},
      {{"read_remote_asset", R"({"baseUrl":"https://127.0.0.1/x","path":"a","kind":"Asset"})"},
       1,
       "invalid args `kind` for command `read_remote_asset`: unknown variant `Asset`, expected one of `status`, "
       "`manifest`, `catalogue`, `cachedcatalogue`, `asset`"},
  };
  for (const auto& c : cases) {
    auto result = ipc(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments.back() << result.err;
    EXPECT_EQ(result.out, c.out + "\n") << c.arguments.back();
  }
  // The default status, every refusal and the null-key lease all leave the settings file
  // unwritten.
  EXPECT_FALSE(fs::exists(data() / "asset-cache-settings.json"));
}

// The four 512 MiB blobs total 2 GiB against a 1 GB limit. The index blob is the oldest but is
// kept, so 08 and then 07 go. That leaves 06 plus the index at 1073741824 bytes, and
// capacityReached is true because entries had to be removed.
TEST_F(IpcCacheTest, ALowerLimitKeepsTheIndexBlobAndTheYoungest) {
  const CacheTime now = cache_time_now();
  const CacheTime hour = 3600 * second;
  const auto index = make_blob(data(), "09", '9', 512 * mib, now - 9 * hour, true);
  make_blob(data(), "08", '8', 512 * mib, now - 8 * hour);
  make_blob(data(), "07", '7', 512 * mib, now - 7 * hour);
  const auto youngest = make_blob(data(), "06", '6', 512 * mib, now - 6 * hour);
  // This 1 GiB local model is older than every blob, yet it is neither counted in usedBytes nor
  // removed.
  sparse_file(data() / "local-models-v1/0123456789abcdef-7-0/model.glb", gib, now - 10 * hour);
  auto result = ipc({"set_asset_cache_limit", R"({"limitGb":1})"});
  EXPECT_EQ(result.out,
            R"({"limitGb":1,"usedBytes":1073741824,"inUseBytes":0,"pendingClear":false,"capacityReached":true})"
            "\n");
  std::set<std::string> left;
  for (const auto& entry : scan_asset_cache(data())) left.insert(entry.name);
  EXPECT_EQ(left, (std::set<std::string>{index, youngest}));
  // The new limit is saved with an empty clear list.
  EXPECT_EQ(read_file(data() / "asset-cache-settings.json"), R"({"limitGb":1,"clear":[]})");
  EXPECT_TRUE(fs::exists(data() / "local-models-v1/0123456789abcdef-7-0/model.glb"));
}

TEST_F(IpcCacheTest, ABlobIsReadOnceFromATrustedServer) {
  TestCa ca(temp.path() / "ca");
  TempDir files;
  const std::string bytes = "blob served over loopback HTTPS";
  const std::string sha = sha256_of(bytes);
  write_file(files.path() / "velmora/catalog/v1/blobs" / (sha + ".bin"), bytes);
  AssetServer server(ca.server, files.path());
  const std::string base = server.origin() + "/velmora/catalog";
  // The JSON is built by concatenation; the origin and the hex digest contain nothing that needs
  // escaping.
  const std::string call = R"({"baseUrl":")" + base + R"(","path":"v1/blobs/)" + sha + R"(.bin","kind":"asset"})";
  const fs::path out = temp.path() / "out.bin";
  const std::map<std::string, std::string> trusted = {{"VELMORA_QA_CA_FILE", ca.ca_file.string()}};

  // Without VELMORA_QA_CA_FILE, the certificate issued by the test CA is rejected and the command
  // prints that refusal text. The exit code is not checked here.
  EXPECT_EQ(ipc({"read_remote_asset", call}).out, "Не удалось проверить сертификат HTTPS сервера\n");
  // With --out, the fetched body is written to that file rather than to stdout.
  auto first = ipc({"--out", out.string(), "read_remote_asset", call}, trusted);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(read_file(out), bytes);
  // The cache key is "asset:" followed by the full URL. The blob is stored under the key's
  // SHA-256: a folder named by its first 2 hex digits, and a file named by the other 62, the same
  // layout make_blob uses.
  const std::string key = "asset:" + base + "/v1/blobs/" + sha + ".bin";
  const std::string stored = sha256_of(key);
  EXPECT_EQ(read_file(data() / "vps-assets-v1" / stored.substr(0, 2) / stored.substr(2)), bytes);
  fs::remove(out);
  auto second = ipc({"--out", out.string(), "read_remote_asset", call}, trusted);
  ASSERT_EQ(second.exit_code, 0) << second.out;
  EXPECT_EQ(read_file(out), bytes);
  // A single request reached the server, so the second read came from the cache.
  EXPECT_EQ(server.requests_for("/velmora/catalog/v1/blobs/" + sha + ".bin"), 1u);
}

// The headless shell in this process, so the test can hold the gate as a running build would.
class ShellCacheTest : public ::testing::Test {
 protected:
  // data() reads temp, and temp is declared before data_env, so it already exists here. data_env
  // is set before headless and app are constructed.
  ShellCacheTest() : data_env("VELMORA_QA_DATA_DIR", data().string()) {}
  fs::path data() const { return temp.path() / "velmora-qa-shell"; }
  // Builds a JSON call from the "main" window and sends it through the headless shell into
  // invoke_handler. The test gets back the shell's Answer.
  shell::Answer call(const std::string& command, const std::string& json = "{}") {
    shell::Call c;
    c.command = command;
    c.window = "main";
    c.kind = shell::PayloadKind::Json;
    c.body = json;
    c.headers.push_back({"content-type", "application/json"});
    return headless.invoke([this](shell::Call sent) { invoke_handler(app, std::move(sent)); }, std::move(c));
  }
  TempDir temp;
  ScopedEnv data_env;
  shell::HeadlessShell headless;
  // Declared after headless, so the shell exists when App takes it.
  App app{headless, shell::shared_runtime()};
};

// A clear made while an AssetCacheUse is held only records the entries. The status shows 3 MiB + 5
// MiB = 8388608 used and pendingClear true.
TEST_F(ShellCacheTest, AClearWhileTheCacheIsInUseFinishesOnTheNextTurn) {
  const CacheTime old = cache_time_now() - 3600 * second;
  make_blob(data(), "01", '1', 3 * mib, old);
  make_model(data(), server_key('1'), 5 * mib, old);
  {
    auto use = AssetCacheUse::enter();
    ASSERT_TRUE(use);
    EXPECT_EQ(call("clear_asset_cache").body,
              R"({"limitGb":5,"usedBytes":8388608,"inUseBytes":0,"pendingClear":true,"capacityReached":false})");
  }
  EXPECT_EQ(read_file(data() / "asset-cache-settings.json"),
            R"({"limitGb":5,"clear":["blob/01/)" + std::string(62, '1') + R"(","model/)" + server_key('1') + "\"]}");
  asset_cache_maintenance_turn();
  EXPECT_EQ(call("asset_cache_status").body,
            R"({"limitGb":5,"usedBytes":0,"inUseBytes":0,"pendingClear":false,"capacityReached":false})");
  // After the turn, both entries are gone and the saved clear list is empty again.
  EXPECT_EQ(read_file(data() / "asset-cache-settings.json"), R"({"limitGb":5,"clear":[]})");
}

// One fresh 3 MiB blob under the 5 GB default gives the turn nothing to remove or record. No
// settings file appears, and the turn leaves no gate user behind.
TEST_F(ShellCacheTest, ATurnWithNothingToDoWritesNoSettingsFile) {
  make_blob(data(), "01", '1', 3 * mib, cache_time_now());
  asset_cache_maintenance_turn();
  EXPECT_FALSE(fs::exists(data() / "asset-cache-settings.json"));
  EXPECT_EQ(asset_cache_users(), 0u);
}

}  // namespace
}  // namespace velmora
