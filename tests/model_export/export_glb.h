#pragma once
// Small GLB parts for the export tests, built byte by byte so a test can break any field.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::testing {

inline void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A GLB of the given JSON text and binary chunk, its header length field fitting exactly.
inline std::string glb_bytes(std::string_view json, std::string_view binary) {
  std::string out = "glTF";
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(28 + json.size() + binary.size()));
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  out += "JSON";
  out += json;
  put_u32(out, static_cast<std::uint32_t>(binary.size()));
  out.append("BIN\0", 4);
  out += binary;
  return out;
}

inline const std::string png_signature = std::string("\x89PNG\r\n\x1a\n", 8);

// One mesh, one buffer over the whole binary chunk.
inline nlohmann::json minimal_document(std::size_t binary_size) {
  return {{"asset", {{"version", "2.0"}}},
          {"buffers", {{{"byteLength", binary_size}}}},
          {"meshes", {{{"primitives", nlohmann::json::array()}}}}};
}

inline std::string minimal_glb() {
  const std::string binary(8, '\0');
  return glb_bytes(minimal_document(binary.size()).dump(), binary);
}

// The three triangle indices that two_image_glb keeps after its images.
inline const std::string index_bytes = std::string("\x00\x00\x01\x00\x02\x00", 6);

// The "Model" example: a base colour image, then one image used for occlusion and metallic-roughness,
// then a view of triangle indices that an accessor reads, two bytes into it.
inline std::string two_image_glb() {
  const std::string first = png_signature + "first...";
  const std::string second = png_signature + "second..";
  const std::string binary = first + second + "\xEE\xEE" + index_bytes;
  nlohmann::json doc = minimal_document(binary.size());
  doc["bufferViews"] = {{{"buffer", 0}, {"byteLength", first.size()}},
                        {{"buffer", 0}, {"byteOffset", first.size()}, {"byteLength", second.size()}},
                        {{"buffer", 0}, {"byteOffset", first.size() + second.size()}, {"byteLength", 8}}};
  doc["accessors"] = {
      {{"bufferView", 2}, {"byteOffset", 2}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}};
  doc["images"] = {{{"bufferView", 0}, {"mimeType", "image/png"}, {"name", "base"}},
                   {{"bufferView", 1}, {"mimeType", "image/png"}}};
  doc["textures"] = {{{"source", 0}}, {{"source", 1}}};
  doc["materials"] = {
      {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}, {"metallicRoughnessTexture", {{"index", 1}}}}},
       {"occlusionTexture", {{"index", 1}}}}};
  return glb_bytes(doc.dump(), binary);
}

}  // namespace velmora::testing
