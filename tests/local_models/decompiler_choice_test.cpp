// Which decompiler the weapon road runs (the variable, the kept setting, the carried stand-in), what
// a chosen one gets to see, how a bad choice is refused wherever it comes from, that each decompiler
// keeps its own models, and the stand-in's refusal of real archives.
#include "local_models/decompiler_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>

#include <nlohmann/json.hpp>

#include "compiled_resource.h"
#include "glb/glb_fixtures.h"
#include "local_game.h"
#include "local_models/commands.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/registry.h"
#include "steam/steam.h"
#include "support/programs.h"
#include "support/run_process.h"
#include "vpk_writer.h"

namespace velmora {

using local_models::choose_decompiler;
using local_models::decompiler_environment_variable;
using local_models::decompiler_status;
using local_models::exporter_dir_name;
using local_models::local_model_key;
using local_models::prepare_local_model_command;
using local_models::save_decompiler_path;
using local_models::saved_decompiler_path;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Path of the carried program in the build tree; each script from write_tool execs it after
// recording its call, so any chosen tool still produces the carried program's output and one entry
// in the call log.
const fs::path standin = fs::path(VELMORA_BINARY_DIR) / "tools/s2v-standin/velmora-s2v-standin";
using testing::ipc_program;
// The resource that request {7, std::nullopt} resolves to, as the expected "-f" argument and the
// error texts below show.
constexpr const char* ak47_resource = "weapons/models/ak47/weapon_rif_ak47.vmdl_c";
// Exact text the carried program prints for an archive the synthetic game did not write; the last
// IPC test expects it after the extraction prefix.
constexpr const char* refusal =
    "This build carries a test decompiler that reads only synthetic game files. Choose a Source 2 decompiler in "
    "Settings → Model source.";

class DecompilerChoiceTest : public testing::LocalGameTest {
 protected:
  static void SetUpTestSuite() {
    // The game is written once, with an empty option set, before any test runs.
    make_game("velmora-decompiler-game", [](const fs::path& home) { return testing::write_local_game(home, {}); });
  }
  static void TearDownTestSuite() { remove_game(); }

  // The cache folder under data_; tests wipe it before a build or scan it afterwards to see what a
  // build stored.
  fs::path root() const { return data_ / "local-models-v1"; }

  // A decompiler as a user would install it: a program named like the real one in a folder of its
  // own; it records its folder and arguments, then does what the stand-in does.
  fs::path write_tool(const fs::path& folder) const {
    const fs::path program = folder / "Source2Viewer-CLI";
    // With --version the script prints and exits before writing the record or running anything, so
    // version checks leave no trace in the call log. Otherwise it writes $PWD and then each
    // argument on a line of its own, so the record holds one line more than the argument count.
    testing::write_script(program,
                          "[ \"$1\" = --version ] && { echo; echo '  Tool 9.1.0+test  '; exit 0; }\n"
                          "printf '%s\\n' \"$PWD\" \"$@\" > '" +
                              record().string() + "'\nexec '" + standin.string() + "' \"$@\"\n");
    return program;
  }
  // Kept in work_ and removed before each case, so its existence alone shows that a written tool
  // ran.
  fs::path record() const { return work_.path() / "tool-call.txt"; }

