#pragma once
// The process-wide counter that numbers export sessions and the Unreal installer's staging names.
#include <cstdint>

namespace velmora::model_export {

// Each call answers a new number (atomic fetch-and-add).
std::uint64_t next_export_counter();

}  // namespace velmora::model_export
