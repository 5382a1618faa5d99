/*
 * Tests for finishing an export. Each test starts a session through begin_export_operation, writes
 * a GLB file into the work folder for every requested part and marks it staged, then runs
 * finish_export_operation. The helper that finishes records every progress callback and reads the
 * job list and the Blender log before it releases the session. The checks cover the folder layout,
 * numbered names, refusals that leave the destination untouched, the Octane image prefix and the
 * diagnostic-line helpers. Blender runs use an executable Python script that stands in for
 * Blender.
 */
#include "model_export/finish.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "export_glb.h"
#include "export_tools/blender_imports.h"
#include "model_export/carried_texts.h"
#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;
using records::ExportFormat;
using records::ExportTarget;

// One progress callback, holding the phase name and its done and total counts; the defaulted ==
// lets a whole sequence of callbacks be compared with one EXPECT_EQ.
struct Sent {
  std::string phase;
  std::uint64_t done, total;
  bool operator==(const Sent&) const = default;
};

struct Run {
  // Starts as a failure until finish stores the real outcome of finish_export_operation.
  Result<fs::path> result = fail("not run");
  std::vector<Sent> progress;
  std::string models_json;  // read before the session ends
  std::string blender_log;
  std::vector<std::string> left_in_work_dir;
};

// Builds a request with one file entry per name and starts the operation. The default name "Model"
// is the folder name that TakenNamesGiveTheNextNumber expects to be numbered.
SessionHandle begin(const fs::path& destination, std::vector<std::string> names, ExportFormat format,
                    std::optional<fs::path> blender = std::nullopt, ExportTarget profile = ExportTarget::blender,
                    std::string name = "Model") {
  records::ExportRequest request;
  request.name = std::move(name);
  request.format = format;
  request.material_profile = profile;
  for (auto& file : names) request.files.push_back({std::move(file)});
  auto session = begin_export_operation(destination, request, std::move(blender), nullptr);
  EXPECT_TRUE(session) << session.error();
  return std::move(*session);
}

// Writes the same bytes for every part as "<index>.glb" in the work folder, for example 0.glb and
// 1.glb for two parts, and flags each part as staged so that finishing accepts the export as
// complete.
void stage_all(ExportSession& session, const std::string& bytes) {
  for (std::size_t i = 0; i < session.files.size(); ++i) {
    testing::write_file(session.work_dir / (std::to_string(i) + ".glb"), bytes);
    session.files[i].staged = true;
  }
}

// The job list and the Blender log are read before reset, because releasing the handle ends the
// session and its work folder is gone afterwards, as BlenderConvertsEveryPartInOneRun checks.
Run finish(SessionHandle session) {
  Run run;
  run.result = finish_export_operation(*session, [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
    run.progress.push_back({std::string(phase), done, total});
  });
  run.models_json = testing::read_file(session->work_dir / "models.json");
  run.blender_log = testing::read_file(session->work_dir / "Blender-process.log");
  session.reset();
  return run;
}

