#pragma once
// What a killed process leaves behind: its staging files and folders, named by staging_name, which
// nothing else would ever remove.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::platform {

// The process id in a name made by staging_name(prefix) (prefix + pid + "-" + nanoseconds);
// nothing for any other name.
std::optional<pid_t> staging_name_owner(std::string_view name, std::string_view prefix);

// Removes the entries directly in folder whose names staging_name(prefix) made for a process that
// has ended. A link is removed itself, never what it points to. Best effort: an entry that cannot
// be removed stays for the next call.
void remove_stale_stages(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace velmora::platform
