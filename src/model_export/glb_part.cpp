/*
 * Checks that an exported GLB part has the narrow shape the export relies on, and finds its
 * embedded images. check_export_glb walks the byte layout: a 12-byte file header, a JSON chunk
 * header at offset 12 with its text from offset 20, then a binary chunk header right after that
 * text, whose data must fill the rest exactly. It then checks the parsed document for one embedded
 * buffer, at least one mesh, animation channels when asked, and each image through
 * detect_embedded_image, before reads_inside_buffer. The returned views point into the caller's
 * bytes, so those bytes must outlive GlbParts and EmbeddedImage.
 */
#include "model_export/glb_part.h"

#include <cstdint>
#include <limits>

#include "glb/glb_bytes.h"
#include "model_export/buffer_reach.h"
#include "records/json.h"

namespace velmora::model_export {
namespace {

// A member of an object, or null for a missing key and for a value that is no object.
const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  // One static null serves every miss, so the returned reference stays valid after the call.
  static const nlohmann::json none;
  if (!value.is_object()) return none;
  auto it = value.find(key);
  return it == value.end() ? none : *it;
}

// Animations that exist but all lack a non-empty "channels" array count as no animation.
bool has_channels(const nlohmann::json& animations) {
  if (!animations.is_array()) return false;
  for (const auto& animation : animations) {
    const auto& channels = member(animation, "channels");
    if (channels.is_array() && !channels.empty()) return true;
  }
  return false;
}

bool starts_with_bytes(std::string_view bytes, std::size_t offset, std::string_view expected) {
  // The size check comes first, so substr is never asked for bytes past the end.
  return bytes.size() >= offset + expected.size() && bytes.substr(offset, expected.size()) == expected;
}

// The extension for a declared type whose bytes match it; empty when they do not.
std::string image_extension(const std::string& mime_type, std::string_view bytes) {
  using namespace std::string_view_literals;
  // A declared type is accepted only when the leading bytes match that format's signature, so an
  // image whose bytes disagree with its mimeType is rejected rather than written under a wrong
  // extension; any other type, such as "image/gif", answers empty.
  if (mime_type == "image/png") return starts_with_bytes(bytes, 0, "\x89PNG\r\n\x1a\n"sv) ? "png" : "";
  if (mime_type == "image/jpeg") return starts_with_bytes(bytes, 0, "\xFF\xD8\xFF"sv) ? "jpg" : "";
  // Only the four bytes at offset 8 are compared for WebP, which needs at least 12 bytes.
  if (mime_type == "image/webp") return bytes.size() >= 12 && starts_with_bytes(bytes, 8, "WEBP"sv) ? "webp" : "";
  if (mime_type == "image/ktx2") return starts_with_bytes(bytes, 0, "\xABKTX 20\xBB\r\n\x1a\n"sv) ? "ktx2" : "";
  return "";
}

}  // namespace

// nlohmann parses non-negative integers as unsigned, so -1, 2.5 and 1e3 are all rejected.
bool is_index(const nlohmann::json& value) { return value.is_number_unsigned(); }

