/*
 * Shows the shell's folder, open-file and save dialogs, or answers them from files when
 * VELMORA_QA_DATA_DIR is set. Each picker fills a DialogRequest and hands it to show. In QA mode,
 * show takes the next answer for that dialog from the answers file and logs what would have been
 * shown. Otherwise it runs shell.show_dialog on the main thread and blocks on a future until it
 * returns. Outside QA mode, the folder and screenshot pickers replace dialog failures with their
 * own texts. Screenshot names are cleaned before they are suggested.
 */
#include "shell/dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace velmora::shell {
namespace {

constexpr const char* folder_open_error = "Не удалось открыть выбор папки";
constexpr const char* folder_choose_error = "Не удалось выбрать папку";
constexpr const char* screenshot_error = "Не удалось открыть окно сохранения снимка";

// These are the dialog names in the QA answer file. The final return covers a kind value outside
// the enum.
const char* dialog_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Folder:
      return "folder";
    case DialogKind::OpenFile:
      return "blender";
    case DialogKind::SavePng:
      return "screenshot";
  }
  return "folder";
}

std::optional<std::filesystem::path> qa_folder() {
  const char* value = std::getenv("VELMORA_QA_DATA_DIR");
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

// Serialises QA answers, so two dialogs in the process never take the same entry or write the
// answers file at once.
std::mutex qa_lock;

// Takes the first answer written for this kind of dialog out of the answer file, and
// logs what the dialog would have shown so tests can check titles.
DialogAnswer qa_answer(const std::filesystem::path& folder, const DialogRequest& request, const std::string& kind) {
  std::lock_guard guard(qa_lock);
  {
    nlohmann::json shown = {{"dialog", kind},
                            {"title", request.title},
                            {"acceptLabel", request.accept_label},
                            {"suggestedName", request.suggested_name},
                            {"owner", request.owner ? nlohmann::json(*request.owner) : nlohmann::json()}};
    // The log gets one JSON line per dialog, appended before the answer is looked up, so a dialog
    // without an answer is still logged.
    std::ofstream log(folder / qa_dialog_log_file, std::ios::app);
    log << shown.dump() << '\n';
  }
  const auto path = folder / qa_dialog_answers_file;
  std::ifstream in(path);
  if (!in) return fail("QA dialog answer file missing: " + path.string());
  // The file is parsed without exceptions: invalid JSON yields a discarded value, which fails the
  // array check.
  nlohmann::json answers = nlohmann::json::parse(in, nullptr, false);
  if (!answers.is_array()) return fail("QA dialog answer file is not a JSON array");
  for (auto it = answers.begin(); it != answers.end(); ++it) {
    // Entries that are not objects, or that belong to another dialog, are skipped and stay in the
    // file.
    if (!it->is_object() || it->value("dialog", "") != kind) continue;
    const nlohmann::json entry = *it;
    // The entry is copied before erase, which invalidates it. The shortened list is written to a
    // ".next" file and renamed over the answers, so each answer is consumed once.
    answers.erase(it);
    const auto staging = path.string() + ".next";
    {
      std::ofstream out(staging, std::ios::trunc);
      out << answers.dump();
    }
    std::filesystem::rename(staging, path);
    // An "error" string gives a failure with that text; otherwise a "path" string is the answer;
    // otherwise the answer is an empty optional.
    if (entry.contains("error") && entry["error"].is_string()) return fail(entry["error"].get<std::string>());
    if (entry.contains("path") && entry["path"].is_string())
      return std::optional<std::string>(entry["path"].get<std::string>());
    return std::optional<std::string>();
  }
  return fail("QA dialog answer missing for " + kind);
}

// qa_kind: the dialog's name in the QA answer file when its kind alone does not tell it.
DialogAnswer show(Shell& shell, const DialogRequest& request, const char* qa_kind = nullptr) {
  if (auto folder = qa_folder()) return qa_answer(*folder, request, qa_kind ? qa_kind : dialog_name(request.kind));
  // The request is copied into the main-thread task, and this thread blocks on the future until
  // that task sets the answer.
  auto answer = std::make_shared<std::promise<DialogAnswer>>();
  auto result = answer->get_future();
  shell.run_on_main([&shell, request, answer] { answer->set_value(shell.show_dialog(request)); });
  return result.get();
}

// Decodes one UTF-8 sequence; invalid bytes count as one character each.
size_t sequence_length(const std::string& text, size_t at, char32_t& code) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // A continuation byte or any other lead byte gives 0, which counts as invalid.
  size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    code = 0xFFFD;
    return 1;
  }
  // The mask keeps the lead byte's payload bits. For "é" (C3 A9), C3 & 0x1F is 0x03, and (0x03 <<
  // 6) | (A9 & 0x3F) gives 0xE9.
  code = length == 1 ? byte : byte & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    // A byte that is not a continuation makes only the lead byte count, as U+FFFD, so the scan
    // resumes at the next byte.
    if ((next & 0xC0) != 0x80) {
      code = 0xFFFD;
      return 1;
    }
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

}  // namespace