// Lists every path under dir, recursively and relative to dir, sorted so that the comparison does
// not depend on directory order. A folder appears both as its own entry and as the prefix of its
// contents, for example "Knife" and "Knife/Knife.glb".
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(entry.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A stand-in for Blender: a Python script that reads its job list and acts as told.
fs::path fixture_blender(const fs::path& dir, const std::string& action) {
  // The script writes args.json next to itself, so the command line lands in dir/bin. It finds the
  // job list as the argument after "--" and the work folder as the folder of the --python script,
  // then runs the test's action.
  const fs::path path = dir / "bin" / "blender";
  testing::write_file(path,
                      "#!/usr/bin/env python3\n"
                      "import json, os, sys, time\n"
                      "args = sys.argv[1:]\n"
                      "open(os.path.join(os.path.dirname(sys.argv[0]), 'args.json'), 'w').write(json.dumps(args))\n"
                      "models = json.load(open(args[args.index('--') + 1]))\n"
                      "work = os.path.dirname(args[args.index('--python') + 1])\n" +
                          action);
  // The owner needs execute permission so the file can be run directly through its python3 shebang
  // line.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// For each model n, counting from 1, this writes an output file, writes the count 4*n to
// blender_progress.txt and pauses. The pause lets each count be seen, which the expected
// {"blender", 4, 8} step relies on.
const std::string write_outputs =
    "for n, model in enumerate(models, 1):\n"
    "    open(model['output'], 'w').write('model')\n"
    "    open(os.path.join(work, 'blender_progress.txt'), 'w').write(str(4 * n))\n"
    "    time.sleep(0.3)\n";

// The three names differ only in case, so they clash: the first keeps "Knife" and the later ones
// get " (2)" and " (3)" by their position. Progress goes through write 0 to 3 of 3, then final 0
// of 1.
TEST(ExportFinish, GlbPartsAreMovedUnderTheExportName) {
  testing::TempDir dir;
  auto session = begin(dir.path(), {"Knife", "knife", "KNIFE"}, ExportFormat::glb, std::nullopt,
                       ExportTarget::cinema4d_standard, "Knife");
  stage_all(*session, testing::minimal_glb());
  auto run = finish(std::move(session));
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(*run.result, fs::canonical(dir.path()) / "Knife");
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"Knife", "Knife/KNIFE (3).glb", "Knife/Knife.glb", "Knife/knife (2).glb"}));
  EXPECT_EQ(testing::read_file(dir.path() / "Knife/KNIFE (3).glb"), testing::minimal_glb());
  // The private work folder's permissions do not follow the result out.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir.path() / "Knife").permissions(), static_cast<fs::perms>(0777 & ~mask));
  EXPECT_EQ(fs::status(dir.path() / "Knife/Knife.glb").permissions(), static_cast<fs::perms>(0666 & ~mask));
  EXPECT_EQ(run.progress,
            (std::vector<Sent>{{"write", 0, 3}, {"write", 1, 3}, {"write", 2, 3}, {"write", 3, 3}, {"final", 0, 1}}));
}

// "Model" is taken by a file and "Model (2)" by an empty folder, so the export goes to "Model
// (3)". The existing folder must stay empty, which shows it is not reused.
TEST(ExportFinish, TakenNamesGiveTheNextNumber) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "Model", "a file");
  fs::create_directory(dir.path() / "Model (2)");
  auto session = begin(dir.path(), {"a"}, ExportFormat::gltf);
  stage_all(*session, testing::two_image_glb());
  auto run = finish(std::move(session));
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.result->filename(), "Model (3)");
  // The second image of two_image_glb serves both occlusion and metallic-roughness, so glTF output
  // writes it as the ORM texture.
  EXPECT_TRUE(fs::exists(dir.path() / "Model (3)/a Textures/002_ORM.png"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "Model (2)"));
}

