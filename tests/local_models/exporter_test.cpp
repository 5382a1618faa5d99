/*
 * Tests the two halves of the exporter: preparing a folder that holds the carried program files,
 * and running an export program as a child process. prepare_exporter_dir is checked for content
 * matching, file modes, concurrent callers, and a file or symlink sitting where its folder should
 * be. run_cli_export is driven by small shell scripts that ExportRunTest writes, so each test sets
 * the exit code, the output, the log volume and how long the child lives. The log tail reader and
 * the exit status formatter are also tested on their own, because run_cli_export builds its error
 * text from them.
 */
#include "local_models/exporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "local_models/exporter_files.h"
#include "support/test_files.h"

namespace velmora {

using local_models::CancelFlag;
using local_models::CarriedFile;
using local_models::Decompiler;
using local_models::exit_status_text;
using local_models::exporter_files;
using local_models::ExportRunLimits;
using local_models::file_has_bytes;
using local_models::prepare_exporter_dir;
using local_models::read_export_log_tail;
using local_models::run_cli_export;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// Resource path used by most runs. It passes the path check, so tests that expect a failure fail
// for their own reason and not at validation.
constexpr const char* ak47 = "weapons/models/ak47/weapon_rif_ak47.vmdl_c";

// Only the inode and the permission bits are compared. A rewrite in place keeps the inode, while a
// replacement by rename gets a new one.
struct FileState {
  ino_t inode = 0;
  mode_t mode = 0;
};

// Masking st_mode with 07777 drops the file type bits, so a regular executable compares equal to
// 0755. A failed stat is reported as a test failure and yields zeros.
FileState state_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mode & 07777};
}

// Each carried file is written with mode 0755 under a versioned subfolder. A second call must
// rewrite nothing, and after damage only the damaged file may be replaced.
TEST(ExporterFolderTest, WritesTheCarriedFilesOnceAndReplacesOnlyAChangedOne) {
  TempDir root;
  // The returned path names the program inside the created subfolder, not the folder passed in.
  const auto cli = prepare_exporter_dir(root.path() / "local-models-v1");
  ASSERT_TRUE(cli) << cli.error();
  const fs::path folder = root.path() / "local-models-v1" / "source2viewer-20.1";
  EXPECT_EQ(*cli, folder / "Source2Viewer-CLI.exe");

  std::vector<FileState> before;
  for (const CarriedFile& file : exporter_files()) {
    EXPECT_TRUE(file_has_bytes(folder / file.name, file.bytes)) << file.name;
    before.push_back(state_of(folder / file.name));
    EXPECT_EQ(before.back().mode, 0755u) << file.name;
  }

  // Matching files are left untouched.
  ASSERT_TRUE(prepare_exporter_dir(root.path() / "local-models-v1"));
  // Equal inodes show that the matching files were neither rewritten nor renamed over.
  for (std::size_t i = 0; i < exporter_files().size(); ++i)
    EXPECT_EQ(state_of(folder / exporter_files()[i].name).inode, before[i].inode);

  // A damaged copy is replaced through a staged name; the others stay as they are.
  const CarriedFile& spirv = exporter_files()[2];
  std::string damaged(reinterpret_cast<const char*>(spirv.bytes.data()), spirv.bytes.size());
  // Flipping bit 0x20 of the middle byte keeps the size unchanged, so only the byte comparison can
  // notice the damage.
  damaged[damaged.size() / 2] ^= 0x20;
  write_file(folder / spirv.name, damaged);
  ASSERT_TRUE(prepare_exporter_dir(root.path() / "local-models-v1"));
  EXPECT_TRUE(file_has_bytes(folder / spirv.name, spirv.bytes));
  // A new inode shows the damaged copy was replaced by renaming a staged file over it, not by
  // writing in place.
  EXPECT_NE(state_of(folder / spirv.name).inode, before[2].inode);
  EXPECT_EQ(state_of(folder / exporter_files()[0].name).inode, before[0].inode);
  EXPECT_EQ(state_of(folder / exporter_files()[1].name).inode, before[1].inode);
  std::vector<std::string> names;
  // Listing the folder also proves the staged name was renamed away and left no extra entry.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Source2Viewer-CLI.exe", "libSkiaSharp.dll", "spirv-cross.dll"}));
}

