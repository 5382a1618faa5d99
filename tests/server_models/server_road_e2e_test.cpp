// The server road end to end: the generator's tree served over loopback HTTPS, and velmora-ipc
// calls of a program that has no game installation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "local_models/local_game.h"
#include "records/json.h"
#include "records/model_results.h"
#include "records/record_io.h"
#include "remote_assets/network_fixture.h"
#include "support/run_process.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// VELMORA_BINARY_DIR is set by the build and locates the ipc tool and the tree generator built
// with it.
const std::string bin = VELMORA_BINARY_DIR;
const std::string ipc = bin + "/tools/ipc/velmora-ipc";
const std::string generator = bin + "/tools/fake-server-tree/velmora-fake-server-tree";

// Counts the lines of text that begin with start. The test uses it to count progress lines in the
// tool's error output.
std::size_t lines_starting(const std::string& text, const std::string& start) {
  std::size_t count = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) count += line.starts_with(start);
  return count;
}

// Each test gets a fake full game installation, a server tree generated from that game in the
// served folder, and an empty home folder for calls made without a game.
class ServerRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto game = testing::run_process({testing::fake_game_program.string(), "--full", game_.string()});
    ASSERT_EQ(game.exit_code, 0) << game.err;
    // The generator writes under the served path /velmora/catalog, which base() names. It runs
    // with HOME at the game, its own data folder and the XDG variables removed.
    const fs::path out = network_.files() / "velmora" / "catalog";
    // Given relative to the working folder, as a user types it.
    auto made = testing::run_process(
        {generator, fs::relative(out).string()},
        {{"HOME", game_.string()}, {"VELMORA_QA_DATA_DIR", (temp_.path() / "velmora-qa-gen").string()}},
        {"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The generated index is kept so tests can check against its entries.
    index_ = *records::parse_json(testing::read_file(out / "v2/components.json"));
    // Calls run with HOME set to this folder, so it must exist.
    fs::create_directories(empty_home_);
  }

  // A call of the program with no game installation and the fixture's fresh data folder.
  testing::ProcessResult call(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ipc};
    argv.insert(argv.end(), args.begin(), args.end());
    // Only HOME is set, to the empty folder, and the XDG variables are removed, so the tool finds
    // no game.
    return testing::run_process(argv, {{"HOME", empty_home_.string()}}, {"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  }
  std::string base() { return network_.url("/velmora/catalog"); }
  // The answer's progress member is a channel object, here channel 1.
  std::string model_args(std::uint32_t paint) {
    return R"({"baseUrl":")" + base() + R"(","request":{"definitionIndex":7,"paintIndex":)" + std::to_string(paint) +
           R"(},"progress":{"__velmoraChannel":1}})";
  }

  // Declared first, so the two paths below, which are built from it, are initialized after it.
  testing::TempDir temp_;
  fs::path game_ = temp_.path() / "game";
  fs::path empty_home_ = temp_.path() / "home";
  testing::NetworkFixture network_;
  nlohmann::json index_;
};

TEST_F(ServerRoadTest, TheGeneratorsTreeBuildsTheSameModelAndFinishAsTheLocalRoad) {
  EXPECT_EQ(index_["version"], 2);
  // The generated revision is 16 characters long.
  EXPECT_EQ(std::string(index_["revision"]).size(), 16u);
  EXPECT_TRUE(index_["paints"].contains("7-282"));

  auto built = call({"prepare_server_model", model_args(282)});
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
  const auto answer = *records::parse_json(built.out);
  const std::string key = answer["key"];
  // A server key has the fixed prefix and is 60 characters long.
  EXPECT_TRUE(key.starts_with("0000000000000002-e2-") && key.size() == 60) << key;
  EXPECT_EQ(answer["paint"]["vmat"], "paint");

  const fs::path model = temp_.path() / "m.glb";
  // --out writes the requested asset to the given file, and the key with the asset name picks the
  // stored model.
  auto read = call({"--out", model.string(), "read_local_model", R"({"key":")" + key + R"(","asset":"model"})"});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  // 7-282 is legacy, so its model is the blob published under "7-1".
  const std::string blob = index_["models"]["7-1"];
  EXPECT_EQ(testing::read_file(model), testing::read_file(network_.files() / "velmora" / "catalog" / blob));

  // The same item built from the game installation: the same model bytes and finish.
  const fs::path local_data = temp_.path() / "velmora-qa-local";
  // The local road runs with HOME at the game and a data folder of its own.
  auto local = testing::run_process(
      {ipc, "prepare_local_model", R"({"request":{"definitionIndex":7,"paintIndex":282}})"},
      {{"HOME", game_.string()}, {"VELMORA_QA_DATA_DIR", local_data.string()}}, {"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  ASSERT_EQ(local.exit_code, 0) << local.out << local.err;
  const auto local_answer = *records::parse_json(local.out);
  // Compared as the records they are: the server's answer widens the 32-bit wear range.
  const auto paint_of = [](const nlohmann::json& value) {
    return *records::read_text<records::LocalPaint>(records::write_json(value));
  };
  EXPECT_EQ(paint_of(local_answer["paint"]), paint_of(answer["paint"]));
  const std::string local_key = local_answer["key"];
  // The local build stored the same model bytes that the server build returned.
  EXPECT_EQ(testing::read_file(local_data / "local-models-v1" / local_key / "model.glb"), testing::read_file(model));

  // A repeat: the same line, no request to the server, no progress.
  const std::size_t requests = network_.server().requests().size();
  auto again = call({"prepare_server_model", model_args(282)});
  ASSERT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, built.out);
  // The repeat made no request to the server.
  EXPECT_EQ(network_.server().requests().size(), requests);
  // The repeat printed no progress lines either.
  EXPECT_EQ(lines_starting(again.err, "progress"), 0u);

  auto unpublished = call({"prepare_server_model", model_args(4242)});
  // A refusal is printed on standard output as one line.
  EXPECT_EQ(unpublished.out, "Выбранное покрытие ещё не опубликовано на сервере\n");

  auto prop = call({"prepare_server_prop",
                    R"({"baseUrl":")" + base() + R"(","propId":"keychain-38","progress":{"__velmoraChannel":2}})"});
  ASSERT_EQ(prop.exit_code, 0) << prop.out << prop.err;
  const std::string prop_key = records::parse_json(prop.out)->at("key");
  EXPECT_EQ(prop.out, R"({"key":")" + prop_key +
                          R"(","materialNotice":"Показан базовый материал модели.","model":"model"})" + "\n");
  auto missing =
      call({"prepare_server_prop",
            R"({"baseUrl":")" + base() + R"(","propId":"keychain-999999","progress":{"__velmoraChannel":2}})"});
  EXPECT_EQ(missing.out, "Предмет ещё не опубликован на сервере\n");

  // No staging folder is left where the server builds stored their entries.
  for (const auto& item : fs::directory_iterator(network_.data_dir() / "local-models-v1"))
    EXPECT_FALSE(item.path().filename().string().starts_with("stage-")) << item.path();
}

}  // namespace
}  // namespace velmora
