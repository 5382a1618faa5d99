// The export protocol end to end: velmora-ipc --calls keeps sessions alive across calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "export_tools/blender_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each line of a calls file is one call, answered by one line on standard output: the answer's
// JSON, or "error: " and a message.
const std::string ipc = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";
const fs::path stiletto = fs::path(VELMORA_SOURCE_DIR) / "web/dist/assets/stiletto.glb";

// Like ExportRun, but with an empty home and no tool setup; each test writes its own dialog
// answers.
struct Qa {
  testing::TempDir root;
  fs::path data = root.path() / "velmora-qa-export";
  fs::path home = root.path() / "home";
  fs::path destination = root.path() / "D";

  Qa() {
    fs::create_directories(data);
    fs::create_directories(home);
    fs::create_directories(destination);
  }

  // One folder answer per begin.
  void answer_folders(int count, const fs::path& folder) {
    // Each begin that reaches the folder picker takes the next answer, so count should match the
    // begins expected to open it.
    nlohmann::json answers = nlohmann::json::array();
    for (int i = 0; i < count; ++i) answers.push_back({{"dialog", "folder"}, {"path", folder.string()}});
    testing::write_file(data / "qa-dialog-answers.json", answers.dump());
  }

  // env is a copy; map::insert keeps any key the caller already set, so a test may supply its own
  // HOME or data folder.
  testing::ProcessResult calls(const std::vector<nlohmann::json>& lines, std::map<std::string, std::string> env = {}) {
    std::string text;
    for (const auto& line : lines) text += line.dump() + "\n";
    testing::write_file(root.path() / "calls.jsonl", text);
    env.insert({{"VELMORA_QA_DATA_DIR", data.string()}, {"HOME", home.string()}});
    return testing::run_process({ipc, "--calls", (root.path() / "calls.jsonl").string()}, env);
  }
};

// The order of names sets the part indexes, with names[0] as part "0".
nlohmann::json begin(const std::string& format, std::vector<std::string> names, std::string name = "Knife") {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& n : names) files.push_back({{"name", n}});
  return {{"command", "begin_model_export"},
          {"args", {{"request", {{"name", name}, {"format", format}, {"files", files}}}}}};
}

// The index is header text, not a number, so tests can send forms like "2 " or "+1".
nlohmann::json part(const std::string& session, const std::string& index, const fs::path& body = stiletto) {
  return {{"command", "write_export_glb"},
          {"body", body.string()},
          {"headers", {{"x-velmora-export", session}, {"x-velmora-part", index}}}};
}

// Progress for the finish goes to channel 1 and shows up on standard error as progress lines.
nlohmann::json finish(const std::string& session) {
  return {{"command", "finish_model_export"}, {"args", {{"id", session}, {"progress", {{"__velmoraChannel", 1}}}}}};
}

nlohmann::json abort_call(const std::string& session) {
  return {{"command", "abort_model_export"}, {"args", {{"id", session}}}};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Work folders are named with this prefix directly inside the destination; only that top level is
// searched.
bool has_work_folder(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".Velmora-export-")) return true;
  return false;
}

TEST(ExportCalls, GlbPartsInAnyOrder) {
  Qa qa;
  qa.answer_folders(1, qa.destination);
  auto run = qa.calls({begin("glb", {"Knife", "knife", "KNIFE"}), part("@1", "2 "), part("@1", "0"), part("@1", "+1"),
                       part("@1", "2"), finish("@1")});
  const auto out = lines_of(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out << run.err;
  EXPECT_TRUE(out[0].starts_with("\"")) << out[0];
  // Trace: "2 " is refused while "0", "+1" and "2" are taken, so all three parts arrive and the
  // finish returns the folder.
  EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()),
            (std::vector<std::string>{"error: Invalid export part.", "null", "null", "null",
                                      "\"" + fs::canonical(qa.destination).string() + "/Knife\""}));
  // One refused call is enough for exit code 1, even though the export completed.
  EXPECT_EQ(run.exit_code, 1);
  const std::string glb = testing::read_file(stiletto);
  // Names that differ only in case still get suffixes, so the second and third become "knife (2)"
  // and "KNIFE (3)".
  for (const char* name : {"Knife.glb", "knife (2).glb", "KNIFE (3).glb"})
    EXPECT_EQ(testing::read_file(qa.destination / "Knife" / name), glb) << name;
  EXPECT_FALSE(has_work_folder(qa.destination));
  const auto err = lines_of(run.err);
  ASSERT_FALSE(err.empty());
  // Progress starts with the write phase over three parts and ends with the final phase.
  EXPECT_EQ(err.front(), R"(progress {"phase":"write","done":0,"total":3})");
  EXPECT_EQ(err.back(), R"(progress {"phase":"final","done":0,"total":1})");
}

