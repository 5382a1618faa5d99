// Server agents, their clips and first-person views end to end: the generator's tree served over
// loopback HTTPS and velmora-ipc calls of a program without a game installation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "glb/glb_file.h"
#include "glb/glb_fixtures.h"
#include "local_models/agent_library.h"
#include "local_models/local_game.h"
#include "records/json.h"
#include "remote_assets/network_fixture.h"
#include "remote_assets/sha256.h"
#include "support/blender.h"
#include "support/programs.h"
#include "support/run_process.h"

namespace velmora {

using remote_assets::sha256_of;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::fake_server_tree_program;
using testing::ipc_program;
const std::string idle_ak_id = "clip-0f30e16fe2ce5e21";

// Every "progress" line: each run of byte counts ends in exactly one null, and no null stands alone.
bool progress_runs_closed(const std::string& err, std::size_t& nulls) {
  std::istringstream in(err);
  bool open = false;
  nulls = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("progress ")) continue;
    if (line == "progress null") {
      if (!open) return false;
      open = false;
      ++nulls;
    } else {
      open = true;
    }
  }
  return !open;
}

class ServerAgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new testing::TempDir();
    network_ = new testing::NetworkFixture();
    auto game = testing::run_process({testing::fake_game_program.string(), "--full", game_dir().string()});
    ASSERT_EQ(game.exit_code, 0) << game.err;
    auto made = testing::run_process(
        {fake_server_tree_program, "--item", "7-0", "--item", "7-282", "--item", "500-0", tree().string()},
        {{"HOME", game_dir().string()}, {"VELMORA_QA_DATA_DIR", (temp_->path() / "velmora-qa-gen").string()}},
        {"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    fs::create_directories(temp_->path() / "home");
  }
  static void TearDownTestSuite() {
    delete network_;
    delete temp_;
  }

  static fs::path game_dir() { return temp_->path() / "game"; }
  static fs::path tree() { return network_->files() / "velmora" / "catalog"; }
  static std::string base() { return network_->url("/velmora/catalog"); }
  static json index() { return *records::parse_json(testing::read_file(tree() / "v2/components.json")); }

  // A call of the program with no game installation.
  static testing::ProcessResult call(const std::string& command, const json& args) {
    return testing::run_process({ipc_program, command, args.dump()}, {{"HOME", (temp_->path() / "home").string()}},
                                {"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  }
  static json agent_args(const json& request) {
    return {{"baseUrl", base()}, {"request", request}, {"progress", {{"__velmoraChannel", 1}}}};
  }
  static json answer_of(const testing::ProcessResult& run) {
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return run.exit_code == 0 ? json::parse(run.out) : json();
  }
  static fs::path entry_file(const std::string& key, const std::string& file = "model.glb") {
    return network_->data_dir() / "local-models-v1" / key / file;
  }
  // The same request built from the game installation in a data folder of its own.
  static fs::path local_model(const std::string& command, const json& request, const std::string& folder) {
    const fs::path data = temp_->path() / folder;
    auto run = testing::run_process({ipc_program, command, json{{"request", request}}.dump()},
                                    {{"HOME", game_dir().string()}, {"VELMORA_QA_DATA_DIR", data.string()}},
                                    {"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return data / "local-models-v1" / json::parse(run.out)["key"].get<std::string>() / "model.glb";
  }

  static testing::TempDir* temp_;
  static testing::NetworkFixture* network_;
};

testing::TempDir* ServerAgentTest::temp_ = nullptr;
testing::NetworkFixture* ServerAgentTest::network_ = nullptr;

std::vector<std::string> animated_nodes(const fs::path& glb) {
  auto document = glb::load_glb_document(glb);
  EXPECT_TRUE(document) << document.error();
  std::vector<std::string> names;
  if (!document) return names;
  const json& tree = document->json();
  for (const auto& channel : tree["animations"][0]["channels"])
    names.push_back(tree["nodes"][channel["target"]["node"].get<std::size_t>()].value("name", ""));
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(ServerAgentTest, AgentsClipsAndViewsBuildFromThePublishedParts) {
  const json published = index();
  const std::string revision = published["revision"];

  // An armed agent: the answer, the identity text and progress closed once per downloaded file.
  const json armed_request = {{"propId", "agent-5205"}, {"weaponDefinitionIndex", 7}};
  auto armed_run = call("prepare_server_agent", agent_args(armed_request));
  const json armed = answer_of(armed_run);
  const std::string armed_key = armed["key"];
  EXPECT_EQ(armed_run.out,
            R"({"animations":{"crouch":"crouch","draw":"draw","fire":"fire","idle":"idle","jump":"jump",)"
            R"("reload":"reload","run":"run","walk":"walk"},"glovePaint":null,"key":")" +
                armed_key + R"(","model":"model","weaponPaint":null})" + "\n");
  const std::string identity =
      R"([{"baseUrl":")" + base() + R"(","revision":")" + revision +
      R"(","weaponDefinition":7},[{"propId":"agent-5205","weaponDefinitionIndex":7,"weaponPaintIndex":null,)"
      R"("gloveDefinitionIndex":null,"glovePaintIndex":null},")" +
      published["agents"]["agent-5205"]["body"].get<std::string>() + R"(",null,")" +
      published["weapons"]["7-0"].get<std::string>() + R"(",)" + published["agentPresets"]["7"].dump() + "]]";
  EXPECT_EQ(armed_key, "0000000000000002-e5-" + sha256_of(identity).substr(0, 40));
  // The synthetic parts are below the size that reports progress; whatever is reported is closed.
  std::size_t nulls = 0;
  EXPECT_TRUE(progress_runs_closed(armed_run.err, nulls)) << armed_run.err;

  // A repeat: no download and no progress.
  const std::size_t requests = network_->server().requests().size();
  auto again = call("prepare_server_agent", agent_args(armed_request));
  EXPECT_EQ(again.out, armed_run.out);
  EXPECT_EQ(network_->server().requests().size(), requests);
  EXPECT_EQ(again.err.find("progress"), std::string::npos) << again.err;

  // Unarmed, and holding the carried C4 (preset "0", nothing named "c4.glb" left).
  const json unarmed = answer_of(call("prepare_server_agent", agent_args({{"propId", "agent-5205"}})));
  EXPECT_EQ(unarmed["animations"],
            json::parse(R"({"idle":"idle","jump":"jump","pose":"pose","run":"run","walk":"walk"})"));
  const json c4 =
      answer_of(call("prepare_server_agent",
                     agent_args({{"propId", "agent-5205"}, {"weaponDefinitionIndex", 49}, {"weaponPaintIndex", 282}})));
  EXPECT_EQ(c4["animations"], unarmed["animations"]);
  EXPECT_FALSE(fs::exists(entry_file(c4["key"], "c4.glb")));
  EXPECT_EQ(json::parse(testing::read_file(entry_file(c4["key"], "entry.json")))["files"],
            json::parse(R"({"model":"model.glb"})"));

  // With gloves: the same bytes as the local road's agent built from the same parts. The published
  // body carries its default gloves, which the chosen ones replace: one mesh each for the body, the
  // gloves and the weapon, as the local road exports them.
  const auto tree_of = [](const fs::path& glb) {
    auto document = glb::load_glb_document(glb);
    EXPECT_TRUE(document) << glb;
    return document ? document->json() : json();
  };
  const std::string body_blob = published["agents"]["agent-5205"]["body"];
  ASSERT_NE(tree_of(tree() / body_blob).dump().find(R"(.thirdperson_default_gloves")"), std::string::npos)
      << "the published body lacks its default gloves";
  const json gloved_request = {{"propId", "agent-5205"}, {"weaponDefinitionIndex", 7}, {"gloveDefinitionIndex", 5030}};
  const json gloved = answer_of(call("prepare_server_agent", agent_args(gloved_request)));
  const fs::path gloved_local = local_model("prepare_local_agent", gloved_request, "velmora-qa-local-agent");
  EXPECT_EQ(tree_of(entry_file(gloved["key"]))["meshes"].size(), tree_of(gloved_local)["meshes"].size());
  EXPECT_EQ(testing::read_file(entry_file(gloved["key"])), testing::read_file(gloved_local));

  // Refusals, in the order the index is checked.
  for (const auto& [request, text] : std::vector<std::pair<json, std::string>>{
           {{{"propId", "agent-1"}}, "Агент ещё не опубликован"},
           {{{"propId", "agent-5205"}, {"weaponDefinitionIndex", 7}, {"weaponPaintIndex", 4242}},
            "Выбранное покрытие ещё не опубликовано на сервере"},
           {{{"propId", "agent-5205"}, {"gloveDefinitionIndex", 5031}}, "Модель перчаток ещё не опубликована"},
       }) {
    EXPECT_EQ(call("prepare_server_agent", agent_args(request)).out, text + "\n") << request.dump();
  }

  // Clips: the answer's order, the weapon flag of the published weapons and the C4.
  auto clip_run = call("prepare_server_agent_clip", {{"request", {{"key", armed_key}, {"clipId", idle_ak_id}}}});
  const json clip = answer_of(clip_run);
  EXPECT_TRUE(std::regex_match(
      clip_run.out, std::regex(R"(\{"asset":"model","clipName":"clip","key":"0000000000000002-e4-[0-9a-f]{40}"\}\n)")))
      << clip_run.out;
  EXPECT_TRUE(has(animated_nodes(entry_file(clip["key"])), "bolt"));
  const json unarmed_clip =
      answer_of(call("prepare_server_agent_clip", {{"request", {{"key", unarmed["key"]}, {"clipId", idle_ak_id}}}}));
  EXPECT_FALSE(has(animated_nodes(entry_file(unarmed_clip["key"])), "bolt"));
  const json c4_clip =
      answer_of(call("prepare_server_agent_clip", {{"request", {{"key", c4["key"]}, {"clipId", idle_ak_id}}}}));
  EXPECT_NE(c4_clip["key"], unarmed_clip["key"]);
  EXPECT_EQ(call("prepare_server_agent_clip", {{"request", {{"key", armed_key}, {"clipId", "clip-0"}}}}).out,
            "Анимация ещё не опубликована на сервере\n");

  // A local agent's key has no origin.
  const fs::path local_agent = local_model("prepare_local_agent", {{"propId", "agent-5205"}}, "velmora-qa-local-plain");
  const std::string local_key = local_agent.parent_path().filename();
  fs::copy(local_agent.parent_path(), network_->data_dir() / "local-models-v1" / local_key,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  EXPECT_EQ(call("prepare_server_agent_clip", {{"request", {{"key", local_key}, {"clipId", idle_ak_id}}}}).out,
            "Источник агента не найден\n");

  // First-person views of 7 and of the knife 500, the first the same bytes as the local road's.
  auto view_run = call("prepare_server_viewmodel", agent_args({{"definitionIndex", 7}}));
  const json view = answer_of(view_run);
  const std::string view_key = view["key"];
  EXPECT_EQ(view_run.out, R"({"cameraFov":62.0,"cameraPosition":[0.0,0.0,0.0],"cameraTarget":[0.0,0.0,1.0],)"
                          R"("drawClip":"draw","idleClip":"idle","inspectClip":"inspect","key":")" +
                              view_key + R"(","model":"model","reloadClip":"reload","weaponPaint":null})" + "\n");
  EXPECT_TRUE(view_key.starts_with("0000000000000002-e2-"));
  EXPECT_EQ(
      testing::read_file(entry_file(view_key)),
      testing::read_file(local_model("prepare_local_viewmodel", {{"definitionIndex", 7}}, "velmora-qa-local-view")));
  const json knife = answer_of(call("prepare_server_viewmodel", agent_args({{"definitionIndex", 500}})));
  EXPECT_EQ(knife["idleClip"], "idle");
  EXPECT_EQ(knife["inspectClip"], "inspect");
  EXPECT_EQ(knife.contains("reloadClip"), published["viewmodels"]["500-0"]["clips"].contains("reload"));
  EXPECT_EQ(call("prepare_server_viewmodel", agent_args({{"definitionIndex", 7}, {"paintIndex", 4242}})).out,
            "Выбранное покрытие ещё не опубликовано на сервере\n");

  // Every written GLB passes the validator and imports in Blender, in one run.
  const std::vector<fs::path> files = {entry_file(armed_key), entry_file(c4["key"]), entry_file(gloved["key"]),
                                       entry_file(clip["key"]), entry_file(view_key)};
  for (const auto& file : files) EXPECT_EQ(testing::validator_errors(file), "") << file;
  const auto imported = testing::blender_import(files);
  ASSERT_EQ(imported.exit_code, 0) << imported.log;

  // A new revision of the index: clips of agents built before it are refused, the agent gets a new key.
  json changed = published;
  changed["revision"] = revision + "-next";
  testing::write_file(tree() / "v2/components.json", changed.dump());
  ASSERT_EQ(
      call("read_remote_asset", {{"baseUrl", base()}, {"path", "v2/components.json"}, {"kind", "catalogue"}}).exit_code,
      0);
  EXPECT_EQ(call("prepare_server_agent_clip", {{"request", {{"key", armed_key}, {"clipId", idle_ak_id}}}}).out,
            "Каталог обновился. Откройте агента заново перед выбором анимации\n");
  EXPECT_NE(answer_of(call("prepare_server_agent", agent_args(armed_request)))["key"], armed_key);

  for (const auto& item : fs::directory_iterator(network_->data_dir() / "local-models-v1"))
    EXPECT_FALSE(item.path().filename().string().starts_with("stage-")) << item.path();
}

