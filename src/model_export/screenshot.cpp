/*
 * Saves a rendered PNG screenshot where the user chooses. save_screenshot checks the bytes, asks
 * the dialog for a path and passes the path to write_screenshot. write_screenshot writes a
 * uniquely named staging file beside the target, flushes and closes it, and renames it over the
 * target.
 */
#include "model_export/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/fd_io.h"
#include "platform/unicode.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

bool is_acceptable_png(std::span<const std::uint8_t> bytes) {
  // Only the size bounds and the signature are checked.
  return bytes.size() >= png_signature.size() && bytes.size() <= max_screenshot_bytes &&
         std::equal(png_signature.begin(), png_signature.end(), bytes.begin());
}

Status write_screenshot(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const fs::path folder = target.parent_path();
  // A bare file name has an empty parent and is refused.
  if (folder.empty() || !target.has_filename()) return fail(no_folder_text);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail(save_failed_text);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // The staging file sits in the target's own folder, so the rename stays on one file system and
  // replaces the target in a single step.
  const fs::path staging = folder / (std::string(screenshot_staging_prefix) + std::to_string(::getpid()) + "-" +
                                     std::to_string(nanoseconds) + ".tmp");
  // O_EXCL and O_NOFOLLOW make an existing file or a link at the staging name fail the open.
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(write_failed_text);
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool written = platform::write_all(fd, data) == 0 && ::fsync(fd) == 0;
  // A failed close can report a lost write on some file systems.
  const bool closed = ::close(fd) == 0;
  // Every failure removes the staging file and leaves the target as it was.
  if (!written || !closed || ::rename(staging.c_str(), target.c_str()) != 0) {
    ::unlink(staging.c_str());
    return fail(write_failed_text);
  }
  return {};
}

Result<std::optional<std::string>> save_screenshot(std::span<const std::uint8_t> png, const ScreenshotDialog& ask) {
  if (!is_acceptable_png(png)) return fail(unreadable_png_text);
  auto chosen = ask();
  if (!chosen) return fail(std::move(chosen.error()));
  // A cancelled dialog writes nothing and returns an empty result, not an error.
  if (!*chosen) return std::optional<std::string>();
  const fs::path target = **chosen;
  auto written = write_screenshot(target, png);
  if (!written) return fail(std::move(written.error()));
  return std::optional<std::string>(platform::utf8_lossy(target.native()));
}

}  // namespace velmora::model_export
