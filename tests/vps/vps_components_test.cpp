// The component export's building blocks that need no game: the section argument, the catalogue index,
// the memo rules, the item filters, the work folder and the publication step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "remote_assets/sha256.h"
#include "support/test_files.h"
#include "vps/vps_catalog_index.h"
#include "vps/vps_component_builders.h"
#include "vps/vps_components.h"
#include "vps/vps_documents.h"
#include "vps/vps_paint_packages.h"

namespace velmora {

using remote_assets::sha256_of;
using vps::agent_entry_current;
using vps::build_catalog_index;
using vps::build_model_variants;
using vps::CatalogIndex;
using vps::ComponentContext;
using vps::DocumentWrite;
using vps::flush_folders;
using vps::is_agent_item_key;
using vps::is_glove_model_path;
using vps::is_pet_item_key;
using vps::is_prop_item_key;
using vps::memo_blob;
using vps::memo_prop;
using vps::ModelVariants;
using vps::paint_package_path;
using vps::parse_section;
using vps::prop_entry_current;
using vps::publish_components;
using vps::published_files_intact;
using vps::read_component_memo;
using vps::record_component_memo;
using vps::replace_documents;
using vps::reset_component_work;
using vps::SectionChoice;
using vps::store_component_blob;

namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A bare section name means part 0 of 1; the count of parts must be 1 to 16 and the part below the
// count. A leading "+" is accepted, while "++", a minus sign, an empty number, or a value beyond
// 64 bits is refused. A wrong number of fields has its own text, and an unknown or miscased name
// has another; "weird:0:20" shows the range text wins when both apply.
TEST(SectionTest, ArgumentsAndTheirTexts) {
  struct Case {
    const char* argument;
    std::string error;
    // Compared only when error is empty, which marks an expected success.
    SectionChoice choice;
  };
  const std::vector<Case> cases = {
      {"paints", "", {"paints", 0, 1}},
      {"paints:0:1", "", {"paints", 0, 1}},
      {"paints:+1:4", "", {"paints", 1, 4}},
      {"paints:15:16", "", {"paints", 15, 16}},
      {"weird:0:20", "Некорректная часть экспорта", {}},
      {"paints:3:3", "Некорректная часть экспорта", {}},
      {"paints:0:17", "Некорректная часть экспорта", {}},
      {"paints:0:0", "Некорректная часть экспорта", {}},
      {"paints:1", "Некорректный раздел экспорта", {}},
      {"paints:1:2:3", "Некорректный раздел экспорта", {}},
      {"Paints", "Неизвестный раздел экспорта", {}},
      {"paints::4", "Некорректный номер части экспорта", {}},
      {"paints:-1:4", "Некорректный номер части экспорта", {}},
      {"paints:++1:4", "Некорректный номер части экспорта", {}},
      {"paints:18446744073709551616:4", "Некорректный номер части экспорта", {}},
      {"paints:1:", "Некорректное число частей экспорта", {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_section(c.argument);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << c.argument << " " << parsed.error();
      EXPECT_EQ(*parsed, c.choice) << c.argument;
    } else {
      ASSERT_FALSE(parsed) << c.argument;
      EXPECT_EQ(parsed.error(), c.error) << c.argument;
    }
  }
}

TEST(CatalogIndexTest, PairsFromTheCatalogueAndTheAvailabilityTable) {
  const data_tables::ModelIndex models = {{7, "weapons/models/ak47/ak47.vmdl_c"}, {9, "weapons/models/awp/awp.vmdl_c"}};
  const std::string catalog = R"([
    {"id":"skin-a","defindex":9,"paintindex":44},
    {"id":"skin-b","defindex":9,"paintindex":45},
    {"id":"skin-c","defindex":7,"paintindex":46},
    {"id":"skin-d","defindex":7,"paintindex":47},
    {"id":"base_weapon-9","defindex":9,"paintindex":99},
    {"id":"skin-e","defindex":7},
    {"id":"skin-f","defindex":7,"paintindex":-3},
    {"id":"skin-g","defindex":7,"paintindex":4.0},
    {"id":"skin-h","defindex":60,"paintindex":5},
    {"id":"skin-i","defindex":7,"paintindex":4294967296},
    {"id":"skin-j","defindex":7,"paintindex":12},
    {"id":"skin-j","defindex":7,"paintindex":12},
    {"defindex":9,"paintindex":13}
  ])";
  const std::string local_props =
      R"({"skin-a":{"definitionIndex":7},"skin-c":{"definitionIndex":-1},"skin-d":{"definitionIndex":7.0}})";
  // A local props definitionIndex that is a non-negative integer replaces the catalogue's, so
  // skin-a becomes (7,44); -1 and 7.0 are ignored.
  auto index = build_catalog_index(models, catalog, local_props);
  ASSERT_TRUE(index) << index.error();
  // Each model gets a (definition, 0) pair; no (9,99) pair appears. Entries missing a paint, or
  // with a negative, fractional or over-32-bit paint, or with an unknown definition are dropped.
  // The repeated skin-j yields one pair, the entry without an id still counts, and the pairs come
  // out sorted.
  const CatalogIndex expected = {{7, 0}, {7, 12}, {7, 44}, {7, 46}, {7, 47}, {9, 0}, {9, 13}, {9, 45}};
  EXPECT_EQ(*index, expected);

