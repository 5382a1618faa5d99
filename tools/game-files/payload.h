#pragma once
// The payload text that the synthetic game stores in each compiled resource (format in PAYLOAD.md).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::game_files {

enum class PayloadKind { model, clip, material, texture };
enum class FailureKind { none, exit_code, no_output, signal };

struct PayloadMaterial {
  std::string name;
  std::string shader;
  std::string image;      // file stem of the base colour image written beside the GLB; empty: none
  std::string vmat_name;  // extras "vmat" "Name"; empty: the material's name
  std::uint32_t colour = 0x808080;
  std::map<std::string, std::int64_t> ints;
  std::map<std::string, double> floats;
  std::map<std::string, std::string> textures;
};

// A box of a mesh's geometry, bound wholly to one bone: size and centre in that bone's frame.
struct PayloadBox {
  std::string bone;
  std::array<float, 3> size{};
  std::array<float, 3> centre{};
};

struct PayloadMesh {
  std::string name;
  std::string material;
  std::vector<std::string> extra_materials;  // one more primitive each, after the first
  std::vector<std::string> joints;           // the mesh's own skin; empty: every joint bone
  std::vector<PayloadBox> boxes;             // the geometry; empty: a unit cube
};

struct PayloadVariant {
  std::string name;
  std::string mesh;
  std::string material;
};

struct PayloadAnimation {
  std::string name;
  std::vector<std::string> bones;  // empty: every bone
};

struct PayloadParam {
  std::string key;
  std::string value;
};

struct PayloadTexture {
  std::string key;
  std::string value;  // resource path written as the value; the PNG beside is named by its last part's stem
  std::uint32_t colour = 0x808080;
};

struct Payload {
  PayloadKind kind = PayloadKind::model;
  std::uint32_t sleep_ms = 0;
  FailureKind failure = FailureKind::none;
  int failure_code = 0;
  std::string failure_message;
  std::string skeleton;
  std::string weapon_skeleton;
  std::vector<PayloadMesh> meshes;
  std::vector<PayloadMaterial> materials;
  std::vector<PayloadVariant> variants;
  std::vector<PayloadAnimation> animations;
  bool one_frame = false;  // every animated bone has a single key at 0 s (a pose)
  std::vector<PayloadParam> params;
  std::vector<PayloadTexture> textures;
  std::uint32_t image_width = 4;
  std::uint32_t image_height = 4;
  std::uint32_t image_colour = 0x808080;
};

inline constexpr std::string_view payload_magic = "velmora-payload 1";

Result<Payload> parse_payload(std::string_view text);

}  // namespace velmora::game_files