std::string sanitize_screenshot_name(const std::string& name) {
  std::string clean;
  size_t kept = 0;
  // At most 180 characters are kept, counted as decoded sequences rather than bytes. C0 controls,
  // DEL, C1 controls and <>:"/\|?* are dropped. An invalid byte decodes as U+FFFD, passes both
  // tests and is kept as its original single byte.
  for (size_t at = 0; at < name.size() && kept < 180;) {
    char32_t code = 0;
    const size_t length = sequence_length(name, at, code);
    const bool control = code <= 31 || (code >= 127 && code <= 159);
    const bool reserved =
        code < 128 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(code)) != std::string_view::npos;
    if (!control && !reserved) {
      clean.append(name, at, length);
      ++kept;
    }
    at += length;
  }
  return clean;
}

Result<std::optional<std::string>> show_folder_picker(Shell& shell, std::optional<std::string> owner, bool english,
                                                      FolderPurpose purpose) {
  DialogRequest request;
  request.kind = DialogKind::Folder;
  request.owner = std::move(owner);
  switch (purpose) {
    case FolderPurpose::Cs2Folder:
      request.title = english ? "Installed CS2 folder" : "Папка установленной CS2";
      break;
    case FolderPurpose::ExportDestination:
      request.title = english ? "Export destination" : "Папка для экспорта";
      break;
    case FolderPurpose::UnrealProject:
      request.title = english ? "Folder containing the Unreal .uproject file" : "Папка с файлом .uproject";
      break;
  }
  request.accept_label = english ? "Select folder" : "Выбрать папку";
  auto answer = show(shell, request);
  // In QA mode the answer file's own failure text passes through. Otherwise
  // dialog_unavailable_text maps to the open error, and any other failure maps to the choose
  // error.
  if (!answer && !qa_folder())
    return fail(answer.error() == dialog_unavailable_text ? folder_open_error : folder_choose_error);
  return answer;
}

Result<std::optional<std::string>> show_blender_picker(Shell& shell, std::optional<std::string> owner) {
  DialogRequest request;
  request.kind = DialogKind::OpenFile;
  request.owner = std::move(owner);
  request.title = "Choose your installed Blender executable";
  // Blender's executable on Linux has no ".exe" suffix.
  request.filter_name = "Blender executable (blender)";
  request.filter_pattern = "blender";
  return show(shell, request);
}

// The decompiler's Linux release names its program "Source2Viewer-CLI"; any file may be chosen,
// the command checks it.
Result<std::optional<std::string>> show_decompiler_picker(Shell& shell, std::optional<std::string> owner) {
  DialogRequest request;
  request.kind = DialogKind::OpenFile;
  request.owner = std::move(owner);
  request.title = "Choose a Source 2 decompiler (Source2Viewer-CLI)";
  return show(shell, request, "decompiler");
}

Result<std::optional<std::string>> show_save_screenshot_dialog(Shell& shell, std::optional<std::string> owner,
                                                               const std::string& suggested_name, bool english) {
  DialogRequest request;
  request.kind = DialogKind::SavePng;
  request.owner = std::move(owner);
  request.title = english ? "Save Velmora screenshot" : "Сохранить снимок Velmora";
  request.filter_name = "PNG (*.png)";
  request.filter_pattern = "*.png";
  request.suggested_name = sanitize_screenshot_name(suggested_name);
  auto answer = show(shell, request);
  // Outside QA mode, every failure of the save dialog becomes this one text.
  if (!answer && !qa_folder()) return fail(screenshot_error);
  return answer;
}

}  // namespace velmora::shell