  const std::map<std::uint32_t, data_tables::PaintKit> kits = {{12, {true}}, {44, {true}}, {13, {false}}};
  // Each distinct (definition, kit flag) takes the first paint in index order; paints missing from
  // kits count as false. For definition 7, paint 12 is the first true one, and 46 and 47 fall back
  // to the false variant already taken by 0.
  const ModelVariants variants = build_model_variants(*index, kits);
  const ModelVariants expected_variants = {{{7, false}, 0}, {{7, true}, 12}, {{9, false}, 0}};
  EXPECT_EQ(variants, expected_variants);

  // An unparsable catalogue or local table fails the whole index.
  EXPECT_FALSE(build_catalog_index(models, "[", "{}"));
  EXPECT_FALSE(build_catalog_index(models, "[]", "{"));
}

TEST(ItemFilterTest, LengthBoundaries) {
  // Any key with the "agent-" prefix counts, even with nothing after it.
  EXPECT_TRUE(is_agent_item_key("agent-"));
  EXPECT_TRUE(is_agent_item_key("agent-1"));
  EXPECT_FALSE(is_agent_item_key("agent"));
  // Prop keys are those without an "agent-" or "base_weapon-" prefix.
  EXPECT_TRUE(is_prop_item_key("base_weapon"));
  EXPECT_TRUE(is_prop_item_key("agent"));
  EXPECT_FALSE(is_prop_item_key("agent-1"));
  EXPECT_FALSE(is_prop_item_key("base_weapon-"));
  EXPECT_FALSE(is_prop_item_key("base_weapon-7"));
  EXPECT_TRUE(is_pet_item_key("pet-"));
  EXPECT_TRUE(is_pet_item_key("pet-5_7"));
  EXPECT_FALSE(is_pet_item_key("pets"));
  EXPECT_FALSE(is_pet_item_key("pet"));
  const std::string glove = "agents/models/shared/arms/glove_";
  EXPECT_TRUE(is_glove_model_path(glove));
  EXPECT_TRUE(is_glove_model_path(glove + "x.vmdl_c"));
  // The path must hold the whole 32-character prefix; one character short fails.
  EXPECT_FALSE(is_glove_model_path(glove.substr(0, 31)));
}

TEST(CurrencyTest, AgentsAndProps) {
  // Only an integer eyeMaterials equal to 2 passes; 1, a string, 2.0, or a missing field fail.
  EXPECT_TRUE(agent_entry_current(nlohmann::json::parse(R"({"body":"b","eyeMaterials":2})")));
  for (const char* entry : {R"({"eyeMaterials":1})", R"({"eyeMaterials":"2"})", R"({"eyeMaterials":2.0})", R"({})"})
    EXPECT_FALSE(agent_entry_current(nlohmann::json::parse(entry))) << entry;
  const data_tables::PropDefinition plain{"m.vmdl_c", std::nullopt, std::nullopt, std::nullopt};
  const data_tables::PropDefinition charm{"m.vmdl_c", std::nullopt, std::nullopt, "charm.vmat_c"};
  // Without a fourth field in the definition, any entry passes; with one, sourceMaterial must
  // equal it, and null fails.
  EXPECT_TRUE(prop_entry_current(plain, nlohmann::json::parse(R"({"model":"x"})")));
  EXPECT_TRUE(prop_entry_current(charm, nlohmann::json::parse(R"({"sourceMaterial":"charm.vmat_c"})")));
  EXPECT_FALSE(prop_entry_current(charm, nlohmann::json::parse(R"({"sourceMaterial":"old.vmat_c"})")));
  EXPECT_FALSE(prop_entry_current(charm, nlohmann::json::parse(R"({"sourceMaterial":null})")));
}

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The output folder is the temporary folder itself, with the work folder inside it.
    context_.output = temp_.path();
    context_.work = temp_.path() / ".component-work";
    context_.index.version = 2;
    context_.index.revision = "00000000000000ab";
    fs::create_directories(temp_.path() / "v1" / "blobs");
  }
  // A blob named by its content, as the store writes it.
  std::string blob(const std::string& content) {
    // Named by the SHA-256 of its content; the returned relative path is the form memo entries and
    // index values use.
    const std::string name = sha256_of(content) + ".glb";
    write_file(temp_.path() / "v1" / "blobs" / name, content);
    return "v1/blobs/" + name;
  }
  testing::TempDir temp_;
  ComponentContext context_;
};

