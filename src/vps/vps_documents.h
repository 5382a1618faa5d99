#pragma once
// The documents a component run rewrites after every component (index, report, memo): each one
// staged, flushed and renamed over its target, so a reader finds the old document or the new one.
// The folders' entries are flushed once at the end of the run rather than after every rename: a
// run rewrites the same few names hundreds of times, and only the last rename of each matters.
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace velmora::vps {

struct DocumentWrite {
  std::filesystem::path target;
  std::string_view compact_json;
};

// Stages every document before the first rename, so their flushes go to the disk together; then
// renames them in order. Nothing is renamed when a staging step fails. Texts as write_json_atomic's.
Status replace_documents(std::span<const DocumentWrite> documents);

// Flushes the entries of each folder (after the renames into it).
Status flush_folders(std::span<const std::filesystem::path> folders);

}  // namespace velmora::vps