// The same GLB with `extra` zero bytes at the end of its binary chunk, counted in its buffer.
std::string padded_glb(const std::string& glb, std::size_t extra) {
  const std::uint32_t json_length = testing::u32_at(glb, 12);
  json tree = json::parse(glb.substr(20, json_length));
  const std::size_t bin_at = 20 + json_length;
  const std::uint32_t bin_length = testing::u32_at(glb, bin_at);
  std::string bin = glb.substr(bin_at + 8, bin_length);
  bin.resize(bin.size() + extra, '\0');
  tree["buffers"][0]["byteLength"] = bin.size();
  return testing::glb_of(tree.dump(), bin);
}

// Replaces every text of the document that `renamed` holds.
void rename_blobs(json& value, const std::map<std::string, std::string>& renamed) {
  if (value.is_string()) {
    const auto found = renamed.find(value.get<std::string>());
    if (found != renamed.end()) value = found->second;
  } else if (value.is_structured()) {
    for (auto& item : value) rename_blobs(item, renamed);
  }
}

// Each run of progress messages of one file; every run must end in exactly one null.
std::vector<std::vector<json>> progress_runs(const std::string& err) {
  std::vector<std::vector<json>> runs;
  bool open = false;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("progress ")) continue;
    const json message = json::parse(line.substr(9));
    if (message.is_null()) {
      EXPECT_TRUE(open) << "a null closes nothing:\n" << err;
      open = false;
      continue;
    }
    if (!open) runs.emplace_back();
    open = true;
    runs.back().push_back(message);
  }
  EXPECT_FALSE(open) << "a file's progress is not closed:\n" << err;
  return runs;
}