TEST(ExportCalls, GltfOutputPassesTheValidator) {
  Qa qa;
  qa.answer_folders(1, qa.destination);
  auto run = qa.calls({begin("gltf", {"Model"}, "Model"), part("@1", "0"), finish("@1")});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const fs::path result = qa.destination / "Model";
  EXPECT_TRUE(fs::exists(result / "Model.gltf"));
  EXPECT_TRUE(fs::exists(result / "Model.bin"));
  EXPECT_TRUE(fs::exists(result / "Model Textures/001_BaseColor.png"));
  auto validated =
      testing::run_process({"/usr/bin/env", "node", std::string(VELMORA_SOURCE_DIR) + "/tools/validate-glb.mjs",
                            (result / "Model.gltf").string()});
  EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
  // The validator's report must say that it found no errors.
  EXPECT_NE(validated.out.find(": 0 errors"), std::string::npos) << validated.out;
  // The one image is written once, as its file: no unused view of it stays in the binary.
  EXPECT_EQ(validated.out.find("UNUSED_OBJECT"), std::string::npos) << validated.out;
  EXPECT_EQ(
      testing::read_file(result / "Model.bin").find(testing::read_file(result / "Model Textures/001_BaseColor.png")),
      std::string::npos);
}

TEST(ExportCalls, SessionEndings) {
  Qa qa;
  qa.answer_folders(4, qa.destination);
  // A four-byte body that part refuses as an invalid GLB, which leaves part 0 open to be sent
  // again.
  testing::write_file(qa.root.path() / "bad.glb", "glTF");
  auto run = qa.calls({
      // 1-4: a second finish finds no session.
      begin("glb", {"a"}, "One"),
      part("@1", "0"),
      finish("@1"),
      finish("@1"),
      // 5-9: an abort removes the work folder with both parts.
      begin("glb", {"a", "b"}, "Two"),
      part("@5", "0"),
      part("@5", "1"),
      abort_call("@5"),
      finish("@5"),
      // 10-11: finishing without the part ends the session too.
      begin("glb", {"a"}, "Three"),
      finish("@10"),
      // 12-18: a refused part can be sent again; staged parts and unknown indexes are refused.
      begin("glb", {"a"}, "Four"),
      part("@12", "0", qa.root.path() / "bad.glb"),
      part("@12", "0"),
      part("@12", "0"),
      part("@12", "1"),
      abort_call("@12"),
      abort_call("unknown"),
      // 19: window guard.
      {{"command", "abort_model_export"}, {"window", "startup"}, {"args", {{"id", "x"}}}},
  });
  const auto out = lines_of(run.out);
  ASSERT_EQ(out.size(), 19u) << run.out << run.err;
  const std::vector<std::string> tail(out.begin() + 1, out.end());
  const std::string folder = "\"" + fs::canonical(qa.destination).string() + "/One\"";
  EXPECT_EQ(out[1], "null");
  EXPECT_EQ(out[2], folder);
  // After its first finish, the session is gone.
  EXPECT_EQ(out[3], "error: Export session expired.");
  EXPECT_EQ(out[7], "null");
  EXPECT_EQ(out[8], "error: Export session expired.");
  EXPECT_EQ(out[10], "error: The export is incomplete.");
  EXPECT_EQ(out[12], "error: Invalid GLB model.");
  EXPECT_EQ(out[13], "null");
  EXPECT_EQ(out[14], "error: This model has already been staged.");
  EXPECT_EQ(out[15], "error: Unknown export part.");
  EXPECT_EQ(out[16], "null");
  // Aborting an unknown id also answers null.
  EXPECT_EQ(out[17], "null");
  EXPECT_EQ(out[18], "error: Export is available in the main window.");
  EXPECT_EQ(run.exit_code, 1);
  // Aborted and failed sessions leave no work folder.
  EXPECT_FALSE(has_work_folder(qa.destination));
  std::vector<std::string> results;
  for (const auto& entry : fs::directory_iterator(qa.destination)) results.push_back(entry.path().filename());
  // Only the finished session made a result folder, though all four begins took a folder answer.
  EXPECT_EQ(results, std::vector<std::string>{"One"});
}

