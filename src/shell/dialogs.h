#pragma once
// The modal file dialogs of the commands. They may be called from any thread
// except the main one: the dialog itself always runs on the main loop. In QA mode
// (VELMORA_QA_DATA_DIR set) answers come from the QA answer file instead of a window
// (format in the README, QA mode).
#include <optional>
#include <string>

#include "platform/result.h"
#include "shell/shell.h"

namespace velmora::shell {

enum class FolderPurpose { Cs2Folder, ExportDestination, UnrealProject };

Result<std::optional<std::string>> show_folder_picker(Shell& shell, std::optional<std::string> owner, bool english,
                                                      FolderPurpose purpose);
Result<std::optional<std::string>> show_blender_picker(Shell& shell, std::optional<std::string> owner);
Result<std::optional<std::string>> show_decompiler_picker(Shell& shell, std::optional<std::string> owner);
Result<std::optional<std::string>> show_save_screenshot_dialog(Shell& shell, std::optional<std::string> owner,
                                                               const std::string& suggested_name, bool english);

// Drops control characters and the characters < > : " / \ | ? *, keeps the first 180 characters.
std::string sanitize_screenshot_name(const std::string& name);

inline constexpr const char* qa_dialog_answers_file = "qa-dialog-answers.json";
inline constexpr const char* qa_dialog_log_file = "qa-dialog-log.jsonl";

}  // namespace velmora::shell