// Six threads prepare one root at once. Every call must succeed, and the folder must end with
// exactly the carried files, so no writer's staged temporary may break another writer or survive.
TEST(ExporterFolderTest, WritersPreparingTheSameFolderAtOnceAllSucceed) {
  TempDir root;
  std::vector<std::thread> writers;
  // Each thread writes only its own slot, and the joins below order those writes before they are
  // read.
  std::vector<Result<fs::path>> results(6);
  for (std::size_t i = 0; i < results.size(); ++i)
    writers.emplace_back([&, i] { results[i] = prepare_exporter_dir(root.path()); });
  for (std::thread& writer : writers) writer.join();
  for (const auto& result : results) EXPECT_TRUE(result) << result.error();
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(root.path() / "source2viewer-20.1")) {
    // A leftover staging file would show up here with the .tmp extension.
    EXPECT_NE(entry.path().extension(), ".tmp");
    ++entries;
  }
  EXPECT_EQ(entries, exporter_files().size());
  for (const CarriedFile& file : exporter_files())
    EXPECT_TRUE(file_has_bytes(root.path() / "source2viewer-20.1" / file.name, file.bytes));
}

// Runs the real carried program with a missing archive under a 30 second limit. The only check is
// that it starts and exits on its own.
TEST(ExporterFolderTest, TheCarriedDecompilerStarts) {
  TempDir root;
  const auto cli = prepare_exporter_dir(root.path());
  ASSERT_TRUE(cli) << cli.error();
  fs::create_directories(root.path() / "work");
  const auto done =
      run_cli_export(*cli, root.path() / "absent" / "pak01_dir.vpk", ak47, root.path() / "work" / "raw.glb", {},
                     nullptr, ExportRunLimits{std::chrono::seconds(30), 20ms});
  // Without a game archive the run cannot succeed, but the program must have started and ended by itself.
  ASSERT_FALSE(done);
  // run_cli_export uses this prefix only for a run that started and then failed. A launch failure
  // or a timeout produces a different message and would not match.
  EXPECT_TRUE(done.error().starts_with(std::string("Не удалось извлечь ") + ak47 + ": ")) << done.error();
}

// The folder starts world-writable, and the program's mode is loosened between calls.
// prepare_exporter_dir must still clear the group and other write bits and reset the program to
// 0755, even though its content already matches.
TEST(ExporterFolderTest, OthersLoseWriteAccessToTheFolderAndItsPrograms) {
  TempDir root;
  const fs::path folder = root.path() / "source2viewer-20.1";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  ASSERT_TRUE(prepare_exporter_dir(root.path()));
  ::chmod((folder / "Source2Viewer-CLI.exe").c_str(), 0666);
  ASSERT_TRUE(prepare_exporter_dir(root.path()));
  // The 022 mask checks only the group and other write bits and leaves the folder's remaining
  // permissions free.
  EXPECT_EQ(state_of(folder).mode & 022, 0u);
  EXPECT_EQ(state_of(folder / "Source2Viewer-CLI.exe").mode, 0755u);
}

// A regular file where the folder should be makes opening the folder fail, and the error carries
// the folder-open prefix.
TEST(ExporterFolderTest, AFolderThatCannotBeMadeIsReported) {
  TempDir root;
  write_file(root.path() / "local-models-v1", "a file");
  const auto cli = prepare_exporter_dir(root.path() / "local-models-v1");
  ASSERT_FALSE(cli);
  EXPECT_TRUE(cli.error().starts_with("Не удалось открыть папку экспортёра: ")) << cli.error();
}

// A symlink in place of the versioned subfolder is refused with its own message. The directory it
// points at must stay empty, so nothing was written through the link.
TEST(ExporterFolderTest, ALinkInPlaceOfTheFolderIsRefusedAndNothingIsWrittenBehindIt) {
  TempDir root;
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root.path() / "local-models-v1");
  const fs::path link = root.path() / "local-models-v1" / "source2viewer-20.1";
  fs::create_directory_symlink(elsewhere, link);
  const auto cli = prepare_exporter_dir(root.path() / "local-models-v1");
  // Turning success into the text <ok> lets a single comparison show either outcome.
  EXPECT_EQ(cli ? "<ok>" : cli.error(),
            "Не удалось открыть папку экспортёра: " + link.string() + " — ссылка, а не папка");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The 200000-byte file spans several read chunks. A difference in the last byte alone checks that
