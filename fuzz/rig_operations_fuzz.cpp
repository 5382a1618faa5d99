// Cuts the input into small GLBs and runs the three rig operations on them: the first-person rig,
// the agent rig and the agent clip. Parts are separated by a line "--"; each part is the JSON chunk
// of one file, whose BIN chunk holds fixed key data (times and unit rotations). Invariants: nothing
// crashes or loops, every failure is one non-empty text, and every written file reads back.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "glb/agent_rig.h"
#include "glb/first_person_rig.h"
#include "glb/glb_file.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::string u32le(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// 64 floats: 0, 0.5, 1, then identity quaternions.
const std::string& key_data() {
  static const std::string bin = [] {
    std::array<float, 64> values{};
    values[1] = 0.5f;
    values[2] = 1.0f;
    for (std::size_t i = 4; i + 3 < values.size(); i += 4) values[i + 3] = 1.0f;
    std::string bytes(sizeof values, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
  }();
  return bin;
}

std::string glb_of(std::string json) {
  while (json.size() % 4) json.push_back(' ');
  const std::string& bin = key_data();
  const auto total = static_cast<std::uint32_t>(28 + json.size() + bin.size());
  return "glTF" + u32le(2) + u32le(total) + u32le(static_cast<std::uint32_t>(json.size())) + u32le(0x4E4F534A) + json +
         u32le(static_cast<std::uint32_t>(bin.size())) + u32le(0x004E4942) + bin;
}

const fs::path& folder() {
  static const fs::path path = [] {
    fs::path made = fs::temp_directory_path() / ("velmora-rig-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return path;
}

fs::path write_part(const std::string& name, std::string_view json) {
  const fs::path path = folder() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << glb_of(std::string(json));
  return path;
}

void expect_outcome(const Status& status, const fs::path& output) {
  if (!status) {
    check(!status.error().empty(), "a failure has a text");
    return;
  }
  check(glb::load_glb_document(output).has_value(), "a written file reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() < 3) {
    const auto cut = input.find("\n--\n");
    if (cut == std::string_view::npos) break;
    parts.push_back(input.substr(0, cut));
    input.remove_prefix(cut + 4);
  }
  parts.push_back(input);
  while (parts.size() < 4) parts.push_back("{}");

  const fs::path model = write_part("model.glb", parts[0]);
  const fs::path gloves = write_part("gloves.glb", parts[1]);
  const fs::path weapon = write_part("weapon.glb", parts[2]);
  const fs::path clip = write_part("clip.glb", parts[3]);
  const fs::path output = folder() / "out.glb";
  const glb::ClipFiles clips = {{"idle", clip}};

  fs::remove(output);
  expect_outcome(glb::rig_first_person_model(model, gloves, weapon, clips, output), output);
  fs::remove(output);
  expect_outcome(glb::agent_rig_build(model, gloves, weapon, clips, output), output);
  fs::remove(output);
  expect_outcome(glb::rig_agent_clip(model, clip, "clip", true, output), output);
  return 0;
}