TEST(ExportCalls, OpenSessionsLoseTheirWorkFoldersAtANormalEnd) {
  Qa qa;
  qa.answer_folders(1, qa.destination);
  // The session is begun and given its part, but is never finished or aborted.
  auto run = qa.calls({begin("glb", {"a"}), part("@1", "0")});
  // Sessions still open when the calls run out do not fail the run.
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_FALSE(has_work_folder(qa.destination));
}

// Every name the export writes fits the file system's 255 bytes, also for names of wide characters.
TEST(ExportCalls, WideNamesFitTheFileSystem) {
  Qa qa;
  // Each name is 252 bytes in UTF-8, either 84 three-byte characters or 63 four-byte ones, so the
  // plain name plus ".glb" would be 256 bytes, one over the limit checked below.
  const std::string cjk = testing::repeated("刀", 84), emoji = testing::repeated("🔪", 63);
  const std::vector<nlohmann::json> exports = {begin("glb", {cjk}, cjk), begin("gltf", {cjk}, cjk),
                                               begin("glb", {emoji}, emoji), begin("gltf", {emoji}, emoji)};
  std::vector<nlohmann::json> calls;
  for (std::size_t i = 0; i < exports.size(); ++i) {
    // Session ids follow the call count: @1, @4, @7 and @10 for the four begins.
    const std::string session = "@" + std::to_string(calls.size() + 1);
    calls.insert(calls.end(), {exports[i], part(session, "0"), finish(session)});
  }
  qa.answer_folders(static_cast<int>(exports.size()), qa.destination);
  auto run = qa.calls(calls);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  int written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(qa.destination)) {
    // native() counts bytes here, which is what the 255 limit is measured in.
    EXPECT_LE(entry.path().filename().native().size(), 255u) << entry.path();
    ++written;
  }
  // More than eight entries, so the check cannot pass on a nearly empty tree.
  EXPECT_GT(written, 8);
}

// A path the file system refuses as too long is said in the user's words and language.
TEST(ExportCalls, TooLongPathIsSaidInTheUsersLanguage) {
  Qa qa;
  // Room for the work folder and its "output", not for a file of 84 bytes inside.
  fs::path deep = fs::canonical(qa.destination);
  while (deep.native().size() < 3995) deep /= std::string(std::min<std::size_t>(200, 4000 - deep.native().size()), 'd');
  fs::create_directories(deep);
  // No room even for the work folder's files.
  const fs::path deeper = deep / std::string(60, 'e');
  fs::create_directories(deeper);
  nlohmann::json answers = nlohmann::json::array();
  // The three begins take deep, deep and deeper, in that order.
  for (const auto& folder : {deep, deep, deeper}) answers.push_back({{"dialog", "folder"}, {"path", folder.string()}});
  testing::write_file(qa.data / "qa-dialog-answers.json", answers.dump());
  auto english = begin("glb", {std::string(150, 'n')});
  // Only this first request asks for English; the others get the Russian text.
  english["args"]["request"]["english"] = true;
  // The begins are calls 1 and 4, so the sessions are @1 and @4; the third begin gets no part or
  // finish.
  auto run = qa.calls({english, part("@1", "0"), finish("@1"), begin("glb", {std::string(150, 'n')}), part("@4", "0"),
                       finish("@4"), begin("glb", {"a"})});
  const auto out = lines_of(run.out);
  ASSERT_EQ(out.size(), 7u) << run.out << run.err;
  EXPECT_EQ(out[2],
            "error: The export name or the destination folder's path is too long. Choose a shorter name or a folder "
            "closer to the top of the disk.");
  EXPECT_EQ(out[5],
            "error: Имя экспорта или путь к папке назначения слишком длинные. Выберите имя короче или папку ближе к "
            "корню диска.");
  // The third export fails already at its begin, with the same message.
  EXPECT_EQ(out[6], out[5]);
  EXPECT_TRUE(fs::is_empty(deeper));
  // The one entry in deep is deeper itself, so neither failed export left a folder there.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);
}