// every chunk is compared, and one extra byte checks the size.
TEST(ExporterFileCompareTest, ComparesSizeAndEveryChunk) {
  TempDir dir;
  std::string big(200000, 'a');
  const auto bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  write_file(dir.path() / "big", big);
  write_file(dir.path() / "empty", "");
  EXPECT_TRUE(file_has_bytes(dir.path() / "big", bytes(big)));
  // An empty file matches empty bytes, but a missing path or a directory must not match even empty
  // bytes.
  EXPECT_TRUE(file_has_bytes(dir.path() / "empty", {}));
  std::string last_chunk_differs = big;
  last_chunk_differs.back() = 'b';
  EXPECT_FALSE(file_has_bytes(dir.path() / "big", bytes(last_chunk_differs)));
  EXPECT_FALSE(file_has_bytes(dir.path() / "big", bytes(big + "a")));
  EXPECT_FALSE(file_has_bytes(dir.path() / "absent", {}));
  EXPECT_FALSE(file_has_bytes(dir.path(), {}));
}

// The script helper writes under tool/, next to work/ under the fixture root. Scripts reach the
// root through ../ whether they run in work/ or in tool/.
class ExportRunTest : public ::testing::Test {
 protected:
  // A stand-in decompiler written as a shell script; it sees the same command line as the real one.
  fs::path decompiler(const std::string& body) {
    const fs::path path = dir_.path() / "tool" / "decompiler.sh";
    write_script(path, body);
    return path;
  }
  fs::path out_dir() const { return dir_.path() / "work"; }
  fs::path output() const { return out_dir() / "raw.glb"; }
  fs::path log() const { return out_dir() / "export.log"; }
  // The output folder must exist before each run, because run_cli_export reports a missing one as
  // a start failure.
  void SetUp() override { fs::create_directories(out_dir()); }

  TempDir dir_;
};

// The script records its arguments and working folder and writes to both streams. It then shifts
// to the argument after -o and writes the output there.
TEST_F(ExportRunTest, PassesTheCommandLineAndDeletesTheLogAfterSuccess) {
  const fs::path cli = decompiler(
      "printf '%s\\n' \"$@\" > ../args.txt\n"
      "pwd > ../cwd.txt\n"
      "echo progress; echo warning >&2\n"
      "while [ \"$1\" != -o ]; do shift; done; echo glb > \"$2\"\n");
  const auto done =
      run_cli_export(cli, "/games/cs2/game/csgo/pak01_dir.vpk", ak47, output(), {"--gltf_export_format", "glb"});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(output()), "glb\n");
  EXPECT_FALSE(fs::exists(log()));
  // Expected argument order: -i archive, -f resource, -o output, -d, and then the extra arguments
  // unchanged.
  EXPECT_EQ(read_file(dir_.path() / "args.txt"), std::string("-i\n/games/cs2/game/csgo/pak01_dir.vpk\n-f\n") + ak47 +
                                                     "\n-o\n" + output().string() +
                                                     "\n-d\n--gltf_export_format\nglb\n");
  // A run of the carried program works inside the output folder, which is also where export.log is
  // written.
  EXPECT_EQ(read_file(dir_.path() / "cwd.txt"), out_dir().string() + "\n");
}

TEST_F(ExportRunTest, AFailedRunNamesTheResourceAndTheLogsLastLine) {
  struct Case {
    const char* script;
    const char* reason;
  };
  // Each reason is the last log line that has text, or the exit status text when no such line
  // exists. Whitespace-only lines after the message are skipped, and a shell that kills itself
  // with SIGKILL is reported as exit code 137.
  const Case cases[] = {
      {"echo starting; echo 'Failed: resource not found' >&2; printf '\\n  \\t\\n\\r\\n'; exit 2\n",
       "Failed: resource not found"},
      // A run that ends well without its output names the carried decompiler's output as invalid.
      {"echo 'nothing to write'\nexit 0\n", "встроенный декомпилятор не создал корректную модель: nothing to write"},
      {"exit 0\n", "встроенный декомпилятор не создал корректную модель: файл результата не записан"},
      {"exit 1\n", "exit code: 1"},
      {"printf '   \\n\\n'; exit 4\n", "exit code: 4"},
      {"kill -KILL $$\n", "exit code: 137"},
  };
  // No script writes the output, so both exit 0 cases reach the invalid-model message: with the
  // last log line if one exists, otherwise with the not-written text.
  for (const Case& c : cases) {
    const auto done = run_cli_export(decompiler(c.script), "/a/pak01_dir.vpk", ak47, output(), {});
    ASSERT_FALSE(done) << c.script;
    EXPECT_EQ(done.error(), std::string("Не удалось извлечь ") + ak47 + ": " + c.reason) << c.script;
    // The log is deleted only after success; every failure here must leave it in place.
    EXPECT_TRUE(fs::exists(log())) << "a failed run keeps its log";
  }
}

