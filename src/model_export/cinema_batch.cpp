#include "model_export/cinema_batch.h"

#include "model_export/carried_texts.h"

namespace velmora::model_export {

// The batch script is not carried yet.
Status run_cinema_batch(const ExportSession& /*session*/, const std::filesystem::path& /*c4dpy*/,
                        const ProgressSender& /*progress*/, std::uint64_t /*total*/) {
  return fail(carried_text_missing);
}

}  // namespace velmora::model_export
