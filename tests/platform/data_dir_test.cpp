/*
 * Tests how the data folder and the plan export cache root are chosen from environment variables.
 * Each case feeds a fixed map through a lookup function instead of the real environment. The cases
 * cover HOME, XDG_DATA_HOME and the rules that accept or reject a VELMORA_QA_DATA_DIR value.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/data_dir.h"

namespace velmora {

using platform::EnvironmentLookup;
using platform::plan_export_cache_root;
using platform::resolve_data_dir;

namespace {

constexpr const char* kQaError = "QA requires an absolute velmora-qa-* data directory.";

// Builds an EnvironmentLookup that answers from the captured map. A name missing from the map
// reads as nullopt, the same as an unset variable.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(DataDirTest, NormalFolderAndQaFolderRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;  // a path, or the error text
  };
  const std::map<std::string, std::string> home = {{"HOME", "/home/u"}};
  auto with = [&](std::map<std::string, std::string> extra) {
    extra.insert(home.begin(), home.end());
    return extra;
  };
  // A relative XDG_DATA_HOME is ignored, so the default under HOME is used. An accepted QA folder
  // wins over XDG_DATA_HOME and is returned exactly as given, without normalising "//", "/." or a
  // trailing slash. The name "velmora-qa-" with nothing after it is accepted. A relative path, a
  // different letter case, a longer name before the prefix, a path ending in "..", "/" and an
  // empty value are all refused.
  const Case cases[] = {
      {home, "/home/u/.local/share/com.velmora.viewer"},
      {with({{"XDG_DATA_HOME", "/data/user"}}), "/data/user/com.velmora.viewer"},
      {with({{"XDG_DATA_HOME", "relative/data"}}), "/home/u/.local/share/com.velmora.viewer"},
      {with({{"VELMORA_QA_DATA_DIR", "/tmp/velmora-qa-1"}, {"XDG_DATA_HOME", "/data/user"}}), "/tmp/velmora-qa-1"},
      {with({{"VELMORA_QA_DATA_DIR", "/tmp/velmora-qa-"}}), "/tmp/velmora-qa-"},
      {with({{"VELMORA_QA_DATA_DIR", "/tmp/velmora-qa-7/"}}), "/tmp/velmora-qa-7/"},
      {with({{"VELMORA_QA_DATA_DIR", "/tmp//velmora-qa-7/."}}), "/tmp//velmora-qa-7/."},
      {with({{"VELMORA_QA_DATA_DIR", "velmora-qa-1"}}), kQaError},
      {with({{"VELMORA_QA_DATA_DIR", "./velmora-qa-1"}}), kQaError},
      {with({{"VELMORA_QA_DATA_DIR", "/tmp/Velmora-qa-1"}}), kQaError},
      {with({{"VELMORA_QA_DATA_DIR", "/tmp/my-velmora-qa-1"}}), kQaError},
      {with({{"VELMORA_QA_DATA_DIR", "/tmp/velmora-qa-1/.."}}), kQaError},
      {with({{"VELMORA_QA_DATA_DIR", "/"}}), kQaError},
      {with({{"VELMORA_QA_DATA_DIR", ""}}), kQaError},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_data_dir(environment(c.env));
    // The path or the error text is turned into one string, so a single expected value covers both
    // outcomes.
    const std::string got = resolved ? resolved->string() : resolved.error();
    const auto qa = c.env.find("VELMORA_QA_DATA_DIR");
    EXPECT_EQ(got, c.expected) << (qa == c.env.end() ? "(no QA folder)" : qa->second);
  }
}

TEST(DataDirTest, PlanExportCacheRootIgnoresTheQaFolder) {
  // LOCALAPPDATA is used ahead of HOME, and the QA folder in this map has no effect on the result.
  const auto from_local = plan_export_cache_root(
      environment({{"LOCALAPPDATA", "/appdata"}, {"VELMORA_QA_DATA_DIR", "/tmp/velmora-qa-1"}, {"HOME", "/h"}}));
  ASSERT_TRUE(from_local);
  EXPECT_EQ(from_local->string(), "/appdata/com.velmora.viewer/local-models-v1");

  const auto from_xdg = plan_export_cache_root(environment({{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/h"}}));
  ASSERT_TRUE(from_xdg);
  EXPECT_EQ(from_xdg->string(), "/xdg/com.velmora.viewer/local-models-v1");
}

}  // namespace
}  // namespace velmora
