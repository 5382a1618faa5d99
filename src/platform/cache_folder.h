#pragma once
// Cache folders made and opened without following a link at their names: a link planted there
// would send the cache's files to a place where they are never counted or evicted. Below a cache's
// own folder, what the cache cannot trust is removed rather than refused.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace velmora::platform {

// Opens base (made when missing; a link there is followed, as the data folder may be one), then
// each name below it in turn, made when missing. A link or a non-folder at one of the names is
// refused, naming it: "<path> — ссылка, а не папка" or "<path> — не папка"; any other failure
// gives the system's text.
Result<UniqueFd> open_cache_folder(const std::filesystem::path& base, std::initializer_list<std::string_view> names);

// The same refusals for an existing folder, which is neither made nor opened; a missing one passes.
Status refuse_linked_folder(const std::filesystem::path& folder);

// What a cache keeps at a name of its own is either a plain file or a plain folder. Anything else
// found there cannot be trusted and is removed: a link itself (never what it leads to), a pipe, a
// socket, a device, and a folder in a file's place with everything below it, through descriptors.
enum class OwnEntry { file, folder };

// Removes what is at name in the open folder unless it is a plain `kind`; true when nothing else
// is left there. A link or pipe goes by a call that leaves a folder alone, so a racing mend never
// takes the folder another process has just made in its place.
bool remove_untrusted_at(int folder, const std::string& name, OwnEntry kind);

// The folder name inside an open cache folder, made when missing; what cannot be trusted at its
// name is removed first.
Result<UniqueFd> open_own_folder_at(int parent, const std::string& name);

}  // namespace velmora::platform