// There are three refusals in one destination: a part that is not staged, a cancel flag set before
// finishing, and bytes that are not a GLB. The destination must end empty, so neither an export
// folder nor a work folder is left behind.
TEST(ExportFinish, RefusalsLeaveTheDestinationAsItWas) {
  testing::TempDir dir;
  auto incomplete = begin(dir.path(), {"a", "b"}, ExportFormat::glb);
  stage_all(*incomplete, testing::minimal_glb());
  incomplete->files[1].staged = false;
  EXPECT_EQ(finish(std::move(incomplete)).result.error(), "The export is incomplete.");

  auto cancelled = begin(dir.path(), {"a"}, ExportFormat::glb);
  stage_all(*cancelled, testing::minimal_glb());
  cancelled->cancel->store(CancelState::cancelled);
  EXPECT_EQ(finish(std::move(cancelled)).result.error(), "Export cancelled.");

  auto bad = begin(dir.path(), {"a"}, ExportFormat::gltf);
  stage_all(*bad, "not a glb");
  EXPECT_EQ(finish(std::move(bad)).result.error(), "Invalid GLB model.");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// As the cases show, for Octane the runs of spaces and punctuation become single hyphens and the
// edges are trimmed. A name with nothing left gives "Velmora_", long names are cut (60 a's give
// 48), and other profiles get no prefix.
TEST(ExportFinish, OctanePrefix) {
  const struct {
    ExportTarget profile;
    std::string name, prefix;
  } cases[] = {
      {ExportTarget::cinema4d_octane, "AK-47 _ Redline (Field-Tested)", "AK-47-Redline-Field-Tested_"},
      {ExportTarget::cinema4d_octane, "!!!", "Velmora_"},
      {ExportTarget::cinema4d_octane, "--Нож__", "Нож_"},
      {ExportTarget::cinema4d_octane, std::string(60, 'a'), std::string(48, 'a') + "_"},
      // Letters of four bytes: the image names after the prefix must still fit 255 bytes.
      {ExportTarget::cinema4d_octane, testing::repeated("𠀀", 48), testing::repeated("𠀀", 40) + "_"},
      {ExportTarget::cinema4d_standard, "AK-47", ""},
  };
  for (const auto& c : cases) {
    // A bare session with only the format, profile and name set is enough for these cases.
    ExportSession session;
    session.format = ExportFormat::dae;
    session.profile = c.profile;
    session.name = c.name;
    EXPECT_EQ(dae_image_prefix(session), c.prefix) << c.name;
  }
}

TEST(ExportFinish, LastDiagnosticsLine) {
  // The last line that holds any non-whitespace is returned without its trailing \r. Input made
  // only of blanks gives "".
  EXPECT_EQ(last_diagnostics_line("a\nRuntimeError: no geometry\r\n\n  \n\t\n"), "RuntimeError: no geometry");
  EXPECT_EQ(last_diagnostics_line("only"), "only");
  EXPECT_EQ(last_diagnostics_line(" \n\n"), "");
}

TEST(ExportFinish, LastPythonErrorLine) {
  const struct {
    std::string log;
    std::string line;
  } cases[] = {
      {"Blender 3.4.1\nError: Python: Traceback (most recent call last):\n  File \"/w/convert.py\", line 7, in "
       "<module>\n    import numpy\nModuleNotFoundError: No module named 'numpy'\n\nError: script failed, file: "
       "'/w/convert.py', exiting.\n",
       "ModuleNotFoundError: No module named 'numpy'"},
      {"Traceback (most recent call last):\r\n  File \"a.py\", line 1\r\nKeyError: 'a'\r\n\r\nDuring handling of the "
       "above exception, another exception occurred:\r\n\r\nTraceback (most recent call last):\r\n  File \"a.py\", "
       "line 3\r\n    f(\r\n\t^\r\nSyntaxError: '(' was never closed\r\nmore\r\n",
       "SyntaxError: '(' was never closed"},
      {"Error: script failed, file: '/w/convert.py', exiting.\n", ""},
      {"Traceback (most recent call last):\n  File \"a.py\", line 1\n", ""},
  };
  // The cases show that the exception line of the last traceback wins, so the SyntaxError beats
  // the earlier KeyError. Blender's own "Error: script failed" line is never taken, and a
  // traceback without an exception line gives "".
  for (const auto& c : cases) EXPECT_EQ(last_python_error_line(c.log), c.line) << c.log;
}

// The probe vouches for the conversion only while it imports every module that the script does.
TEST(ExportFinish, TheProbesImportsHoldEveryModuleOfTheConversionScript) {
  // Splits a comma-separated list, drops leading spaces and keeps each name up to its first space,
  // so "numpy as np" yields "numpy".
  const auto list_of = [](std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find(',', start), text.size());
      std::string_view name = text.substr(start, end - start);
      name = name.substr(name.find_first_not_of(' '));
      names.emplace_back(name.substr(0, name.find(' ')));
      start = end + 1;
    }
    return names;
  };
  // Skipping seven characters assumes the probe text begins with "import ", the same prefix that
  // the script lines are matched against below.
  const std::vector<std::string> probed = list_of(std::string_view(export_tools::blender_imports).substr(7));
  const auto script = carried_text("convert.py");
  ASSERT_TRUE(script);
  int imports = 0;
  for (std::size_t start = 0; start < script->size();) {
    const std::size_t end = std::min(script->find('\n', start), script->size());
    std::string_view line = script->substr(start, end - start);
    start = end + 1;
    // Leading spaces are removed so that imports indented inside functions are counted as well.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    std::vector<std::string> modules;
    if (line.starts_with("import "))
      modules = list_of(line.substr(7));
    else if (line.starts_with("from ") && line.find(" import ") != std::string_view::npos)
      modules = list_of(line.substr(5, line.find(" import ") - 5));
    for (const auto& module : modules) {
      ++imports;
      EXPECT_NE(std::find(probed.begin(), probed.end(), module), probed.end()) << line;
    }
  }
  // This fails the test if no import line was found in the script, so it cannot pass with nothing
  // checked.
  EXPECT_GT(imports, 0);
}