// About 40 MB reaches the log, yet the kept file must stay within the default log_limit and still
// end with the final lines. Trimming therefore keeps the end, not the start.
TEST_F(ExportRunTest, AChattyRunKeepsOnlyTheEndOfItsLog) {
  // 40 MB of diagnostics, then the line that says what went wrong.
  const fs::path cli = decompiler(
      "yes 'diagnostic line' | head -c 40000000\n"
      "echo 'Failed: the last words' >&2\nexit 3\n");
  const auto done = run_cli_export(cli, "/a/pak01_dir.vpk", ak47, output(), {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::string("Не удалось извлечь ") + ak47 + ": Failed: the last words");
  EXPECT_LE(fs::file_size(log()), ExportRunLimits{}.log_limit);
  EXPECT_TRUE(read_file(log()).ends_with("diagnostic line\nFailed: the last words\n"));
}

TEST_F(ExportRunTest, AFloodingRunsLogNeverHoldsMoreThanTwiceItsLimit) {
  const fs::path cli = decompiler(
      "yes 'diagnostic line' | head -c 40000000\n"
      "echo 'Failed: the last words' >&2\nexit 3\n");
  ExportRunLimits limits;
  // A 256 KiB limit (256 << 10) makes trimming happen many times during the 40 MB flood.
  limits.log_limit = 256u << 10;
  // The log's size, looked at as often as this thread can while the run goes.
  std::atomic<bool> running = true;
  std::uintmax_t peak = 0;
  // Samples the log's size in a tight loop. The largest size seen bounds how far the log grows
  // between trims.
  std::thread watcher([&] {
    while (running) {
      struct stat info {};
      // A failed stat, for example before the log exists, leaves peak unchanged.
      if (::stat(log().c_str(), &info) == 0) peak = std::max<std::uintmax_t>(peak, info.st_size);
      std::this_thread::yield();
    }
  });
  const auto done = run_cli_export(cli, "/a/pak01_dir.vpk", ak47, output(), {}, nullptr, limits);
  running = false;
  watcher.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::string("Не удалось извлечь ") + ak47 + ": Failed: the last words");
  // A positive peak shows the watcher really saw the log while the run was going.
  EXPECT_GT(peak, 0u);
  EXPECT_LE(peak, 2 * limits.log_limit);
  EXPECT_TRUE(read_file(log()).ends_with("diagnostic line\nFailed: the last words\n"));
}

// For each failed run, the space_left callback is asked once about the output folder. Reported
// free space of 0 or 4096 bytes adds the disk-full note; 100 MiB or an unknown amount (nullopt)
// leaves the message unchanged.
TEST_F(ExportRunTest, AFailedRunSaysWhenTheOutputFoldersDiskIsFull) {
  const std::string extract = std::string("Не удалось извлечь ") + ak47 + ": ";
  const std::string full = "; диск с папкой " + out_dir().string() + " заполнен";
  struct Case {
    const char* script;
    std::optional<std::uint64_t> space_left;
    std::string error;
  };
  const Case cases[] = {
      {"exit 1\n", 0, extract + "exit code: 1" + full},
      {"echo 'write error' >&2; exit 1\n", 4096, extract + "write error" + full},
      {"exit 0\n", 0,
       extract + "встроенный декомпилятор не создал корректную модель: файл результата не записан" + full},
      {"exit 1\n", 100u << 20, extract + "exit code: 1"},
      {"exit 1\n", std::nullopt, extract + "exit code: 1"},
  };
  for (const Case& c : cases) {
    ExportRunLimits limits;
    std::vector<fs::path> asked;
    // Recording every folder asked about lets the test check that the callback was called exactly
    // once, and for the output's folder.
    limits.space_left = [&](const fs::path& folder) {
      asked.push_back(folder);
      return c.space_left;
    };
    const auto done = run_cli_export(decompiler(c.script), "/a/pak01_dir.vpk", ak47, output(), {}, nullptr, limits);
    ASSERT_FALSE(done) << c.script;
    EXPECT_EQ(done.error(), c.error) << c.script;
    EXPECT_EQ(asked, std::vector<fs::path>{out_dir()}) << c.script;
  }
}

