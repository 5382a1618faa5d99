// Reads and appends on an in-memory glTF document, as the re-rigging code uses them.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "glb/glb_document.h"
#include "records/json.h"

namespace velmora::glb {
namespace {

using nlohmann::json;

// Parses the text into a document that carries the given binary chunk; a parse failure is recorded
// as a test failure with the parser's message.
GlbDocument document_of(std::string_view text, std::string bin = {}) {
  auto tree = records::parse_json(text);
  EXPECT_TRUE(tree) << tree.error();
  return GlbDocument(std::move(*tree), std::move(bin));
}

// Packs floats as raw 4-byte values in host order, so {1, 2} gives 8 bytes; the binary chunks in
// these tests are built from it byte for byte.
std::string floats(std::initializer_list<float> values) {
  std::string out(values.size() * 4, '\0');
  std::memcpy(out.data(), values.begin(), out.size());  // the test host is little-endian like the format
  return out;
}

// Unchecked parse, used only for literal texts in these tests that are valid JSON.
json parsed(std::string_view text) { return *records::parse_json(text); }

TEST(GlbIndexTest, OnlyNonNegativeIntegersAreIndices) {
  // Only JSON integers of zero or more count as indices, from 0 up to UINT64_MAX. Floats with an
  // integral value (3.0, 1e2), negatives, strings, null and arrays all give the same error text.
  EXPECT_EQ(json_index(parsed("0")), 0u);
  EXPECT_EQ(json_index(parsed("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(json_index(json(7)), 7u) << "a signed integer built in code still counts";
  for (const char* text : {"3.0", "-2", "1e2", "\"3\"", "null", "[1]"}) {
    auto index = json_index(parsed(text));
    ASSERT_FALSE(index) << text;
    EXPECT_EQ(index.error(), "Некорректный индекс GLB");
  }
}

TEST(GlbQuaternionTest, MissingOrForeignComponentsKeepTheIdentity) {
  // A component is read from its slot only when it is a number, and other slots keep the identity
  // value (0, 0, 0, 1). So [1, "a", 3] gives x 1, y 0 and z 3, and the missing w stays 1. Slots
  // past the fourth are ignored, null keeps its slot's default, a non-array keeps the whole
  // identity, and a large integer is still converted to float.
  const std::vector<std::pair<const char*, Quaternion>> cases = {
      {R"([1, "a", 3])", {1, 0, 3, 1}},
      {"[]", {0, 0, 0, 1}},
      {R"({"x": 1})", {0, 0, 0, 1}},
      {"[1, 2, 3, 4, 5]", {1, 2, 3, 4}},
      {"[0.1, -2, null, 18446744073709551615]", {0.1f, -2, 0, 18446744073709551615.0f}},
      {"7", {0, 0, 0, 1}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json_quaternion(parsed(text)), expected) << text;
}

TEST(GlbSceneTest, DefaultSceneIsTheIndexedOneElseTheFirst) {
  // A "scene" that is a valid index picks that scene, while 1.0 and -1 are not indices, so the
  // first scene is used. The roots come back as the scene's own array, with items such as "x" left
  // unchecked.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"scene": 1, "scenes": [{"nodes": [0]}, {"nodes": [5]}]})", "[5]"},
      {R"({"scene": 1.0, "scenes": [{"nodes": [0]}, {"nodes": [5]}]})", "[0]"},
      {R"({"scene": -1, "scenes": [{"nodes": [0, "x"]}]})", R"([0,"x"])"},
  };
  for (const auto& [text, roots] : cases) {
    const GlbDocument document = document_of(text);
    auto nodes = scene_root_nodes(document);
    ASSERT_TRUE(nodes) << text;
    EXPECT_EQ(**nodes, parsed(roots)) << text;
  }
  // Three cases share one error text: no scenes at all, an index past the end (3 with one scene,
  // which does not fall back to the first), and a nodes member that is not an array.
  for (const char* text : {R"({})", R"({"scene": 3, "scenes": [{"nodes": []}]})", R"({"scenes": [{"nodes": {}}]})"}) {
    auto nodes = scene_root_nodes(document_of(text));
    ASSERT_FALSE(nodes) << text;
    EXPECT_EQ(nodes.error(), "В GLB отсутствует раздел nodes");
  }
}

TEST(GlbSceneTest, SectionsMustBeArrays) {
  const json skin = parsed(R"({"joints": [1, 2], "name": {}})");
  // json_section returns a pointer to the member only when it is an array. A non-array member or a
  // holder that is not an object gives an error naming the requested section.
  auto joints = json_section(skin, "joints");
  ASSERT_TRUE(joints);
  EXPECT_EQ((*joints)->size(), 2u);
  EXPECT_EQ(json_section(skin, "name").error(), "В GLB отсутствует раздел name");
  EXPECT_EQ(json_section(json(3), "channels").error(), "В GLB отсутствует раздел channels");
}

TEST(GlbBuilderTest, AppendsGoToTheirArraysAndTheFirstScene) {
  GlbDocument document = new_glb_document();
  // The scene index is set to 1 to show that glb_roots still adds to the first scene.
  document.json()["scene"] = 1;
  // Each append returns the index the new element got: 0 for the first node, 1 for the second.
  EXPECT_EQ(glb_package_array(document, "nodes", {{"name", "a"}}), 0u);
  EXPECT_EQ(glb_package_array(document, "nodes", {{"name", "b"}, {"children", nullptr}}), 1u);
  ASSERT_TRUE(glb_roots(document, 0));
  ASSERT_TRUE(node_children(document, 0, 1));
  // Node 1's null children member is treated as absent and becomes [0], and the resulting 0↔1 loop
  // is not rejected here.
  ASSERT_TRUE(node_children(document, 1, 0));
  EXPECT_EQ(document.json()["scenes"], parsed(R"([{"nodes":[0]}])"));
  EXPECT_EQ(document.json()["nodes"], parsed(R"([{"children":[1],"name":"a"},{"children":[0],"name":"b"}])"));

  // Appending the number 1 instead of an object is refused. So are a node index past the end (9),
  // a children member that is not an array, and adding a root when there is no first scene.
  EXPECT_EQ(glb_package_array(document, "buffers", 1).error(), "GLB package array");
  EXPECT_EQ(node_children(document, 9, 0).error(), "GLB children");
  document.json()["nodes"][0]["children"] = "x";
  EXPECT_EQ(node_children(document, 0, 1).error(), "GLB children");
  document.json()["scenes"] = json::array();
  EXPECT_EQ(glb_roots(document, 0).error(), "GLB roots");
}

TEST(GlbNodeNamesTest, RecordsASubtreeInPreOrderWithTheOffset) {
  const GlbDocument document = document_of(R"({"nodes": [
      {"name": "root", "children": [1, 3]},
      {"name": "arm", "children": [2]},
      {"name": "hand"},
      {"name": "arm"},
      {"name": "outside"}]})");
  // Walks the subtree from node 0 in pre-order and records each node as its index plus the offset
  // 100: root 100, arm 101, hand 102, and then the second arm's 103 overwrites the first arm's
  // entry. Node 4 cannot be reached from node 0, so it is not recorded.
  NodeNameTable table;
  ASSERT_TRUE(index_node_names(document, 0, 100, table));
  EXPECT_EQ(table, (NodeNameTable{{"root", 100}, {"arm", 103}, {"hand", 102}})) << "the later arm owns the name";
  // node_name reads any node by index; index 5 is past the end and gives the same text as a node
  // without a name.
  EXPECT_EQ(node_name(document, 4), "outside");
  EXPECT_EQ(node_name(document, 5).error(), "У кости нет имени");
}

TEST(GlbNodeNamesTest, BrokenTreesStopWithTheirTextAndKeepWhatWasRecorded) {
  struct Case {
    const char* name;
    const char* nodes;
    const char* text;
    NodeNameTable recorded;
  };
  const std::vector<Case> cases = {
      {"unnamed_descendant",
       R"([{"name":"r","children":[1,2]},{"name":"a"},{"children":[]}])",
       "У кости нет имени",
       {{"r", 0}, {"a", 1}}},
      {"child_not_an_index",
       R"([{"name":"r","children":[1,1.0]},{"name":"a"}])",
       "Некорректный индекс GLB",
       {{"r", 0}, {"a", 1}}},
      {"child_out_of_range", R"([{"name":"r","children":[7]}])", "У кости нет имени", {{"r", 0}}},
      {"cycle",
       R"([{"name":"r","children":[1]},{"name":"a","children":[0]}])",
       "Узел GLB встречается в дереве костей дважды",
       {{"r", 0}, {"a", 1}}},
      {"self_loop", R"([{"name":"r","children":[0]}])", "Узел GLB встречается в дереве костей дважды", {{"r", 0}}},
      {"shared_child",
       R"([{"name":"r","children":[1,1]},{"name":"a"}])",
       "Узел GLB встречается в дереве костей дважды",
       {{"r", 0}, {"a", 1}}},
  };
  // The walk stops at the first bad node and leaves in the table every name recorded before it;
  // with offset 0 the values equal the node indices. An out-of-range child (7) reports a missing
  // name, and a non-index child (1.0) reports the index error. Any node reached twice, through a
  // cycle, a self-loop or the same child listed twice, reports the duplicate error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GlbDocument document = document_of(std::string(R"({"nodes":)") + c.nodes + "}");
    NodeNameTable table;
    auto indexed = index_node_names(document, 0, 0, table);
    ASSERT_FALSE(indexed);
    EXPECT_EQ(indexed.error(), c.text);
    EXPECT_EQ(table, c.recorded);
  }
}

TEST(GlbNodeNamesTest, ADeepChainDoesNotExhaustTheStack) {
  GlbDocument document = new_glb_document();
  // Builds a chain where node i's only child is i + 1. A walk that recursed once per level could
  // overflow the call stack, and the table must end with all 100000 names.
  constexpr std::uint64_t depth = 100'000;
  json& nodes = document.json()["nodes"];
  for (std::uint64_t i = 0; i < depth; ++i) {
    json node = {{"name", "b" + std::to_string(i)}};
    if (i + 1 < depth) node["children"] = {i + 1};
    nodes.push_back(std::move(node));
  }
  NodeNameTable table;
  ASSERT_TRUE(index_node_names(document, 0, 0, table));
  EXPECT_EQ(table.size(), depth);
}

TEST(GlbQuaternionAccessorTest, ReadsKeysThroughViewAndAccessorOffsets) {
  // Four filler bytes come first, then ten floats: 1..4 at bytes 4-19, a stray 9 at 20-23, 5..8 at
  // 24-39 and another 9 at 40-43.
  const std::string bin = std::string(4, '\x7f') + floats({1, 2, 3, 4, 9, 5, 6, 7, 8, 9});
  const GlbDocument document = document_of(R"({
      "bufferViews": [{"byteOffset": 4, "byteStride": 20}, {"byteOffset": 4, "byteStride": 0}, {"byteOffset": 4}],
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "type": "VEC4", "count": 2},
        {"bufferView": 1, "componentType": 5126, "type": "VEC4", "count": 3},
        {"bufferView": 2, "byteOffset": 20, "componentType": 5126, "type": "VEC4", "count": 1},
        {"bufferView": 2, "componentType": 5126, "type": "VEC4", "count": 0, "byteOffset": 999999}]})",
                                           bin);
  // Accessor 0 uses view offset 4 and stride 20, so its keys start at bytes 4 and 24 and the stray
  // 9 between them is skipped.
  EXPECT_EQ(read_quaternion_accessor(document, 0), (std::vector<Quaternion>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  // A stride of 0 makes all three keys read the same 16 bytes at offset 4.
  EXPECT_EQ(read_quaternion_accessor(document, 1), (std::vector<Quaternion>(3, {1, 2, 3, 4})));
  // With no stride the keys are packed 16 bytes apart; view offset 4 plus accessor offset 20 gives
  // byte 24, which holds the key 5..8.
  EXPECT_EQ(read_quaternion_accessor(document, 2), (std::vector<Quaternion>{{5, 6, 7, 8}}));
  // A count of 0 reads nothing, so even an offset far past the buffer is accepted.
  EXPECT_EQ(read_quaternion_accessor(document, 3), std::vector<Quaternion>{});
}

TEST(GlbQuaternionAccessorTest, RefusesBadAccessorsAndReadsPastTheBuffer) {
  // 32 bytes, enough for two keys. View 0 has offset 0 and packed keys; view 1 has stride 0.
  const std::string bin = floats({1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    const char* name;
    const char* accessor;
    const char* text;
  };
  // A missing view is reported before the wrong SCALAR type. 5126 is the glTF float component type
  // and 5123 is not, so only VEC4 of 5126 passes. Offset 17 plus one 16-byte key needs 33 of 32
  // bytes, and three keys need 48. The maximum offset, and a count of 2^62 whose 16-byte total
  // wraps to 0 in 64 bits, must still give the incomplete text, and that count is refused even
  // with stride 0.
  const std::vector<Case> cases = {
      {"no_view_before_type", R"({"componentType": 5126, "type": "SCALAR", "count": 1})", "Некорректный индекс GLB"},
      {"wrong_type", R"({"bufferView": 0, "componentType": 5126, "type": "VEC3", "count": 1})",
       "Некорректный поворот кости"},
      {"wrong_component", R"({"bufferView": 0, "componentType": 5123, "type": "VEC4", "count": 1})",
       "Некорректный поворот кости"},
      {"count_not_index", R"({"bufferView": 0, "componentType": 5126, "type": "VEC4", "count": 1.0})",
       "Некорректный индекс GLB"},
      {"one_byte_short", R"({"bufferView": 0, "byteOffset": 17, "componentType": 5126, "type": "VEC4", "count": 1})",
       "Неполный GLB"},
      {"count_times_stride_past_end", R"({"bufferView": 0, "componentType": 5126, "type": "VEC4", "count": 3})",
       "Неполный GLB"},
      {"offset_overflows",
       R"({"bufferView": 0, "byteOffset": 18446744073709551615, "componentType": 5126, "type": "VEC4", "count": 1})",
       "Неполный GLB"},
      {"huge_count", R"({"bufferView": 0, "componentType": 5126, "type": "VEC4", "count": 4611686018427387904})",
       "Неполный GLB"},
      {"huge_count_zero_stride",
       R"({"bufferView": 1, "componentType": 5126, "type": "VEC4", "count": 4611686018427387904})", "Неполный GLB"},
      {"missing_accessor", "null", "Некорректный индекс GLB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GlbDocument document =
        document_of(std::string(R"({"bufferViews": [{}, {"byteStride": 0}], "accessors": [)") + c.accessor + "]}", bin);
    auto keys = read_quaternion_accessor(document, 0);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), c.text);
  }
}

TEST(GlbQuaternionAccessorTest, AppendedKeysStartAlignedAndReadBack) {
  GlbDocument document = new_glb_document();
  // Ten bytes of existing data and one placeholder accessor mean the new keys get accessor 1 and
  // must start at the next multiple of 4.
  document.bin = "0123456789";
  document.json()["accessors"].push_back(json::object());
  const std::vector<Quaternion> keys = {{0, 0, 0, 1}, {0.5f, -0.5f, 0.25f, 1}};
  const std::uint64_t index = append_quaternion_accessor(document, keys);
  EXPECT_EQ(index, 1u);
  // Bytes 10 and 11 are zero padding, and the two 16-byte keys follow at 12, giving 44 bytes. The
  // new view records offset 12 and length 32, and the accessor holds two VEC4 floats.
  EXPECT_EQ(document.bin.substr(10, 2), std::string(2, '\0'));
  EXPECT_EQ(document.bin.size(), 12u + 32u);
  EXPECT_EQ(document.json()["bufferViews"], parsed(R"([{"buffer":0,"byteLength":32,"byteOffset":12}])"));
  EXPECT_EQ(document.json()["accessors"][1],
            parsed(R"({"bufferView":0,"componentType":5126,"count":2,"type":"VEC4"})"));
  EXPECT_EQ(read_quaternion_accessor(document, index), keys);

  // An empty key list still gets a new accessor index, 2, and it reads back as no keys.
  EXPECT_EQ(append_quaternion_accessor(document, {}), 2u);
  EXPECT_EQ(read_quaternion_accessor(document, 2), std::vector<Quaternion>{});
}

TEST(GlbMeshNodeTest, ViewmodelMeshNodeAndTheOnlyMeshRoot) {
  const json nodes = parsed(R"([
      {"name": "gloves.viewmodel"},
      {"name": "viewmodel", "mesh": 0},
      {"name": ".viewmodel", "mesh": null},
      {"name": "arms.viewmodel", "mesh": 1}])");
  // The match is the first node whose name ends in ".viewmodel" and that has a mesh member, even a
  // null one. Node 0 has no mesh and node 1's name lacks the dot, so node 2 wins over the later
  // node 3.
  EXPECT_EQ(find_viewmodel_mesh_node(nodes), 2u);
  // A trailing space breaks the suffix match.
  EXPECT_EQ(find_viewmodel_mesh_node(parsed(R"([{"name": "a.viewmodel "}])")), std::nullopt);

  // collect_mesh_nodes looks only at the scene's roots, not at their descendants, and gives an
  // answer only when exactly one root has a mesh. Two mesh roots give nothing, and a mesh below a
  // root is not seen. Roots 9 and -1 (past the end, and not an index) are skipped, and with no
  // scenes the answer is empty.
  const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
      {R"({"scenes":[{"nodes":[0, 1]}], "nodes":[{"mesh":0,"children":[1]},{"name":"x"}]})", 0},
      {R"({"scenes":[{"nodes":[0, 1]}], "nodes":[{"mesh":0},{"mesh":1}]})", std::nullopt},
      {R"({"scenes":[{"nodes":[1, 9, -1]}], "nodes":[{"children":[1]},{"mesh":1}]})", 1},
      {R"({"scenes":[{"nodes":[0]}], "nodes":[{"children":[1]},{"mesh":1}]})", std::nullopt},
      {R"({"nodes":[{"mesh":1}]})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(collect_mesh_nodes(document_of(text)), expected) << text;
}

TEST(GlbMeshNodeTest, TwistBonesAreNamedWithUnderscoreTwist) {
  // A case-sensitive search for "_TWIST" anywhere in the name, so text after it is allowed, but a
  // missing underscore or lower case is not.
  EXPECT_TRUE(is_twist_bone("arm_upper_L_TWIST"));
  EXPECT_TRUE(is_twist_bone("arm_TWIST0_L"));
  EXPECT_FALSE(is_twist_bone("armTWIST"));
  EXPECT_FALSE(is_twist_bone("arm_twist"));
}

}  // namespace
}  // namespace velmora::glb
