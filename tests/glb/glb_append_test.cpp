// Appending one glTF document to another with every cross-reference shifted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "glb/glb_append.h"
#include "records/json.h"

namespace velmora::glb {
namespace {

using nlohmann::json;

// Builds a document from JSON text and an optional binary buffer.
GlbDocument document_of(std::string_view text, std::string bin = {}) {
  auto tree = records::parse_json(text);
  EXPECT_TRUE(tree) << tree.error();
  return GlbDocument(std::move(*tree), std::move(bin));
}

// One item of every kind, each pointing at item 0 of the kinds it refers to.
constexpr std::string_view kSource = R"({
  "bufferViews": [{"buffer": 3, "byteLength": 4, "byteOffset": 4}, {"byteLength": 4}],
  "accessors": [{"bufferView": 1, "count": 1, "sparse": {"indices": {"bufferView": 0}, "values": {"bufferView": 1}}}],
  "images": [{"bufferView": 0, "mimeType": "image/png"}, {"uri": "data:image/png;base64,AA=="}],
  "samplers": [{}],
  "textures": [{"source": 1, "sampler": 0, "extensions": {"EXT_x": {"source": 0}}}],
  "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}, "normalTexture": {"index": 0},
                 "Texture": {"index": 0}, "list": [{"normalTexture": {"index": 0}}]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 0, "material": 0,
                              "targets": [{"POSITION": 0}]}]}],
  "skins": [{"joints": [0, 1], "skeleton": 0, "inverseBindMatrices": 0}],
  "nodes": [{"name": "a", "children": [1], "mesh": 0, "skin": 0}, {"name": "b", "mesh": 2.0}],
  "animations": [{"channels": [], "samplers": []}],
  "scenes": [{"nodes": [0]}],
  "extensionsUsed": ["EXT_x", "KHR_b"]
})";

// The destination holds three empty items in every section and a 5-byte buffer, so every source
// index moves up by 3 and every byte offset by 8, the buffer padded to 4: offset 4 becomes 12, a
// missing offset becomes 8, and buffer 3 becomes 0, the single buffer.
TEST(GlbAppendTest, EveryReferenceIsShiftedByItsSectionsBase) {
  GlbDocument destination = new_glb_document();
  json& tree = destination.json();
  for (const char* section :
       {"bufferViews", "accessors", "images", "samplers", "textures", "materials", "meshes", "skins", "nodes"}) {
    tree[section] = json::array({json::object(), json::object(), json::object()});
  }
  // KHR_b is in both lists; the expected result holds the union once per name, in sorted order.
  tree["extensionsUsed"] = {"KHR_b", "KHR_a"};
  destination.bin = "12345";
  const GlbDocument source = document_of(kSource, std::string(8, 'x'));

  auto bases = append_glb_document(destination, source, AppendScope::whole_model);
  ASSERT_TRUE(bases) << bases.error();
  EXPECT_EQ(bases->buffer_views, 3u);
  EXPECT_EQ(bases->nodes, 3u);
  EXPECT_EQ(destination.bin, std::string("12345\0\0\0", 8) + std::string(8, 'x')) << "padded to 4 first";

  struct Row {
    const char* pointer;
    json expected;
  };
  // The texture info under a material and under pbrMetallicRoughness is shifted, even under a key
  // named just Texture, but the copy nested inside the list array stays 0; the non-integer mesh
  // 2.0 is left as it is, and the data URI is copied unchanged.
  const Row rows[] = {
      {"/bufferViews/3/buffer", 0},
      {"/bufferViews/3/byteOffset", 12},
      {"/bufferViews/4/byteOffset", 8},
      {"/bufferViews/4/buffer", 0},
      {"/accessors/3/bufferView", 4},
      {"/accessors/3/sparse/indices/bufferView", 3},
      {"/accessors/3/sparse/values/bufferView", 4},
      {"/images/3/bufferView", 3},
      {"/images/4/uri", "data:image/png;base64,AA=="},
      {"/textures/3/source", 4},
      {"/textures/3/sampler", 3},
      {"/textures/3/extensions/EXT_x/source", 3},
      {"/materials/3/pbrMetallicRoughness/baseColorTexture/index", 3},
      {"/materials/3/normalTexture/index", 3},
      {"/materials/3/Texture/index", 3},
      {"/materials/3/list/0/normalTexture/index", 0},
      {"/meshes/3/primitives/0/attributes/POSITION", 3},
      {"/meshes/3/primitives/0/indices", 3},
      {"/meshes/3/primitives/0/material", 3},
      {"/meshes/3/primitives/0/targets/0/POSITION", 3},
      {"/skins/3/joints", {3, 4}},
      {"/skins/3/skeleton", 3},
      {"/skins/3/inverseBindMatrices", 3},
      {"/nodes/3/children", {4}},
      {"/nodes/3/mesh", 3},
      {"/nodes/3/skin", 3},
      {"/nodes/4/mesh", 2.0},
      {"/extensionsUsed", {"EXT_x", "KHR_a", "KHR_b"}},
  };
  for (const Row& row : rows) EXPECT_EQ(tree.at(json::json_pointer(row.pointer)), row.expected) << row.pointer;
  // The destination's own empty scene is left as the only scene.
  EXPECT_TRUE(tree["animations"].empty()) << "animations are never copied";
  EXPECT_EQ(tree["scenes"], json::array({json{{"nodes", json::array()}}})) << "nor the scenes";
}