TEST_F(ContextTest, MemoHitsNeedTheRightShapeAndAnIntactBlob) {
  const std::string present = blob("x");
  const std::string absent = "v1/blobs/" + std::string(64, 'b') + ".glb";
  // The same length as its content, but no longer the bytes its name was made from.
  const std::string altered = blob("y");
  // The blob keeps its name but now holds other bytes, so only a hash of the content can tell.
  write_file(context_.output / altered, "z");
  context_.memo.entries = {{"clip/a", 5},
                           {"clip/b", present},
                           {"clip/c", absent},
                           {"clip/d", "../export-source.json"},
                           {"clip/e", altered},
                           {"prop/a", {{"model", present}}},
                           {"prop/b", {{"model", absent}}},
                           {"prop/c", present},
                           {"prop/d", {{"model", altered}}}};
  // memo_blob hits only when the value is a string naming an existing blob whose content still
  // matches its name: a number, a missing blob, a path outside the blobs, and altered content all
  // miss.
  EXPECT_EQ(memo_blob(context_, "clip/a"), std::nullopt);
  EXPECT_EQ(memo_blob(context_, "clip/b"), present);
  EXPECT_EQ(memo_blob(context_, "clip/c"), std::nullopt);
  EXPECT_EQ(memo_blob(context_, "clip/d"), std::nullopt);
  EXPECT_EQ(memo_blob(context_, "clip/e"), std::nullopt);
  EXPECT_EQ(memo_blob(context_, "clip/none"), std::nullopt);
  // memo_prop wants an object whose blobs are intact; a bare string, even one naming an intact
  // blob, misses.
  EXPECT_EQ(memo_prop(context_, "prop/a"), (nlohmann::json{{"model", present}}));
  EXPECT_EQ(memo_prop(context_, "prop/b"), std::nullopt);
  EXPECT_EQ(memo_prop(context_, "prop/c"), std::nullopt);
  EXPECT_EQ(memo_prop(context_, "prop/d"), std::nullopt);

  // A published entry stays when every blob it names is intact, those of its paint package too.
  write_file(context_.output / "v2/paint/r/7-44.json", nlohmann::json{{"files", {{"mask", present}}}}.dump());
  write_file(context_.output / "v2/paint/r/7-45.json", nlohmann::json{{"files", {{"mask", altered}}}}.dump());
  const struct {
    nlohmann::json entry;
    bool intact;
  } entries[] = {
      {{{"arms", present}, {"cameraFov", 60}, {"clips", {{"idle", present}}}}, true},
      {{{"arms", present}, {"clips", {{"idle", absent}}}}, false},
      {altered, false},
      {{{"legacy", false}}, true},
      {{{"legacy", true}, {"paint", "v2/paint/r/7-44.json"}}, true},
      {{{"legacy", true}, {"paint", "v2/paint/r/7-45.json"}}, false},
      {{{"legacy", true}, {"paint", "v2/paint/r/7-46.json"}}, false},
  };
  // A legacy entry also needs its paint package to exist with intact blobs; a non-legacy entry
  // naming no blobs counts as intact, and a bare string naming altered content does not.
  for (const auto& c : entries) EXPECT_EQ(published_files_intact(context_, c.entry), c.intact) << c.entry.dump();

  // Storing the right bytes again repairs the altered blob.
  write_file(temp_.path() / "work.glb", "y");
  // Storing the right bytes returns the same name and rewrites the file, so the earlier miss on
  // clip/e now hits.
  EXPECT_EQ(store_component_blob(context_, temp_.path() / "work.glb"), altered);
  EXPECT_EQ(read_file(context_.output / altered), "y");
  EXPECT_EQ(memo_blob(context_, "clip/e"), altered);

  ASSERT_TRUE(record_component_memo(context_, "clip/a", present));
  // The memo is written at the output root.
  EXPECT_EQ(nlohmann::json::parse(read_file(temp_.path() / "component-memo.json"))["clip/a"], present);
  // A memo that is not a JSON object, or does not parse, reads as an empty object.
  EXPECT_EQ(read_component_memo("[1]"), nlohmann::json::object());
  EXPECT_EQ(read_component_memo("{"), nlohmann::json::object());
}

