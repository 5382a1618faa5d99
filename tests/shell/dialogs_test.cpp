/*
 * Covers three things: how screenshot names are cleaned, the QA mode and what dialogs report with
 * no window system. In QA mode a dialog takes its scripted answer from a file in the folder named
 * by VELMORA_QA_DATA_DIR and appends one JSON line describing itself to a log there. QaFolder sets
 * that variable before each HeadlessShell is built and reads the log back, while the last test
 * unsets it so real dialogs are attempted.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/dialogs.h"
#include "shell/headless_shell.h"

namespace velmora::shell {
namespace {

TEST(ScreenshotNameTest, DropsForbiddenCharactersAndKeepsTheFirst180) {
  struct Case {
    std::string name, clean;
  };
  // The 200 '?' case shows characters are dropped before the 180-character cut; cutting first
  // would keep 180 '?' and leave an empty name.
  const Case cases[] = {
      {"a/b:c?d*e", "abcde"},
      {"<>:\"/\\|?*", ""},
      {"tab\there\x7f", "tabhere"},
      {"AK-47 | Редлайн.png", "AK-47  Редлайн.png"},
      {"x\xc2\x85y", "xy"},  // U+0085 is a control character
      {std::string(300, 'a'), std::string(180, 'a')},
      {std::string(200, '?') + "ok", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_screenshot_name(c.name), c.clean) << c.name;
  // Counted in characters, not bytes.
  std::string cyrillic;
  for (int i = 0; i < 200; ++i) cyrillic += "ж";
  // Each 'ж' is two UTF-8 bytes, so 180 kept characters make 360 bytes, not 180.
  EXPECT_EQ(sanitize_screenshot_name(cyrillic).size(), 360u);
}

// Per-process folder so parallel test runs do not share answer or log files; the destructor also
// unsets the variable so later tests leave QA mode.
struct QaFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velmora-qa-dialogs-" + std::to_string(::getpid()));
  QaFolder() {
    std::filesystem::create_directories(path);
    ::setenv("VELMORA_QA_DATA_DIR", path.c_str(), 1);
  }
  ~QaFolder() {
    ::unsetenv("VELMORA_QA_DATA_DIR");
    std::filesystem::remove_all(path);
  }
  std::vector<nlohmann::json> log() {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path / qa_dialog_log_file);
    // Every log line must be a complete JSON object; nlohmann::json::parse throws on a malformed
    // line and fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
};

TEST(QaDialogsTest, AnswersComeFromTheAnswerFileInOrderPerDialog) {
  QaFolder qa;
  std::ofstream(qa.path / qa_dialog_answers_file) << R"([
        {"dialog": "screenshot", "path": "/tmp/shot.png"},
        {"dialog": "folder", "cancel": true},
        {"dialog": "folder", "path": "/games/cs2"},
        {"dialog": "blender", "error": "no such file"}
    ])";
  HeadlessShell shell;
  // Answers are matched by dialog kind in file order: this first folder picker takes the cancel
  // answer, the next one takes "/games/cs2", and the screenshot answer waits for the screenshot
  // dialog although it is listed first.
  auto folder_cancel = show_folder_picker(shell, "main", true, FolderPurpose::Cs2Folder);
  ASSERT_TRUE(folder_cancel.has_value());
  // The outer value means the dialog was answered; an empty inner value means the user cancelled.
  EXPECT_FALSE(folder_cancel->has_value());
  auto folder = show_folder_picker(shell, "main", false, FolderPurpose::ExportDestination);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->value(), "/games/cs2");
  auto shot = show_save_screenshot_dialog(shell, "main", "a/b?.png", false);
  EXPECT_EQ(shot->value(), "/tmp/shot.png");
  auto blender = show_blender_picker(shell, std::nullopt);
  ASSERT_FALSE(blender.has_value());
  EXPECT_EQ(blender.error(), "no such file");
  // Used answers are gone.
  auto again = show_save_screenshot_dialog(shell, "main", "x", true);
  // With no answer left for its kind, the dialog yields an error instead of a path.
  EXPECT_FALSE(again.has_value());

  const auto log = qa.log();
  // Five entries because the unanswered screenshot call is logged too; the true/false argument
  // picks English or Russian texts, as titles 0 and 4 against 1 and 2 show.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0]["title"], "Installed CS2 folder");
  EXPECT_EQ(log[0]["acceptLabel"], "Select folder");
  EXPECT_EQ(log[1]["title"], "Папка для экспорта");
  EXPECT_EQ(log[1]["acceptLabel"], "Выбрать папку");
  EXPECT_EQ(log[2]["title"], "Сохранить снимок Velmora");
  // "a/b?.png" is cleaned by the same rule tested above before it is suggested.
  EXPECT_EQ(log[2]["suggestedName"], "ab.png");
  EXPECT_EQ(log[3]["title"], "Choose your installed Blender executable");
  EXPECT_EQ(log[3]["owner"], nullptr);
  EXPECT_EQ(log[4]["title"], "Save Velmora screenshot");
}

// The decompiler picker is an open-file dialog like Blender's, with answers of its own kind.
TEST(QaDialogsTest, TheDecompilerPickerTakesOnlyDecompilerAnswers) {
  QaFolder qa;
  std::ofstream(qa.path / qa_dialog_answers_file) << R"([
        {"dialog": "blender", "path": "/usr/bin/blender"},
        {"dialog": "decompiler", "path": "/opt/s2v/Source2Viewer-CLI"}
    ])";
  HeadlessShell shell;
  // The blender answer listed first is skipped, showing answers are looked up by kind rather than
  // taken from the front of the file.
  auto chosen = show_decompiler_picker(shell, "main");
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(chosen->value(), "/opt/s2v/Source2Viewer-CLI");
  EXPECT_EQ(show_blender_picker(shell, "main")->value(), "/usr/bin/blender");
  const auto log = qa.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["dialog"], "decompiler");
  EXPECT_EQ(log[0]["title"], "Choose a Source 2 decompiler (Source2Viewer-CLI)");
  EXPECT_EQ(log[1]["dialog"], "blender");
}

TEST(DialogsTest, WithoutAWindowSystemTheDialogsFailWithTheirOwnTexts) {
  ::unsetenv("VELMORA_QA_DATA_DIR");
  HeadlessShell shell;
  // Dialogs wait for the main thread, which here is the thread serving the headless shell.
  std::promise<void> done;
  std::vector<std::string> errors;
  // The dialogs run on a second thread because they need this thread, which serves the shell
  // inside invoke below.
  std::thread caller([&] {
    errors.push_back(show_folder_picker(shell, "main", true, FolderPurpose::UnrealProject).error());
    errors.push_back(show_save_screenshot_dialog(shell, "main", "x", true).error());
    done.set_value();
  });
  auto finished = done.get_future();
  Call call;
  call.command = "wait";
  // invoke keeps this thread serving the shell until the "wait" call is answered; the answer is
  // sent only after both dialogs have returned, so they are served meanwhile.
  shell.invoke(
      [&](Call c) {
        std::thread([c = std::move(c), &finished]() mutable {
          finished.wait();
          c.responder.json("null");
        }).detach();
      },
      std::move(call));
  caller.join();
  EXPECT_EQ(errors,
            (std::vector<std::string>{"Не удалось открыть выбор папки", "Не удалось открыть окно сохранения снимка"}));
}

}  // namespace
}  // namespace velmora::shell
