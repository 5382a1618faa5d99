#include "model_export/cinema_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "model_export/carried_texts.h"
#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;

const fs::path standin = fs::path(VELMORA_SOURCE_DIR) / "tools/c4dpy-standin/c4dpy";

const std::string dae =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
    "  <library_materials><material id=\"m0\" name=\"VL_M0000\"/></library_materials>\n"
    "</COLLADA>\n";
// Its one material name and velmoraPbr index 0, with no maps, match the DAE's single material.
const std::string sidecar =
    R"({"images":[],"textures":[],"materials":[{"name":"VL_M0000"}],)"
    R"("velmoraPbr":{"version":1,"profile":"cinema4d-standard","materials":[{"index":0,"maps":{}}]}})";

// One progress callback; the defaulted == lets EXPECT_EQ compare them.
struct Sent {
  std::string phase;
  std::uint64_t done, total;
  bool operator==(const Sent&) const = default;
};

struct Batch {
  ExportSession session;
  std::vector<Sent> progress;

  Batch(const fs::path& root, const std::vector<std::string>& stems) {
    // The folder name that fake_c4dpy changes into, so both must change together.
    session.work_dir = root / ".Velmora-export-1";
    // Left as running, so the batch is never cancelled in these tests.
    session.cancel = std::make_shared<std::atomic<CancelState>>(CancelState::running);
    const fs::path output = session.work_dir / "output";
    fs::create_directories(output / "tex");
    for (const char* name : {"Velmora Import DAE.py", "Velmora Materials.py"})
      testing::write_file(output / name, *carried_text(std::string("cinema4d/") + name));
    for (const auto& stem : stems) {
      testing::write_file(output / (stem + ".dae"), dae);
      testing::write_file(output / (stem + " Materials.json"), sidecar);
      session.files.push_back({output / (stem + ".dae"), false, true});
    }
  }

  // Progress is appended in call order, so front and back are the first and last reports.
  Status run(const fs::path& c4dpy) {
    return run_cinema_batch(
        session, c4dpy,
        [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
          progress.push_back({std::string(phase), done, total});
        },
        session.files.size());
  }
};

// A c4dpy that only runs the given shell lines in the work folder.
fs::path fake_c4dpy(const fs::path& dir, const std::string& lines) {
  const fs::path path = dir / "fake" / "c4dpy";
  // The fake sits in dir/fake, so "$(dirname "$0")/.." is dir; this finds the work folder only
  // when Batch was built with dir.path() as its root.
  testing::write_script(path, "cd \"$(dirname \"$0\")/../.Velmora-export-1\"\n" + lines);
  return path;
}

TEST(CinemaBatch, ProjectsBesideEachDaeInANonAsciiFolder) {
  testing::TempDir dir;
  testing::ScopedEnv mode("VELMORA_C4DPY_MODE", std::nullopt);
  // Non-ASCII letters in both the folder and a stem must reach c4dpy and the JSON list.
  Batch batch(dir.path() / "Wörk ü", {"Knife", "Glöve"});
  ASSERT_TRUE(batch.run(standin)) << testing::read_file(batch.session.work_dir / "Cinema4D-process.log");
  for (const auto& file : batch.session.files) {
    fs::path project = file.path;
    // replace_extension changes the copy, so the session's path stays as it was.
    EXPECT_TRUE(testing::read_file(project.replace_extension("c4d")).starts_with("C4D-STUB\n"));
  }
  EXPECT_EQ(batch.progress.front(), (Sent{"cinema", 0, 2}));
  EXPECT_EQ(batch.progress.back(), (Sent{"cinema", 2, 2}));
  // Exact text: one entry per DAE in session order, with the paths written as they are, non-ASCII
  // letters included.
  EXPECT_EQ(testing::read_file(batch.session.work_dir / "cinema_projects.json"),
            "[{\"dae\":\"" + batch.session.files[0].path.string() + "\",\"project\":\"" +
                (batch.session.work_dir / "output/Knife.c4d").string() + "\"},{\"dae\":\"" +
                batch.session.files[1].path.string() + "\",\"project\":\"" +
                (batch.session.work_dir / "output/Glöve.c4d").string() + "\"}]");
}

TEST(CinemaBatch, ExitOneAfterCompleteStillSucceeds) {
  testing::TempDir dir;
  testing::ScopedEnv mode("VELMORA_C4DPY_MODE", "exit-1");
  Batch batch(dir.path(), {"Knife"});
  EXPECT_TRUE(batch.run(standin));
}

TEST(CinemaBatch, FailureDetails) {
  // Traces: the second fake's result-file text after "error: " wins over its printed tag; the
  // fourth gives the last line left after dropping CR and blank lines; the sixth reports complete
  // but makes only Knife.c4d, so the missing Fork.c4d is reported.
  const struct {
    std::string mode;      // of the stand-in; empty: the fake's lines
    std::string fake;      // shell lines of a fake c4dpy
    std::string expected;  // the answer
  } cases[] = {
      {"importer-error", "", "Cinema 4D: ImportFailure('Cinema 4D could not import the DAE file.')"},
      {"", "printf 'error: R(x)' > cinema_result.txt\necho VELMORA_CINEMA_ERROR other\n", "Cinema 4D: R(x)"},
      {"tag-only", "", "Cinema 4D: Stand-in error tag"},
      {"", "echo first\nprintf 'last line\\r\\n  \\n\\n'\nexit 1\n", "Cinema 4D: last line"},
      {"silent", "", std::string("Cinema 4D: ") + cinema_default_detail},
      {"", "printf complete > cinema_result.txt\necho x > output/Knife.c4d\n", cinema_missing_project_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + c.fake);
    testing::TempDir dir;
    // For the fake cases the mode is set to an empty value rather than unset.
    testing::ScopedEnv mode("VELMORA_C4DPY_MODE", c.mode);
    Batch batch(dir.path(), {"Knife", "Fork"});
    const auto answer = batch.run(c.fake.empty() ? standin : fake_c4dpy(dir.path(), c.fake));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
  }
}

TEST(CinemaBatch, TheFirstRunPromptStopsC4dpy) {
  testing::TempDir dir;
  testing::ScopedEnv mode("VELMORA_C4DPY_MODE", "prompt");
  Batch batch(dir.path(), {"Knife"});
  const auto answer = batch.run(standin);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Cinema 4D's command-line tool (c4dpy) must be opened once by itself"))
      << answer.error();
}

TEST(CinemaBatch, Bootstrap) {
  std::string hex;
  // hex_encode appends two lowercase hex digits per byte; ö is two UTF-8 bytes, so three
  // characters give eight digits.
  hex_encode("Wö/", hex);
  EXPECT_EQ(hex, "57c3b62f");
  // The path reaches Python as hex of its UTF-8 bytes, so quotes or non-ASCII letters in it need
  // no escaping; cinema_batch.py is then read as bytes and run as __main__ from that folder.
  EXPECT_EQ(cinema_bootstrap("/tmp/é"),
            "import os,binascii,io; os.chdir(binascii.unhexlify('2f746d702fc3a9').decode('utf-8')); "
            "eval(compile(io.open('cinema_batch.py','rb').read(),'cinema_batch.py','exec'),{'__name__':'__main__'})");
}

}  // namespace
}  // namespace velmora::model_export
