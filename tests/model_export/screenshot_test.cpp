/*
 * Checks save_screenshot and write_screenshot, which take PNG bytes, ask a callback for the
 * destination, and write through a staging file that is renamed over the target. Refused bytes
 * never reach the callback, and a callback that answers no path cancels without writing. Write
 * failures map to fixed error texts and leave no staging file behind. The last test drives the
 * same command through the velmora-ipc tool with canned dialog answers.
 */
#include "model_export/screenshot.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/run_process.h"
#include "support/test_files.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sixteen-byte sample: its first eight bytes alone are accepted, seven are not, and the whole
// vector is the screenshot written later.
const std::vector<std::uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Staging files start with .Velmora-shot-; any left in the folder itself (subfolders are not
// searched) means a write did not clean up.
bool staging_left(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".Velmora-shot-")) return true;
  return false;
}

TEST(ScreenshotTest, OnlyABoundedFileWithThePngSignatureIsAccepted) {
  const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
  // One byte over max_screenshot_bytes and starting with the accepted eight bytes, so only its
  // size is wrong; its first max_screenshot_bytes bytes still pass.
  std::vector<std::uint8_t> too_large(max_screenshot_bytes + 1);
  std::copy(png.begin(), png.begin() + 8, too_large.begin());
  EXPECT_TRUE(is_acceptable_png(std::span(png).first(8)));
  EXPECT_TRUE(is_acceptable_png(std::span(too_large).first(max_screenshot_bytes)));
  for (const auto& refused : {std::vector<std::uint8_t>(png.begin(), png.begin() + 7), jpeg, too_large}) {
    // Records whether the destination callback ran; it must not run for refused bytes.
    bool asked = false;
    auto answer = save_screenshot(refused, [&]() -> Result<std::optional<std::string>> {
      asked = true;
      return std::nullopt;
    });
    EXPECT_EQ(answer, fail(unreadable_png_text));
    EXPECT_FALSE(asked);
  }
}

TEST(ScreenshotTest, CancellingWritesNothingAndSavingReplacesTheFileWhole) {
  TempDir dir;
  // A callback that answers no path cancels: the result holds no path and the folder stays empty.
  auto cancelled = save_screenshot(png, [] { return Result<std::optional<std::string>>(std::nullopt); });
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  const fs::path target = dir.path() / "shot.png";
  // A longer existing file shows that the new file replaces it whole rather than being written
  // over its start.
  write_file(target, "an older and longer screenshot");
  auto saved = save_screenshot(png, [&] { return Result<std::optional<std::string>>(target.string()); });
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, target.string());
  EXPECT_EQ(read_file(target), text_of(png));
  EXPECT_FALSE(staging_left(dir.path()));
}

TEST(ScreenshotTest, WriteFailuresAnswerInRussianAndLeaveNoStagingFile) {
  TempDir dir;
  // A bare file name with no folder part is refused before anything is written.
  EXPECT_EQ(write_screenshot("shot.png", png), fail(no_folder_text));
  EXPECT_EQ(write_screenshot(dir.path() / "missing/shot.png", png), fail(write_failed_text));
  // A folder where the file should go cannot be replaced by the rename.
  fs::create_directories(dir.path() / "taken.png/inside");
  EXPECT_EQ(write_screenshot(dir.path() / "taken.png", png), fail(write_failed_text));
  EXPECT_FALSE(staging_left(dir.path()));
  // The folder standing where the file should go is left intact.
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken.png/inside"));
}

TEST(ScreenshotTest, TheCommandChecksThePngBeforeAnyDialogAndWritesTheChosenFile) {
  TempDir data;
  const fs::path qa = data.path() / "velmora-qa-shot";
  fs::create_directories(qa);
  // Runs the built velmora-ipc tool with the save_screenshot command; VELMORA_QA_DATA_DIR points
  // it at the qa folder for dialog answers and the dialog log.
  const std::string ipc = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";
  auto run = [&](const std::string& args) {
    return testing::run_process({ipc, "save_screenshot", args}, {{"VELMORA_QA_DATA_DIR", qa.string()}});
  };

  auto bad = run(R"({"png":[1,2,3],"suggestedName":"a","english":true})");
  EXPECT_EQ(bad.out, std::string(unreadable_png_text) + "\n");
  EXPECT_EQ(bad.exit_code, 1);
  // No dialog log means the bytes were refused before any dialog opened.
  EXPECT_FALSE(fs::exists(qa / "qa-dialog-log.jsonl"));

  const fs::path target = data.path() / "shot.png";
  // Answers the screenshot dialog with the target path.
  write_file(qa / "qa-dialog-answers.json", R"([{"dialog":"screenshot","path":")" + target.string() + R"("}])");
  std::string bytes = "[";
  // The PNG travels as a JSON array of byte numbers.
  for (std::size_t i = 0; i < png.size(); ++i) bytes += (i ? "," : "") + std::to_string(png[i]);
  bytes += "]";
  auto good = run(R"({"png":)" + bytes + R"(,"suggestedName":"a?b","english":true})");
  // The tool prints the saved path as a JSON string.
  EXPECT_EQ(good.out, "\"" + target.string() + "\"\n");
  EXPECT_EQ(read_file(target), text_of(png));
  // The suggested name a?b reaches the dialog as ab, and english true gives the English title.
  EXPECT_NE(read_file(qa / "qa-dialog-log.jsonl").find(R"("suggestedName":"ab","title":"Save Velmora screenshot")"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::model_export