TEST(ExportFinish, BlenderConvertsEveryPartInOneRun) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "out");
  const fs::path blender = fixture_blender(dir.path(), write_outputs);
  auto session = begin(dir.path() / "out", {"Knife", "Gloves"}, ExportFormat::fbx, blender);
  const fs::path work = session->work_dir;
  session->files[1].animated = true;
  stage_all(*session, testing::two_image_glb());
  auto run = finish(std::move(session));
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(
      entries(*run.result),
      (std::vector<std::string>{"Gloves Materials.json", "Gloves Textures", "Gloves Textures/001_BaseColor.png",
                                "Gloves Textures/002_ORM.png", "Gloves.fbx", "Knife Materials.json", "Knife Textures",
                                "Knife Textures/001_BaseColor.png", "Knife Textures/002_ORM.png", "Knife.fbx"}));
  // The job list holds the resolved destination path, so the expected text is built from the
  // canonical folder.
  const std::string output = (fs::canonical(dir.path() / "out") / work.filename() / "output").string();
  EXPECT_EQ(run.models_json, R"([{"animated":false,"output":")" + output +
                                 R"(/Knife.fbx","profile":"blender","source":")" + output +
                                 R"(/.velmora-0.gltf"},{"animated":true,"output":")" + output +
                                 R"(/Gloves.fbx","profile":"blender","source":")" + output + R"(/.velmora-1.gltf"}])");
  // The expected command line runs in the background with factory settings and autoexec off, and
  // makes a Python error exit with code 1. It runs the probe expression, then the carried script,
  // then the job list path after "--".
  EXPECT_EQ(nlohmann::json::parse(testing::read_file(dir.path() / "bin/args.json")),
            nlohmann::json({"--background", "--factory-startup", "--disable-autoexec", "--python-exit-code", "1",
                            "--python-expr", export_tools::blender_imports, "--python", (work / "convert.py").string(),
                            "--", (work / "models.json").string()}));
  // Blender counts four steps a model. The last count comes once from the progress file and once after
  // the output check.
  const std::vector<Sent> expected{{"write", 0, 2},   {"write", 1, 2},   {"write", 2, 2},   {"blender", 0, 8},
                                   {"blender", 4, 8}, {"blender", 8, 8}, {"blender", 8, 8}, {"final", 0, 1}};
  EXPECT_EQ(run.progress, expected);
  EXPECT_FALSE(fs::exists(work));
}

