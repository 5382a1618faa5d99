// Repeated server agent, first-person view and agent clip requests (entry reused, nothing downloaded)
// against reading and parsing "v2/components.json" alone in the same run (target: ratio <= 1.5).
// The tree is the generator's, built from the synthetic game and served over loopback HTTPS; it is
// measured as generated and again with its index grown to the whole catalogue's size.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "loopback_fixture.h"
#include "records/json.h"
#include "remote_assets/remote_asset_reader.h"
#include "server_models/server_agent.h"
#include "server_models/server_agent_clip.h"
#include "server_models/server_viewmodel.h"

namespace {

namespace fs = std::filesystem;

using velmora::bench::best_seconds;
using velmora::bench::run_child;

const std::string bin = VELMORA_BINARY_DIR;

// Many more weapons' finishes and props, as the whole catalogue publishes them; the parts that the
// requests use stay as they are.
void grow_index(const fs::path& file) {
  auto index = nlohmann::json::parse(velmora::testing::read_file(file));
  const std::string model = index["agents"]["agent-5205"]["body"];
  for (int definition = 1000; definition < 1600; ++definition) {
    index["appearances"][std::to_string(definition) + "-0"] = {{"legacy", false}};
    for (int paint = 1; paint <= 40; ++paint) {
      const std::string key = std::to_string(definition) + "-" + std::to_string(paint * 7);
      const std::string package = "v2/paint/" + index["revision"].get<std::string>() + "/" + key + ".json";
      index["paints"][key] = package;
      index["appearances"][key] = {{"legacy", paint % 2 == 0}, {"paint", package}};
    }
  }
  for (int prop = 0; prop < 3000; ++prop)
    index["props"]["keychain-" + std::to_string(prop)] = {
        {"animations", nullptr}, {"materialNotice", nullptr}, {"model", model}, {"sourceMaterial", nullptr}};
  velmora::testing::write_file(file, index.dump());
}

void report(const char* what, double ours, double peer) {
  std::printf("%-34s ours %7.2f ms  peer %7.2f ms  ratio %.2f (target ratio <= 1.5)\n", what, ours * 1e3, peer * 1e3,
              ours / peer);
}

}  // namespace

int main() {
  velmora::bench::LoopbackFixture fixture;
  const fs::path& data = fixture.data;
  const fs::path& tree = fixture.catalog;
  const fs::path game = fixture.temp.path() / "game";

  const auto made_game = run_child({bin + "/tools/fake-game/velmora-fake-game", "--full", game.string()});
  const auto made_tree =
      run_child({bin + "/tools/fake-server-tree/velmora-fake-server-tree", tree.string()},
                {"HOME=" + game.string(), "VELMORA_QA_DATA_DIR=" + (fixture.temp.path() / "velmora-qa-gen").string()});
  if (made_game.status != 0 || made_tree.status != 0) {
    std::printf("could not write the synthetic game or its server tree\n");
    return 1;
  }
  const std::string base = fixture.serve();

  velmora::records::AgentRequest agent_request;
  agent_request.prop_id = "agent-5205";
  agent_request.weapon_definition_index = 7;
  const velmora::records::LocalViewModelRequest view_request{7, {}, {}, {}};

  // First builds fill the entries; every later request reuses them.
  const auto measure = [&](const char* title) {
    auto agent = velmora::server_models::prepare_server_agent(base, agent_request, {});
    auto view = velmora::server_models::prepare_server_viewmodel(base, view_request, {});
    if (!agent || !view) {
      std::printf("first build failed: %s\n", (!agent ? agent.error() : view.error()).c_str());
      return false;
    }
    const velmora::records::ClipRequest clip_request{agent->key, "clip-0f30e16fe2ce5e21"};
    if (auto clip = velmora::server_models::prepare_server_agent_clip(clip_request); !clip) {
      std::printf("first clip build failed: %s\n", clip.error().c_str());
      return false;
    }
    constexpr int runs = 30;
    const double components = best_seconds(runs, [&] {
      auto text = velmora::remote_assets::read_remote_asset(base, "v2/components.json",
                                                            velmora::remote_assets::AssetKind::manifest);
      return text && velmora::records::parse_json(*text).has_value();
    });
    const double agent_repeat = best_seconds(
        runs, [&] { return velmora::server_models::prepare_server_agent(base, agent_request, {}).has_value(); });
    const double view_repeat = best_seconds(
        runs, [&] { return velmora::server_models::prepare_server_viewmodel(base, view_request, {}).has_value(); });
    const double clip_repeat =
        best_seconds(runs, [&] { return velmora::server_models::prepare_server_agent_clip(clip_request).has_value(); });
    std::printf("%s: index %.1f kB\n", title, static_cast<double>(fs::file_size(tree / "v2/components.json")) / 1e3);
    report("repeated server agent", agent_repeat, components);
    report("repeated server viewmodel", view_repeat, components);
    report("repeated server agent clip", clip_repeat, components);
    return true;
  };
  if (!measure("generated tree")) return 1;
  // A fresh data folder, so the grown index is downloaded and parsed again.
  fs::remove_all(data);
  grow_index(tree / "v2/components.json");
  if (!measure("index grown to the whole catalogue")) return 1;
  return 0;
}