TEST_F(ContextTest, TheWorkFolderIsEmptiedWithoutFollowingALink) {
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "keep.txt", "keep");
  // The work path is a link to a folder that holds a file to keep.
  fs::create_directory_symlink(elsewhere, context_.work);
  auto work = reset_component_work(context_);
  ASSERT_TRUE(work) << work.error();
  // The link is replaced by a real empty folder and nothing behind it is removed; the returned
  // path is the model file inside the work folder.
  EXPECT_EQ(*work, context_.work / "model.glb");
  EXPECT_FALSE(fs::is_symlink(context_.work));
  EXPECT_TRUE(fs::is_empty(context_.work));
  EXPECT_EQ(read_file(elsewhere / "keep.txt"), "keep");

  // A second reset empties the leftovers of earlier work.
  write_file(context_.work / "left.glb", "x");
  ASSERT_TRUE(reset_component_work(context_));
  EXPECT_TRUE(fs::is_empty(context_.work));
}

TEST_F(ContextTest, PublicationCountsAttemptsAndRefusesAnOversizedIndex) {
  ::testing::internal::CaptureStdout();
  // The printed counts go from 1 with no errors to 2 with the one added error; the third call,
  // with true, prints the same line again.
  ASSERT_TRUE(publish_components(context_, false));
  context_.report.errors["paint/7-44"] = "broken";
  ASSERT_TRUE(publish_components(context_, false));
  ASSERT_TRUE(publish_components(context_, true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Published 1 components, 0 errors\nPublished 2 components, 1 errors\nPublished 2 components, 1 errors\n");
  EXPECT_EQ(read_file(temp_.path() / "components-report.json"), R"({"completed":2,"errors":{"paint/7-44":"broken"}})");
  const std::string index = read_file(temp_.path() / "v2" / "components.json");
  EXPECT_TRUE(index.starts_with(R"({"version":2,"revision":"00000000000000ab","agentLibrary":null,"models":{})"))
      << index;

  // The values alone come to 8,000,000 bytes, and the keys and quoting push the index past 8 MiB
  // (8,388,608 bytes).
  for (int i = 0; i < 100'000; ++i) context_.index.images["item-" + std::to_string(i)] = std::string(80, 'x');
  ::testing::internal::CaptureStdout();
  auto refused = publish_components(context_, false);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Индекс компонентов превышает 8 МиБ");
  // The refused publication leaves the earlier index byte for byte.
  EXPECT_EQ(read_file(temp_.path() / "v2" / "components.json"), index);
}

// The index and the report go together: both replaced, or neither when one cannot be staged.
TEST(DocumentsTest, ReplacesEveryDocumentOrNone) {
  testing::TempDir dir;
  const fs::path first = dir.path() / "first.json";
  write_file(first, "{}");
  const DocumentWrite both[] = {{first, R"({"a":1})"}, {dir.path() / "v2" / "second.json", R"({"b":2})"}};
  // The second document's v2 folder does not exist yet and is created.
  ASSERT_TRUE(replace_documents(both));
  EXPECT_EQ(read_file(first), R"({"a":1})");
  EXPECT_EQ(read_file(dir.path() / "v2" / "second.json"), R"({"b":2})");

  // The second write cannot be staged, so the first keeps its earlier content and no staging file
  // remains anywhere in the tree.
  write_file(dir.path() / "blocked", "");  // a file where the second document's folder would be
  const DocumentWrite refused[] = {{first, R"({"a":2})"}, {dir.path() / "blocked" / "second.json", "{}"}};
  const auto result = replace_documents(refused);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Ошибка записи или чтения пакета ресурсов: ")) << result.error();
  EXPECT_EQ(read_file(first), R"({"a":1})");
  for (const auto& item : fs::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(item.path().filename().string().starts_with(".velmora-stage-")) << item.path();
  const fs::path folders[] = {dir.path(), dir.path() / "v2"};
  // Both folders exist, so flushing them succeeds.
  EXPECT_TRUE(flush_folders(folders));
}

TEST(PaintPackageTest, PathForm) {
  // The revision, the definition and the paint together form the package path under v2/paint.
  EXPECT_EQ(paint_package_path("00000000000000ab", 7, 44), "v2/paint/00000000000000ab/7-44.json");
}

}  // namespace
}  // namespace velmora
