/*
 * Checks ViewModelData, Origin and AgentPaint in their text forms, then the responses written for
 * the local view-model, agent, clip, model and animation-library commands. Two writers are
 * compared side by side. Text responses keep field order and write an f32 in its short form. The
 * value form passed through write_json sorts keys and widens floats exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "record_cases.h"
#include "records/json.h"
#include "records/viewmodel_records.h"

namespace velmora::records {
namespace {

using testing::read_and_write;
using testing::TextCase;

TEST(ViewModelDataRecord, TextForm) {
  // A null optional clip is left out on writing, and the array form needs all nine members. A
  // camera vector must hold exactly three numbers: two give a length error, and a fourth is met as
  // trailing characters at column 59. cameraFov may not be null.
  const TextCase cases[] = {
      {R"({"idleClip": "a", "inspectClip": "b", "cameraPosition": [0, 0, 0], "cameraTarget": [0, 0, 1], "cameraFov": 62})",
       R"({"idleClip":"a","inspectClip":"b","cameraPosition":[0.0,0.0,0.0],"cameraTarget":[0.0,0.0,1.0],"cameraFov":62.0})"},
      {R"({"idleClip":"a","inspectClip":"b","drawClip":null,"cameraPosition":[0,0,0],"cameraTarget":[0,0,1],"cameraFov":0.1})",
       R"({"idleClip":"a","inspectClip":"b","cameraPosition":[0.0,0.0,0.0],"cameraTarget":[0.0,0.0,1.0],"cameraFov":0.1})"},
      {R"(["a","b","d","r",[1,2,3],[4,5,6],56,null,"gloves failed"])",
       R"({"idleClip":"a","inspectClip":"b","drawClip":"d","reloadClip":"r","cameraPosition":[1.0,2.0,3.0],"cameraTarget":[4.0,5.0,6.0],"cameraFov":56.0,"glovePaintError":"gloves failed"})"},
      {R"(["a","b","d","r",[1,2,3],[4,5,6],56,null])",
       "error: invalid length 8, expected struct ViewModelData with 9 elements at line 1 column 41"},
      {R"({"idleClip":"a","inspectClip":"b","cameraPosition":[0,0],"cameraTarget":[0,0,1],"cameraFov":1})",
       "error: invalid length 2, expected an array of length 3 at line 1 column 56"},
      {R"({"idleClip":"a","inspectClip":"b","cameraPosition":[0,0,0,0],"cameraTarget":[0,0,1],"cameraFov":1})",
       "error: trailing characters at line 1 column 59"},
      {R"({"idleClip":"a","cameraPosition":[0,0,0],"cameraTarget":[0,0,1],"cameraFov":1})",
       "error: missing field `inspectClip` at line 1 column 78"},
      {R"({"idleClip":"a","inspectClip":"b","cameraPosition":[0,0,0],"cameraTarget":[0,0,1],"cameraFov":null})",
       "error: invalid type: null, expected f32 at line 1 column 98"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_and_write<ViewModelData>(c.input), c.expected) << c.input;
}

TEST(OriginRecord, TextFormAlwaysWritesWeaponDefinition) {
  // weaponDefinition is always written, as null when absent. The array form takes two or three
  // members, although the error text counts 3. The value must be a whole number in u32 range, so
  // 4294967296, one past the top, is refused, and so are -1 and 7.5.
  const TextCase cases[] = {
      {R"({"baseUrl":"https://h/x","revision":"r"})",
       R"({"baseUrl":"https://h/x","revision":"r","weaponDefinition":null})"},
      {R"({"baseUrl":"b","revision":"r","weaponDefinition":7})",
       R"({"baseUrl":"b","revision":"r","weaponDefinition":7})"},
      {R"(["b","r"])", R"({"baseUrl":"b","revision":"r","weaponDefinition":null})"},
      {R"(["b","r",null])", R"({"baseUrl":"b","revision":"r","weaponDefinition":null})"},
      {R"(["b"])", "error: invalid length 1, expected struct Origin with 3 elements at line 1 column 5"},
      {R"({"baseUrl":"b","revision":"r","weaponDefinition":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
      {R"({"baseUrl":"b","revision":"r","weaponDefinition":-1})",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 51"},
      {R"({"baseUrl":"b","revision":"r","weaponDefinition":7.5})",
       "error: invalid type: floating point `7.5`, expected u32 at line 1 column 52"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_and_write<Origin>(c.input), c.expected) << c.input;
  // Escaping follows the writer's rules: only quote, backslash and control characters.
  EXPECT_EQ(write_origin({"a\"b\\c/d\x01\n", "é", std::nullopt}),
            "{\"baseUrl\":\"a\\\"b\\\\c/d\\u0001\\n\",\"revision\":\"é\",\"weaponDefinition\":null}");
}

TEST(AgentPaintRecord, EmptyIsAnEmptyObject) {
  // An AgentPaint with nothing set writes as {}, and its array form needs both members. A null
  // first member is simply not written.
  EXPECT_EQ(read_and_write<AgentPaint>("{}"), "{}");
  EXPECT_EQ(read_and_write<AgentPaint>(R"([null,"e"])"), R"({"glovePaintError":"e"})");
  EXPECT_EQ(read_and_write<AgentPaint>(R"([null])"),
            "error: invalid length 1, expected struct AgentPaint with 2 elements at line 1 column 6");
}

LocalPaint sample_paint() { return {"v", std::nullopt, {}, 2, false, 0.0f, 1.0f}; }

TEST(CommandResponses, FlattenedAnswers) {
  ViewModelData data{"idle", "inspect", std::nullopt, "reload", {0, 0, 0}, {0, 0, 1}, 0.1f, std::nullopt, "no gloves"};
  ViewModelExport viewmodel{"key", "model", data, sample_paint(), std::nullopt};
  // The view-model response writes key and model first, then the ViewModelData members flat in
  // their own order, then weaponPaint. The unset drawClip and the absent weaponPaintError are left
  // out.
  EXPECT_EQ(
      write_local_viewmodel_response(viewmodel),
      R"({"key":"key","model":"model","idleClip":"idle","inspectClip":"inspect","reloadClip":"reload",)"
      R"("cameraPosition":[0.0,0.0,0.0],"cameraTarget":[0.0,0.0,1.0],"cameraFov":0.1,"glovePaintError":"no gloves",)"
      R"("weaponPaint":{"vmat":"v","images":{},"style":2,"legacy":false,"min":0.0,"max":1.0}})");
  // The value form of the same export sorts every key, including those of the nested paint, and
  // shows 0.1f as its exact double.
  EXPECT_EQ(
      write_json(write_local_viewmodel(viewmodel)),
      R"({"cameraFov":0.10000000149011612,"cameraPosition":[0.0,0.0,0.0],"cameraTarget":[0.0,0.0,1.0],)"
      R"("glovePaintError":"no gloves","idleClip":"idle","inspectClip":"inspect","key":"key","model":"model",)"
      R"("reloadClip":"reload","weaponPaint":{"images":{},"legacy":false,"max":1.0,"min":0.0,"style":2,"vmat":"v"}})");

  AgentExport agent{"key", "model", {}, std::nullopt, "no paint", AgentPaint{}};
  // An empty animations map is still written as {}. glovePaintError follows weaponPaintError once
  // it is set, and the map keys come out sorted.
  EXPECT_EQ(write_local_agent_response(agent),
            R"({"key":"key","model":"model","animations":{},"weaponPaintError":"no paint"})");
  agent.agent.glove_paint_error = "gloves";
  agent.animations = {{"run", "b"}, {"idle", "a"}};
  EXPECT_EQ(
      write_local_agent_response(agent),
      R"({"key":"key","model":"model","animations":{"idle":"a","run":"b"},"weaponPaintError":"no paint","glovePaintError":"gloves"})");
  EXPECT_EQ(
      write_json(write_agent_result(agent)),
      R"({"animations":{"idle":"a","run":"b"},"glovePaintError":"gloves","key":"key","model":"model","weaponPaintError":"no paint"})");

  // Clip responses keep the order key, asset, clipName, while the value form below sorts them.
  EXPECT_EQ(write_agent_clip_response({"k", "clip.glb", "idle"}),
            R"({"key":"k","asset":"clip.glb","clipName":"idle"})");
  EXPECT_EQ(write_json(write_agent_clip_result({"k", "clip.glb", "idle"})),
            R"({"asset":"clip.glb","clipName":"idle","key":"k"})");
  // With all four optionals absent, only key and model are written.
  EXPECT_EQ(write_local_model_response({"k", "model", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
            R"({"key":"k","model":"model"})");
}

TEST(CommandResponses, AnimationLibrary) {
  // Both lists are written even when empty.
  EXPECT_EQ(write_animation_library_response({}), R"({"clips":[],"unsupported":[]})");
  AgentClipLibrary library;
  // The indexes 7, 1 keep their given order, and the empty secondary list is written as []. The
  // clip's final empty member and the unsupported entry's absent third member are not written.
  library.clips.push_back({"walk", "p.vnmclip_c", "Walk", "move", "locomotion", "rifle", {7, 1}, {}, false, "n", {}});
  library.unsupported.push_back({"q.vnmclip_c", "no skeleton", std::nullopt});
  EXPECT_EQ(
      write_animation_library_response(library),
      R"({"clips":[{"id":"walk","path":"p.vnmclip_c","label":"Walk","group":"move","category":"locomotion","gear":"rifle",)"
      R"("weaponDefinitionIndexes":[7,1],"secondarySkeletons":[],"additive":false,"nonAdditivePath":"n"}],)"
      R"("unsupported":[{"path":"q.vnmclip_c","reason":"no skeleton"}]})");
}

TEST(ViewModelDataRecord, ValueFormOrderAndNaN) {
  // NaN in a camera vector or in the fov is written as null in both forms. The text cannot be read
  // back, because cameraFov may not be null.
  ViewModelData data{"i", "n", std::nullopt, std::nullopt, {1, NAN, 2}, {0, 0, 1}, NAN, std::nullopt, std::nullopt};
  EXPECT_EQ(
      write_json(write_view_model_data(data)),
      R"({"cameraFov":null,"cameraPosition":[1.0,null,2.0],"cameraTarget":[0.0,0.0,1.0],"idleClip":"i","inspectClip":"n"})");
  auto text = write_text(data);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"idleClip":"i","inspectClip":"n","cameraPosition":[1.0,null,2.0],"cameraTarget":[0.0,0.0,1.0],"cameraFov":null})");
  EXPECT_FALSE(read_text<ViewModelData>(*text));
}

}  // namespace
}  // namespace velmora::records