// Each case runs in a fresh folder. A nonzero exit gives "Blender could not export the models."
// followed by the log's last line and, when it differs, the last Python error line. In the fifth
// case the last line keeps its leading spaces and the earlier ValueError is chosen. Every failure
// must leave the destination empty.
TEST(ExportFinish, BlenderOutcomes) {
  const struct {
    const char* name;
    std::string action;
    std::string result;
  } cases[] = {
      {"empty output", "open(models[0]['output'], 'w')\n", "Blender did not create a requested model."},
      {"exit 1 with blank lines at the end",
       "print('Traceback (most recent call last):')\nprint('RuntimeError: The model has no geometry after "
       "import.')\nprint()\nprint('   ')\nsys.exit(1)\n",
       "Blender could not export the models. RuntimeError: The model has no geometry after import."},
      {"exit 1 silently", "sys.exit(1)\n", "Blender could not export the models. No diagnostics returned."},
      {"Blender's own last line after the script's traceback",
       "print('Error: Python: Traceback (most recent call last):')\nprint('  File \"convert.py\", line 7')\n"
       "print(\"ModuleNotFoundError: No module named 'numpy'\")\nprint()\n"
       "print(\"Error: script failed, file: 'convert.py', exiting.\")\nsys.exit(1)\n",
       "Blender could not export the models. Error: script failed, file: 'convert.py', exiting. "
       "ModuleNotFoundError: No module named 'numpy'"},
      // As Debian's Blender leaves it when its glTF importer raises: the operator's message holds the
      // importer's traceback, and Blender's own copy of it, cut short, comes last.
      {"Blender's importer raises",
       "print('Traceback (most recent call last):')\nprint('  File \"gltf2_io_binary.py\", line 71')\n"
       "print('ValueError: buffer is smaller than requested size')\n"
       "print('Traceback (most recent call last):')\nprint('  File \"convert.py\", line 868')\n"
       "print('RuntimeError: Error: Python: Traceback (most recent call last):')\n"
       "print('  File \"gltf2_io_binary.py\", line 71')\nprint('ValueError: buffer is smaller than requested size')\n"
       "print('Location: ops.py:113')\nprint()\nprint('Error: Python: Traceback (most recent call last):')\n"
       "print('  File \"gltf2_blender_scene.py\", line 36, in create')\n"
       "print('    BlenderNode.create_vnode(g... truncated')\nsys.exit(1)\n",
       "Blender could not export the models.     BlenderNode.create_vnode(g... truncated ValueError: buffer is smaller "
       "than requested size"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    fs::create_directory(dir.path() / "out");
    auto session = begin(dir.path() / "out", {"a"}, ExportFormat::dae, fixture_blender(dir.path(), c.action));
    stage_all(*session, testing::minimal_glb());
    auto run = finish(std::move(session));
    // A success is turned into "ok" so that it shows up as a mismatch against the expected
    // message.
    EXPECT_EQ(run.result ? "ok" : run.result.error(), c.result) << c.name;
    EXPECT_TRUE(fs::is_empty(dir.path() / "out")) << c.name;
  }
}

// Debian's Blender runs the carried conversion script with the command line as finishing builds it;
// a part without geometry fails with the script's own error line, whatever Blender printed after it.
TEST(ExportFinish, DebiansBlenderRunsTheCarriedScript) {
  // minimal_glb has a mesh with no primitives, so the real conversion script has no geometry to
  // import.
  if (!fs::exists("/usr/bin/blender")) GTEST_SKIP() << "blender is not installed";
  testing::TempDir dir;
  auto session = begin(dir.path(), {"a"}, ExportFormat::fbx, "/usr/bin/blender");
  stage_all(*session, testing::minimal_glb());
  auto run = finish(std::move(session));
  ASSERT_FALSE(run.result);
  EXPECT_TRUE(run.result.error().starts_with("Blender could not export the models. ")) << run.result.error();
  EXPECT_TRUE(run.result.error().ends_with(" ConversionError: The model has no geometry after import."))
      << run.result.error() << "\n"
      << run.blender_log;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A folder named with the byte 0xFF is never valid UTF-8. The JSON job list cannot hold such a
// path, so the export is refused and nothing is written to the destination.
TEST(ExportFinish, JobListNeedsUtf8Paths) {
  testing::TempDir dir;
  const fs::path destination = dir.path() / "\xFF";
  fs::create_directory(destination);
  auto session = begin(destination, {"a"}, ExportFormat::fbx, fixture_blender(dir.path(), write_outputs));
  stage_all(*session, testing::minimal_glb());
  EXPECT_EQ(finish(std::move(session)).result.error(), "The export folder path is not valid UTF-8.");
  EXPECT_TRUE(fs::is_empty(destination));
}

TEST(ExportFinish, AbortStopsBlender) {
  testing::TempDir dir;
  auto session = begin(dir.path(), {"a"}, ExportFormat::fbx, fixture_blender(dir.path(), "time.sleep(60)\n"));
  stage_all(*session, testing::minimal_glb());
  auto cancel = session->cancel;
  // After half a second this moves the state from running to cancelled. The compare-exchange
  // leaves any other state in place, and the fixture would otherwise sleep for a full minute.
  std::thread abort([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto expected = CancelState::running;
    cancel->compare_exchange_strong(expected, CancelState::cancelled);
  });
  auto run = finish(std::move(session));
  abort.join();
  EXPECT_EQ(run.result.error(), "Export cancelled.");
  // Only the fixture's bin folder may remain, so the work folder must be removed after the
  // cancellation.
  for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), "bin");
}

