#pragma once
// The texture maps of the prop and charm bake: the colour map with its adjustments baked in, and
// occlusion, roughness and metalness packed into one RGB map as glTF reads them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "glb/material_params.h"
#include "platform/result.h"

namespace velmora::glb {

inline constexpr std::uint64_t kCharmImageLimit = 67'108'864;  // decoded bytes of one input map
inline constexpr std::uint64_t kCharmOrmPixelLimit = 16'777'216;

struct ColorAdjustments {
  double brightness = 1.0;
  double contrast = 1.0;
  double hue_shift = 0.0;  // radians
  double saturation = 1.0;
  double roughness_brightness = 1.0;
  double roughness_contrast = 1.0;
};

// One byte per pixel, rows top to bottom; a constant is 1 × 1.
struct ChannelMap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
};

// One RGBA pixel of the colour bake; sin and cos of the hue shift are taken once per image.
struct HueRotation {
  double sin = 0.0;
  double cos = 1.0;
};
void adjust_color_pixel(std::uint8_t* rgba, const ColorAdjustments& adjustments, const HueRotation& rotation);

// The colour PNG as 8-bit RGBA with brightness, contrast, hue and saturation applied in linear light.
Result<std::string> bake_charm_color_map(const std::filesystem::path& file, const ColorAdjustments& adjustments);

// The parameter as a single-channel map: its default when missing, a bracketed constant, or the
// first sample of each pixel of the texture it names.
Result<ChannelMap> load_charm_channel(const std::filesystem::path& folder, const MaterialParams& params,
                                      const std::string& key, double default_value);

// Roughness brightness and contrast, limited per pixel by the tint mask when there is one.
void adjust_roughness(ChannelMap& roughness, double brightness, double contrast, const ChannelMap* tint_mask);

// Red occlusion, green roughness, blue metalness, each map stretched by nearest sampling to the
// largest width and height.
Result<std::string> bake_charm_orm_map(const ChannelMap& roughness, const ChannelMap& metalness,
                                       const ChannelMap& occlusion);

// x clamped to [0, 1], times 255, halves rounded away from zero.
std::uint8_t unit_to_byte(double x);

}  // namespace velmora::glb
