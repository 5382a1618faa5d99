// Plan entries read from the plan's JSON text: a tag that may stand anywhere, buffered members.
#include "records/plan_entry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/json.h"

namespace velmora::records {
namespace {

// Gives "ok" or the reader's error text. For text input, that error ends with its line and column.
std::string plan_text_outcome(std::string_view input) {
  auto r = read_text<PlanExportRequest>(input);
  return r ? "ok" : r.error();
}

// Parses into a JSON value first and reads from that, so the errors carry no position. A parse
// failure is marked "bad test input" so it cannot be mistaken for a reader error.
std::string plan_value_outcome(std::string_view input) {
  auto v = parse_json(input);
  if (!v) return "bad test input: " + v.error();
  auto r = read_value<PlanExportRequest>(*v);
  return r ? "ok" : r.error();
}

// Besides the empty default, value_error may be "ok", for duplicate keys that text rejects but a
// parsed object holds only once. It may also be "bad", for rows that the value check skips.
struct PlanCase {
  std::string input;
  std::string text_error;
  std::string value_error;  // empty: the text error without its position
};

// Errors found in buffered members are reported at the entry's closing brace or bracket.
TEST(PlanEntry, EveryReaderText) {
  // The tag must be one of these five names exactly. The match is case-sensitive, so "Model" is an
  // unknown variant.
  const char* kinds = "expected one of `model`, `prop`, `viewmodel`, `agent`, `agent-library`";
  // Text errors found while scanning a key point at that token, but a missing field is reported at
  // the entry's closing brace. For example, {"kind":"model"} fails at column 16, its last
  // character.
  const PlanCase cases[] = {
      {R"({"kind":"model","definitionIndex":7})", "ok", ""},
      {R"({"definitionIndex":7,"kind":"model"})", "ok", ""},
      {R"({"kind":"model"})", "missing field `definitionIndex` at line 1 column 16", ""},
      {R"({"kind":"model","definitionIndex":7,"definitionIndex":8})",
       "duplicate field `definitionIndex` at line 1 column 56", "ok"},
      {R"({"kind":"Model","definitionIndex":7})",
       std::string("unknown variant `Model`, ") + kinds + " at line 1 column 15", ""},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9", ""},
      {R"({"definitionIndex":7})", "missing field `kind` at line 1 column 21", ""},
      {R"({"kind":"model","kind":"prop"})", "duplicate field `kind` at line 1 column 22", "bad"},
      {R"({"kind":"agent","propId":"agent-4613"})", "ok", ""},
      {R"({"kind":"agent","propId":"agent-4613","clipIds":null})",
       "invalid type: null, expected a sequence at line 1 column 53", ""},
      {R"({"kind":"agent","propId":"agent-4613","clipIds":["a",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 56", ""},
      {R"({"kind":"agent","propId":"agent-4613","allClips":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 51", ""},
      // The agent's own keys are examined before the agent request's.
      {R"({"kind":"agent","propId":5,"allClips":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 40", ""},
      {R"({"kind":"agent","allClips":true,"allClips":false,"propId":"a"})",
       "duplicate field `allClips` at line 1 column 62", "ok"},
      {R"({"kind":"agent"})", "missing field `propId` at line 1 column 16", ""},
      {R"(["agent","a"])", "invalid type: sequence, expected struct variant ExportRequest::Agent at line 1 column 13",
       ""},
      {R"({"kind":"agent-library","note":[1,2]})", "ok", ""},
      {R"(["agent-library"])", "ok", ""},
      {R"(["agent-library",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 19", ""},
      {R"(["prop","agent-4613"])", "ok", ""},
      {R"({"kind":"prop","propId":"agent-4613","x":0})", "ok", ""},
      {R"({"kind":"prop"})", "missing field `propId` at line 1 column 15", ""},
      {R"({"kind":"prop","propId":"a","propId":"b"})", "duplicate field `propId` at line 1 column 41", "ok"},
      {R"(["prop"])", "invalid length 0, expected struct variant ExportRequest::Prop with 1 element at line 1 column 8",
       ""},
      {R"(["prop","a","b"])", "invalid length 2, expected 1 element in sequence at line 1 column 16", ""},
      {R"(["model",7])", "invalid type: sequence, expected struct variant ExportRequest::Model at line 1 column 11",
       ""},
      {R"(["viewmodel",7])",
       "invalid type: sequence, expected struct variant ExportRequest::Viewmodel at line 1 column 15", ""},
      {R"([])", "missing field `kind` at line 1 column 2", ""},
      {R"([1])", "invalid type: integer `1`, expected variant identifier at line 1 column 2", ""},
      {R"("model")", "invalid type: string \"model\", expected internally tagged enum ExportRequest at line 1 column 7",
       ""},
      {R"(null)", "invalid type: null, expected internally tagged enum ExportRequest at line 1 column 4", ""},
      {R"({"kind":"model","definitionIndex":7,"extra":{"deep":[null]}})", "ok", ""},
      {R"({"kind":"model","definitionIndex":7,"paintIndex":"x"})",
       "invalid type: string \"x\", expected u32 at line 1 column 53", ""},
      {R"({"kind":"model","definitionIndex":7,"extra":[1,]})", "trailing comma at line 1 column 48", "bad"},
      {R"({"kind":"viewmodel","definitionIndex":1,"gloveDefinitionIndex":5030})", "ok", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_text_outcome(c.input), c.text_error) << c.input;
    // The trailing-comma row does not parse as JSON. The repeated kind row would give a value
    // whose outcome rests on which duplicate the parser keeps. So for these rows only the text
    // reader is checked.
    if (c.value_error == "bad") continue;  // not a value the shell could hold
    std::string expected =
        c.value_error.empty() ? c.text_error.substr(0, c.text_error.rfind(" at line ")) : c.value_error;
    EXPECT_EQ(plan_value_outcome(c.input), expected) << c.input;
  }
}

// Reads a four-entry plan that mixes the object and array forms and puts keys in unusual orders.
// propId and weaponDefinitionIndex land in the agent's request, while clipIds and allClips stay on
// the agent itself.
TEST(PlanEntry, EntriesCarryTheirFields) {
  auto entries = read_text<std::vector<PlanExportRequest>>(
      R"([{"kind":"agent","clipIds":["idle","walk"],"propId":"agent-4613","weaponDefinitionIndex":7,"allClips":true},
          ["prop","prop-1"], {"kind":"agent-library"}, {"paintIndex":null,"kind":"model","definitionIndex":9}])");
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  const auto& agent = std::get<PlanExportRequest::Agent>((*entries)[0].entry);
  EXPECT_EQ(agent.request.prop_id, "agent-4613");
  EXPECT_EQ(agent.request.weapon_definition_index, 7u);
  EXPECT_EQ(agent.clip_ids, (std::vector<std::string>{"idle", "walk"}));
  EXPECT_TRUE(agent.all_clips);
  EXPECT_EQ(std::get<PlanExportRequest::Prop>((*entries)[1].entry).prop_id, "prop-1");
  EXPECT_TRUE(std::holds_alternative<PlanExportRequest::AgentLibrary>((*entries)[2].entry));
  const auto& model = std::get<PlanExportRequest::Model>((*entries)[3].entry);
  EXPECT_EQ(model.request.definition_index, 9u);
  // A null paintIndex reads as an absent optional, just like a missing key.
  EXPECT_FALSE(model.request.paint_index);