// Each refused path must be rejected before any process starts, which the missing marker file
// proves. Refused cases cover empty paths, leading or doubled slashes, dot segments, a trailing
// slash, blanks, backslashes, a leading dash and non-ASCII bytes.
TEST_F(ExportRunTest, UnsafeResourcePathsAreRefusedBeforeAnythingRuns) {
  const fs::path cli = decompiler("touch ../started; while [ \"$1\" != -o ]; do shift; done; echo x > \"$2\"\n");
  const char* refused[] = {"",
                           "/weapons/a.vmdl_c",
                           "weapons//a.vmdl_c",
                           "weapons/./a.vmdl_c",
                           "a/../b",
                           "weapons/",
                           "has blank",
                           "back\\slash",
                           "..",
                           "-o/evil",
                           "--help",
                           "weapons/ä.vmdl_c"};
  for (const char* resource : refused) {
    const auto done = run_cli_export(cli, "/a/pak01_dir.vpk", resource, output(), {});
    ASSERT_FALSE(done) << resource;
    EXPECT_EQ(done.error(), "Некорректный путь в индексе ресурсов CS2") << resource;
  }
  // The script touches this marker first, so its absence means no refused path reached it.
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
  // The accepted paths show that +, _ and - are allowed inside names, and that a later component
  // may begin with -.
  for (const char* resource : {ak47, "stickers/a+b_c-d.vmat_c", "x-y/-z.vtex_c"})
    EXPECT_TRUE(run_cli_export(cli, "/a/pak01_dir.vpk", resource, output(), {})) << resource;
}

// An empty output path and / have no parent folder and fail before launch. A missing parent folder
// and a missing program fail with the system error text, each under its own prefix.
TEST_F(ExportRunTest, SetUpFailuresAreNamed) {
  const fs::path cli = decompiler("exit 0\n");
  EXPECT_EQ(run_cli_export(cli, "/a", ak47, "", {}).error(), "Отсутствует папка экспорта");
  EXPECT_EQ(run_cli_export(cli, "/a", ak47, "/", {}).error(), "Отсутствует папка экспорта");
  const auto no_folder = run_cli_export(cli, "/a", ak47, out_dir() / "missing" / "raw.glb", {});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "Не удалось начать экспорт: No such file or directory");
  const auto no_program = run_cli_export(dir_.path() / "absent", "/a", ak47, output(), {});
  ASSERT_FALSE(no_program);
  EXPECT_EQ(no_program.error(), "Не удалось запустить локальный экспорт: No such file or directory");
}

// The script backgrounds one sleep and waits in another, so killing only the shell would leave a
// child running. The shell's pid is treated as the group id, so after the 300 ms limit the whole
// group it leads must be gone.
TEST_F(ExportRunTest, ARunPastTheLimitIsKilledWithEverythingItStarted) {
  const fs::path cli = decompiler("echo $$ > ../pid; sleep 60 & sleep 60\n");
  const auto done = run_cli_export(cli, "/a", ak47, output(), {}, nullptr, ExportRunLimits{300ms, 20ms});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::string("Истекло время экспорта ") + ak47);
  const pid_t group = std::stoi(read_file(dir_.path() / "pid"));
  EXPECT_TRUE(testing::process_group_gone_soon(group));
}

// A second thread sets the flag after 300 ms. The call must return within 200 ms of that moment,
// and the script's process group must be gone.
TEST_F(ExportRunTest, CancellationStopsARunningDecompilerPromptly) {
  const fs::path cli = decompiler("echo $$ > ../pid; sleep 60 & sleep 60\n");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point set_at;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    set_at = std::chrono::steady_clock::now();
    flag->store(true);
  });
  const auto done = run_cli_export(cli, "/a", ak47, output(), {}, flag);
  const auto returned = std::chrono::steady_clock::now();
  // set_at is written by the canceller before its flag store and read here only after the join, so
  // the value read is the one written.
  canceller.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Загрузка анимации отменена");
  EXPECT_LT(returned - set_at, 200ms);
  EXPECT_TRUE(testing::process_group_gone_soon(std::stoi(read_file(dir_.path() / "pid"))));
}

