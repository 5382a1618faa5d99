/*
 * Bakes the charm texture maps. The colour PNG is widened to RGBA, and each pixel is taken to
 * linear light, adjusted, and written back as sRGB before encoding. Single-channel maps come from
 * a default, a constant, or the first sample of each texture pixel; roughness can be rescaled
 * under a tint mask. Three such maps are then packed into one RGB image by nearest sampling. Each
 * decoded input is capped by kCharmImageLimit and the packed image by kCharmOrmPixelLimit pixels.
 */
#include "glb/charm_maps.h"

#include <algorithm>
#include <cmath>

#include "glb/png_image.h"

namespace velmora::glb {

namespace fs = std::filesystem;

namespace {

// sRGB decode of one byte to linear [0, 1]; below 0.04045 the curve is a straight line, e.g. byte
// 5 gives 0.0196 / 12.92 ≈ 0.0015.
double to_linear(std::uint8_t sample) {
  const double x = sample / 255.0;
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// Rounded, clamped to a byte; NaN (from extreme adjustments such as inf × 0) gives 0.
std::uint8_t to_byte(double scaled) {
  if (std::isnan(scaled)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(scaled), 0.0, 255.0));
}

std::uint8_t to_srgb_byte(double v) {
  // The inverse curve with exponent 1/2.4; e is clamped so out-of-range light still lands in a
  // byte, e.g. v = 1 gives 1.055 − 0.055 = 1, byte 255.
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
  return to_byte(std::clamp(e, 0.0, 1.0) * 255.0);
}

// The decoded image as RGBA: grey spread over the three colours, missing alpha made opaque.
std::vector<std::uint8_t> to_rgba(const png::Image& image) {
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  std::vector<std::uint8_t> rgba(pixels * 4);
  const std::uint8_t* in = image.pixels.data();
  std::uint8_t* out = rgba.data();
  // in advances by channels, so image.pixels must hold width × height × channels bytes; any
  // channel count other than 1 to 3 is read as four bytes.
  for (std::size_t i = 0; i < pixels; ++i, in += image.channels, out += 4) {
    switch (image.channels) {
      case 1:
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
        break;
      case 2:
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[1];
        break;
      case 3:
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
        break;
      default:
        std::copy(in, in + 4, out);
        break;
    }
  }
  return rgba;
}

}  // namespace

// std::min caps the top and to_byte clamps the bottom, e.g. 0.5 gives 127.5, rounded to 128.
std::uint8_t unit_to_byte(double x) { return to_byte(std::min(x, 1.0) * 255.0); }

void adjust_color_pixel(std::uint8_t* rgba, const ColorAdjustments& a, const HueRotation& rotation) {
  double c[3];
  for (int i = 0; i < 3; ++i)
    c[i] = std::clamp(((to_linear(rgba[i]) - 0.5) * a.contrast + 0.5) * a.brightness, 0.0, 1.0);
  const double r = c[0], g = c[1], b = c[2];
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  // w fades the hue rotation out for nearly grey pixels: the chroma ratio (mx − mn) / mx raised to
  // 1/8, so a ratio of 0.5 gives w ≈ 0.917 and pure grey or black gives 0.
  const double w = mx != 0.0 ? std::pow((mx - mn) / mx, 0.125) : 0.0;
  const double p = 0.2125 * r + 0.7154 * g + 0.0721 * b;
  constexpr double k = 0.57735;
  // Rotation about the grey axis (1, 1, 1)/√3 by Rodrigues' formula; k is 1/√3, and q is the axis
  // term that all three channels share.
  const double q = (r + g + b) * k * k * (1.0 - rotation.cos);
  const double r1 = r * rotation.cos + (b - g) * k * rotation.sin + q;
  const double g1 = g * rotation.cos + (r - b) * k * rotation.sin + q;
  const double b1 = b * rotation.cos + (g - r) * k * rotation.sin + q;
  // The rotated colour is blended back toward the luma p of the unrotated colour by w.
  const double r2 = p + (r1 - p) * w;
  const double g2 = p + (g1 - p) * w;
  const double b2 = p + (b1 - p) * w;
  // Saturation pivots on the luma s of the blended colour: 0 gives grey and 1 leaves the colour as
  // it is.
  const double s = 0.2125 * r2 + 0.7154 * g2 + 0.0721 * b2;
  rgba[0] = to_srgb_byte(std::clamp(s + (r2 - s) * a.saturation, 0.0, 1.0));
  rgba[1] = to_srgb_byte(std::clamp(s + (g2 - s) * a.saturation, 0.0, 1.0));
  rgba[2] = to_srgb_byte(std::clamp(s + (b2 - s) * a.saturation, 0.0, 1.0));
}

Result<std::string> bake_charm_color_map(const fs::path& file, const ColorAdjustments& adjustments) {
  auto image = png::decode_png_file(file, {kCharmImageLimit, "Charm color map is too large"});
  if (!image) return fail(std::move(image.error()));
  png::Image out{image->width, image->height, 4, to_rgba(*image)};
  // Drops the decoded pixels once they are copied to RGBA, so only one full image is held during
  // the loop.
  image->pixels = {};
  const HueRotation rotation{std::sin(adjustments.hue_shift), std::cos(adjustments.hue_shift)};
  for (std::size_t i = 0; i < out.pixels.size(); i += 4)
    adjust_color_pixel(out.pixels.data() + i, adjustments, rotation);
  return png::encode_png(out);
}

Result<ChannelMap> load_charm_channel(const fs::path& folder, const MaterialParams& params, const std::string& key,
                                      double default_value) {
  const auto found = params.find(key);
  // A missing key gives a 1 × 1 map of the default, e.g. 0.5 gives byte 128.
  if (found == params.end()) return ChannelMap{1, 1, {unit_to_byte(default_value)}};
  if (auto constant = read_vector(found->second)) {
    // Only the first component of a constant counts, clamped to [0, 1]; an empty vector falls back
    // to the default.
    const double value = constant->empty() ? default_value : std::clamp((*constant)[0], 0.0, 1.0);
    return ChannelMap{1, 1, {unit_to_byte(value)}};
  }
  auto file = resolve_charm_texture(folder, params, key);
  if (!file) return fail(std::move(file.error()));
  auto image = png::decode_png_file(*file, {kCharmImageLimit, "Charm map is too large"});
  if (!image) return fail(std::move(image.error()));
  ChannelMap map{image->width, image->height, {}};
  const std::size_t pixels = static_cast<std::size_t>(image->width) * image->height;
  map.bytes.resize(pixels);
  // The first channel of each pixel: grey of a grey map, red of an RGB map.
  for (std::size_t i = 0; i < pixels; ++i) map.bytes[i] = image->pixels[i * image->channels];
  return map;
}

void adjust_roughness(ChannelMap& roughness, double brightness, double contrast, const ChannelMap* tint_mask) {
  // An empty map is left as it is.
  if (roughness.width == 0 || roughness.height == 0) return;
  const bool masked = tint_mask != nullptr && tint_mask->width != 0 && tint_mask->height != 0;
  for (std::uint64_t y = 0; y < roughness.height; ++y) {
    for (std::uint64_t x = 0; x < roughness.width; ++x) {
      std::uint8_t& byte = roughness.bytes[y * roughness.width + x];
      double b = brightness;
      double c = contrast;
      if (masked) {
        // Nearest sampling of the mask at the same relative position, so a mask of another size
        // still lines up, e.g. x = 3 in a 4-wide map reads column 3 × 2 / 4 = 1 of a 2-wide mask.
        const std::uint64_t mx = x * tint_mask->width / roughness.width;
        const std::uint64_t my = y * tint_mask->height / roughness.height;
        const double m = tint_mask->bytes[my * tint_mask->width + mx] / 255.0;
        // The mask sets how far contrast and brightness move away from 1: mask 0 leaves the pixel
        // untouched, and 255 applies them fully.
        c = 1.0 + (contrast - 1.0) * m;
        b = 1.0 + (brightness - 1.0) * m;
      }
      const double value = ((byte / 255.0 - 0.5) * c + 0.5) * b;
      byte = unit_to_byte(std::clamp(value, 0.0, 1.0));
    }
  }
}

Result<std::string> bake_charm_orm_map(const ChannelMap& roughness, const ChannelMap& metalness,
                                       const ChannelMap& occlusion) {
  // The output takes the largest width and height, so a 1 × 1 constant spreads over the whole
  // texture.
  const std::uint64_t width = std::max({roughness.width, metalness.width, occlusion.width});
  const std::uint64_t height = std::max({roughness.height, metalness.height, occlusion.height});
  if (width * height > kCharmOrmPixelLimit) return fail("Charm ORM is too large");
  for (const ChannelMap* map : {&roughness, &metalness, &occlusion}) {
    // Each map must be non-empty and hold exactly width × height bytes, because the sampling below
    // indexes without bounds checks.
    if (map->width == 0 || map->height == 0 || map->bytes.size() != std::uint64_t{map->width} * map->height)
      return fail("Charm map is empty");
  }
  // Source column of every output column, per map: nearest sampling without a division per pixel.
  const auto columns = [width](const ChannelMap& map) {
    std::vector<std::uint32_t> found(width);
    for (std::uint64_t x = 0; x < width; ++x) found[x] = static_cast<std::uint32_t>(x * map.width / width);
    return found;
  };
  // This order sets the channels: occlusion red, roughness green, metalness blue, as glTF reads
  // them.
  const ChannelMap* maps[3] = {&occlusion, &roughness, &metalness};
  const std::vector<std::uint32_t> map_columns[3] = {columns(occlusion), columns(roughness), columns(metalness)};
  png::Image out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3, {}};
  out.pixels.resize(width * height * 3);
  std::uint8_t* pixel = out.pixels.data();
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* rows[3];
    // The source row of each map is chosen once per output row.
    for (int c = 0; c < 3; ++c) rows[c] = maps[c]->bytes.data() + (y * maps[c]->height / height) * maps[c]->width;
    for (std::uint64_t x = 0; x < width; ++x, pixel += 3) {
      for (int c = 0; c < 3; ++c) pixel[c] = rows[c][map_columns[c][x]];
    }
  }
  return png::encode_png(out);
}

}  // namespace velmora::glb
