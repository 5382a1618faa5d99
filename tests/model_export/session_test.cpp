/*
 * Tests the export session layer against real folders in a TempDir: part and session headers,
 * file-list limits, converter choice per format, progress JSON, and the life of an ExportSession
 * from begin_export_operation to its end. Each session owns a private work_dir under the canonical
 * destination, with an output folder where planned files go. Resetting the held session pointer
 * ends the session and removes that folder, which several tests check afterwards. Abort, leftover
 * cleanup and remembered destinations are driven through free functions, the last of them using
 * the id of a forked child that has already been reaped.
 */
#include "model_export/session.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "export_glb.h"
#include "model_export/carried_texts.h"
#include "model_export/operations.h"
#include "model_export/work_leftovers.h"
#include "records/ipc_requests.h"
#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;
using records::ExportFormat;
using records::ExportRequest;
using records::ExportTarget;
using records::FileRequest;

// Builds a request with the given files; format defaults to glb and name to "Knife". A combined
// file takes the request name, so {"x", true} in a request named "Scene" plans
// output/All/Scene.gltf.
ExportRequest request_of(std::vector<FileRequest> files, ExportFormat format = ExportFormat::glb,
                         std::string name = "Knife") {
  ExportRequest request;
  request.name = std::move(name);
  request.format = format;
  request.files = std::move(files);
  return request;
}

// Makes each planned path relative to work_dir, so expectations read "output/Knife.glb" whatever
// folder the TempDir got.
std::vector<fs::path> planned_relative(const ExportSession& session) {
  std::vector<fs::path> paths;
  for (const auto& file : session.files) paths.push_back(file.path.lexically_relative(session.work_dir));
  return paths;
}

