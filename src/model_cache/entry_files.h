#pragma once
// The files a cache entry holds (the model caches' and the local sticker cache's), checked before
// the entry is reused and before a file is served: each is a regular file directly in the key
// folder, never a link, opened without waiting on a pipe, and where its format states its own
// length the file holds all of it: a GLB's declared length, a PNG's chunks from its signature to
// IEND. Other files (material texts, "entry.json") have no such length to check; their readers
// parse them whole.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace velmora::model_cache {

// The file opened for reading. Fails with "invalid asset location" for a bad name, a missing
// file, a link or anything but a regular file, and with "damaged asset" for a cut or changed one.
// A folder swapped out by a store that replaces it is looked up again from its path.
Result<platform::UniqueFd> open_entry_file(const std::filesystem::path& folder, std::string_view name);

// The whole file as open_entry_file opens it, refused with "asset too large" past limit bytes.
Result<std::string> read_entry_file(const std::filesystem::path& folder, std::string_view name, std::uint64_t limit);

// True when a file named in an entry's "files" map cannot be opened whole.
bool cache_entry_has_bad_file(const std::map<std::string, std::string>& files, const std::filesystem::path& folder);

}  // namespace velmora::model_cache