  // The cache entry a build left, as bytes: its record and its model.
  std::pair<std::string, std::string> stored(const std::string& key) const {
    // Pairs the entry record and the model bytes stored under root()/key, for byte-for-byte
    // comparison between runs.
    return {testing::read_file(root() / key / "entry.json"), testing::read_file(root() / key / "model.glb")};
  }
};

// Splits on '\n' without yielding a final empty line: "a\nb\n" gives {"a","b"}, "a\n\nb" keeps the
// empty middle line, and "" gives nothing. When no newline is left, substr with npos takes the
// rest.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST_F(DecompilerChoiceTest, TheVariableComesFirstThenTheKeptPathThenTheCarriedStandIn) {
  const fs::path tool = write_tool(work_.path() / "decompiler");
  const fs::path other = write_tool(work_.path() / "other");
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> kept;
    bool runs_tool;
  };
  // Order matters: the carried case must come first, because the later cases dereference
  // carried_answer and compare against it.
  const Case cases[] = {
      {"carried", std::nullopt, std::nullopt, false},
      {"kept path", std::nullopt, tool.string(), true},
      {"variable over the kept path", tool.string(), other.string(), true},
  };
  std::optional<json> carried_answer;
  std::pair<std::string, std::string> carried_entry;
  std::vector<std::string> carried_arguments;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the cache, the record and the call log forces a fresh build and leaves the log
    // holding only this case's runs.
    fs::remove_all(root());
    fs::remove(record());
    fs::remove(environment_->call_log());
    testing::ScopedEnv variable(decompiler_environment_variable, c.variable);
    // A nullopt kept value clears the saved path, so the carried case sees neither source.
    ASSERT_TRUE(save_decompiler_path(c.kept));

    auto answer = prepare_local_model_command({7, std::nullopt});
    ASSERT_TRUE(answer) << answer.error();
    json parsed = json::parse(*answer);
    const std::string key = parsed["key"];

    // The stand-in logs every run; through a chosen program it runs once too, started by the tool.
    std::ifstream log(environment_->call_log());
    std::string line;
    // The first log line's argv, less the program name, is compared with the tool's recorded
    // arguments. A second line would mean the build ran twice.
    ASSERT_TRUE(std::getline(log, line));
    std::vector<std::string> arguments = json::parse(line)["argv"];
    arguments.erase(arguments.begin());
    EXPECT_FALSE(std::getline(log, line)) << "one decompiler run";

    // The carried case only stores its answer, entry and arguments; the tool cases are checked
    // against them.
    if (!c.runs_tool) {
      EXPECT_FALSE(fs::exists(record()));
      carried_answer = parsed;
      carried_entry = stored(key);
      carried_arguments = arguments;
      continue;
    }
    // The same model as the carried run's, stored under a key of the chosen program's own.
    EXPECT_NE(parsed["key"], (*carried_answer)["key"]);
    parsed["key"] = (*carried_answer)["key"];
    EXPECT_EQ(parsed, *carried_answer);
    auto [entry, model] = stored(key);
    // The stored record names the same key as the folder it lies in.
    EXPECT_EQ(json::parse(entry)["result"]["key"], key);
    EXPECT_EQ(model, carried_entry.second);
    // The tool ran in its own folder with the argument sets of a weapon without a finish; only the
    // stage folder of the output differs from the carried run.
    const auto recorded = lines_of(testing::read_file(record()));
    // One $PWD line plus the thirteen arguments listed below.
    ASSERT_EQ(recorded.size(), 14u);
    // The tool was started with its own folder as the working directory.
    EXPECT_EQ(recorded[0], tool.parent_path().string());
    // recorded[6] is the value after "-o" (record order: $PWD, -i, input, -f, resource, -o,
    // output). carried_arguments[1] is the input that followed "-i" in the carried run.
    const std::vector<std::string> expected = {"-i",
                                               carried_arguments[1],
                                               "-f",
                                               ak47_resource,
                                               "-o",
                                               recorded[6],
                                               "-d",
                                               "--gltf_export_format",
                                               "glb",
                                               "--gltf_export_materials",
                                               "--gltf_textures_adapt",
                                               "--gltf_mesh_list",
                                               "body_hd"};
    EXPECT_EQ(std::vector<std::string>(recorded.begin() + 1, recorded.end()), expected);
    EXPECT_EQ(arguments, expected);
    EXPECT_TRUE(fs::path(recorded[6]).is_absolute()) << recorded[6];
    // The output goes to an absolute path inside a per-build stage folder, which is why it alone
    // may differ between runs.
    EXPECT_TRUE(recorded[6].ends_with("/model-raw/raw.glb")) << recorded[6];
    // Index 5 is the "-o" value in the log's arguments, which have no $PWD line; once it is
    // replaced, the carried run must match the same argument list.
    carried_arguments[5] = recorded[6];
    EXPECT_EQ(carried_arguments, expected);
  }
  // Leaves no kept path behind for later tests.
  ASSERT_TRUE(save_decompiler_path(std::nullopt));
}

