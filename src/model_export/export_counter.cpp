/*
 * Holds one process-wide atomic counter; each call returns the next value, starting from zero.
 */
#include "model_export/export_counter.h"

#include <atomic>

namespace velmora::model_export {
namespace {

std::atomic<std::uint64_t> export_session_counter{0};

}  // namespace

std::uint64_t next_export_counter() { return export_session_counter.fetch_add(1); }

}  // namespace velmora::model_export
