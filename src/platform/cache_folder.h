#pragma once
// Cache folders made and opened without following a link at their names: a link planted there
// would send the cache's files to a place where they are never counted or evicted.
#include <filesystem>
#include <initializer_list>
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

}  // namespace velmora::platform
