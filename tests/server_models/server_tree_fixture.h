#pragma once
// A loopback asset server under "/velmora/catalog" with small trees the tests write: GLB blobs
// of any size, paint packages and a components index; progress messages are collected.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "remote_assets/network_fixture.h"
#include "remote_assets/sha256.h"
#include "server_models/server_blobs.h"

namespace velmora::testing {

using remote_assets::sha256_of;
using server_models::FetchContext;

// A GLB 2 file of exactly `size` bytes (at least 28) whose JSON chunk carries `tag`.
inline std::string tagged_glb(const std::string& tag, std::size_t size = 64) {
  std::string json = "{\"t\":\"" + tag + "\"}";
  json.resize(size - 20, ' ');
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  return "glTF" + le32(2) + le32(static_cast<std::uint32_t>(size)) + le32(static_cast<std::uint32_t>(json.size())) +
         "JSON" + json;
}

class ServerTreeFixture {
 public:
  std::string base_url() const { return network_.url("/velmora/catalog"); }
  std::filesystem::path tree() const { return network_.files() / "velmora" / "catalog"; }
  NetworkFixture& network() { return network_; }
  std::filesystem::path models_root() const { return network_.data_dir() / "local-models-v1"; }

  // Publishes bytes as a blob; its path. A wrong digest makes a blob that fails its check.
  std::string blob(const std::string& bytes, const std::string& extension = "glb", bool wrong_digest = false) {
    std::string digest = sha256_of(bytes);
    if (wrong_digest) digest = sha256_of(bytes + "x");
    const std::string path = "v1/blobs/" + digest + "." + extension;
    write_file(tree() / path, bytes);
    return path;
  }
  std::size_t requests_for(const std::string& path) {
    return network_.server().requests_for("/velmora/catalog/" + path);
  }
  std::size_t requests() { return network_.server().requests().size(); }

  // A package at "v2/paint/r1/<key>.json".
  std::string paint_package(const std::string& key, const nlohmann::json& files, const nlohmann::json& paint) {
    const std::string path = "v2/paint/r1/" + key + ".json";
    write_file(tree() / path, nlohmann::json{{"files", files}, {"paint", paint}}.dump());
    return path;
  }
  static nlohmann::json paint_record(const std::string& vmat, const nlohmann::json& images = nlohmann::json::object()) {
    return {{"images", images}, {"legacy", false}, {"max", 1.0}, {"min", 0.0}, {"style", nullptr}, {"vmat", vmat}};
  }

  // The index with every required section; `changes` replace whole top-level members.
  void index(const nlohmann::json& changes) {
    nlohmann::json document = {{"version", 2},      {"revision", "r1"},   {"models", nlohmann::json::object()},
                               {"weapons", {}},     {"gloves", {}},       {"agents", {}},
                               {"viewmodels", {}},  {"agentPresets", {}}, {"agentClips", {}},
                               {"appearances", {}}, {"paints", {}},       {"props", {}}};
    for (const char* key :
         {"weapons", "gloves", "agents", "viewmodels", "agentPresets", "agentClips", "appearances", "paints", "props"})
      document[key] = nlohmann::json::object();
    for (const auto& [key, value] : changes.items()) document[key] = value;
    write_file(tree() / "v2/components.json", document.dump());
  }

  FetchContext context() {
    return {base_url(), [this](const nlohmann::json& message) {
              std::lock_guard guard(lock_);
              messages_.push_back(message);
            }};
  }
  std::vector<nlohmann::json> messages() {
    std::lock_guard guard(lock_);
    return messages_;
  }
  void clear_messages() {
    std::lock_guard guard(lock_);
    messages_.clear();
  }

 private:
  NetworkFixture network_;
  std::mutex lock_;
  std::vector<nlohmann::json> messages_;
};

}  // namespace velmora::testing
