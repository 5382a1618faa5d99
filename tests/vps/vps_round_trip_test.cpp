// The publication round trip with real processes: the synthetic installation published by each
// headless mode, the tree checked file by file, served over loopback to a fresh client, published
// again without any work, resumed after a kill and guarded against a second run.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "data_tables/embedded.h"
#include "data_tables/paint_kits.h"
#include "local_models/local_game.h"
#include "records/json.h"
#include "remote_assets/network_fixture.h"
#include "support/run_process.h"
#include "vps/vps_catalog_index.h"

namespace velmora {

using vps::build_catalog_index;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_file;

const std::string bin = VELMORA_BINARY_DIR;
const std::string program = bin + "/src/velmora";
const std::string ipc = bin + "/tools/ipc/velmora-ipc";
const std::string validator = std::string(VELMORA_SOURCE_DIR) + "/tools/validate-glb.mjs";
const std::string lock_text = "Другой экспорт компонентов уже работает с этой папкой\n";
// Two clips of the synthetic library that move the rifle: idle_ak and draw_ak.
const std::string idle_ak_id = "clip-0f30e16fe2ce5e21";
const std::string draw_ak_id = "clip-a090e53c1ae74809";

std::string sha256_of(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  for (unsigned char b : digest) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::size_t line_count(const fs::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += !line.empty();
  return lines;
}

std::string last_lines(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string tail;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
  return tail;
}

// Every text in the value, at any depth.
void collect_texts(const json& value, std::set<std::string>& texts) {
  if (value.is_string()) texts.insert(value.get<std::string>());
  if (value.is_structured())
    for (const auto& item : value) collect_texts(item, texts);
}

// Processes whose command line contains `needle`.
std::vector<pid_t> processes_with(const std::string& needle) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    // A process that ends during the scan answers its reads with an error: it is left out.
    std::string command_line;
    if (const int fd = ::open(("/proc/" + std::string(entry->d_name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        fd >= 0) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        command_line.append(buffer, static_cast<std::size_t>(got));
      ::close(fd);
    }
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    if (command_line.find(needle) != std::string::npos) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// Waits up to `limit` for the list of processes with `needle` to become (non-)empty.
bool wait_for_processes(const std::string& needle, bool running, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (processes_with(needle).empty() == running) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Every staging entry in the tree, found without following links, relative to the tree.
std::set<std::string> stages_in(const fs::path& tree) {
  std::set<std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(tree))
    if (item.path().filename().string().starts_with(".velmora-stage-"))
      found.insert(item.path().lexically_relative(tree).string());
  return found;
}

// What plant_stages put where a sweep must leave it: a stage of this live process (relative to the
// tree), and the folder outside the tree that links lead to.
struct KeptStages {
  std::string live;
  fs::path outside;
};

// Stages as a run of process `writer` leaves them when it is killed: a file in each folder, and
// staging folders holding the manifest they were about to publish; beside them a stage of this
// live process and links out of the tree to a folder with a stage of `writer`.
KeptStages plant_stages(const fs::path& tree, const fs::path& outside, pid_t writer,
                        const std::vector<std::string>& file_folders, const std::vector<std::string>& staging_folders) {
  const std::string dead = ".velmora-stage-" + std::to_string(writer) + "-";
  for (const auto& folder : file_folders) testing::write_file(tree / folder / (dead + "1700000000000000001"), "{}");
  for (const auto& folder : staging_folders)
    testing::write_file(tree / folder / (dead + "1700000000000000002") / "manifest.json", "{}");
  testing::write_file(outside / (dead + "1700000000000000003"), "outside");
  fs::create_directory_symlink(outside, tree / "v1" / "linked-outside");
  fs::create_directory_symlink(outside, tree / (dead + "1700000000000000004"));
  const std::string live = "v2/.velmora-stage-" + std::to_string(::getpid()) + "-1700000000000000005";
  testing::write_file(tree / live, "live");
  return {live, outside};
}

// After a sweep: of all stages in the tree, the planted ones and any the killed run really left,
// only the live one is there, and the stage behind the links is untouched.
void expect_swept(const fs::path& tree, const KeptStages& kept) {
  EXPECT_EQ(stages_in(tree), std::set<std::string>{kept.live});
  EXPECT_EQ(stages_in(kept.outside).size(), 1u) << "a link out of the tree was followed";
  fs::remove(tree / kept.live);
  fs::remove(tree / "v1" / "linked-outside");
}

// A publisher run whose progress lines are read while it works.
class StreamingRun {
 public:
  StreamingRun(std::vector<std::string> argv, const std::vector<std::string>& environment) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_text = environment;
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
  }
  ~StreamingRun() {
    if (pid_ > 0) {
      kill();
      wait();
    }
    if (out_) std::fclose(out_);
  }
  bool read_line(std::string& line) {
    char* text = nullptr;
    std::size_t size = 0;
    const ssize_t got = ::getline(&text, &size, out_);
    if (got > 0) line.assign(text, static_cast<std::size_t>(got));
    std::free(text);
    return got > 0;
  }
  // The publisher alone, as a crash would end it: nothing else of its is killed here.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  pid_t pid() const { return pid_; }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

class PublicationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::write_full_local_game(game_)); }

  // The publisher sees the synthetic installation through HOME, and nothing of the test's own
  // data folder or of the caller's XDG folders.
  std::map<std::string, std::string> publisher_env() const {
    return {{"HOME", game_.string()}, {"VELMORA_STANDIN_CALL_LOG", calls_.string()}};
  }
  const std::vector<std::string> unset_ = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA", "VELMORA_QA_DATA_DIR"};
  std::vector<std::string> publisher_env_list() const {
    std::vector<std::string> list;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (std::find(unset_.begin(), unset_.end(), name) == unset_.end() && !publisher_env().contains(name))
        list.push_back(entry);
    }
    for (const auto& [name, value] : publisher_env()) list.push_back(name + "=" + value);
    return list;
  }
  testing::ProcessResult publish(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::run_process(argv, publisher_env(), unset_);
  }
  testing::ProcessResult components(const fs::path& out, const std::string& section) const {
    return publish({"--export-vps-components", out.string(), section});
  }
  // A client of the served tree with the data folder `data`.
  testing::ProcessResult client(const fs::path& data, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {ipc};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::run_process(
        argv, {{"HOME", (temp_.path() / "client-home").string()}, {"VELMORA_QA_DATA_DIR", data.string()}},
        {"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  }

  // The model of a key from the client's cache.
  std::string read_client_model(const fs::path& data, const std::string& key) const {
    const fs::path file = temp_.path() / "read.bin";
    auto read =
        client(data, {"--out", file.string(), "read_local_model", R"({"key":")" + key + R"(","asset":"model"})"});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    return read_file(file);
  }
  // The same, kept as NAME.glb for the glTF check.
  fs::path keep_client_model(const fs::path& data, const std::string& key, const std::string& name) const {
    const fs::path file = temp_.path() / (name + ".glb");
    testing::write_file(file, read_client_model(data, key));
    return file;
  }
  void expect_valid_gltf(const std::vector<fs::path>& files) const {
    ASSERT_FALSE(files.empty());
    std::string quoted;
    for (const auto& file : files) quoted += " '" + file.string() + "'";
    const fs::path validated = temp_.path() / "validator.txt";
    EXPECT_EQ(std::system(("node '" + validator + "'" + quoted + " > '" + validated.string() + "' 2>&1").c_str()), 0)
        << read_file(validated);
  }
  // Each section again: nothing to publish, no decompiler start.
  void expect_republished_without_work(const fs::path& out, const std::vector<std::string>& sections) const {
    const std::size_t decompiler_runs = line_count(calls_);
    for (const std::string& section : sections) {
      auto again = components(out, section);
      EXPECT_EQ(again.exit_code, 0) << section;
      EXPECT_EQ(again.out, "Published 0 components, 0 errors\n") << section;
    }
    EXPECT_EQ(line_count(calls_), decompiler_runs);
  }

  // Every blob and paint package that the index, its packages and the items' manifests name
  // exists, each blob is named by its digest and each model is valid glTF.
  void expect_whole_tree(const fs::path& out, const json& index) const {
    std::set<std::string> named;
    const std::function<void(const json&)> collect = [&](const json& value) {
      if (value.is_string()) {
        const std::string text = value;
        if (text.starts_with("v1/blobs/") || text.starts_with("v2/paint/")) named.insert(text);
      } else if (value.is_structured()) {
        for (const auto& item : value) collect(item);
      }
    };
    collect(index);
    if (index.contains("paints"))
      for (const auto& [key, path] : index["paints"].items()) collect(*records::parse_json(read_file(out / path)));
    for (const auto& item : fs::recursive_directory_iterator(out / "v1"))
      if (item.path().filename() == "manifest.json") collect(*records::parse_json(read_file(item.path())));
    std::vector<fs::path> glbs;
    for (const auto& path : named) {
      ASSERT_TRUE(fs::is_regular_file(out / path)) << path;
      if (!path.starts_with("v1/blobs/")) continue;
      const std::string name = fs::path(path).filename().string();
      EXPECT_EQ(name.substr(0, 64), sha256_of(read_file(out / path))) << path;
      if (name.ends_with(".glb")) glbs.push_back(out / path);
    }
    expect_valid_gltf(glbs);
  }

  testing::TempDir temp_;
  fs::path game_ = temp_.path() / "game";
  fs::path calls_ = temp_.path() / "calls.jsonl";
};

// A models run killed while its decompiler works and run again publishes what an uninterrupted run
// publishes; a second run on a folder in use is refused; and the component export alone leaves a
// tree that the pages' server check accepts.
TEST_F(PublicationTest, AKilledRunEndsAsAnUninterruptedOneAndItsTreePassesTheServerCheck) {
  testing::NetworkFixture network;
  const fs::path out = network.files() / "velmora" / "catalog";
  const fs::path uninterrupted = temp_.path() / "uninterrupted";

  // A models run into a second folder, with a second run refused while the first one works.
  {
    StreamingRun first({program, "--export-vps-components", uninterrupted.string(), "models"}, publisher_env_list());
    std::string line;
    ASSERT_TRUE(first.read_line(line));
    auto second = components(uninterrupted, "models");
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err, lock_text);
    EXPECT_FALSE(fs::exists(uninterrupted / "components-failure.json")) << "the refused run wrote into the folder";
    while (first.read_line(line)) {
    }
    EXPECT_EQ(first.wait(), 0);
  }
  // The same run killed after its third component while its decompiler runs, and run again: the
  // decompiler ends with it, so nothing writes into the work folder of the resumed run, and the
  // resumed run removes every stage the killed one left in the published tree.
  KeptStages planted;
  {
    StreamingRun killed({program, "--export-vps-components", out.string(), "models"}, publisher_env_list());
    std::string line;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(killed.read_line(line));
    const std::string decompiler = (fs::canonical(out) / ".exporter").string();
    ASSERT_TRUE(wait_for_processes(decompiler, true, std::chrono::seconds(20))) << "no decompiler started";
    const pid_t writer = killed.pid();
    killed.kill();
    killed.wait();
    EXPECT_TRUE(wait_for_processes(decompiler, false, std::chrono::seconds(5))) << "the decompiler outlived the kill";
    planted = plant_stages(out, temp_.path() / "outside-components", writer, {"", "v1", "v1/blobs", "v2"}, {"v1"});
  }
  auto resumed = components(out, "models");
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_EQ(read_file(out / "v2/components.json"), read_file(uninterrupted / "v2/components.json"));
  expect_swept(out, planted);

  // The pages' check of a server: its status file, read as the program reads a server's files, is
  // an object whose "version" is 1.
  const fs::path status = temp_.path() / "status.json";
  auto checked = client(temp_.path() / "velmora-qa-client", {"--out", status.string(), "read_remote_asset",
                                                             R"({"baseUrl":")" + network.url("/velmora/catalog") +
                                                                 R"(","path":"v1/status.json","kind":"status"})"});
  ASSERT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  const auto answer = records::parse_json(read_file(status));
  ASSERT_TRUE(answer && answer->is_object()) << read_file(status);
  EXPECT_EQ(answer->value("version", json()), 1) << answer->dump();
}

// The plan export of every kind: the items and clips asked for, a whole tree served item by item,
// and a second run that publishes nothing and starts no decompiler.
TEST_F(PublicationTest, APlanOfEveryKindIsServedAndRepublishedWithoutWork) {
  testing::NetworkFixture network;
  const fs::path out = network.files() / "velmora" / "catalog";

  // Every plan kind: an armed agent with two clips asked for as b, a, b, and the unarmed agent
  // again with every clip of the library (its agent item and the library then count as skipped).
  const std::string plan_text = R"({"entries":[
    {"kind":"model","definitionIndex":7},
    {"kind":"model","definitionIndex":7,"paintIndex":282},
    {"kind":"viewmodel","definitionIndex":7},
    {"kind":"prop","propId":"pet-1"},
    {"kind":"prop","propId":"keychain-38"},
    {"kind":"agent","propId":"agent-4613"},
    {"kind":"agent","propId":"agent-5205","weaponDefinitionIndex":7,"clipIds":[")" +
                                draw_ak_id + R"(",")" + idle_ak_id + R"(",")" + draw_ak_id + R"("]},
    {"kind":"agent","propId":"agent-4613","allClips":true},
    {"kind":"agent-library"}]})";
  const fs::path plan = temp_.path() / "plan.json";
  testing::write_file(plan, plan_text);
  auto planned = publish({"--export-vps", plan.string(), out.string()});
  ASSERT_EQ(planned.exit_code, 0) << planned.err << read_file(out / "export-report.json");
  const json library = *records::parse_json(read_file(out / "v1/agent-library/manifest.json"));
  const std::size_t library_clips = library["clips"].size();
  ASSERT_GE(library_clips, 2u);
  // Six single items; the armed agent, the library and its two clips; every clip of the unarmed one.
  const std::size_t plan_items = 6 + 4 + 2 + library_clips + 1;
  EXPECT_EQ(read_file(out / "export-report.json"),
            R"({"published":)" + std::to_string(10 + library_clips) + R"(,"skipped":3,"errors":[]})");
  const fs::path armed_clips = out / "v1/agent-clip/agent-5205-7-0-0-0";
  std::vector<std::string> published_clips;
  for (const auto& item : fs::directory_iterator(armed_clips)) published_clips.push_back(item.path().filename());
  std::sort(published_clips.begin(), published_clips.end());
  EXPECT_EQ(published_clips, (std::vector<std::string>{idle_ak_id, draw_ak_id}));
  const json clip_manifest = *records::parse_json(read_file(armed_clips / idle_ak_id / "manifest.json"));
  EXPECT_EQ(clip_manifest["result"]["clipName"], "clip") << clip_manifest.dump();
  std::size_t unarmed_clips = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(out / "v1/agent-clip/agent-4613-0-0-0-0"))
    ++unarmed_clips;
  EXPECT_EQ(unarmed_clips, library_clips);
  EXPECT_EQ(read_file(out / "v1/status.json"), R"({"version":1})");
  expect_whole_tree(out, json::object());

  const fs::path manifest = temp_.path() / "manifest.json";
  auto remote =
      client(temp_.path() / "velmora-qa-client", {"--out", manifest.string(), "read_remote_asset",
                                                  R"({"baseUrl":")" + network.url("/velmora/catalog") +
                                                      R"(","path":"v1/model/7-0/manifest.json","kind":"manifest"})"});
  ASSERT_EQ(remote.exit_code, 0) << remote.out << remote.err;
  EXPECT_EQ(read_file(manifest), read_file(out / "v1/model/7-0/manifest.json"));

  // Everything again over what a killed run leaves: nothing to publish, no decompiler start, and
  // none of its stages left.
  const auto planted =
      plant_stages(out, temp_.path() / "outside-plan", testing::ended_process_id(),
                   {"", "v1", "v1/blobs", "v1/model/7-0"}, {"v1/model", "v1/agent-clip/agent-4613-0-0-0-0"});
  const std::size_t decompiler_runs = line_count(calls_);
  auto replanned = publish({"--export-vps", plan.string(), out.string()});
  EXPECT_EQ(replanned.exit_code, 0) << replanned.err;
  EXPECT_EQ(read_file(out / "export-report.json"),
            R"({"published":0,"skipped":)" + std::to_string(plan_items) + R"(,"errors":[]})");
  EXPECT_EQ(line_count(calls_), decompiler_runs);
  expect_swept(out, planted);
}

