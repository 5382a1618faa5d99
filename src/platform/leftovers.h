#pragma once
// What a killed process leaves behind: its staging files and folders, named by staging_name, and
// the export work folders and Blender probe folders named after the process, which nothing else
// would ever remove.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// The process id in a name made by staging_name(prefix) (prefix + pid + "-" + nanoseconds);
// nothing for any other name.
std::optional<pid_t> staging_name_owner(std::string_view name, std::string_view prefix);

// The same for names of prefix + pid followed by `numbers` groups of "-" and decimal digits.
std::optional<pid_t> numbered_name_owner(std::string_view name, std::string_view prefix, int numbers);

// Removes the entries directly in folder whose names staging_name(prefix) made for a process that
// has ended. A link is removed itself, never what it points to. Best effort: an entry that cannot
// be removed stays for the next call.
void remove_stale_stages(const std::filesystem::path& folder, std::string_view prefix);

// The same inside an open folder, for names of numbered_name_owner(prefix, numbers), and only for
// entries of this user.
void remove_stale_entries_at(int folder, std::string_view prefix, int numbers);

// The same in the open folder and in every folder below it, each opened through its parent's
// descriptor without following a link; a stage of a live process is left whole.
void remove_stale_entries_below(int folder, std::string_view prefix, int numbers);

// Removes name inside the open folder parent with everything below it; a link is removed itself, a
// folder through its own descriptor, so nothing outside is ever reached. True when it is gone.
bool remove_tree_at(int parent, const std::string& name);

}  // namespace velmora::platform
