#pragma once
// Cinema 4D projects beside DAE exports, built by c4dpy in one batch.
#include <cstdint>
#include <filesystem>

#include "model_export/finish.h"
#include "model_export/operations.h"
#include "platform/result.h"

namespace velmora::model_export {

Status run_cinema_batch(const ExportSession& session, const std::filesystem::path& c4dpy,
                        const ProgressSender& progress, std::uint64_t total);

}  // namespace velmora::model_export