// With key_data only buffer views and accessors are copied, but the bases still report the
// destination's counts, such as nodes = 1.
TEST(GlbAppendTest, KeyDataCopiesOnlyViewsAndAccessorsButReportsEveryBase) {
  GlbDocument destination = new_glb_document();
  destination.json()["nodes"] = json::array({json::object()});
  const GlbDocument source = document_of(kSource, std::string(8, 'x'));
  auto bases = append_glb_document(destination, source, AppendScope::key_data);
  ASSERT_TRUE(bases) << bases.error();
  EXPECT_EQ(bases->nodes, 1u);
  EXPECT_EQ(destination.json()["bufferViews"].size(), 2u);
  EXPECT_EQ(destination.json()["accessors"].size(), 1u);
  EXPECT_EQ(destination.json()["nodes"].size(), 1u);
  EXPECT_TRUE(destination.json()["meshes"].empty());
  // No extensionsUsed list is created when nothing but key data is copied.
  EXPECT_FALSE(destination.json().contains("extensionsUsed"));
}

TEST(GlbAppendTest, RefusesWhatCannotBeCopiedWithItsText) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {R"({"images": [{"uri": "a.png"}]})", "Текстура GLB ещё не встроена"},
      {R"({"images": [{"uri": "data"}]})", "Текстура GLB ещё не встроена"},
      {R"({"meshes": [{"name": "m"}]})", "Меш GLB без геометрии"},
      // Indices past their own section would name another input's items once shifted.
      {R"({"nodes": [{"mesh": 0}]})", "Некорректный индекс GLB"},
      {R"({"accessors": [{"bufferView": 1}], "bufferViews": [{}]})", "Некорректный индекс GLB"},
      {R"({"nodes": [{"children": [1]}]})", "Некорректный индекс GLB"},
      {R"({"materials": [{"normalTexture": {"index": 0}}]})", "Некорректный индекс GLB"},
      // Items that are not objects cannot be shifted.
      {R"({"bufferViews": [3]})", "Некорректный элемент GLB"},
      {R"({"accessors": [{"sparse": {"indices": 1, "values": {}}}]})", "Некорректный элемент GLB"},
      {R"({"meshes": [{"primitives": [7]}]})", "Некорректный элемент GLB"},
      {R"({"skins": [null]})", "Некорректный элемент GLB"},
      {R"({"nodes": ["x"]})", "Некорректный элемент GLB"},
      // One parent per node.
      {R"({"nodes": [{"children": [2]}, {"children": [2]}, {}]})", "Узел GLB встречается в дереве костей дважды"},
      {R"({"nodes": [{"children": [1]}, {"children": [0]}]})", "Узел GLB встречается в дереве костей дважды"},
      {R"({"nodes": [{"children": [0]}]})", "Узел GLB встречается в дереве костей дважды"},
  };
  // Each refused source starts from a fresh document.
  for (const auto& c : cases) {
    GlbDocument destination = new_glb_document();
    auto bases = append_glb_document(destination, document_of(c.source), AppendScope::whole_model);
    ASSERT_FALSE(bases) << c.source;
    EXPECT_EQ(bases.error(), c.error) << c.source;
  }
}

// The destination already has night, so the source's day is appended at index 1 and night maps
// onto the existing 0; the mapping's variants [0, 1] become [1, 0], and material 1 plus a base of
// 2 becomes 3.
TEST(GlbAppendTest, MaterialVariantsFollowTheirMaterialsAndMergeByName) {
  GlbDocument destination = new_glb_document();
  destination.json()["materials"] = json::array({json::object(), json::object()});
  destination.json()["extensions"]["KHR_materials_variants"]["variants"] = {{{"name", "night"}}};
  const GlbDocument source = document_of(R"({
    "materials": [{}, {}],
    "meshes": [{"primitives": [{"material": 0, "extensions": {"KHR_materials_variants": {"mappings": [
      {"material": 1, "variants": [0, 1]}]}}}]}],
    "extensions": {"KHR_materials_variants": {"variants": [{"name": "day"}, {"name": "night"}]}},
    "extensionsUsed": ["KHR_materials_variants"]})");
  ASSERT_TRUE(append_glb_document(destination, source, AppendScope::whole_model));
  const json& tree = destination.json();
  EXPECT_EQ(tree["extensions"]["KHR_materials_variants"]["variants"],
            json::parse(R"([{"name": "night"}, {"name": "day"}])"));
  EXPECT_EQ(tree["meshes"][0]["primitives"][0]["extensions"]["KHR_materials_variants"]["mappings"],
            json::parse(R"([{"material": 3, "variants": [1, 0]}])"));

  // This source declares no variants, so variant 0 in its mapping has nothing to map to.
  const GlbDocument unknown = document_of(R"({"meshes": [{"primitives": [{"extensions": {
    "KHR_materials_variants": {"mappings": [{"variants": [0]}]}}}]}]})");
  auto refused = append_glb_document(destination, unknown, AppendScope::whole_model);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Некорректный индекс GLB") << "a variant the source does not offer";
}

}  // namespace
}  // namespace velmora::glb
