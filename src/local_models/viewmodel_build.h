#pragma once
// The first-person viewmodel build from the user's own game archive: arms wearing the default or a
// chosen pair of gloves, holding the weapon, with its clips, cached under a key of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"
#include "records/ipc_requests.h"
#include "records/viewmodel_records.h"

namespace velmora::local_models {

// "<stamp>-b1-<definition>-<paint>-<glove definition>-<glove paint>", each absent value 0; the glove
// numbers are 0 whenever the default gloves are worn.
std::string local_viewmodel_key(std::uint64_t stamp, const records::LocalViewModelRequest& request);

Result<records::ViewModelExport> build_local_viewmodel(const std::filesystem::path& root,
                                                       const records::LocalViewModelRequest& request);

}  // namespace velmora::local_models
