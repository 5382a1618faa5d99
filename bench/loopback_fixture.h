#pragma once
// The set-up of the benchmarks that run the back end against a loopback HTTPS server: a temporary
// folder, its QA data folder and test CA in the environment with no proxy, and on request the
// folder "files" served over HTTPS.
#include <filesystem>
#include <optional>
#include <string>

#include "measure.h"
#include "support/asset_server.h"
#include "support/test_ca.h"
#include "support/test_files.h"

namespace velmora::bench {

class LoopbackFixture {
 public:
  velmora::testing::TempDir temp;
  const std::filesystem::path data = temp.path() / "velmora-qa-bench";
  const velmora::testing::TestCa ca{temp.path() / "ca"};
  // The server's catalogue: what is written here is served below `base()`.
  const std::filesystem::path catalog = temp.path() / "files/velmora/catalog";

  // Starts serving temp/files (its folder must exist by now); answers the catalogue's URL.
  std::string serve() {
    server_.emplace(ca.server, temp.path() / "files");
    return base();
  }
  std::string base() const { return server_->origin() + "/velmora/catalog"; }
  velmora::testing::AssetServer& server() { return *server_; }

 private:
  velmora::testing::ScopedEnv data_env_{"VELMORA_QA_DATA_DIR", data.string()};
  velmora::testing::ScopedEnv ca_env_{"VELMORA_QA_CA_FILE", ca.ca_file.string()};
  velmora::testing::ScopedEnv proxy_env_{"https_proxy", std::nullopt};
  std::optional<velmora::testing::AssetServer> server_;
};

// The plain peer of a checked download: curl over the test CA into `file`, then sha256sum of it.
inline bool curl_and_sha256(const LoopbackFixture& fixture, const std::string& url, const std::filesystem::path& file) {
  return shell_succeeds("curl -s --cacert " + fixture.ca.ca_file.string() + " -o " + file.string() + " " + url +
                        " && sha256sum " + file.string() + " >/dev/null");
}

}  // namespace velmora::bench