Result<GlbParts> check_export_glb(std::string_view bytes, bool animation_required) {
  const std::size_t length = bytes.size();
  // Oversized input is refused before any header is read.
  if (length < 4 || length > max_export_part_size) return fail(invalid_glb_text);
  const auto header = glb::read_glb_file_header(bytes);
  const auto json_chunk = glb::read_glb_chunk_header(bytes, 12);
  // 20 is the 12-byte file header plus the 8-byte JSON chunk header; the declared total length
  // must equal the real byte count.
  if (length < 20 || !header || !json_chunk || header->magic != glb::kGlbMagic || header->version != 2 ||
      header->length != length || json_chunk->type != glb::kChunkJson)
    return fail(invalid_glb_text);
  const std::size_t json_length = json_chunk->length;
  if (20 + json_length > length) return fail(invalid_glb_text);
  auto document = records::parse_json(bytes.substr(20, json_length));
  if (!document) return fail(invalid_glb_text);
  // The binary chunk header follows the JSON text at once; 28 adds its 8 bytes. Example: JSON
  // length 100 puts that header at 120 and its data at 128, so a 400-byte chunk requires exactly
  // 528 bytes in all.
  const auto bin_chunk = glb::read_glb_chunk_header(bytes, 20 + json_length);
  if (28 + json_length > length || !bin_chunk || bin_chunk->type != glb::kChunkBin) return fail(invalid_glb_text);
  const std::size_t binary_length = bin_chunk->length;
  // Exact equality leaves no room for trailing bytes or a third chunk.
  if (28 + json_length + binary_length != length) return fail(invalid_glb_text);
  const std::string_view binary = bytes.substr(28 + json_length, binary_length);

  const auto& buffers = member(*document, "buffers");
  if (!buffers.is_array() || buffers.size() != 1) return fail(invalid_glb_text);
  const auto& buffer = buffers[0];
  const auto& byte_length = member(buffer, "byteLength");
  // A buffer without "uri" is the binary chunk itself; its byteLength may fall short of the chunk
  // (padding) but never exceed it.
  if (!buffer.is_object() || buffer.contains("uri") || !is_index(byte_length) ||
      byte_length.get<std::uint64_t>() > binary_length)
    return fail(invalid_glb_text);
  const auto& meshes = member(*document, "meshes");
  if (!meshes.is_array() || meshes.empty()) return fail(invalid_glb_text);
  if (animation_required && !has_channels(member(*document, "animations"))) return fail(missing_animation_text);
  const auto& images = member(*document, "images");
  if (images.is_array())
    for (const auto& image : images) {
      // The first image that is not embedded in a known format fails the whole part with its
      // error.
      auto embedded = detect_embedded_image(*document, image, binary);
      if (!embedded) return fail(std::move(embedded.error()));
    }
  // After the images, whose own views answer with the texture's text.
  if (!reads_inside_buffer(*document, byte_length.get<std::uint64_t>())) return fail(invalid_glb_text);
  return GlbParts{std::move(*document), binary};
}

Result<EmbeddedImage> detect_embedded_image(const nlohmann::json& document, const nlohmann::json& image,
                                            std::string_view binary) {
  const auto& view_index = member(image, "bufferView");
  if (!is_index(view_index) || image.contains("uri")) return fail(unsupported_texture_text);
  const auto k = view_index.get<std::uint64_t>();
  const auto& views = member(document, "bufferViews");
  if (!views.is_array() || views.size() <= k) return fail(unsupported_texture_text);
  const auto& view = views[k];
  const auto& buffer = member(view, "buffer");
  if (!is_index(buffer) || buffer.get<std::uint64_t>() != 0) return fail(unsupported_texture_text);
  const auto& offset_value = member(view, "byteOffset");
  const std::uint64_t offset = is_index(offset_value) ? offset_value.get<std::uint64_t>() : 0;
  const auto& length_value = member(view, "byteLength");
  if (!is_index(length_value)) return fail(unsupported_texture_text);
  const std::uint64_t length = length_value.get<std::uint64_t>();
  // Comparing length with the room left above offset keeps offset + length from wrapping: offset
  // 2^64-4 with length 8 would otherwise sum to 4 and pass.
  if (length > std::numeric_limits<std::uint64_t>::max() - offset || offset + length > binary.size())
    return fail(unsupported_texture_text);
  // The mime type is required; glTF lets it be omitted for buffer-view images, but such images are
  // refused here.
  const auto& mime_type = member(image, "mimeType");
  if (!mime_type.is_string()) return fail(unsupported_texture_text);
  const std::string_view bytes = binary.substr(offset, length);
  std::string extension = image_extension(mime_type.get<std::string>(), bytes);
  if (extension.empty()) return fail(unsupported_texture_text);
  return EmbeddedImage{bytes, std::move(extension)};
}

}  // namespace velmora::model_export