// Limits of 60 seconds overall with 30 seconds between flag checks; the run must still return in
// under 10 seconds, with and without a flag. This means the child's exit has to wake the wait, not
// the next poll.
TEST_F(ExportRunTest, TheEndOfARunIsNoticedAtOnceNotAtTheNextLookAtTheCancelFlag) {
  const fs::path cli = decompiler("while [ \"$1\" != -o ]; do shift; done; echo glb > \"$2\"\n");
  const ExportRunLimits slow_looks{std::chrono::seconds(60), std::chrono::seconds(30)};
  for (const bool with_flag : {false, true}) {
    const CancelFlag flag = with_flag ? std::make_shared<std::atomic<bool>>(false) : nullptr;
    const auto started = std::chrono::steady_clock::now();
    const auto done = run_cli_export(cli, "/a", ak47, output(), {}, flag, slow_looks);
    ASSERT_TRUE(done) << done.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << with_flag;
  }
}

// The export runs in a forked child, and the test kills that child with SIGKILL, so it gets no
// chance to clean up. The script's process, which exec turns into sleep, must still end soon
// after.
TEST_F(ExportRunTest, ADecompilerDoesNotOutliveAProgramKilledOutright) {
  // Writing the pid under a temporary name and then renaming it means the reader never sees a
  // half-written number.
  const fs::path cli = decompiler("echo $$ > ../pid.tmp; mv ../pid.tmp ../pid; exec sleep 30\n");
  // The program is a process of its own, so the test can kill it as a crash would.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  // The child leaves through _exit, so it never returns into the test framework running in its
  // copy of the process.
  if (program == 0) {
    (void)run_cli_export(cli, "/a", ak47, output(), {});
    ::_exit(0);
  }
  pid_t decompiler = -1;
  // Polls up to 500 times, 10 ms apart, which is about 5 seconds, for the pid file.
  for (int i = 0; i < 500 && decompiler < 0; ++i) {
    if (fs::exists(dir_.path() / "pid"))
      decompiler = std::stoi(read_file(dir_.path() / "pid"));
    else
      std::this_thread::sleep_for(10ms);
  }
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_GT(decompiler, 0);
  // If the process survives, the test records a failure and kills the group itself so no sleep is
  // left behind.
  if (!testing::process_group_gone_soon(decompiler)) {
    ADD_FAILURE() << "the decompiler is still running";
    ::kill(-decompiler, SIGKILL);
  }
}

// A flag that is already set returns the cancel message without starting the script or creating a
// log.
TEST_F(ExportRunTest, ACancellationSetBeforehandStartsNothing) {
  const fs::path cli = decompiler("touch ../started\n");
  auto flag = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(run_cli_export(cli, "/a", ak47, output(), {}, flag).error(), "Загрузка анимации отменена");
  EXPECT_FALSE(fs::exists(dir_.path() / "started"));
  EXPECT_FALSE(fs::exists(log()));
}