// The tree of the weapon sections: every file it names is there and whole, a client with a fresh
// data folder builds a plain and a finished model and a first-person view from it over the network,
// a damaged blob is refused, publishing the sections again does no work, and damaged blobs are
// built again.
TEST_F(PublicationTest, PublishedTreeServesAFreshClientAndRepublishesWithoutWork) {
  testing::NetworkFixture network;
  const fs::path out = network.files() / "velmora" / "catalog";
  for (const std::string section : {"models", "paints:0:16", "viewmodels"}) {
    auto run = components(out, section);
    ASSERT_EQ(run.exit_code, 0) << section << "\n" << run.err << read_file(out / "components-report.json");
  }
  const std::string index_text = read_file(out / "v2/components.json");
  EXPECT_LT(index_text.size(), 8'388'608u);
  const json index = *records::parse_json(index_text);
  EXPECT_FALSE(index["paints"].empty());
  expect_whole_tree(out, index);

  // A client with a fresh data folder builds from the served tree.
  const std::string base = network.url("/velmora/catalog");
  const fs::path client_data = temp_.path() / "velmora-qa-client";
  const auto model_request = [&](std::uint32_t definition, std::optional<std::uint32_t> paint) {
    std::string request = R"({"definitionIndex":)" + std::to_string(definition);
    if (paint) request += R"(,"paintIndex":)" + std::to_string(*paint);
    return R"({"baseUrl":")" + base + R"(","request":)" + request + R"(},"progress":{"__velmoraChannel":1}})";
  };
  const auto read_model = [&](const std::string& key) { return read_client_model(client_data, key); };
  const auto keep_model = [&](const std::string& key, const std::string& name) {
    return keep_client_model(client_data, key, name);
  };

  auto plain = client(client_data, {"prepare_server_model", model_request(1, std::nullopt)});
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  const std::string plain_key = records::parse_json(plain.out)->at("key");
  EXPECT_TRUE(std::regex_match(plain_key, std::regex("^0000000000000002-e2-[0-9a-f]{40}$"))) << plain_key;
  EXPECT_EQ(read_model(plain_key), read_file(out / index["models"]["1-0"].get<std::string>()));

  const std::string finish = index["paints"].begin().key();
  const std::uint32_t definition = static_cast<std::uint32_t>(std::stoul(finish.substr(0, finish.find('-'))));
  const std::uint32_t paint = static_cast<std::uint32_t>(std::stoul(finish.substr(finish.find('-') + 1)));
  auto finished = client(client_data, {"prepare_server_model", model_request(definition, paint)});
  ASSERT_EQ(finished.exit_code, 0) << finished.out << finished.err;
  const json finished_answer = *records::parse_json(finished.out);
  EXPECT_TRUE(finished_answer.contains("paint")) << finished.out;
  const std::string variant =
      std::to_string(definition) + "-" + (index["appearances"][finish]["legacy"].get<bool>() ? "1" : "0");
  EXPECT_EQ(read_model(finished_answer["key"]), read_file(out / index["models"][variant].get<std::string>()));

  // The pistol's first-person view; the pistol is the first pair of the catalogue, so the paints
  // part above published its appearance.
  auto view = client(client_data, {"prepare_server_viewmodel", model_request(1, std::nullopt)});
  ASSERT_EQ(view.exit_code, 0) << view.out << view.err;
  const json view_answer = *records::parse_json(view.out);
  const std::string view_key = view_answer.value("key", "");
  EXPECT_TRUE(std::regex_match(view_key, std::regex("^0000000000000002-e2-[0-9a-f]{40}$"))) << view.out;
  const json& published_view = index["viewmodels"]["1-0"];
  json expected_view = {{"cameraFov", published_view["cameraFov"]},
                        {"cameraPosition", published_view["cameraPosition"]},
                        {"cameraTarget", published_view["cameraTarget"]},
                        {"idleClip", "idle"},
                        {"inspectClip", "inspect"},
                        {"key", view_key},
                        {"model", "model"},
                        {"weaponPaint", nullptr}};
  if (published_view["clips"].contains("draw")) expected_view["drawClip"] = "draw";
  if (published_view["clips"].contains("reload")) expected_view["reloadClip"] = "reload";
  EXPECT_EQ(view_answer, expected_view);
  expect_valid_gltf({keep_model(view_key, "server-viewmodel")});

  // One flipped byte in a published blob is caught by a client that has not read it before.
  const fs::path blob = out / index["models"]["1-0"].get<std::string>();
  const std::string original = read_file(blob);
  std::string flipped = original;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
  testing::write_file(blob, flipped);
  auto refused = client(temp_.path() / "velmora-qa-client-2", {"prepare_server_model", model_request(1, std::nullopt)});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "Контрольная сумма файла VPS не совпадает\n");
  testing::write_file(blob, original);

  expect_republished_without_work(out, {"models", "paints:0:16", "viewmodels"});

  // A deleted and an overwritten blob, each named by one first-person view only: both views are
  // built again and counted, and the tree is whole again. The failure an earlier run left behind
  // goes with the completed run.
  const json& views = index["viewmodels"];
  std::map<std::string, int> uses;
  for (const auto& view : views) {
    std::set<std::string> named_once;
    collect_texts(view, named_once);
    for (const auto& text : named_once) ++uses[text];
  }
  std::string deleted, overwritten;
  for (const auto& view : views) {
    const std::string weapon = view["weapon"], idle = view["clips"]["idle"];
    if (deleted.empty() && uses[weapon] == 1) {
      deleted = weapon;
    } else if (overwritten.empty() && uses[idle] == 1) {
      overwritten = idle;
    }
  }
  ASSERT_FALSE(deleted.empty() || overwritten.empty()) << views.dump();
  const std::string published_index = read_file(out / "v2/components.json");
  std::string altered = read_file(out / overwritten);
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x01);
  fs::remove(out / deleted);
  testing::write_file(out / overwritten, altered);
  testing::write_file(out / "components-failure.json", R"({"error":"an earlier run"})");
  auto repaired = components(out, "viewmodels");
  EXPECT_EQ(repaired.exit_code, 0) << repaired.err;
  const std::string line = "Published 2 components, 0 errors\n";
  EXPECT_EQ(last_lines(repaired.out, 2), line + line);
  for (const std::string& blob : {deleted, overwritten}) {
    ASSERT_TRUE(fs::is_regular_file(out / blob)) << blob;
    EXPECT_EQ(sha256_of(read_file(out / blob)), fs::path(blob).stem().string()) << blob;
  }
  EXPECT_EQ(read_file(out / "v2/components.json"), published_index);
  EXPECT_FALSE(fs::exists(out / "components-failure.json"));
}

