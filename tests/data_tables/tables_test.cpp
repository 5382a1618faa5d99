/*
 * Checks the data tables built into the program against the generated JSON files and against small
 * hand-written texts. The argument-less loaders parse the embedded text of their table, while the
 * overloads taking text parse that text instead, so each reading rule can be tried on its own.
 * Damaged text comes back as an error made of a table-specific prefix and the parser's message
 * with line and column. Several record types may be written either as an object or as a positional
 * array. The paint kit table is held once per process and shared, also between threads, while
 * load_item_index parses anew on each call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "data_tables/animation_tables.h"
#include "data_tables/embedded.h"
#include "data_tables/item_tables.h"
#include "data_tables/paint_kits.h"

namespace velmora::data_tables {
namespace {

// The pinned model keys in ascending order. The 55 keys before 4725 are exactly the view model
// keys, and the later ones are absent from that index.
const std::vector<std::uint32_t> kModelKeys = {
    1,   2,   3,   4,   7,   8,   9,   10,  11,  13,  14,  16,  17,  19,   23,   24,   25,   26,   27,   28,   29,
    30,  31,  32,  33,  34,  35,  36,  38,  39,  40,  60,  61,  63,  64,   500,  503,  505,  506,  507,  508,  509,
    512, 514, 515, 516, 517, 518, 519, 520, 521, 522, 523, 525, 526, 4725, 5027, 5030, 5031, 5032, 5033, 5034, 5035};

// A missing file gives an empty string, which the embedding test rejects, so an absent generated
// file cannot pass by matching an empty table.
std::string generated_file(const char* name) {
  std::ifstream in(std::string(VELMORA_BINARY_DIR) + "/data/generated/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each table's embedded text must equal the file of the same name under the build tree, compared
// as whole strings.
TEST(EmbeddedTables, HoldTheGeneratedFilesByteForByte) {
  const std::pair<Table, const char*> tables[] = {
      {Table::paint_kit_index, "paint_kit_index.json"},
      {Table::item_index, "item_index.json"},
      {Table::model_index, "model_index.json"},
      {Table::animation_index, "animation_index.json"},
      {Table::agent_animation_index, "agent_animation_index.json"},
      {Table::geometry_index, "geometry_index.json"},
      {Table::paint_mask_index, "paint_mask_index.json"},
      {Table::sticker_material_map, "sticker_material_map.json"},
      {Table::catalog, "catalog.json"},
      {Table::local_props, "local-props.json"},
  };
  for (const auto& [table, name] : tables) {
    const std::string file = generated_file(name);
    ASSERT_FALSE(file.empty()) << name;
    EXPECT_TRUE(table_text(table) == file) << name;
  }
}

// The model index lists every pinned key, and the view model index is the part of that list before
// 4725, 55 keys in all.
TEST(IndexCommands, AnswerThePinnedKeyLists) {
  auto models = local_model_index();
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(*models, nlohmann::json(kModelKeys));

  // Copies the keys before the first 4725, which ends the weapon range.
  std::vector<std::uint32_t> weapons(kModelKeys.begin(), std::find(kModelKeys.begin(), kModelKeys.end(), 4725u));
  ASSERT_EQ(weapons.size(), 55u);
  auto viewmodels = local_viewmodel_index();
  ASSERT_TRUE(viewmodels) << viewmodels.error();
  EXPECT_EQ(*viewmodels, nlohmann::json(weapons));

  // The prop keys must number at least six, beginning with agent-4613, agent-4619 and agent-4680
  // and ending with pet-5_7 to pet-5_9.
  auto props = local_prop_index();
  ASSERT_TRUE(props) << props.error();
  ASSERT_TRUE(props->is_array());
  const auto& keys = props->get_ref<const nlohmann::json::array_t&>();
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(std::vector<nlohmann::json>(keys.begin(), keys.begin() + 3),
            (std::vector<nlohmann::json>{"agent-4613", "agent-4619", "agent-4680"}));
  EXPECT_EQ(std::vector<nlohmann::json>(keys.end() - 3, keys.end()),
            (std::vector<nlohmann::json>{"pet-5_7", "pet-5_8", "pet-5_9"}));
  // Byte order: "pet-3_10" before "pet-3_2".
  const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  EXPECT_LT(at("pet-3_10"), at("pet-3_2"));

  // The item keys are exactly the ids that "local-props.json" marks with "model".
  auto local_props = nlohmann::json::parse(table_text(Table::local_props));
  // nlohmann::json keeps objects in a std::map by default, so items() walks the ids in byte order,
  // and the list built here must match the prop keys in that same order.
  std::vector<nlohmann::json> with_model;
  for (const auto& [id, flags] : local_props.items())
    if (flags.value("model", false)) with_model.emplace_back(id);
  EXPECT_EQ(with_model, keys);
}

// These spot-check the carried item table. pet-3_1 has a resource and skin "1" but no material,
// and keychain-38 has a material but no skin. Every item resource ends in .vmdl_c.
TEST(ItemTables, CarriedEntries) {
  auto items = load_item_index();
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(items->at("pet-3_1"), (PropDefinition{"models/chicken/chicken.vmdl_c", std::nullopt, "1", std::nullopt}));
  const auto& keychain = items->at("keychain-38");
  EXPECT_TRUE(keychain.material.has_value());
  EXPECT_FALSE(keychain.resource.empty());
  EXPECT_FALSE(keychain.skin.has_value());
  for (const auto& [key, item] : *items) EXPECT_TRUE(item.resource.ends_with(".vmdl_c")) << key;

  auto models = load_model_index();
  ASSERT_TRUE(models) << models.error();
  auto animations = load_animation_index();
  ASSERT_TRUE(animations) << animations.error();
  // Each animation index entry must name the same model path as the model index under its key. A
  // key missing from the model index fails the test.
  for (const auto& [index, definition] : *animations) EXPECT_EQ(models->at(index), definition.weapon) << index;

  auto stickers = load_sticker_material_map();
  ASSERT_TRUE(stickers) << stickers.error();
  // Every sticker key starts with sticker- and maps to a .vmat_c material.
  EXPECT_TRUE(stickers->contains("sticker-1"));
  for (const auto& [key, path] : *stickers)
    ASSERT_TRUE(key.starts_with("sticker-") && path.ends_with(".vmat_c")) << key;

  // Every call parses anew: equal maps that share nothing.
  auto again = load_item_index();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *items);
  // The first entries lie at different addresses, which shows the second call built its own map
  // rather than handing back the first.
  EXPECT_NE(&again->begin()->second, &items->begin()->second);
}

TEST(ItemTables, DamagedTablesGiveTheirTexts) {
  struct Case {
    std::string_view text;
    Result<ItemIndex> (*load)(std::string_view);
    std::string_view expected;
  };
  // load_item_index is overloaded, so a captureless lambda selects the text-taking form and
  // converts to the function pointer that the case table holds.
  auto item = [](std::string_view t) { return load_item_index(t); };
  const Case cases[] = {
      {"{\r\n  \"agent-1\": {\r\n    \"resource\": \"a.vmdl_c\"\r\n  },\r\n  \"agent-2\": {\r\n    \"skin\": \"1\"\r\n "
       " }\r\n}\r\n",
       item, "Индекс предметов повреждён: missing field `resource` at line 7 column 3"},
      {"[]", item, "Индекс предметов повреждён: invalid type: sequence, expected a map at line 1 column 1"},
      {"{\"a\":{\"resource\":\"r\"}", item,
       "Индекс предметов повреждён: EOF while parsing an object at line 1 column 21"},
  };
  for (const auto& c : cases) {
    auto loaded = c.load(c.text);
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_EQ(loaded.error(), c.expected);
  }
  // Model index keys must be numbers written in quotes, so "x" is refused at its closing quote,
  // column 4.
  auto model = load_model_index("{\"x\": \"a.vmdl_c\"}");
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error(),
            "Индекс моделей повреждён: invalid value: expected key to be a number in quotes at line 1 column 4");
  // The sticker map's error carries no table prefix, only the parser's message.
  auto sticker = load_sticker_material_map("{\"sticker-1\": 5}");
  ASSERT_FALSE(sticker);
  EXPECT_EQ(sticker.error(), "invalid type: integer `5`, expected a string at line 1 column 15");
}

// The probe record may be an object or an array of its four fields; an array of three fails with a
// length error.
TEST(ProbeRecord, AnswerLine) {
  auto probe = read_probe(R"({"version":"3.4.1","gltf":true,"fbx":true,"dae":false})");
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(*probe, (Probe{"3.4.1", true, true, false}));
  auto short_probe = read_probe(R"(["3.4.1",true,true])");
  ASSERT_FALSE(short_probe);
  EXPECT_EQ(short_probe.error(), "invalid length 3, expected struct Probe with 4 elements at line 1 column 19");
}

// ---- paint kits and mesh tables ---------------------------------------------------------------

TEST(PaintKits, CarriedTable) {
  // paint_kit_table returns a reference to one stored result. Kit 2 has style 1, a 0 to 1 range
  // and seven textures and is not legacy, while kit 1398 has no style and 35 textures.
  const auto& table = paint_kit_table();
  ASSERT_TRUE(table) << table.error();
  const Kit& olive = table->at(2);
  EXPECT_EQ(olive.resource, "materials/models/weapons/customization/paints/vmats/so_olive.vmat_c");
  EXPECT_EQ(olive.style, 1u);
  EXPECT_FALSE(olive.legacy);
  EXPECT_EQ(olive.min, 0.0f);
  EXPECT_EQ(olive.max, 1.0f);
  EXPECT_EQ(olive.textures.size(), 7u);
  const Kit& gloves = table->at(1398);
  EXPECT_FALSE(gloves.style.has_value());
  EXPECT_EQ(gloves.textures.size(), 35u);

  // paint_is_legacy answers true for kit 5, and false for kits 2 and 1 and for no paint.
  EXPECT_FALSE(paint_is_legacy(2));
  EXPECT_TRUE(paint_is_legacy(5));
  EXPECT_FALSE(paint_is_legacy(1));
  EXPECT_FALSE(paint_is_legacy(std::nullopt));
  // One table per process.
  EXPECT_EQ(&paint_kit_table(), &table);

  // The published kits are loaded separately but hold as many kits as the carried table, with kit
  // 5 again legacy.
  auto published = load_published_paint_kits();
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->size(), table->size());
  EXPECT_TRUE(published->at(5).legacy);
}

// Textures may be left out. The object form then gets an empty list, and the array form accepts
// five values with empty textures, while four values fail with a length error naming six. A
// missing min or resource is reported at the column of the record's closing brace, 43 and 22 here.
TEST(PaintKits, KitReadingRules) {
  auto no_textures = read_paint_kit_table(R"({"7":{"resource":"r","style":null,"legacy":true,"min":0,"max":1}})");
  ASSERT_TRUE(no_textures) << no_textures.error();
  EXPECT_TRUE(no_textures->at(7).textures.empty());
  auto array_form = read_paint_kit_table(R"({"7":["r",null,false,0,0.5]})");
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(array_form->at(7), (Kit{"r", std::nullopt, false, 0.0f, 0.5f, {}}));

  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"({"7":{"resource":"r","legacy":true,"max":1}})", "missing field `min` at line 1 column 43"},
      {R"({"7":{"max":1,"min":0}})", "missing field `resource` at line 1 column 22"},
      {R"({"7":["r",null,false,0]})", "invalid length 4, expected struct Kit with 6 elements at line 1 column 23"},
  };
  for (const auto& [text, expected] : failures) {
    auto read = read_paint_kit_table(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), expected);
    // The caller's texts, and a broken table never says a paint is legacy.
    EXPECT_EQ(paint_kit_table_error(read.error()), "Индекс покрытий повреждён: " + std::string(expected));
    EXPECT_FALSE(paint_is_legacy(read, 7));
  }
}

// Eight threads call paint_kit_table at once, and all must get the address of the same shared
// result.
TEST(PaintKits, OneParseSharedByConcurrentCallers) {
  std::vector<const Result<PaintKitTable>*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &paint_kit_table(); });
  for (auto& thread : threads) thread.join();
  for (const auto* table : seen) EXPECT_EQ(table, seen.front());
}

// weapon_body_mesh returns the legacy mesh for paint 5, and the modern one for paint 2 or for no
// paint. Definitions without an entry give a successful empty answer, not an error.
TEST(MeshTables, ChoiceByFinish) {
  struct Case {
    std::uint32_t definition;
    std::optional<std::uint32_t> paint;
    std::optional<std::string> body;
  } cases[] = {
      {1, 5, "body_legacy"},  // legacy finish
      {1, 2, "body_hd"},      // modern finish
      {1, std::nullopt, "body_hd"},
      {5030, 5, "worldmodel"},  // gloves have one mesh for every finish
      {5030, 2, "worldmodel"},
      {500, 5, std::nullopt},  // knives are not listed
      {31, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    auto body = weapon_body_mesh(c.definition, c.paint);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, c.body) << c.definition;
  }
  // For legacy finishes the knife's composite material lies under weapons/models/knife/, while
  // definition 1 takes one under the customization materials folder.
  auto knife_legacy = composite_inputs_material(500, true);
  ASSERT_TRUE(knife_legacy) << knife_legacy.error();
  ASSERT_TRUE(knife_legacy->has_value());
  EXPECT_TRUE((*knife_legacy)->starts_with("weapons/models/knife/")) << **knife_legacy;
  auto deagle_legacy = composite_inputs_material(1, true);
  ASSERT_TRUE(deagle_legacy && deagle_legacy->has_value());
  EXPECT_TRUE((*deagle_legacy)->starts_with("materials/models/weapons/customization/")) << **deagle_legacy;

  // The first field of Meshes is modern, as the array form ["a",null] shows. choose_mesh falls
  // back to the other mesh when the wanted one is absent, in either direction, and gives nothing
  // only when both are absent.
  EXPECT_EQ(choose_mesh(Meshes{std::nullopt, "l"}, false), "l");
  EXPECT_EQ(choose_mesh(Meshes{"m", std::nullopt}, true), "m");
  EXPECT_EQ(choose_mesh(Meshes{}, true), std::nullopt);
}

// "default" fills the modern slot, so default together with modern is a duplicate of modern in
// either order, reported at the later key, column 28. Unknown keys are ignored, a null legacy
// counts as absent, and the array form needs exactly two values.
TEST(MeshTables, ReadingRules) {
  struct Case {
    std::string_view text;
    std::string_view expected;  // "modern|legacy" of entry 1, or the error
  } cases[] = {
      {R"({"1":{"default":"a"}})", "a|-"},
      {R"({"1":{"modern":"a","legacy":"b","other":[1]}})", "a|b"},
      {R"({"1":["a",null]})", "a|-"},
      {R"({"1":{"legacy":null}})", "-|-"},
      {R"({"1":{"modern":"a","default":"b"}})",
       "Индекс геометрии повреждён: duplicate field `modern` at line 1 column 28"},
      {R"({"1":{"default":"a","modern":"b"}})",
       "Индекс геометрии повреждён: duplicate field `modern` at line 1 column 28"},
      {R"({"1":{"legacy":"a","legacy":"b"}})",
       "Индекс геометрии повреждён: duplicate field `legacy` at line 1 column 27"},
      {R"({"1":["a"]})",
       "Индекс геометрии повреждён: invalid length 1, expected struct Meshes with 2 elements at line 1 column 10"},
      {R"({"1":"a"})",
       "Индекс геометрии повреждён: invalid type: string \"a\", expected struct Meshes at line 1 column 8"},
      {R"({"1":{"modern":1}})",
       "Индекс геометрии повреждён: invalid type: integer `1`, expected a string at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto table = load_geometry_index(c.text);
    // A success is rendered as the "modern|legacy" text of entry 1, so successes and failures
    // share one expected column.
    std::string outcome;
    if (!table) {
      outcome = table.error();
    } else {
      const Meshes& meshes = table->at(1);
      outcome = meshes.modern.value_or("-") + "|" + meshes.legacy.value_or("-");
    }
    EXPECT_EQ(outcome, c.expected) << c.text;
  }
  // A table cut off after its first colon is reported at column 5, just past that colon, under the
  // mask table's prefix.
  auto masks = load_paint_mask_index("{\"1\":");
  ASSERT_FALSE(masks);
  EXPECT_EQ(masks.error(), "Индекс масок покрытий повреждён: EOF while parsing a value at line 1 column 5");
}

// ---- animation indexes ------------------------------------------------------------------------

TEST(AnimationTables, CarriedEntries) {
  // These spot-check the carried animation entries. Definition 1 has draw and reload clips, no
  // legacy clips, a camera at the origin aimed along +z, and fov 62. Definition 500 lacks reload
  // and uses fov 56, and 31 lacks reload with fov 62. Definition 40 carries legacy clips whose
  // four paths end in _lgcy.vnmclip_c.
  auto index = load_animation_index();
  ASSERT_TRUE(index) << index.error();
  const ViewModelDefinition& deagle = index->at(1);
  EXPECT_EQ(deagle.weapon, "weapons/models/deagle/weapon_pist_deagle.vmdl_c");
  EXPECT_TRUE(deagle.clips.draw && deagle.clips.reload);
  EXPECT_FALSE(deagle.legacy_clips);
  EXPECT_EQ(deagle.camera_position, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(deagle.camera_target, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(deagle.camera_fov, 62.0f);
  EXPECT_FALSE(index->at(500).clips.reload);
  EXPECT_EQ(index->at(500).camera_fov, 56.0f);
  EXPECT_FALSE(index->at(31).clips.reload);
  EXPECT_EQ(index->at(31).camera_fov, 62.0f);
  ASSERT_TRUE(index->at(40).legacy_clips);
  const ViewModelClips& legacy = *index->at(40).legacy_clips;
  for (const auto& clip : {legacy.idle, legacy.inspect, *legacy.draw, *legacy.reload})
    EXPECT_TRUE(clip.ends_with("_lgcy.vnmclip_c")) << clip;

  // The agent index has 55 weapon entries, as many as the view model keys. Definition 500 has
  // neither fire nor reload clips, and 31 has fire only.
  auto agents = load_agent_animation_index();
  ASSERT_TRUE(agents) << agents.error();
  EXPECT_EQ(agents->weapons.size(), 55u);
  EXPECT_FALSE(agents->weapons.at(500).contains("fire"));
  EXPECT_FALSE(agents->weapons.at(500).contains("reload"));
  EXPECT_TRUE(agents->weapons.at(31).contains("fire"));
  EXPECT_FALSE(agents->weapons.at(31).contains("reload"));
  EXPECT_TRUE(agents->default_clips.contains("idle"));
}

// The columns expected in the cases built with entry() count these exact texts, so changing either
// one shifts them.
constexpr std::string_view kEntryHead = R"({"1":{"weapon":"w","arms":"a","defaultGloves":"g",)";
constexpr std::string_view kCamera = R"("cameraPosition":[0,0,0],"cameraTarget":[0,0,1],"cameraFov":62)";

// Splices the middle between the head and the camera keys, then closes the entry and the table.
std::string entry(std::string_view middle, std::string_view head = kEntryHead, std::string_view camera = kCamera) {
  return std::string(head) + std::string(middle) + std::string(camera) + "}}";
}

// Unknown keys such as "x", even with nested values, are skipped, and a null draw counts as
// absent. idle and weapon are required. A two-value camera array gives a length error, while four
// values give trailing characters. Duplicate keys and wrong types fail, and an entry written as an
// array is refused.
TEST(AnimationTables, ViewModelDefinitionReadingRules) {
  struct Case {
    std::string text;
    std::string expected;  // "idle,inspect,draw,reload" of entry 1, or the error
  } cases[] = {
      {entry(R"("reload":"r","x":{"y":[1]},"idle":"i","inspect":"n",)"), "i,n,-,r"},
      {entry(R"("idle":"i","inspect":"n","draw":null,)"), "i,n,-,-"},
      {entry(R"("inspect":"n",)"), "Индекс анимаций повреждён: missing field `idle` at line 1 column 127"},
      {entry(R"("inspect":"n",)", R"({"1":{"arms":"a","defaultGloves":"g",)"),
       "Индекс анимаций повреждён: missing field `weapon` at line 1 column 114"},
      {entry(R"("idle":"i","inspect":"n",)", kEntryHead,
             R"("cameraPosition":[0,0],"cameraTarget":[0,0,1],"cameraFov":62)"),
       "Индекс анимаций повреждён: invalid length 2, expected an array of length 3 at line 1 column 97"},
      {entry(R"("idle":"i","inspect":"n",)", kEntryHead,
             R"("cameraPosition":[0,0,0,0],"cameraTarget":[0,0,1],"cameraFov":62)"),
       "Индекс анимаций повреждён: trailing characters at line 1 column 100"},
      {entry(R"("idle":"i","idle":"j","inspect":"n",)"),
       "Индекс анимаций повреждён: duplicate field `idle` at line 1 column 149"},
      {entry(R"("idle":"i","inspect":5,)"),
       "Индекс анимаций повреждён: invalid type: integer `5`, expected a string at line 1 column 136"},
      {R"({"1":["w","a","g"]})",
       "Индекс анимаций повреждён: invalid type: sequence, expected struct ViewModelDefinition at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto index = load_animation_index(c.text);
    std::string outcome;
    if (!index) {
      outcome = index.error();
    } else {
      // A success is rendered as entry 1's four clip names with "-" for an absent one, so
      // successes and failures compare against one text.
      const auto& clips = index->at(1).clips;
      outcome = clips.idle + "," + clips.inspect + "," + clips.draw.value_or("-") + "," + clips.reload.value_or("-");
    }
    EXPECT_EQ(outcome, c.expected) << c.text;
  }
}

// The agent index needs its weapons map, and weapon keys must be numbers in quotes; "ak" fails at
// column 29.
TEST(AnimationTables, AgentIndexReadingRules) {
  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"({"default":{"idle":"i"}})", "Индекс анимаций агента повреждён: missing field `weapons` at line 1 column 24"},
      {R"({"default":{},"weapons":{"ak":{}}})",
       "Индекс анимаций агента повреждён: invalid value: expected key to be a number in quotes at line 1 column 29"},
  };
  for (const auto& [text, expected] : failures) {
    auto index = load_agent_animation_index(text);
    ASSERT_FALSE(index) << text;
    EXPECT_EQ(index.error(), expected);
  }
  // The array form lists the default clips first and the weapons second, so weapon 7's fire clip
  // is read as "f".
  auto ok = load_agent_animation_index(R"([{"idle":"i"},{"7":{"fire":"f"}}])");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->weapons.at(7).at("fire"), "f");
}

}  // namespace
}  // namespace velmora::data_tables
