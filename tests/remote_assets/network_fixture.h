#pragma once
// A QA data folder, a test CA trusted through VELMORA_QA_CA_FILE, and a loopback HTTPS asset
// server over a folder of files; proxy settings of the environment are cleared.
#include <filesystem>
#include <memory>
#include <string>

#include "support/asset_server.h"
#include "support/test_ca.h"
#include "support/test_files.h"

namespace velmora::testing {

class NetworkFixture {
 public:
  NetworkFixture()
      : ca_(temp_.path() / "ca"),
        qa_(temp_.path() / "velmora-qa-net"),
        data_env_("VELMORA_QA_DATA_DIR", (temp_.path() / "velmora-qa-net").string()),
        ca_env_("VELMORA_QA_CA_FILE", ca_.ca_file.string()),
        https_proxy_("https_proxy", std::nullopt),
        http_proxy_("http_proxy", std::nullopt),
        all_proxy_("ALL_PROXY", std::nullopt),
        no_proxy_("no_proxy", std::nullopt) {
    std::filesystem::create_directories(files());
    std::filesystem::create_directories(qa_);
    server_ = std::make_unique<AssetServer>(ca_.server, files());
  }
  const std::filesystem::path& data_dir() const { return qa_; }
  std::filesystem::path files() const { return temp_.path() / "files"; }
  const TestCa& ca() const { return ca_; }
  AssetServer& server() { return *server_; }
  std::string url(const std::string& path) const { return server_->origin() + path; }

 private:
  TempDir temp_;
  TestCa ca_;
  std::filesystem::path qa_;
  ScopedEnv data_env_;
  ScopedEnv ca_env_;
  ScopedEnv https_proxy_;
  ScopedEnv http_proxy_;
  ScopedEnv all_proxy_;
  ScopedEnv no_proxy_;
  std::unique_ptr<AssetServer> server_;
};

}  // namespace velmora::testing