// The tree of the agent sections: a client with a fresh data folder builds a pet, an agent holding
// the pistol and one of the published library clips from it over the network, each valid glTF, and
// publishing the sections again does no work. The pistol is the first pair of the catalogue, so
// the paints part publishes the appearance the agent's weapon needs.
TEST_F(PublicationTest, PublishedAgentsAndPropsServeAFreshClientAndRepublishWithoutWork) {
  testing::NetworkFixture network;
  const fs::path out = network.files() / "velmora" / "catalog";
  for (const std::string section : {"models", "paints:0:16", "agents", "pets", "animations"}) {
    auto run = components(out, section);
    ASSERT_EQ(run.exit_code, 0) << section << "\n" << run.err << read_file(out / "components-report.json");
  }
  const json index = *records::parse_json(read_file(out / "v2/components.json"));
  expect_whole_tree(out, index);

  // A client with a fresh data folder builds from the served tree.
  const std::string base = network.url("/velmora/catalog");
  const fs::path client_data = temp_.path() / "velmora-qa-client";
  const auto read_model = [&](const std::string& key) { return read_client_model(client_data, key); };
  const auto keep_model = [&](const std::string& key, const std::string& name) {
    return keep_client_model(client_data, key, name);
  };

  auto pet = client(
      client_data,
      {"prepare_server_prop", R"({"baseUrl":")" + base + R"(","propId":"pet-1","progress":{"__velmoraChannel":2}})"});
  ASSERT_EQ(pet.exit_code, 0) << pet.out << pet.err;
  EXPECT_EQ(read_model(records::parse_json(pet.out)->at("key")),
            read_file(out / index["props"]["pet-1"]["model"].get<std::string>()));

  auto agent = client(client_data, {"prepare_server_agent", R"({"baseUrl":")" + base +
                                                                R"(","request":{"propId":"agent-5205",)"
                                                                R"("weaponDefinitionIndex":1},)"
                                                                R"("progress":{"__velmoraChannel":3}})"});
  ASSERT_EQ(agent.exit_code, 0) << agent.out << agent.err;
  const json agent_answer = *records::parse_json(agent.out);
  const std::string agent_key = agent_answer.value("key", "");
  EXPECT_TRUE(std::regex_match(agent_key, std::regex("^0000000000000002-e5-[0-9a-f]{40}$"))) << agent.out;
  json animations = json::object();
  ASSERT_TRUE(index["agentPresets"].contains("1")) << index["agentPresets"].dump();
  for (const auto& [name, blob] : index["agentPresets"]["1"].items()) animations[name] = name;
  EXPECT_EQ(agent_answer, json({{"animations", animations},
                                {"glovePaint", nullptr},
                                {"key", agent_key},
                                {"model", "model"},
                                {"weaponPaint", nullptr}}));
  const fs::path agent_file = keep_model(agent_key, "server-agent");

  ASSERT_TRUE(index["agentClips"].contains(idle_ak_id)) << index["agentClips"].dump();
  auto clip = client(client_data, {"prepare_server_agent_clip",
                                   R"({"request":{"key":")" + agent_key + R"(","clipId":")" + idle_ak_id + R"("}})"});
  ASSERT_EQ(clip.exit_code, 0) << clip.out << clip.err;
  EXPECT_TRUE(std::regex_match(
      clip.out, std::regex(R"(^\{"asset":"model","clipName":"clip","key":"0000000000000002-e4-[0-9a-f]{40}"\}\n$)")))
      << clip.out;
  expect_valid_gltf({agent_file, keep_model(records::parse_json(clip.out)->at("key"), "server-agent-clip")});

  expect_republished_without_work(out, {"models", "paints:0:16", "agents", "pets", "animations"});
}

