#pragma once
// A small PNG encoder: 8-bit RGB or RGBA, not interlaced, filter type 0, deflate level 6.
#include <cstdint>
#include <vector>

namespace velmora::game_files {

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, int channels,
                                     const std::vector<std::uint8_t>& pixels);

// A width x height image shading from `rgb` to a darker tone, so each texture is recognisable.
std::vector<std::uint8_t> gradient_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb);

}  // namespace velmora::game_files