  // Writing turns the array-form prop into an object with kind first. It writes the agent
  // request's absent indices as null, and paintIndex stays as null on the model.
  auto written = write_text(*entries);
  ASSERT_TRUE(written);
  EXPECT_EQ(
      *written,
      R"([{"kind":"agent","propId":"agent-4613","weaponDefinitionIndex":7,"weaponPaintIndex":null,)"
      R"("gloveDefinitionIndex":null,"glovePaintIndex":null,"clipIds":["idle","walk"],"allClips":true},)"
      R"({"kind":"prop","propId":"prop-1"},{"kind":"agent-library"},{"kind":"model","definitionIndex":9,"paintIndex":null}])");
  // Reading the written text and writing it again must give the same text, so the written form is
  // stable over a second round trip.
  auto again = read_text<std::vector<PlanExportRequest>>(*written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*write_text(*again), *written);
}

// The first entry reads, but the unknown tag in the second entry fails the whole vector. The error
// position counts from the start of the plan text, not from the start of the entry.
TEST(PlanEntry, FirstFailingEntryFailsThePlan) {
  auto entries = read_text<std::vector<PlanExportRequest>>(R"([{"kind":"prop","propId":"a"},{"kind":"nope"}])");
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(),
            "unknown variant `nope`, expected one of `model`, `prop`, `viewmodel`, `agent`, `agent-library` at line 1 "
            "column 44");
}

}  // namespace
}  // namespace velmora::records
