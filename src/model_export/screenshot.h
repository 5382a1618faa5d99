#pragma once
// Saving a screenshot that the page rendered: the PNG check, the save dialog and a write that
// replaces an existing file only by a complete new one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::model_export {

inline constexpr const char* unreadable_png_text = "Не удалось прочитать PNG-снимок";
inline constexpr const char* no_folder_text = "Не удалось определить папку снимка";
inline constexpr const char* save_failed_text = "Не удалось сохранить снимок";
inline constexpr const char* write_failed_text = "Не удалось записать снимок в выбранную папку";
inline constexpr const char* screenshot_staging_prefix = ".Velmora-shot-";
inline constexpr std::size_t max_screenshot_bytes = 134'217'728;

// At least the 8-byte PNG signature, at most 128 MiB; nothing else of the file is examined.
bool is_acceptable_png(std::span<const std::uint8_t> bytes);

// Through ".Velmora-shot-<pid>-<ns>.tmp" in the target's folder, flushed and renamed over the target.
Status write_screenshot(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// The save dialog: the chosen path, nothing when cancelled, or its error text.
using ScreenshotDialog = std::function<Result<std::optional<std::string>>()>;

// The saved path as text, or nothing when the dialog was cancelled. A PNG that fails the check opens
// no dialog.
Result<std::optional<std::string>> save_screenshot(std::span<const std::uint8_t> png, const ScreenshotDialog& ask);

}  // namespace velmora::model_export
