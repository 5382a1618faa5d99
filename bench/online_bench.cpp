// The studio identity request against `curl --cacert` posting the same body to the same loopback
// HTTPS server (a fresh TLS handshake each, target 1.5x), and the owner-token check that the
// window thread runs for "velmora_owner_enabled" (target 2 ms). Run it on an idle machine: every
// figure is a best of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "loopback_fixture.h"
#include "online/profile.h"
#include "online/stats.h"
#include "platform/protect.h"
#include "support/studio_server.h"

namespace {

namespace fs = std::filesystem;
using velmora::bench::best_seconds;
using velmora::bench::shell_succeeds;

}  // namespace

int main() {
  velmora::bench::LoopbackFixture fixture;
  const fs::path& data = fixture.data;
  fs::create_directories(data);
  velmora::testing::ScopedEnv config_env("XDG_CONFIG_HOME", (fixture.temp.path() / "config").string());
  velmora::testing::StudioServer server(fixture.ca.server);
  server.answer("POST", "/velmora/studio-api/identity/session", {200, "{\"profileId\":\"p\",\"linked\":false}"});

  // The credential exists before timing starts; both sides post the same body.
  auto credential = velmora::online::open_profile_storage(data);
  if (!credential) {
    std::printf("profile storage failed: %s\n", credential.error().c_str());
    return 1;
  }
  const fs::path body_file = fixture.temp.path() / "body.json";
  velmora::testing::write_file(body_file, *velmora::online::profile_request_body("session", credential->view(), true));
  const std::string url = "https://" + server.server() + "/velmora/studio-api/identity/session";

  const double ours = best_seconds(20, [&] {
    auto answer = velmora::online::profile_request(data, server.server(), "session", true);
    if (!answer) std::printf("request failed: %s\n", answer.error().c_str());
    return answer.has_value();
  });
  const std::string curl = "curl -sf --cacert '" + fixture.ca.ca_file.string() +
                           "' -H 'Content-Type: application/json' --data-binary @'" + body_file.string() + "' '" + url +
                           "' -o /dev/null";
  const double peer = best_seconds(20, [&] { return shell_succeeds(curl); });
  std::printf("%-28s ours %8.2f ms  peer %8.2f ms  ratio %.2f (target <= 1.5)\n", "profile_request session", ours * 1e3,
              peer * 1e3, ours / peer);

  auto blob = velmora::platform::protect_data("vm_" + std::string(43, 'k'), velmora::platform::protect_purpose_stats);
  if (!blob) return 1;
  velmora::testing::write_file(data / velmora::online::owner_token_file_name, *blob);
  constexpr int checks = 200;
  const double owner = best_seconds(5, [&] {
    for (int i = 0; i < checks; ++i)
      if (!velmora::online::load_owner_stats_token(data)) return false;
    return true;
  });
  std::printf("%-28s %8.3f ms per call (target <= 2 ms)\n", "velmora_owner_enabled", owner * 1e3 / checks);
  return 0;
}