// The cases expect plain decimal digits with at most a leading plus. Leading zeros drop (007 reads
// 7) and 2^64-1 is the largest index; one more overflows. A trailing space, a minus, a hex prefix,
// a bare plus, empty text or no header all give invalid_part_text.
TEST(ExportProtocol, PartHeaders) {
  const struct {
    std::optional<std::string> value;
    std::string result;
  } cases[] = {
      {"+2", "2"},
      {"0", "0"},
      {"007", "7"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", invalid_part_text},
      {"2 ", invalid_part_text},
      {"-1", invalid_part_text},
      {"0x2", invalid_part_text},
      {"+", invalid_part_text},
      {"", invalid_part_text},
      {std::nullopt, invalid_part_text},
  };
  for (const auto& c : cases) {
    // An absent header is passed as nullptr rather than as a pointer to a string.
    auto index = read_part_header(c.value ? &*c.value : nullptr);
    // Success and failure fold into one string so one column holds both; the streamed text names
    // the failing case, "(none)" for the absent header.
    EXPECT_EQ(index ? std::to_string(*index) : index.error(), c.result) << c.value.value_or("(none)");
  }
}

// An id may be empty or hold a tab. A newline, non-ASCII bytes or a missing header give
// missing_session_text.
TEST(ExportProtocol, SessionHeaders) {
  const std::string empty, tab = "a\tb", newline = "a\nb", cyrillic = "сессия";
  EXPECT_EQ(read_session_header(&empty).value(), "");
  EXPECT_EQ(read_session_header(&tab).value(), "a\tb");
  EXPECT_EQ(read_session_header(&newline).error(), missing_session_text);
  EXPECT_EQ(read_session_header(&cyrillic).error(), missing_session_text);
  EXPECT_EQ(read_session_header(nullptr).error(), missing_session_text);
  // An empty id finds no session.
  EXPECT_EQ(stage_export_part("", 0, testing::minimal_glb()).error(), session_expired_text);
}

// A request needs one to eight files, and at most one may be combined (second field true). No
// files, nine files, or two combined entries give invalid_file_list_text.
TEST(ExportProtocol, FileListLimits) {
  const FileRequest plain{"a"}, combined{"all", true};
  EXPECT_EQ(check_export_files(request_of({})).error(), invalid_file_list_text);
  EXPECT_EQ(check_export_files(request_of(std::vector<FileRequest>(9, plain))).error(), invalid_file_list_text);
  EXPECT_EQ(check_export_files(request_of({combined, plain, combined})).error(), invalid_file_list_text);
  EXPECT_TRUE(check_export_files(request_of(std::vector<FileRequest>(8, plain))));
  EXPECT_TRUE(check_export_files(request_of({combined, plain})));
}

// Only fbx and dae call the discovery callback: fbx takes the first ExportBlenders field and dae
// the second. A missing field gives that format's missing-tool text, and a discovery failure
// passes its own text through.
TEST(ExportProtocol, BlenderByFormat) {
  int asked = 0;
  // Wraps fixed ExportBlenders in a discovery callback that counts its calls in asked.
  auto report = [&asked](ExportBlenders blenders) {
    return [&asked, blenders]() -> Result<ExportBlenders> {
      ++asked;
      return blenders;
    };
  };
  const ExportBlenders fbx_only{"/opt/blender-4.5/blender", std::nullopt};
  // Folds the three outcomes into one string: a path, "(none)" when no converter is needed, or the
  // error text.
  auto outcome = [](Result<std::optional<fs::path>> blender) {
    return blender ? blender->value_or("(none)").string() : blender.error();
  };
  EXPECT_EQ(outcome(export_blender(ExportFormat::fbx, report(fbx_only))), "/opt/blender-4.5/blender");
  EXPECT_EQ(outcome(export_blender(ExportFormat::dae, report(fbx_only))), dae_tool_missing_text);
  EXPECT_EQ(outcome(export_blender(ExportFormat::fbx, report({}))), fbx_tool_missing_text);
  EXPECT_EQ(outcome(export_blender(ExportFormat::dae,
                                   [] { return Result<ExportBlenders>(fail("Export discovery is unavailable.")); })),
            "Export discovery is unavailable.");
  // Reset so the two checks below prove that glb and gltf never call discovery.
  asked = 0;
  EXPECT_EQ(outcome(export_blender(ExportFormat::glb, report(fbx_only))), "(none)");
  EXPECT_EQ(outcome(export_blender(ExportFormat::gltf, report(fbx_only))), "(none)");
  EXPECT_EQ(asked, 0);
}

// Keys stay in phase, done, total order, and the largest 64-bit count is written out as all its 20
// digits.
TEST(ExportProtocol, ProgressKeepsItsKeyOrder) {
  EXPECT_EQ(export_progress_text("write", 0, 3), R"({"phase":"write","done":0,"total":3})");
  EXPECT_EQ(export_progress_text("final", 18446744073709551615ull, 1),
            R"({"phase":"final","done":18446744073709551615,"total":1})");
}

// Names compare without case, also for É and é, so later duplicates get " (2)", " (3)". A combined
// file in output/All still takes its name from the same count as top-level files. "con" gains a
// leading underscore, and a slash becomes an underscore.
TEST(ExportOperations, PlansNamesCaseInsensitivelyAcrossFolders) {
  testing::TempDir dir;
  const struct {
    ExportRequest request;
    std::vector<fs::path> planned;
  } cases[] = {
      {request_of({{"Knife"}, {"knife"}, {"KNIFE"}}),
       {"output/Knife.glb", "output/knife (2).glb", "output/KNIFE (3).glb"}},
      {request_of({{"x", true}, {"Scene"}}, ExportFormat::gltf, "Scene"),
       {"output/All/Scene.gltf", "output/Scene (2).gltf"}},
      {request_of({{"ÉCLAIR"}, {"éclair"}}, ExportFormat::dae), {"output/ÉCLAIR.dae", "output/éclair (2).dae"}},
      {request_of({{"con"}, {"a/b"}}, ExportFormat::fbx), {"output/_con.fbx", "output/a_b.fbx"}},
  };
  for (const auto& c : cases) {
    // No converter path and no install lister are passed; planning succeeds for every format used
    // here without them.
    auto session = begin_export_operation(dir.path(), c.request, std::nullopt, nullptr);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(planned_relative(**session), c.planned);
    // The parent folder of each planned file already exists when the session is returned.
    for (const auto& file : (*session)->files) EXPECT_TRUE(fs::is_directory(file.path.parent_path()));
  }
  // Each ended session took its work folder with it.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Two sessions get distinct ids. The work folder sits directly in the canonical destination as
// ".Velmora-export-<id>", and its permission bits are exactly 0700.
TEST(ExportOperations, WorkFolderIsPrivateAndIdsDiffer) {
  testing::TempDir dir;
  auto first = begin_export_operation(dir.path(), request_of({{"a"}}), std::nullopt, nullptr);
  auto second = begin_export_operation(dir.path(), request_of({{"a"}}), std::nullopt, nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_NE((*first)->id, (*second)->id);
  // Compared against fs::canonical, so work_dir is expected under the resolved destination, not
  // the path as passed.
  EXPECT_EQ((*first)->work_dir, fs::canonical(dir.path()) / (".Velmora-export-" + (*first)->id));
  struct stat info {};
  ASSERT_EQ(::stat((*first)->work_dir.c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A regular file as destination has its own text, and a missing path gives the system's ENOENT
// text. A link to a folder is followed: destination is the real folder, and the work folder is
// made there.
TEST(ExportOperations, DestinationChecks) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  EXPECT_EQ(begin_export_operation(dir.path() / "file", request_of({{"a"}}), std::nullopt, nullptr).error(),
            "Export destination must be a folder.");
  EXPECT_EQ(begin_export_operation(dir.path() / "missing", request_of({{"a"}}), std::nullopt, nullptr).error(),
            "No such file or directory");
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto linked = begin_export_operation(dir.path() / "link", request_of({{"a"}}), std::nullopt, nullptr);
  ASSERT_TRUE(linked);
  EXPECT_EQ((*linked)->destination, fs::canonical(dir.path() / "real"));
  EXPECT_TRUE(fs::is_directory((*linked)->work_dir));
}

// For Redshift without a version, a release named 2024 or "+2023" is chosen, while R21 and
// "2023.1" alone give the missing text. Standard accepts R21. Octane with a version takes only the
// exact name. An empty list gives the missing text too.
TEST(ExportOperations, ChoosesTheCinemaInstallation) {
  testing::TempDir dir;
  // Each reported version gets a c4dpy path built from its name, so the chosen path shows which
  // version won.
  auto installs = [](std::vector<std::string> versions) {
    return [versions] {
      std::vector<CinemaInstall> list;
      for (const auto& v : versions) list.push_back({v, "/opt/c4d-" + v + "/c4dpy"});
      return list;
    };
  };
  const struct {
    ExportTarget profile;
    std::optional<std::string> version;
    std::vector<std::string> found;
    std::string result;
  } cases[] = {
      {ExportTarget::cinema4d_redshift, std::nullopt, {"R21", "2024"}, "/opt/c4d-2024/c4dpy"},
      {ExportTarget::cinema4d_redshift, std::nullopt, {"R21", "2023.1"}, "missing"},
      {ExportTarget::cinema4d_redshift, std::nullopt, {"+2023"}, "/opt/c4d-+2023/c4dpy"},
      {ExportTarget::cinema4d_standard, std::nullopt, {"R21", "2024"}, "/opt/c4d-R21/c4dpy"},
      {ExportTarget::cinema4d_octane, "2024", {"R21", "2024"}, "/opt/c4d-2024/c4dpy"},
      {ExportTarget::cinema4d_octane, "2025", {"R21", "2024"}, "missing"},
      {ExportTarget::cinema4d_standard, std::nullopt, {}, "missing"},
  };
  for (const auto& c : cases) {
    auto request = request_of({{"a"}}, ExportFormat::dae);
    // With dae, cinema_project is what makes begin_export_operation look for an installation.
    request.cinema_project = true;
    request.material_profile = c.profile;
    request.cinema_version = c.version;
    auto session = begin_export_operation(dir.path(), request, "/usr/bin/blender", installs(c.found));
    // value() confirms a successful session really holds a chosen installation.
    const std::string chosen = session ? (*session)->cinema_install.value().string() : session.error();
    EXPECT_EQ(chosen, c.result == "missing" ? "The selected Cinema 4D installation was not found. Redshift needs "
                                              "Cinema 4D 2023 or newer."
                                            : c.result);
  }
  // Without projects, or for another format or profile, no installation is looked for.
  auto request = request_of({{"a"}}, ExportFormat::fbx);
  request.cinema_project = true;
  // installs({}) would report nothing, so success shows the lookup never ran for fbx.
  auto session = begin_export_operation(dir.path(), request, "/usr/bin/blender", installs({}));
  ASSERT_TRUE(session);
  EXPECT_FALSE((*session)->cinema_install);
  // Nothing is copied into output for this fbx request without the Unreal profile.
  EXPECT_TRUE(fs::is_empty((*session)->work_dir / "output"));
}

// Only fbx with unreal_engine_5 copies the carried import script and read-me into output, byte for
// byte. The same profile with dae leaves output empty.
TEST(ExportOperations, UnrealFilesOnlyForFbxToUnreal) {
  testing::TempDir dir;
  auto request = request_of({{"a"}}, ExportFormat::fbx);
  request.material_profile = ExportTarget::unreal_engine_5;
  auto unreal = begin_export_operation(dir.path(), request, "/usr/bin/blender", nullptr);
  ASSERT_TRUE(unreal) << unreal.error();
  const fs::path output = (*unreal)->work_dir / "output";
  // The script is saved under another file name than its carried key.
  EXPECT_EQ(testing::read_file(output / "Velmora Import Unreal.py"), *carried_text("unreal/velmora_unreal.py"));
  EXPECT_EQ(testing::read_file(output / "Read me.txt"), *carried_text("unreal/Read me.txt"));
  request.format = ExportFormat::dae;
  auto dae = begin_export_operation(dir.path(), request, "/usr/bin/blender", nullptr);
  ASSERT_TRUE(dae);
  EXPECT_TRUE(fs::is_empty((*dae)->work_dir / "output"));
}

// Abort answers success for an unknown id and on repeat. It moves a running session to cancelled
// and leaves a session marked finishing as it was.
TEST(ExportOperations, AbortReachesOnlyARunningSession) {
  testing::TempDir dir;
  EXPECT_TRUE(abort_export_operation("no-such-id"));
  auto session = begin_export_operation(dir.path(), request_of({{"a"}}), std::nullopt, nullptr);
  ASSERT_TRUE(session);
  ASSERT_TRUE(abort_export_operation((*session)->id));
  EXPECT_EQ((*session)->cancel->load(), CancelState::cancelled);
  ASSERT_TRUE(abort_export_operation((*session)->id));
  EXPECT_EQ((*session)->cancel->load(), CancelState::cancelled);

  auto finishing = begin_export_operation(dir.path(), request_of({{"a"}}), std::nullopt, nullptr);
  ASSERT_TRUE(finishing);
  (*finishing)->cancel->store(CancelState::finishing);
  ASSERT_TRUE(abort_export_operation((*finishing)->id));
  EXPECT_EQ((*finishing)->cancel->load(), CancelState::finishing);
}

// Ending a session removes its work folder only while that path is still the real folder made for
// it.
TEST(ExportOperations, EndRemovesOnlyTheSessionsOwnFolder) {
  testing::TempDir dir;
  // The user deleted the work folder: the end stops quietly.
  auto deleted = begin_export_operation(dir.path(), request_of({{"a"}}), std::nullopt, nullptr);
  ASSERT_TRUE(deleted);
  fs::remove_all((*deleted)->work_dir);
  deleted->reset();

  // A link put in the work folder's place is left alone, and so is what it points to.
  fs::create_directory(dir.path() / "keep");
  testing::write_file(dir.path() / "keep" / "precious", "x");
  auto replaced = begin_export_operation(dir.path(), request_of({{"a"}}), std::nullopt, nullptr);
  ASSERT_TRUE(replaced);
  const fs::path work = (*replaced)->work_dir;
  fs::remove_all(work);
  // The link takes the work folder's exact path, so only the entry's type, not its name, tells it
  // apart.
  fs::create_directory_symlink(dir.path() / "keep", work);
  replaced->reset();
  EXPECT_TRUE(fs::exists(dir.path() / "keep" / "precious"));
  // The link survives as well as its target.
  EXPECT_TRUE(fs::is_symlink(work));
}

// What a killed program left in the destinations it exported to goes at the next start; a link is
// removed itself, and a running program's work folder stays.
TEST(ExportOperations, StartUpRemovesWorkFoldersOfEndedPrograms) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path data = root / "data", swept = root / "swept", busy = root / "busy";
  for (const auto& folder : {data, swept, busy, root / "precious"}) fs::create_directory(folder);
  testing::write_file(root / "precious/file", "x");
  // A child that exits at once and is reaped gives a process id whose program has ended; folders
  // named with it count as leftovers.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // Names begin with the process id. dead + "0" and dead + "1" are the ended child's, and alive
  // carries this process's own id.
  const std::string dead = ".Velmora-export-" + std::to_string(ended) + "-1-";
  const std::string alive = ".Velmora-export-" + std::to_string(::getpid()) + "-1-0";
  fs::create_directories(swept / (dead + "0") / "output");
  testing::write_file(swept / (dead + "0") / "0.glb", "x");
  // This leftover is a link to precious; it must go as a link while precious/file stays.
  fs::create_directory_symlink(root / "precious", swept / (dead + "1"));
  fs::create_directory(busy / alive);
  // busy is remembered twice, yet ends up listed once.
  for (const auto& folder : {swept, busy, busy}) remember_export_destination(data, folder);
  remove_export_leftovers(data);
  EXPECT_TRUE(fs::is_empty(swept));
  EXPECT_TRUE(fs::exists(root / "precious/file"));
  EXPECT_TRUE(fs::exists(busy / alive));
  // Only the destination that still holds a work folder is listed for the next start.
  EXPECT_EQ(testing::read_file(data / export_destinations_file), busy.string() + '\0');
}

}  // namespace
}  // namespace velmora::model_export
