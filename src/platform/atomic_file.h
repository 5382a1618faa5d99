#pragma once
// Crash-safe file and folder publishing: a reader sees the old content or the new, never a part.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

// The step that failed, so callers can word their own messages per step.
enum class AtomicWriteStep { CreateFolder, CreateStaging, Write, Flush, Rename };

struct AtomicWriteError {
  AtomicWriteStep step;
  std::string message;  // the operating system's text
};

// Nanoseconds since the Unix epoch (0 for a clock set before 1970); part of every staging name.
std::uint64_t nanoseconds_since_epoch();

// prefix + process id + "-" + nanoseconds since the epoch.
std::string staging_name(std::string_view prefix);

// The prefix of the staging files and folders that the atomic writers leave beside their targets
// (staging_name(file_stage_prefix)).
inline constexpr const char* file_stage_prefix = ".velmora-stage-";

// Writes bytes to target through a staging file in the target's folder, flushed and renamed over
// the target; missing folders are created. No staging file is left behind on failure.
std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Renames a fully written folder to target_dir, failing when anything already exists there
// (plain rename would silently replace an empty folder).
Status publish_dir_no_replace(const std::filesystem::path& staged_dir, const std::filesystem::path& target_dir);

// The same between names inside two open folders, so neither folder is found again by its path.
Status publish_dir_no_replace_at(int from_folder, const std::string& from, int to_folder, const std::string& to);

// Swaps a fully written folder with the existing target_dir in one step, so a reader of target_dir
// finds the old folder or the new one, never neither. The old folder ends at staged_dir's name.
Status exchange_dirs(const std::filesystem::path& staged_dir, const std::filesystem::path& target_dir);

// Flushes every regular file and folder below dir (dir included) to the disk.
Status fsync_tree(const std::filesystem::path& dir);

// Flushes one folder's entries (after a rename inside it).
Status fsync_dir(const std::filesystem::path& dir);

// The operating system's text for an errno value.
std::string system_message(int error_number);

}  // namespace velmora::platform