// The destination moved away and a link put in its place, to a copy of the work folder: nothing is
// done through the link, and the work folder in the moved destination is still removed.
TEST(ExportFinish, ADestinationSwappedForALinkIsNotFollowed) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "D");
  auto session = begin(dir.path() / "D", {"a"}, ExportFormat::glb);
  stage_all(*session, testing::minimal_glb());
  // The work folder name is taken now, because the session and its fields end inside finish.
  const std::string work_name = session->work_dir.filename();
  fs::rename(dir.path() / "D", dir.path() / "moved");
  fs::create_directory(dir.path() / "elsewhere");
  // "elsewhere" gets a copy of the work folder, including 0.glb and the output folder, and then
  // the link at 425 puts it in the place of D.
  fs::copy(dir.path() / "moved", dir.path() / "elsewhere", fs::copy_options::recursive);
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "D");
  auto run = finish(std::move(session));
  EXPECT_EQ(run.result.error(), "Папку назначения переместили или заменили во время экспорта. Повторите экспорт.");
  // The copy is untouched, which shows nothing was done through the link.
  EXPECT_EQ(entries(dir.path() / "elsewhere"),
            (std::vector<std::string>{work_name, work_name + "/0.glb", work_name + "/output"}));
  // The real work folder inside the moved destination is still removed.
  EXPECT_TRUE(fs::is_empty(dir.path() / "moved"));
}

// The cases show that max_corona adds a read-me and an import script, cinema4d_octane adds a
// materials script as well, and blender adds nothing beside the model and its Materials.json.
TEST(ExportFinish, DaeCompanionsByProfile) {
  const struct {
    ExportTarget profile;
    std::vector<std::string> companions;
  } cases[] = {
      {ExportTarget::max_corona, {"Read me.txt", "Velmora Import DAE.py"}},
      {ExportTarget::cinema4d_octane, {"Read me.txt", "Velmora Import DAE.py", "Velmora Materials.py"}},
      {ExportTarget::blender, {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    fs::create_directory(dir.path() / "out");
    auto session =
        begin(dir.path() / "out", {"a"}, ExportFormat::dae, fixture_blender(dir.path(), write_outputs), c.profile);
    stage_all(*session, testing::minimal_glb());
    auto run = finish(std::move(session));
    ASSERT_TRUE(run.result) << run.result.error();
    std::vector<std::string> expected = {"a Materials.json", "a.dae"};
    expected.insert(expected.begin(), c.companions.begin(), c.companions.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(*run.result), expected);
    // The max_corona import script must be the carried text byte for byte.
    if (c.profile == ExportTarget::max_corona) {
      EXPECT_EQ(testing::read_file(*run.result / "Velmora Import DAE.py"),
                std::string(*carried_text("3dsmax/Velmora Import DAE.py")));
    }
  }
}

}  // namespace
}  // namespace velmora::model_export