TEST(ExportCalls, TwoSessionsInterleaved) {
  Qa qa;
  qa.answer_folders(2, qa.destination);
  // The begins are calls 1 and 2, giving sessions @1 and @2, and their parts and finishes cross
  // between them.
  auto run = qa.calls({begin("glb", {"a", "b"}, "First"), begin("glb", {"c"}, "Second"), part("@2", "0"),
                       part("@1", "1"), part("@1", "0"), finish("@2"), finish("@1")});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // The two begins answer different session ids.
  EXPECT_NE(lines_of(run.out)[0], lines_of(run.out)[1]);
  EXPECT_TRUE(fs::exists(qa.destination / "First/a.glb"));
  EXPECT_TRUE(fs::exists(qa.destination / "First/b.glb"));
  EXPECT_TRUE(fs::exists(qa.destination / "Second/c.glb"));
}

TEST(ExportCalls, BeginRefusalsOpenNoPicker) {
  Qa qa;
  qa.answer_folders(0, qa.destination);
  // Nine files are refused as a file list before any picker opens.
  auto nine = begin("glb", std::vector<std::string>(9, "a"));
  // The window guard comes first for every command of the protocol.
  std::vector<nlohmann::json> guarded = {nine, part("x", "0"), finish("x")};
  // Each guarded copy gets the startup window, including the nine-file begin, so the guard answers
  // before the file list is checked.
  for (auto& call : guarded) call["window"] = "startup";
  auto run = qa.calls({nine, guarded[0], guarded[1], guarded[2]});
  EXPECT_EQ(run.out,
            "error: Invalid export file list.\n"
            "error: Export is available in the main window.\n"
            "error: Export is available in the main window.\n"
            "error: Export is available in the main window.\n")
      << run.err << run.exit_code;
  // No dialog log was written, so no picker opened for any of the four calls.
  EXPECT_FALSE(fs::exists(qa.data / "qa-dialog-log.jsonl"));
  // A cancelled picker answers null and makes nothing.
  testing::write_file(qa.data / "qa-dialog-answers.json", R"([{"dialog":"folder"}])");
  auto cancelled = qa.calls({begin("glb", {"a"})});
  EXPECT_EQ(cancelled.out, "null\n");
  EXPECT_TRUE(fs::is_empty(qa.destination));
}

