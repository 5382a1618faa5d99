// Request records as the shell hands them over: in-memory values, keys in ascending order.
#include "records/ipc_requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/json.h"

namespace velmora::records {
namespace {

// The input is parsed first, so a malformed case reports "bad test input" instead of blaming the
// reader under test. read_value then works on the finished tree, and its errors carry no line and
// column, unlike read_text.
template <class T>
std::string outcome(std::string_view input) {
  auto v = parse_json(input);
  if (!v) return "bad test input: " + v.error();
  auto r = read_value<T>(*v);
  return r ? "ok" : r.error();
}

// read holds a plain function pointer, so one table can mix record types. with<T> fills it with
// outcome<T>.
struct IpcCase {
  std::string (*read)(std::string_view);
  std::string input;
  std::string result;
};

template <class T>
IpcCase with(std::string input, std::string result) {
  return {&outcome<T>, std::move(input), std::move(result)};
}

TEST(IpcRequests, EveryReaderTextFromTheArgumentValue) {
  const char* formats = "expected one of `glb`, `gltf`, `fbx`, `dae`";
  // Arrays fill fields in order and may stop early only where the trailing fields have defaults.
  // LocalModelRequest takes [7,null], while [7] fails against 2 elements and [7,1,2] asks for
  // fewer elements. The reported length counts defaulted positions: ["n","glb"] reports 6 because
  // elements three to six have defaults and files, the seventh, is the first required one absent.
  // Unknown object keys are skipped, and definitionIndex covers u32 up to 4294967295. format
  // accepts a lower-case name or a map with exactly one key whose value is null. english may be
  // absent but not null.
  const IpcCase cases[] = {
      with<LocalModelRequest>(R"({"definitionIndex":7})", "ok"),
      with<LocalModelRequest>(R"({"definitionIndex":7,"paintIndex":null})", "ok"),
      with<LocalModelRequest>(R"({"paintIndex":3})", "missing field `definitionIndex`"),
      with<LocalModelRequest>(R"({"definitionIndex":4294967295})", "ok"),
      with<LocalModelRequest>(R"({"definitionIndex":4294967296})", "invalid value: integer `4294967296`, expected u32"),
      with<LocalModelRequest>(R"({"definitionIndex":-1})", "invalid value: integer `-1`, expected u32"),
      with<LocalModelRequest>(R"({"definitionIndex":7.0})", "invalid type: floating point `7.0`, expected u32"),
      with<LocalModelRequest>(R"({"definitionIndex":null})", "invalid type: null, expected u32"),
      with<LocalModelRequest>(R"([7,null])", "ok"),
      with<LocalModelRequest>(R"([7])", "invalid length 1, expected struct LocalModelRequest with 2 elements"),
      with<LocalModelRequest>(R"([7,1,2])", "invalid length 3, expected fewer elements in array"),
      with<LocalModelRequest>(R"({"definitionIndex":7,"other":{"x":[1,"y"]}})", "ok"),
      with<LocalModelRequest>("null", "invalid type: null, expected struct LocalModelRequest"),
      with<LocalModelRequest>(R"("7")", "invalid type: string \"7\", expected struct LocalModelRequest"),
      with<LocalModelRequest>("true", "invalid type: boolean `true`, expected struct LocalModelRequest"),
      with<LocalViewModelRequest>(R"([1,2,3])",
                                  "invalid length 3, expected struct LocalViewModelRequest with 4 elements"),
      with<LocalViewModelRequest>(R"({"definitionIndex":1,"glovePaintIndex":"x"})",
                                  "invalid type: string \"x\", expected u32"),
      with<LocalAgentRequest>(R"({"propId":"agent-4613"})", "ok"),
      with<LocalAgentRequest>(R"({"propId":4613})", "invalid type: integer `4613`, expected a string"),
      with<LocalAgentRequest>(R"(["a",1,2,3])", "invalid length 4, expected struct LocalAgentRequest with 5 elements"),
      with<AgentRequest>(R"(["a",1,2,3])", "invalid length 4, expected struct AgentRequest with 5 elements"),
      with<AgentRequest>("5", "invalid type: integer `5`, expected struct AgentRequest"),
      with<AgentLibraryRequest>("{}", "missing field `propId`"),
      with<AgentLibraryRequest>(R"(["a"])", "invalid length 1, expected struct AgentLibraryRequest with 2 elements"),
      with<AgentClipRequest>(R"({"key":"k","clipId":"c"})", "missing field `requestId`"),
      with<AgentClipRequest>(R"({"requestId":"r"})", "missing field `key`"),
      with<AgentClipRequest>(R"(["k","c"])", "invalid length 2, expected struct AgentClipRequest with 3 elements"),
      with<ClipRequest>(R"(["k"])", "invalid length 1, expected struct ClipRequest with 2 elements"),
      with<ClipRequest>(R"({"key":"k","clipId":"c","requestId":5})", "ok"),
      with<ExportRequest>(R"({"name":"n","format":"glb","files":[]})", "ok"),
      with<ExportRequest>(R"({"name":"n","format":"glb","files":[],"english":null})",
                          "invalid type: null, expected a boolean"),
      with<ExportRequest>(R"({"name":"n","format":"GLB","files":[]})",
                          std::string("unknown variant `GLB`, ") + formats),
      with<ExportRequest>(R"({"name":"n","format":{"fbx":null},"files":[]})", "ok"),
      with<ExportRequest>(R"({"name":"n","format":{},"files":[]})",
                          "invalid value: map, expected map with a single key"),
      with<ExportRequest>(R"({"name":"n","format":{"glb":null,"dae":null},"files":[]})",
                          "invalid value: map, expected map with a single key"),
      with<ExportRequest>(R"({"name":"n","format":{"glb":0},"files":[]})", "invalid type: integer `0`, expected unit"),
      with<ExportRequest>(R"({"name":"n","format":null,"files":[]})", "invalid type: null, expected string or map"),
      with<ExportRequest>(R"({"name":"n","files":[]})", "missing field `format`"),
      with<ExportRequest>(R"({"name":"n","format":"glb"})", "missing field `files`"),
      with<ExportRequest>(R"({"name":"n","format":"glb","files":[],"materialProfile":"maya"})",
                          "unknown variant `maya`, expected one of `cinema4d-standard`, `cinema4d-octane`, "
                          "`cinema4d-redshift`, `blender`, `3dsmax-vray`, `3dsmax-corona`, `unreal-engine-5`"),
      // Keys are visited in ascending order: "files" fails before "name".
      with<ExportRequest>(R"({"name":1,"format":"glb","files":5})", "invalid type: integer `5`, expected a sequence"),
      with<ExportRequest>(R"({"name":"n","format":"glb","files":[["a"]]})", "ok"),
      with<ExportRequest>(R"({"name":"n","format":"glb","files":[5]})",
                          "invalid type: integer `5`, expected struct FileRequest"),
      with<ExportRequest>(R"({"name":"n","format":"glb","files":[["a",true,false,1]]})",
                          "invalid length 4, expected fewer elements in array"),
      with<ExportRequest>(R"({"name":"n","format":"glb","files":[{"name":"a"},{"combined":true}]})",
                          "missing field `name`"),
      with<ExportRequest>(R"(["n"])", "invalid length 1, expected struct ExportRequest with 7 elements"),
      with<ExportRequest>(R"(["n","glb"])", "invalid length 6, expected struct ExportRequest with 7 elements"),
      with<ExportRequest>(R"(["n","glb",true,false,"blender","2024"])",
                          "invalid length 6, expected struct ExportRequest with 7 elements"),
      with<ExportRequest>(R"(["n","glb",true,false,"blender","2024",[]])", "ok"),
      with<ExportRequest>(R"(["n","glb",true,false,"blender","2024",[],0])",
                          "invalid length 8, expected fewer elements in array"),
      with<FileRequest>(R"([])", "invalid length 0, expected struct FileRequest with 3 elements"),
  };
  // The input is streamed on failure, so the failing row is named.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.result) << c.input;
}

TEST(IpcRequests, DefaultsAndValues) {
  auto r = read_value<ExportRequest>(
      nlohmann::json::parse(R"({"name":"n","format":"gltf","files":[["a"],{"name":"b","animated":true}]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->format, ExportFormat::gltf);
  EXPECT_FALSE(r->english);
  EXPECT_FALSE(r->cinema_project);
  EXPECT_EQ(r->material_profile, ExportTarget::cinema4d_standard);
  EXPECT_FALSE(r->cinema_version);
  ASSERT_EQ(r->files.size(), 2u);
  EXPECT_EQ(r->files[0].name, "a");
  EXPECT_FALSE(r->files[0].combined || r->files[0].animated);
  EXPECT_TRUE(r->files[1].animated);

  auto full = read_value<ExportRequest>(
      nlohmann::json::parse(R"(["n","dae",true,true,"unreal-engine-5","2024",[["f",true]]])"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->material_profile, ExportTarget::unreal_engine_5);
  EXPECT_EQ(full->cinema_version, "2024");
  EXPECT_TRUE(full->files[0].combined);

  auto agent = read_value<AgentRequest>(nlohmann::json::parse(R"({"propId":"agent-4613","glovePaintIndex":10006})"));
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->prop_id, "agent-4613");
  // weaponDefinitionIndex is absent from the object and stays empty, while glovePaintIndex is read
  // as given.
  EXPECT_FALSE(agent->weapon_definition_index);
  EXPECT_EQ(agent->glove_paint_index, 10006u);
}

TEST(IpcRequests, TextReadingGivesPositions) {
  auto r = read_text<LocalModelRequest>("{\n  \"definitionIndex\": 4294967296\n}");
  ASSERT_FALSE(r);
  // read_text appends the position. On the second line, two spaces, the quoted key, the colon and
  // a space take 21 bytes, so the ten digits end at column 31.
  EXPECT_EQ(r.error(), "invalid value: integer `4294967296`, expected u32 at line 2 column 31");
  auto dup = read_text<LocalModelRequest>(R"({"definitionIndex":1,"definitionIndex":2})");
  ASSERT_FALSE(dup);
  // Text reading rejects a repeated key, and column 38 is the closing quote of the second key.
  // parse_json instead keeps the last value of a repeated key, so this check depends on reading
  // from text.
  EXPECT_EQ(dup.error(), "duplicate field `definitionIndex` at line 1 column 38");
}

}  // namespace
}  // namespace velmora::records