TEST_F(DecompilerChoiceTest, AChosenDecompilerThatFailsNamesItselfStoresNothingAndAFixedChoiceBuilds) {
  const fs::path folder = work_.path() / "broken";
  const fs::path program = folder / "Source2Viewer-CLI";
  // Shared prefix of both expected errors: the resource, then the chosen program's path. Each case
  // appends its own cause.
  const std::string invalid =
      std::string("Не удалось извлечь ") + ak47_resource + ": " + program.string() + " не создал корректную модель: ";
  // The head of a GLB whose JSON chunk claims 3 GiB, in a file cut to 64 KiB.
  const fs::path head = work_.path() / "claims-3-gib.glb";
  // Header of 20 bytes: magic, version 2, total length 65536, then a JSON chunk length of 3u << 30
  // = 3221225472. The case's truncate pads the file with zeros to 65536, so the total length is
  // true while the chunk claims far more than the file holds.
  testing::write_file(head, "glTF" + testing::u32le(2) + testing::u32le(65536) + testing::u32le(3u << 30) +
                                testing::u32le(testing::kJson));
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string error;
  };
  const Case cases[] = {
      {"no output", [&] { testing::write_script(program, "echo 'Export finished'\n"); }, invalid + "Export finished"},
      {"a header that claims more than the file holds",
       [&] {
         // Shifts arguments until "-o" so that $2 is the output path, then writes the bad header
         // there.
         testing::write_script(program, "while [ \"$1\" != -o ]; do shift; done\ncat '" + head.string() +
                                            "' > \"$2\"\ntruncate -s 65536 \"$2\"\n");
       },
       invalid + "invalid GLB chunk"},
  };
  // The variable names the same path in every case; the folder is removed before each case so no
  // earlier script survives.
  testing::ScopedEnv variable(decompiler_environment_variable, program.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    c.make();
    auto answer = prepare_local_model_command({7, std::nullopt});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    // The cache folder may not exist at all. If it does, no folder in it may hold an entry.json,
    // so a failed build stores nothing.
    if (fs::exists(root())) {
      for (const auto& entry : fs::directory_iterator(root()))
        EXPECT_FALSE(fs::exists(entry.path() / "entry.json")) << entry.path();
    }
  }
  fs::remove_all(folder);
  // A working tool at the same path builds at once, so neither failure was remembered against that
  // path.
  write_tool(folder);
  auto answer = prepare_local_model_command({7, std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
}

TEST_F(DecompilerChoiceTest, EachDecompilerKeepsItsOwnModelsAndAnUpdatedOneBuildsAgain) {
  // B runs the stand-in and then puts a model of its own in place of the stand-in's.
  const fs::path own_model = work_.path() / "b-model.glb";
  // A valid GLB whose generator differs, so B's model bytes differ from the carried program's.
  testing::write_file(own_model, testing::glb_of(R"({"asset":{"version":"2.0","generator":"decompiler B"}})", ""));
  const fs::path b = work_.path() / "b" / "Source2Viewer-CLI";
  // Finds the value after "-o", runs the carried program with the same arguments and exits with
  // its status if it fails. Only then does it overwrite the output with B's own model.
  const std::string b_script =
      "out=; previous=\nfor argument in \"$@\"; do [ \"$previous\" = -o ] && out=$argument; "
      "previous=$argument; done\n'" +
      standin.string() + "' \"$@\" || exit $?\ncat '" + own_model.string() + "' > \"$out\"\n";
  testing::write_script(b, b_script);
  // On failure the key is empty, and the read uses root() itself as the folder.
  const auto build = [&](std::optional<std::string> variable) {
    testing::ScopedEnv chosen(decompiler_environment_variable, std::move(variable));
    auto answer = prepare_local_model_command({7, std::nullopt});
    EXPECT_TRUE(answer) << answer.error();
    const std::string key = answer ? json::parse(*answer)["key"].get<std::string>() : std::string();
    return std::pair(key, testing::read_file(root() / key / "model.glb"));
  };

  const auto [a_key, a_model] = build(std::nullopt);
  // The carried decompiler's keys are the archive's stamp alone, so entries stored before stay valid.
  const auto stamp = model_cache::archive_stamp(steam::saved_cs2_archive_path, steam::find_cs2_archive);
  ASSERT_TRUE(stamp) << stamp.error();
  EXPECT_EQ(a_key, local_model_key(stamp->stamp, {7, std::nullopt}));
  // One run of the carried program so far.
  EXPECT_EQ(environment_->calls(), 1u);

  const auto [b_key, b_model] = build(b.string());
  // B gets a different key, and its model is its own rather than the carried one.
  EXPECT_NE(b_key, a_key);
  EXPECT_EQ(b_model, testing::read_file(own_model));
  EXPECT_EQ(environment_->calls(), 2u);

  // Switching back and forth answers each one's stored model without running anything.
  EXPECT_EQ(build(std::nullopt), std::pair(a_key, a_model));
  EXPECT_EQ(build(b.string()), std::pair(b_key, b_model));
  // Both switches were cache hits: the run count stays at two.
  EXPECT_EQ(environment_->calls(), 2u);

  // An updated B (another size and time) builds again.
  testing::write_script(b, b_script + "# 9.2\n");
  const auto [updated_key, updated_model] = build(b.string());
  EXPECT_NE(updated_key, b_key);
  EXPECT_NE(updated_key, a_key);
  EXPECT_EQ(updated_model, testing::read_file(own_model));
  EXPECT_EQ(environment_->calls(), 3u);
}

TEST_F(DecompilerChoiceTest, ANamedValueThatCannotBeTheDecompilerFailsTheBuildAndNothingElseRuns) {
  const fs::path good = write_tool(work_.path() / "tool");
  const fs::path plain = work_.path() / "plain" / "Source2Viewer-CLI";
  // Although it starts with a shell line, the case below expects this file refused as not a
  // program.
  testing::write_file(plain, "#!/bin/sh\nexit 0\n");
  const fs::path folder = work_.path() / "folder";
  fs::create_directories(folder);
  // A working tool, refused only because it lies under the cache root.
  const fs::path in_cache = write_tool(root() / "tools");
  const std::string not_program = "Выбранный файл не является исполняемой программой";
  struct Case {
    std::string variable;
    std::optional<std::string> kept;
    std::string refusal;
  };
  // The kept path is good where one is given: a refused variable does not fall back to it.
  const Case cases[] = {
      {"tool/Source2Viewer-CLI", std::nullopt, not_program},
      {folder.string(), good.string(), "Выберите файл программы, а не папку"},
      {in_cache.string(), std::nullopt, "Декомпилятор не может лежать в папке кэша Velmora"},
      {(work_.path() / "absent").string(), good.string(), not_program},
      {plain.string(), std::nullopt, not_program},
  };
  // A relative value would name the tool from here.
  const fs::path previous = fs::current_path();
  // Here "tool/Source2Viewer-CLI" resolves to the working tool written above, yet the case still
  // expects a refusal.
  fs::current_path(work_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    // The kept path is saved before the variable is set; the ScopedEnv ends with each iteration.
    ASSERT_TRUE(save_decompiler_path(c.kept));
    testing::ScopedEnv variable(decompiler_environment_variable, c.variable);
    auto answer = prepare_local_model_command({7, std::nullopt});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Декомпилятор из переменной VELMORA_DECOMPILER (" + c.variable + "): " + c.refusal);
    const auto status = decompiler_status();
    // The status keeps the refused value as given, and reports no version, so no version check ran
    // for a refused path.
    EXPECT_EQ(status.source, "environment");
    EXPECT_EQ(status.path, c.variable);
    EXPECT_EQ(status.refusal, c.refusal);
    EXPECT_EQ(status.version, std::nullopt);
  }
  // Restores the working directory before anything else can depend on it.
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(record()));
  // No tool started and the carried program never ran, even where a good kept path existed.
  EXPECT_EQ(environment_->calls(), 0u);

  // A kept path edited by hand is checked the same way.
  ASSERT_TRUE(save_decompiler_path(folder.string()));
  auto answer = prepare_local_model_command({7, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Декомпилятор из настроек (" + folder.string() + "): Выберите файл программы, а не папку");
  EXPECT_EQ(decompiler_status().source, "settings");

  // So is a multi-string value left by another program, which reads as its strings on lines of their own.
  const auto key = platform::create_registry_key(platform::RegistryRoot::current_user, "Software\\Velmora", 0,
                                                 platform::registry_access::key_all_access);
  ASSERT_TRUE(key);
  std::vector<std::uint8_t> strings;
  // Each byte of the ASCII path becomes a two-byte unit with a zero high byte. The result is two
  // NUL-terminated copies of the path plus a final NUL, which ends a multi-string list.
  for (const char c : good.string() + '\0' + good.string() + '\0' + '\0') {
    strings.push_back(static_cast<std::uint8_t>(c));
    strings.push_back(0);
  }
  ASSERT_TRUE(
      platform::write_registry_raw_value(key->key, "DecompilerPath", platform::registry_type::multi_sz, strings));
  answer = prepare_local_model_command({7, std::nullopt});
  ASSERT_FALSE(answer);
  // The two strings come back joined by '\n', and the newline is refused as a control character.
  EXPECT_EQ(answer.error(), "Декомпилятор из настроек (" + good.string() + "\n" + good.string() +
                                "): Путь к декомпилятору содержит управляющий символ");
  EXPECT_EQ(decompiler_status().refusal, "Путь к декомпилятору содержит управляющий символ");
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(environment_->calls(), 0u);
  // Clears the saved value so later tests start from the carried program.
  ASSERT_TRUE(save_decompiler_path(std::nullopt));
}

TEST_F(DecompilerChoiceTest, ALinkInPlaceOfTheCarriedDecompilersFolderIsRefusedAndNothingRunsBehindIt) {
  const fs::path elsewhere = work_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root());
  const fs::path link = root() / exporter_dir_name;
  // The exporter folder name now points elsewhere through a directory symlink.
  fs::create_directory_symlink(elsewhere, link);
  auto answer = prepare_local_model_command({7, std::nullopt});
  // A success is turned into "<ok>" so that either outcome compares as a string.
  EXPECT_EQ(answer ? "<ok>" : answer.error(),
            "Не удалось открыть папку экспортёра: " + link.string() + " — ссылка, а не папка");
  // Nothing was unpacked or run through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(environment_->calls(), 0u);
  fs::remove(link);
}

TEST(DecompilerChoice, AVersionCheckOfAProgramThatPrintsForEverReadsFourKibibytesAndStopsIt) {
  testing::TempDir dir;
  const fs::path temporary = dir.path() / "tmp";
  fs::create_directories(temporary);
  // Temporary files go to a private folder, so the final check can prove the version check left
  // none behind.
  testing::ScopedEnv tmpdir("TMPDIR", temporary.string());
  const fs::path program = dir.path() / "tool" / "Source2Viewer-CLI";
  // The pid is written to a temporary name and then moved into place, so a reader never sees a
  // partial pid. The script also records where its stdout points, then prints its version line
  // forever.
  testing::write_script(program,
                        "echo $$ > ../pid.tmp; mv ../pid.tmp ../pid\n"
                        "where=$(readlink /proc/$$/fd/1); echo \"$where\" > ../output\n"
                        "while :; do echo 'Tool 3.0'; done\n");
  const auto started = std::chrono::steady_clock::now();
  // The first line is still answered although the program never exits.
  EXPECT_EQ(local_models::decompiler_version(program), "Tool 3.0");
  // Its limit is ten seconds; a stopped program answers long before.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The whole process group must be gone, so any children are stopped too.
  EXPECT_TRUE(testing::process_group_gone_soon(std::stoi(testing::read_file(dir.path() / "pid"))));
  // Output was read through a pipe; together with the empty TMPDIR this shows no temporary file
  // was used.
  EXPECT_TRUE(testing::read_file(dir.path() / "output").starts_with("pipe:"))
      << testing::read_file(dir.path() / "output");
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(DecompilerChoiceTest, TheCarriedStandInRefusesAnArchiveTheFakeGameDidNotWriteAndNothingIsStored) {
  // The same resource the synthetic game holds, in an archive without its mark.
  const fs::path game = work_.path() / "real-game";
  // Holds the same resource path as the synthetic game, with a compiled resource carrying the
  // payload text, and the carried program refuses the archive.
  const auto image = game_files::build_vpk(
      {{ak47_resource, game_files::build_compiled_resource({}, "velmora-payload 1\nkind model\n"), 0, std::nullopt}},
      2);
  fs::create_directories(game / "game/csgo");
  ASSERT_TRUE(game_files::write_vpk(game / "game/csgo/pak01_dir.vpk", image, 1700000000));
  const fs::path calls = work_.path() / "ipc-calls.jsonl";
  // Two calls, one per line: point the app at the new game, then request the same model as the
  // other tests.
  testing::write_file(calls,
                      json{{"command", "set_cs2_folder"}, {"args", {{"path", game.string()}}}}.dump() +
                          "\n"
                          R"({"command":"prepare_local_model","args":{"request":{"definitionIndex":7,"paintIndex":0}}})"
                          "\n");
  // The IPC program answers each call on a line of its own and exits with 1 here.
  const auto run = testing::run_process({ipc_program, "--calls", calls.string()});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const auto answers = lines_of(run.out);
  ASSERT_EQ(answers.size(), 2u) << run.out;
  // The first call succeeds; the second fails with the extraction prefix followed by the carried
  // program's refusal.
  EXPECT_EQ(answers[1], std::string("error: Не удалось извлечь ") + ak47_resource + ": " + refusal);
  ASSERT_TRUE(fs::exists(root()));
  // Only the carried decompiler's folder (and the build lock's file) is left: no entry, no stage.
  for (const auto& entry : fs::directory_iterator(root())) {
    // Plain files such as the lock may remain; the only folder allowed is the exporter's.
    if (entry.is_directory()) {
      EXPECT_EQ(entry.path().filename(), exporter_dir_name);
    }
  }
}

TEST(DecompilerChoice, APathThatCannotBeTheDecompilerIsRefusedAndTheKeptOneStays) {
  testing::TempDir dir;
  testing::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  testing::ScopedEnv variable(decompiler_environment_variable, std::nullopt);
  const fs::path cache = dir.path() / "data" / "local-models-v1";
  const fs::path good = dir.path() / "tool" / "Source2Viewer-CLI";
  testing::write_script(good, "echo 'Tool 2.0'\n");
  const fs::path plain = dir.path() / "plain.txt";
  testing::write_file(plain, "text");
  // A script inside the cache folder, refused even though it runs.
  const fs::path in_cache = cache / "source2viewer-20.1" / "Source2Viewer-CLI";
  testing::write_script(in_cache, "exit 0\n");
  fs::create_directories(dir.path() / "folder");
  // Links to a folder and to the cache, so refusals must look through links.
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "folder-link");
  fs::create_symlink(cache, dir.path() / "cache-link");

  const std::string not_program = "Выбранный файл не является исполняемой программой";
  const std::string folder = "Выберите файл программы, а не папку";
  const std::string cache_text = "Декомпилятор не может лежать в папке кэша Velmora";
  const std::string control = "Путь к декомпилятору содержит управляющий символ";
  const std::string too_long = "Путь к декомпилятору слишком длинный";
  // Control characters include NUL, newline, tab, ESC, DEL and the UTF-8 encoding of U+0085; each
  // gives the control refusal even when the rest is a good path.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {good.string() + std::string(1, '\0') + "x", control},
      {good.string() + "\n" + good.string(), control},
      {good.string() + "\t", control},
      {good.string() + "\x1b[0m", control},
      {good.string() + "\x7f", control},
      {good.string() + "\xc2\x85", control},
      {"/" + std::string(PATH_MAX, 'a'), too_long},
      {[] {
         // Short components repeated until the whole exceeds PATH_MAX, so the length check covers
         // the full path and not just one name.
         std::string deep;
         while (deep.size() <= PATH_MAX) deep += "/folder";
         return deep + "/Source2Viewer-CLI";
       }(),
       too_long},
      {(dir.path() / "folder").string(), folder},
      {(dir.path() / "folder-link").string(), folder},
      {in_cache.string(), cache_text},
      {(dir.path() / "cache-link" / "source2viewer-20.1" / "Source2Viewer-CLI").string(), cache_text},
      {plain.string(), not_program},
      {(dir.path() / "absent").string(), not_program},
      {"tool/Source2Viewer-CLI", not_program},
      {"/dev/null", not_program},
  };
  // A good path is kept first, so each loop pass can check that a refusal leaves it unchanged.
  ASSERT_TRUE(save_decompiler_path(good.string()));
  for (const auto& [path, error] : refused) {
    // The callback stands for the file picker, answering either a chosen path or nothing for a
    // cancelled choice.
    const auto chosen = choose_decompiler([&] { return Result<std::optional<std::string>>(path); }, cache);
    ASSERT_FALSE(chosen) << path;
    EXPECT_EQ(chosen.error(), error) << path;
    EXPECT_EQ(saved_decompiler_path(), good.string()) << path;
  }

  // A good choice is kept, answered with its version line; a cancelled picker changes nothing.
  ASSERT_TRUE(save_decompiler_path(std::nullopt));
  const auto chosen = choose_decompiler([&] { return Result<std::optional<std::string>>(good.string()); }, cache);
  ASSERT_TRUE(chosen && *chosen) << (chosen ? "cancelled" : chosen.error());
  // The answer is the status JSON. Its version comes from running the chosen script, and "saved"
  // repeats the stored path.
  EXPECT_EQ(json::parse(**chosen), (json{{"source", "settings"},
                                         {"path", good.string()},
                                         {"refusal", nullptr},
                                         {"version", "Tool 2.0"},
                                         {"saved", good.string()},
                                         {"testOnly", true}}));
  // A cancelled picker answers an empty value, not an error.
  EXPECT_EQ(choose_decompiler([] { return Result<std::optional<std::string>>(std::nullopt); }, cache).value(),
            std::nullopt);
  EXPECT_EQ(saved_decompiler_path(), good.string());

  // A folder in the settings file's place: a choice and "Use carried" name the file and the cause.
  const fs::path settings = dir.path() / "config/com.velmora.viewer/settings.json";
  fs::remove(settings);
  // A folder in the settings file's place makes every save fail with the OS message.
  fs::create_directories(settings);
  const std::string named = "Could not save the settings file " + settings.string() + ": Is a directory";
  const auto unsaved = choose_decompiler([&] { return Result<std::optional<std::string>>(good.string()); }, cache);
  EXPECT_EQ(unsaved ? std::string("saved") : unsaved.error(), named);
  // A separate IPC process with HOME set to the temporary folder and XDG_DATA_HOME listed in the
  // call's third argument.
  const auto carried =
      testing::run_process({std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc", "use_carried_decompiler"},
                           {{"HOME", dir.path().string()}}, {"XDG_DATA_HOME"});
  // It prints exactly the same named error, followed by a newline.
  EXPECT_EQ(carried.out, named + "\n");
}

}  // namespace
}  // namespace velmora
