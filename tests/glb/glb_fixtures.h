#pragma once
// GLB files built byte by byte in tests, so any header field or chunk can be broken on purpose,
// and a check of written files with the Khronos validator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::testing {

inline std::string u32le(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::uint32_t u32_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

inline constexpr std::uint32_t kJson = 0x4E4F534A;
inline constexpr std::uint32_t kBin = 0x004E4942;

inline std::string chunk(std::uint32_t type, std::string_view data, std::optional<std::uint32_t> length = {}) {
  return u32le(length.value_or(static_cast<std::uint32_t>(data.size()))) + u32le(type) + std::string(data);
}

// magic "glTF", the version and a declared length (the real one when not given) before the body.
inline std::string glb_file(std::string_view body, std::uint32_t version = 2,
                            std::optional<std::uint32_t> length = {}) {
  return "glTF" + u32le(version) + u32le(length.value_or(static_cast<std::uint32_t>(12 + body.size()))) +
         std::string(body);
}

inline std::string pad_to_4(std::string text, char fill) {
  text.resize((text.size() + 3) / 4 * 4, fill);
  return text;
}

// A well-formed GLB with padded chunks.
inline std::string glb_of(std::string_view json_text, std::string_view bin) {
  return glb_file(chunk(kJson, pad_to_4(std::string(json_text), ' ')) + chunk(kBin, pad_to_4(std::string(bin), '\0')));
}

inline std::filesystem::path tools_dir() { return std::filesystem::path(VELMORA_SOURCE_DIR) / "tools"; }

inline bool validator_installed() { return std::filesystem::exists(tools_dir() / "node_modules" / "gltf-validator"); }

// The validator's report; empty when the file has no errors.
inline std::string validator_errors(const std::filesystem::path& glb) {
  const std::string command = "node '" + (tools_dir() / "validate-glb.mjs").string() + "' '" + glb.string() + "' 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    if (::pclose(pipe) == 0) return {};
  }
  return output.empty() ? "validator did not run" : output;
}

}  // namespace velmora::testing