TEST_F(ServerAgentTest, EachLargeDownloadReportsProgressClosedByOneNullAndCachedFilesReportNothing) {
  // A copy of the tree whose agent body, rifle, two agent clips, arms and one first-person clip
  // are large enough for the download to report progress.
  const fs::path large = network_->files() / "velmora" / "large";
  fs::copy(tree(), large, fs::copy_options::recursive);
  json published = index();
  const json& preset = published["agentPresets"]["7"];
  const json& view = published["viewmodels"]["7-0"];
  const std::vector<std::string> grown = {published["agents"]["agent-5205"]["body"],
                                          published["weapons"]["7-0"],
                                          preset["idle"],
                                          preset["walk"],
                                          view["arms"],
                                          view["clips"]["idle"]};
  constexpr std::size_t extra = 3 << 20;
  std::map<std::string, std::string> renamed;
  std::map<std::string, std::size_t> sizes;
  for (const std::string& blob : grown) {
    const std::string bytes = padded_glb(testing::read_file(tree() / blob), extra);
    const std::string path = "v1/blobs/" + sha256_of(bytes) + ".glb";
    testing::write_file(large / path, bytes);
    renamed[blob] = path;
    sizes[path] = bytes.size();
  }
  ASSERT_EQ(renamed.size(), grown.size()) << "the grown files are distinct";
  rename_blobs(published, renamed);
  testing::write_file(large / "v2/components.json", published.dump());
  const auto args = [&](const json& request) {
    return json{
        {"baseUrl", network_->url("/velmora/large")}, {"request", request}, {"progress", {{"__velmoraChannel", 1}}}};
  };
  const auto totals = [](const std::vector<std::vector<json>>& runs) {
    std::multiset<std::size_t> seen;
    for (const auto& run : runs) {
      EXPECT_EQ(run.front()["received"], 0) << run.front().dump();
      seen.insert(run.front()["total"].get<std::size_t>());
    }
    return seen;
  };
  const std::size_t agent_file = sizes[renamed[grown[0]]];
  const std::size_t rifle_file = sizes[renamed[grown[1]]];

  // The armed agent downloads four of them: body, rifle and the two clips of its preset.
  auto agent = call("prepare_server_agent", args({{"propId", "agent-5205"}, {"weaponDefinitionIndex", 7}}));
  ASSERT_EQ(agent.exit_code, 0) << agent.out << agent.err;
  const auto agent_runs = progress_runs(agent.err);
  EXPECT_EQ(agent_runs.size(), 4u) << agent.err;
  EXPECT_EQ(totals(agent_runs),
            (std::multiset<std::size_t>{agent_file, rifle_file, sizes[renamed[grown[2]]], sizes[renamed[grown[3]]]}));
  // The first-person view downloads its arms and its idle clip; the rifle is already here.
  auto view_run = call("prepare_server_viewmodel", args({{"definitionIndex", 7}}));
  ASSERT_EQ(view_run.exit_code, 0) << view_run.out << view_run.err;
  const auto view_runs = progress_runs(view_run.err);
  EXPECT_EQ(view_runs.size(), 2u) << view_run.err;
  EXPECT_EQ(totals(view_runs), (std::multiset<std::size_t>{sizes[renamed[grown[4]]], sizes[renamed[grown[5]]]}));
  // Another agent of the same parts finds every large file cached: no progress at all.
  auto gloved = call("prepare_server_agent",
                     args({{"propId", "agent-5205"}, {"weaponDefinitionIndex", 7}, {"gloveDefinitionIndex", 5030}}));
  ASSERT_EQ(gloved.exit_code, 0) << gloved.out << gloved.err;
  EXPECT_EQ(gloved.err.find("progress"), std::string::npos) << gloved.err;
}

}  // namespace
}  // namespace velmora