// The tool report names a Blender whose probe answers at once and which hands the conversion to
// Debian's Blender, also when the program was started from inside a Python virtual environment
// (Debian's Blender takes the Python of the first python3 on PATH, and the venv has no NumPy).
TEST(ExportCalls, FbxFinishesThroughTheDiscoveredBlender) {
  if (!fs::exists("/usr/bin/blender")) GTEST_SKIP() << "blender is not installed";
  // The same export runs once outside and once inside a virtual environment.
  for (const bool in_venv : {false, true}) {
    Qa qa;
    const fs::path blender = qa.root.path() / "tool/blender";
    testing::write_quickly_probed_blender(blender);
    std::map<std::string, std::string> env{{"BLENDER_PATH", blender.string()}};
    if (in_venv) {
      const fs::path venv = qa.root.path() / "venv";
      auto made = testing::run_process({"/usr/bin/python3", "-m", "venv", "--without-pip", venv.string()});
      ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
      const char* path = std::getenv("PATH");
      env["VIRTUAL_ENV"] = venv.string();
      // The venv's bin goes first on PATH; if PATH is unset, /usr/bin and /bin follow it.
      env["PATH"] = (venv / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    }
    qa.answer_folders(1, qa.destination);
    auto run = qa.calls({begin("fbx", {"a"}), part("@1", "0"), finish("@1")}, env);
    const auto out = lines_of(run.out);
    ASSERT_EQ(out.size(), 3u) << in_venv << run.out << run.err;
    // The part answers null and the finish answers the result folder.
    EXPECT_EQ(out[1], "null");
    EXPECT_EQ(out[2], "\"" + fs::canonical(qa.destination).string() + "/Knife\"") << in_venv << run.err;
    EXPECT_GT(fs::file_size(qa.destination / "Knife" / "a.fbx"), 0u);
    EXPECT_TRUE(fs::exists(qa.destination / "Knife" / "a Materials.json"));
    // Four steps for the one model, each reported from the script's progress file.
    EXPECT_NE(run.err.find(R"(progress {"phase":"blender","done":4,"total":4})"), std::string::npos) << run.err;
    EXPECT_FALSE(has_work_folder(qa.destination));
  }
}

// The program killed in the middle of a conversion: the Blender it started (a stand-in that starts a
// child of its own) ends with it, and the next begin in that destination removes its work folder.
TEST(ExportCalls, AKilledExportLeavesNothingRunningAndItsFolderGoesAtTheNextBegin) {
  Qa qa;
  const fs::path blender = qa.root.path() / "tool/blender";
  const fs::path pids = qa.root.path() / "tool-pids";
  // Answers the discovery probe at once, recognising it by VELMORA_EXPORT_TOOLS in its arguments;
  // otherwise it starts a 300-second sleep, writes its own pid and the sleeper's to a temporary
  // file and renames it, so the test never reads a half-written file, and then waits.
  testing::write_script(blender, "case \"$*\" in *VELMORA_EXPORT_TOOLS*) echo '" +
                                     testing::probe_line("4.2", true, true) +
                                     "'; exit 0;; esac\nsleep 300 &\necho \"$$ $!\" > '" + pids.string() +
                                     ".new'\nmv '" + pids.string() + ".new' '" + pids.string() + "'\nwait\n");
  qa.answer_folders(1, qa.destination);
  // Written by hand because the program is started with posix_spawn, which gives a pid to kill.
  testing::write_file(qa.root.path() / "calls.jsonl",
                      begin("fbx", {"a"}).dump() + "\n" + part("@1", "0").dump() + "\n" + finish("@1").dump() + "\n");
  const std::map<std::string, std::string> set = {{"VELMORA_QA_DATA_DIR", qa.data.string()},
                                                  {"HOME", qa.home.string()},
                                                  {"BLENDER_PATH", blender.string()},
                                                  {"XDG_CONFIG_HOME", (qa.root.path() / "config").string()}};
  std::vector<std::string> env_text;
  // The child's environment is this process's own, minus the names in set, plus set's values.
  for (char** e = environ; *e; ++e)
    if (!set.contains(std::string(*e).substr(0, std::string(*e).find('=')))) env_text.emplace_back(*e);
  for (const auto& [name, value] : set) env_text.push_back(name + "=" + value);
  std::vector<std::string> args = {ipc, "--calls", (qa.root.path() / "calls.jsonl").string()};
  std::vector<char*> env, argv;
  for (auto& e : env_text) env.push_back(e.data());
  for (auto& a : args) argv.push_back(a.data());
  env.push_back(nullptr);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams go to /dev/null, since nothing reads them.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t program = 0;
  ASSERT_EQ(posix_spawn(&program, ipc.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 3000 && !fs::exists(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  ASSERT_TRUE(fs::exists(pids)) << "the stand-in Blender never ran";
  const pid_t tool = std::stoi(testing::read_file(pids));
  const pid_t group = ::getpgid(tool);
  EXPECT_GT(group, 0) << "the stand-in Blender had already ended";
  // Passes only if the whole group, the shell and its sleeper, ends without the test killing it.
  EXPECT_TRUE(testing::process_group_gone_soon(group));
  if (group > 0) ::kill(-group, SIGKILL);  // a failed run leaves no sleeper behind either
  // The killed export leaves its work folder behind.
  ASSERT_TRUE(has_work_folder(qa.destination));

  qa.answer_folders(1, qa.destination);
  // A begin in the same destination removes the leftover folder, before any part arrives.
  auto next = qa.calls({begin("glb", {"b"})});
  ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_FALSE(has_work_folder(qa.destination));
}

TEST(ExportCalls, CallsFromStandardInput) {
  Qa qa;
  testing::write_file(qa.root.path() / "in.jsonl", "{\"command\":\"remote_client_only\"}\nnot json\n");
  // sh runs the program with the calls file on standard input, and "--calls -" reads the calls
  // from there.
  auto run = testing::run_process(
      {"/bin/sh", "-c", "exec \"$0\" --calls - < \"$1\"", ipc, (qa.root.path() / "in.jsonl").string()});
  // remote_client_only answers false and the line that is not JSON answers an error; that error
  // makes the run exit 1.
  EXPECT_EQ(run.out, "false\nerror: a call line is a JSON object with a \"command\"\n");
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
}  // namespace velmora