// A model and the animation library: both published by the first run and skipped by the second.
TEST_F(PublicationTest, AModelAndTheLibraryArePublishedOnceThenSkipped) {
  const fs::path out = temp_.path() / "out";
  const fs::path plan = temp_.path() / "plan.json";
  testing::write_file(plan, R"({"entries":[{"kind":"model","definitionIndex":7},{"kind":"agent-library"}]})");
  auto first = publish({"--export-vps", plan.string(), out.string()});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(read_file(out / "export-report.json"), R"({"published":2,"skipped":0,"errors":[]})");
  auto again = publish({"--export-vps", plan.string(), out.string()});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(read_file(out / "export-report.json"), R"({"published":0,"skipped":2,"errors":[]})");
}

// A part of the paints stage over an installation that lacks the materials of two of its finishes.
TEST_F(PublicationTest, APaintsPartCountsEveryAttemptAndNamesTheTwoMissingFinishes) {
  const auto models = data_tables::load_model_index();
  ASSERT_TRUE(models);
  const auto catalog = build_catalog_index(*models, data_tables::table_text(data_tables::Table::catalog),
                                           data_tables::table_text(data_tables::Table::local_props));
  ASSERT_TRUE(catalog);
  const auto& kits = data_tables::paint_kit_table();
  ASSERT_TRUE(kits);
  // The pairs of part 5 of 16, and two finishes whose paint occurs once among them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> part;
  std::uint64_t position = 0;
  for (const auto& pair : *catalog)
    if (position++ % 16 == 5) part.push_back(pair);
  std::map<std::uint32_t, int> uses;
  for (const auto& [definition, paint] : part) ++uses[paint];
  std::set<std::string> all_resources;
  for (const auto& [paint, kit] : *kits) all_resources.insert(kit.resource);
  std::vector<std::uint32_t> missing;
  for (const auto& [definition, paint] : part) {
    if (paint == 0 || uses[paint] != 1 || missing.size() == 2) continue;
    // A material shared with another paint of the part would fail that one too.
    const std::string& resource = kits->at(paint).resource;
    bool shared = false;
    for (const auto& [d, p] : part)
      shared = shared || (p != paint && kits->contains(p) && kits->at(p).resource == resource);
    if (!shared) missing.push_back(paint);
  }
  ASSERT_EQ(missing.size(), 2u);

  std::ifstream list(bin + "/data/generated/resources.txt");
  std::vector<std::string> kept;
  for (std::string line; std::getline(list, line);) {
    bool drop = false;
    for (auto paint : missing) drop = drop || line == kits->at(paint).resource;
    if (!drop) kept.push_back(line);
  }
  fs::remove_all(game_);
  ASSERT_TRUE(testing::write_local_game(game_, kept));

  const fs::path out = temp_.path() / "out";
  auto run = components(out, "paints:5:16");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const json report = *records::parse_json(read_file(out / "components-report.json"));
  EXPECT_EQ(report["completed"], part.size());
  ASSERT_EQ(report["errors"].size(), 2u) << report.dump();
  for (const auto& [key, text] : report["errors"].items()) EXPECT_TRUE(key.starts_with("paint/")) << key;
  const std::string line = "Published " + std::to_string(part.size()) + " components, 2 errors\n";
  EXPECT_EQ(last_lines(run.out, 2), line + line);
}

