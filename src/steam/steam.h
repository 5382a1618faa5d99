#pragma once
// Finding the Counter-Strike 2 archive "pak01_dir.vpk": the user's saved choice, otherwise Steam's
// folders and library files; and the bodies of the game-folder commands.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/record.h"

namespace velmora::steam {

// The answer of "steam_assets" and "set_cs2_folder"; keys written in this order.
struct Cs2ArchiveStatus {
  std::string archive_path;
  std::string folder_path;
  bool automatic = false;
};
inline auto record_declaration(const Cs2ArchiveStatus*) {
  using namespace records::declare;
  using R = Cs2ArchiveStatus;
  return record<R>("Cs2ArchiveStatus", required("archivePath", &R::archive_path),
                   required("folderPath", &R::folder_path), required("automatic", &R::automatic));
}

// The saved choice, validated again; nothing when absent or no longer valid.
std::optional<std::filesystem::path> saved_cs2_archive_path();
// The Steam search; nothing when no library holds the game.
std::optional<std::filesystem::path> find_cs2_archive();
// Steam's folders on this desktop, in search order; only absolute ones.
std::vector<std::filesystem::path> steam_roots();

Result<std::filesystem::path> validate_cs2_folder(std::string_view path);
// Saves the choice, or with nothing goes back to the automatic search.
Status store_cs2_archive_path(const std::optional<std::filesystem::path>& archive);

std::optional<std::string> vdf_line_value(std::string_view line, std::string_view key);

Cs2ArchiveStatus make_cs2_archive_status(const std::filesystem::path& archive, bool automatic);
// "null", or the status as a JSON object with its keys in order.
std::string serialize_cs2_archive_status(const std::optional<Cs2ArchiveStatus>& status);

// Command bodies. "steam_assets" never fails by itself.
std::optional<Cs2ArchiveStatus> steam_assets();
// "path" null (nothing) returns to the automatic search.
Result<std::optional<Cs2ArchiveStatus>> set_cs2_folder(const std::optional<std::string>& path);

struct FolderPickerTexts {
  std::string title;
  std::string confirm;
};
// The native folder dialog: the chosen folder, nothing when cancelled, or the dialog's error text.
using FolderPicker = std::function<Result<std::optional<std::string>>(const FolderPickerTexts& texts, bool english)>;
Result<std::optional<std::string>> choose_cs2_folder(bool english, const FolderPicker& picker);

}  // namespace velmora::steam
