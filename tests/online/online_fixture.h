#pragma once
// A QA data folder and key folder of their own, a test CA trusted through VELMORA_QA_CA_FILE, a
// loopback statistics and studio server, proxy settings cleared; and velmora-ipc runs that point
// the primary server at it.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/studio_server.h"
#include "support/test_ca.h"
#include "support/test_files.h"

namespace velmora::testing {

inline const std::string protect_program = std::string(VELMORA_BINARY_DIR) + "/tools/protect/velmora-protect";

class OnlineFixture {
 public:
  OnlineFixture()
      : ca_(temp_.path() / "ca"),
        data_env_("VELMORA_QA_DATA_DIR", data_dir().string()),
        ca_env_("VELMORA_QA_CA_FILE", ca_.ca_file.string()),
        config_env_("XDG_CONFIG_HOME", config_dir().string()),
        https_proxy_("https_proxy", std::nullopt),
        http_proxy_("http_proxy", std::nullopt),
        all_proxy_("ALL_PROXY", std::nullopt),
        no_proxy_("no_proxy", std::nullopt),
        server_(ca_.server) {
    std::filesystem::create_directories(data_dir());
  }

  std::filesystem::path data_dir() const { return temp_.path() / "velmora-qa-online"; }
  std::filesystem::path config_dir() const { return temp_.path() / "config"; }
  std::filesystem::path key_folder() const { return config_dir() / "com.velmora.viewer/protect"; }
  const std::filesystem::path& root() const { return temp_.path(); }
  StudioServer& server() { return server_; }

  // velmora-ipc in this fixture's QA run, the primary server pointed at the loopback one.
  ProcessResult ipc(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv{ipc_program};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace("VELMORA_QA_DATA_DIR", data_dir().string());
    env.emplace("VELMORA_QA_CA_FILE", ca_.ca_file.string());
    env.emplace("VELMORA_QA_PRIMARY_SERVER", server_.server());
    env.emplace("XDG_CONFIG_HOME", config_dir().string());
    env.emplace("HOME", temp_.path().string());
    return run_process(argv, env, {"https_proxy", "http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"});
  }

 private:
  TempDir temp_;
  TestCa ca_;
  ScopedEnv data_env_;
  ScopedEnv ca_env_;
  ScopedEnv config_env_;
  ScopedEnv https_proxy_;
  ScopedEnv http_proxy_;
  ScopedEnv all_proxy_;
  ScopedEnv no_proxy_;
  StudioServer server_;
};

}  // namespace velmora::testing