TEST_F(PublicationTest, CommandLineRefusals) {
  const fs::path out = temp_.path() / "refused";
  auto weird = components(out, "weird:0:20");
  EXPECT_EQ(weird.exit_code, 1);
  EXPECT_EQ(weird.err, "Некорректная часть экспорта\n");
  EXPECT_EQ(read_file(out / "components-failure.json"), R"({"error":"Некорректная часть экспорта"})");
  EXPECT_FALSE(fs::exists(out / "v2"));

  const fs::path plan = temp_.path() / "empty.json";
  testing::write_file(plan, R"({"entries":[]})");
  auto empty = publish({"--export-vps", plan.string(), out.string()});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.err, "План экспорта пуст\n");
  EXPECT_EQ(read_file(out / "export-report.json"),
            R"({"published":0,"skipped":0,"errors":[{"entry":"export","error":"План экспорта пуст"}]})");

  auto usage = publish({"--export-vps", plan.string()});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.err, "Velmora --export-vps PLAN.json OUTPUT_DIR\n");

  // A folder bound to another installation and one holding a foreign "v1" are refused.
  const fs::path bound = temp_.path() / "bound";
  fs::create_directories(bound);
  testing::write_file(bound / "export-source.json", R"({"archiveStamp":"0000000000000000"})");
  auto changed = components(bound, "models");
  EXPECT_EQ(changed.err, "Архив CS2 изменился. Выберите новую папку для выпуска ресурсов\n");
  const fs::path foreign = temp_.path() / "foreign";
  fs::create_directories(foreign / "v1");
  auto refused = publish({"--export-vps", plan.string(), foreign.string()});
  EXPECT_EQ(refused.err, "План экспорта пуст\n");  // the plan is read before the folder is looked at
  testing::write_file(plan, R"({"entries":[{"kind":"model","definitionIndex":7}]})");
  refused = publish({"--export-vps", plan.string(), foreign.string()});
  EXPECT_EQ(refused.err, "Выберите папку без существующего каталога v1\n");

  // A previous index that does not read (not JSON, cut short, empty) ends the run with a text that
  // names the file and says what to do, and the file stays as it was; a memo that is no object is
  // ignored.
  const std::string published_index =
      R"({"version":2,"revision":"0000000000000002","models":{"1-0":"v1/blobs/)" + std::string(64, 'a') + R"(.glb"}})";
  for (const std::string& damaged :
       {std::string("{not json"), published_index.substr(0, published_index.size() / 2), std::string()}) {
    const fs::path broken = temp_.path() / "broken";
    fs::remove_all(broken);
    fs::create_directories(broken / "v2");
    testing::write_file(broken / "component-memo.json", "[1]");
    testing::write_file(broken / "v2/components.json", damaged);
    auto unreadable = components(broken, "animations");
    EXPECT_EQ(unreadable.exit_code, 1);
    const std::string file = (fs::canonical(broken) / "v2/components.json").string();
    EXPECT_TRUE(unreadable.err.starts_with("Индекс компонентов повреждён: " + file + " (")) << unreadable.err;
    EXPECT_TRUE(
        unreadable.err.ends_with("). Восстановите файл из резервной копии или удалите его и запустите "
                                 "экспорт раздела all, чтобы собрать индекс заново\n"))
        << unreadable.err;
    EXPECT_EQ(read_file(broken / "v2/components.json"), damaged);
  }
}

}  // namespace
}  // namespace velmora