// A program the user chose runs in its own folder, where its libraries lie; our paths reach it
// whole, and each failure names it.
TEST_F(ExportRunTest, AChosenDecompilerRunsInItsOwnFolderAndItsFailuresNameIt) {
  const fs::path program = decompiler(
      "printf '%s\\n' \"$@\" > ../args.txt\n"
      "pwd > ../cwd.txt\n"
      "while [ \"$1\" != -o ]; do shift; done; echo glb > \"$2\"\n");
  // A chosen program runs with its own folder as the working folder; the recorded cwd shows this
  // below.
  const Decompiler chosen = Decompiler::chosen_program(program);
  // Relative paths of ours are taken from our folder, not the program's.
  const fs::path previous = fs::current_path();
  // Changing the current folder makes the relative archive and output paths resolve against the
  // fixture root. It is restored before any assertion can return early.
  fs::current_path(dir_.path());
  const auto done = run_cli_export(chosen, "game/pak01_dir.vpk", ak47, fs::path("work") / "raw.glb", {"--x"});
  fs::current_path(previous);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(output()), "glb\n");
  EXPECT_EQ(read_file(dir_.path() / "cwd.txt"), program.parent_path().string() + "\n");
  // Both relative paths reach the script made absolute against the fixture root.
  EXPECT_EQ(read_file(dir_.path() / "args.txt"), "-i\n" + (dir_.path() / "game/pak01_dir.vpk").string() + "\n-f\n" +
                                                     ak47 + "\n-o\n" + output().string() + "\n-d\n--x\n");
  EXPECT_FALSE(fs::exists(log()));

  struct Case {
    fs::path program;
    std::string script;  // empty: the program is not written
    mode_t mode;
    std::string error;
  };
  const fs::path missing = dir_.path() / "gone" / "Source2Viewer-CLI";
  const fs::path plain = dir_.path() / "plain" / "Source2Viewer-CLI";
  const fs::path silent = dir_.path() / "silent" / "Source2Viewer-CLI";
  const fs::path hangs = dir_.path() / "hangs" / "Source2Viewer-CLI";
  const std::string extract = std::string("Не удалось извлечь ") + ak47 + ": ";
  // For a chosen program, launch errors put its path before the system error. A run with no output
  // names the program in place of the carried one, and a timeout appends the program's path.
  const Case cases[] = {
      {missing, "", 0, "Не удалось запустить локальный экспорт: " + missing.string() + ": No such file or directory"},
      {plain, "exit 0\n", 0644, "Не удалось запустить локальный экспорт: " + plain.string() + ": Permission denied"},
      {silent, "echo done\n", 0755, extract + silent.string() + " не создал корректную модель: done"},
      {hangs, "exec sleep 30\n", 0755, std::string("Истекло время экспорта ") + ak47 + ": " + hangs.string()},
  };
  // Removing the output keeps the silent case from finding the file the earlier successful run
  // wrote.
  fs::remove(output());
  for (const Case& c : cases) {
    if (!c.script.empty()) {
      write_script(c.program, c.script);
      // Mode 0644 leaves the plain script not executable, which produces Permission denied at
      // launch.
      fs::permissions(c.program, static_cast<fs::perms>(c.mode));
    }
    const auto failed = run_cli_export(Decompiler::chosen_program(c.program), "/a/pak01_dir.vpk", ak47, output(), {},
                                       nullptr, ExportRunLimits{300ms, 20ms});
    ASSERT_FALSE(failed) << c.program;
    EXPECT_EQ(failed.error(), c.error);
  }
}

// The reader trims whitespace, including Unicode spaces, and replaces invalid UTF-8 with U+FFFD.
// The cases show a 2048-byte window: in long_log the window holds 2047 x's plus the newline, so
// only those come back and the early failure line is out of reach; cut_log has no final newline
// and yields its last 2048 y's.
TEST(ExportLogTailTest, FindsTheLastLineWithTextInTheLastWindow) {
  TempDir dir;
  const fs::path log = dir.path() / "export.log";
  std::string long_log = "early failure\n" + std::string(3000, 'x') + "\n";
  std::string cut_log = "first\n" + std::string(2100, 'y');
  struct Case {
    std::string content;
    std::optional<std::string> tail;
  };
  const Case cases[] = {
      {"one\ntwo\n", "two"},
      {"one\r\ntwo\r\n\r\n   \n\t\n", "two"},
      {"  padded line \u3000\n\xC2\xA0\n", "padded line"},
      {"bad \xFF byte\n", "bad \xEF\xBF\xBD byte"},
      {"", std::nullopt},
      {" \n\n \r\n", std::nullopt},
      {long_log, std::string(3000, 'x').substr(0, 2047)},
      {cut_log, std::string(2048, 'y')},
  };
  for (const Case& c : cases) {
    write_file(log, c.content);
    EXPECT_EQ(read_export_log_tail(log), c.tail) << c.content.substr(0, 40);
  }
  EXPECT_EQ(read_export_log_tail(dir.path() / "absent.log"), std::nullopt);
}

// Statuses with bit 31 set print in hexadecimal, while 0x7fffffff, one below that bit, still
// prints in decimal.
TEST(ExportLogTailTest, ExitCodesWithTheHighBitShowInHexadecimal) {
  EXPECT_EQ(exit_status_text(0), "exit code: 0");
  EXPECT_EQ(exit_status_text(1), "exit code: 1");
  EXPECT_EQ(exit_status_text(3221225477u), "exit code: 0xc0000005");
  EXPECT_EQ(exit_status_text(0x7fffffff), "exit code: 2147483647");
}

}  // namespace
}  // namespace velmora
