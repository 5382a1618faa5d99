// Reading the export plan, the entry keys and the resource identifier rule.
#include <gtest/gtest.h>

#include "vps/vps_export.h"

namespace velmora {

using vps::is_resource_id;
using vps::plan_entry_key;
using vps::read_plan;

namespace {

// A missing or null index counts as 0. A viewmodel's glove paint becomes 0 without a glove
// definition, and an agent's weapon or glove paint becomes 0 without its definition, so the
// agent-1 key is five fields. Unknown fields such as extra are ignored.
TEST(PlanTest, EntryKeysFollowTheZeroRules) {
  struct Case {
    const char* plan;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {R"({"entries":[{"kind":"model","definitionIndex":7}]})", {"model/7-0"}},
      {R"({"entries":[{"kind":"model","definitionIndex":7,"paintIndex":null}]})", {"model/7-0"}},
      {R"({"entries":[{"kind":"viewmodel","definitionIndex":7,"paintIndex":12,"glovePaintIndex":3}]})",
       {"viewmodel/7-12-0-0"}},
      {R"({"entries":[{"kind":"viewmodel","definitionIndex":7,"gloveDefinitionIndex":5030,"glovePaintIndex":3}]})",
       {"viewmodel/7-0-5030-3"}},
      {R"({"entries":[{"kind":"agent","propId":"agent-1","weaponPaintIndex":44,"glovePaintIndex":3}]})",
       {"agent/agent-1-0-0-0-0"}},
      {R"({"entries":[{"kind":"agent","propId":"agent-1","weaponDefinitionIndex":7,"weaponPaintIndex":44,)"
       R"("gloveDefinitionIndex":5030}]})",
       {"agent/agent-1-7-44-5030-0"}},
      {"\xEF\xBB\xBF"
       R"({"entries":[{"kind":"prop","propId":"pet-1","extra":1},{"kind":"agent-library"}]})",
       {"prop/pet-1", "agent-library"}},
  };
  for (const auto& c : cases) {
    auto plan = read_plan(c.plan);
    ASSERT_TRUE(plan) << c.plan << " " << plan.error();
    std::vector<std::string> keys;
    for (const auto& entry : plan->entries) keys.push_back(plan_entry_key(entry));
    EXPECT_EQ(keys, c.keys) << c.plan;
  }
}

// Trailing text, an unknown or missing kind, a model without its definition index, duplicate keys,
// and a missing entries field each fail with the same leading text. An empty entries list alone is
// not refused by read_plan.
TEST(PlanTest, AMalformedPlanIsRejectedWhole) {
  for (const char* text : {
           R"({"entries":[]} x)",
           R"({"entries":[{"kind":"sticker"}]})",
           R"({"entries":[{"definitionIndex":7}]})",
           R"({"entries":[{"kind":"model"}]})",
           R"({"entries":[{"kind":"model","definitionIndex":7,"definitionIndex":8}]})",
           R"({"entries":[],"entries":[]})",
           R"({})",
       }) {
    auto plan = read_plan(text);
    ASSERT_FALSE(plan) << text;
    EXPECT_TRUE(plan.error().starts_with("Не удалось прочитать план экспорта: ")) << plan.error();
  }
}

TEST(PlanTest, ResourceIdentifiers) {
  // Letters, digits, hyphen and underscore are accepted, from 1 to 128 characters.
  EXPECT_TRUE(is_resource_id("agent-5_x"));
  EXPECT_TRUE(is_resource_id(std::string(128, 'a')));
  // Empty, 129 characters, a space, a dot, a slash, or non-ASCII bytes are refused.
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a b"), std::string("a.b"),
                                 std::string("a/b"), std::string("\xC3\xA9")})
    EXPECT_FALSE(is_resource_id(bad)) << bad;
}

}  // namespace
}  // namespace velmora
