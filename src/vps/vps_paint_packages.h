#pragma once
// One finish published as a paint package: its paint record and every material file by blob path.
#include <cstdint>
#include <string>

#include "platform/result.h"
#include "vps/vps_components.h"

namespace velmora::vps {

// "v2/paint/<revision>/<definition>-<paint>.json"
std::string paint_package_path(const std::string& revision, std::uint32_t definition_index, std::uint32_t paint_index);

Result<std::string> build_paint_package(ComponentContext& context, std::uint32_t definition_index,
                                        std::uint32_t paint_index);

}  // namespace velmora::vps
