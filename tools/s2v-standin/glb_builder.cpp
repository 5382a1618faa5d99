/*
 * Builds a binary glTF (GLB) from a payload. It makes nodes for the bones of a builtin skeleton
 * plus any weapon bones, and a box mesh with its own skin for each listed mesh. It adds materials
 * with generated PNG images, material variants and rotation animations. Every vertex, index,
 * matrix and key array goes into one BufferBuilder, and the accessor indices its add_ methods
 * return are what the JSON refers to. At the end the document is serialised and framed as a GLB
 * header, a JSON chunk and, when the buffer holds bytes, a BIN chunk; images are returned beside
 * it, referenced by file name.
 */
#include "glb_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "png_writer.h"
#include "skeletons.h"

namespace velmora::standin {
namespace {

using game_files::Payload;
using game_files::PayloadKind;
using nlohmann::json;

// glTF componentType codes for FLOAT and UNSIGNED_SHORT.
constexpr int component_float = 5126;
constexpr int component_ushort = 5123;

// The single binary buffer with its views and accessors.
struct BufferBuilder {
  // Bytes of buffer 0. Each view starts at a 4-byte aligned offset inside it.
  std::vector<std::uint8_t> bytes;
  json views = json::array();
  json accessors = json::array();

  // Zero-pads to a multiple of 4 before each view so float data stays aligned. The target is 34962
  // for vertex data and 34963 for indices, and is left out for matrices and animation data.
  // Returns the view's index.
  int add_view(const void* data, std::size_t size, std::optional<int> target) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    json view = {{"buffer", 0}, {"byteOffset", bytes.size()}, {"byteLength", size}};
    if (target) view["target"] = *target;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    views.push_back(std::move(view));
    return static_cast<int>(views.size()) - 1;
  }

  // The count is values divided by width, so 12 floats of width 3 give count 4. With `bounds`,
  // per-component min and max are added, which glTF requires for POSITION and for animation
  // inputs.
  int add_floats(const std::vector<float>& values, int width, const char* type, std::optional<int> target,
                 bool bounds) {
    const int view = add_view(values.data(), values.size() * sizeof(float), target);
    json accessor = {{"bufferView", view},
                     {"componentType", component_float},
                     {"count", values.size() / static_cast<std::size_t>(width)},
                     {"type", type}};
    if (bounds) {
      json min = json::array();
      json max = json::array();
      for (int c = 0; c < width; ++c) {
        // Each component walks its own stride: {0,1,2, 3,-1,5} of width 3 gives min {0,-1,2} and
        // max {3,1,5}.
        float lo = values[static_cast<std::size_t>(c)];
        float hi = lo;
        for (std::size_t i = static_cast<std::size_t>(c); i < values.size(); i += static_cast<std::size_t>(width)) {
          lo = std::min(lo, values[i]);
          hi = std::max(hi, values[i]);
        }
        min.push_back(lo);
        max.push_back(hi);
      }
      accessor["min"] = min;
      accessor["max"] = max;
    }
    accessors.push_back(std::move(accessor));
    return static_cast<int>(accessors.size()) - 1;
  }

  // The same as add_floats for 16-bit values, without bounds.
  int add_ushorts(const std::vector<std::uint16_t>& values, int width, const char* type, std::optional<int> target) {
    const int view = add_view(values.data(), values.size() * sizeof(std::uint16_t), target);
    accessors.push_back({{"bufferView", view},
                         {"componentType", component_ushort},
                         {"count", values.size() / static_cast<std::size_t>(width)},
                         {"type", type}});
    return static_cast<int>(accessors.size()) - 1;
  }
};

// Flat arrays: 3 floats per position and per normal, 2 per UV, and one joint per vertex.
struct MeshGeometry {
  std::vector<float> positions, normals, uvs;
  std::vector<std::uint16_t> indices;
  std::vector<std::uint16_t> joints;  // the skin joint of each vertex
};

// Appends an axis-aligned box of `size` around `centre`, every vertex bound to the skin joint `joint`.
void add_box(MeshGeometry& g, const std::array<float, 3>& size, const std::array<float, 3>& centre,
             std::uint16_t joint) {
  // The six outward face normals.
  static constexpr std::array<std::array<float, 3>, 6> faces = {
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
  for (const auto& n : faces) {
    // Two tangent axes of the face, chosen so that the triangles wind counter-clockwise from outside.
    std::array<float, 3> u = n[0] != 0 ? std::array<float, 3>{0, 1, 0} : std::array<float, 3>{1, 0, 0};
    std::array<float, 3> v = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    // Indices are 16-bit and each box adds 24 vertices, so one mesh's vertex count must stay below
    // 65536.
    const auto base = static_cast<std::uint16_t>(g.positions.size() / 3);
    static constexpr std::array<std::array<float, 2>, 4> corners = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    for (const auto& c : corners) {
      for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // The position is centre + size/2·(n + c0·u + c1·v). For a unit cube at the origin, face
        // +X at corner (-1,-1) gives (0.5, -0.5, -0.5).
        g.positions.push_back(0.5f * size[i] * (n[i] + c[0] * u[i] + c[1] * v[i]) + centre[i]);
        g.normals.push_back(n[i]);
      }
      // Maps the corner range -1..1 to UV 0..1.
      g.uvs.push_back((c[0] + 1) / 2);
      g.uvs.push_back((c[1] + 1) / 2);
      g.joints.push_back(joint);
    }
    // Two triangles per face, 0-1-2 and 0-2-3: 4 vertices and 6 indices per face, 36 indices per
    // box.
    for (const std::uint16_t k : {0, 1, 2, 0, 2, 3}) g.indices.push_back(static_cast<std::uint16_t>(base + k));
  }
}

// The mesh's boxes, each bound to its bone's place in the skin `joints` (bone indices); without
// boxes a unit cube `x_offset` along X, bound to `default_joint`.
Result<MeshGeometry> mesh_geometry(const game_files::PayloadMesh& mesh, const std::vector<Bone>& bones,
                                   const std::vector<int>& joints, float x_offset, std::uint16_t default_joint) {
  MeshGeometry g;
  if (mesh.boxes.empty()) {
    add_box(g, {1.0f, 1.0f, 1.0f}, {x_offset, 0.0f, 0.0f}, default_joint);
    return g;
  }
  // A box's joint is the position in `joints` of the bone with the box's bone name, since JOINTS_0
  // indexes the skin's joint list, not the nodes. An unmatched bone fails the whole mesh.
  for (const auto& box : mesh.boxes) {
    const auto joint = std::find_if(joints.begin(), joints.end(),
                                    [&](int bone) { return bones[static_cast<std::size_t>(bone)].name == box.bone; });
    if (joint == joints.end()) return fail("Bone " + box.bone + " is not in the skin of " + mesh.name);
    add_box(g, box.size, box.centre, static_cast<std::uint16_t>(joint - joints.begin()));
  }
  return g;
}

using Quaternion = std::array<float, 4>;  // x, y, z, w

// Hamilton product a·b on x, y, z, w components; for example w = a.w·b.w − a.xyz·b.xyz.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// An absent list lists every name; a present but empty list lists none.
bool listed(const std::optional<std::vector<std::string>>& list, const std::string& name) {
  return !list || std::find(list->begin(), list->end(), name) != list->end();
}

// Copies the material's int, float and texture parameters under "vmat". The name falls back to the
// material name when vmat_name is empty, and vector parameters are always an empty object.
json vmat_extras(const game_files::PayloadMaterial& material) {
  json ints = json::object();
  for (const auto& [k, v] : material.ints) ints[k] = v;
  json floats = json::object();
  for (const auto& [k, v] : material.floats) floats[k] = v;
  json textures = json::object();
  for (const auto& [k, v] : material.textures) textures[k] = v;
  return {{"vmat",
           {{"Name", material.vmat_name.empty() ? material.name : material.vmat_name},
            {"ShaderName", material.shader},
            {"IntParams", ints},
            {"FloatParams", floats},
            {"VectorParams", json::object()},
            {"TextureParams", textures}}}};
}

// Every channel shares one time accessor, with one LINEAR sampler per animated bone. The target
// node is bone_base + b because bones are the first nodes. `salt` varies the angles from one
// animation to the next.
void add_animation(json& doc, BufferBuilder& buffer, const game_files::PayloadAnimation& animation,
                   const std::vector<Bone>& bones, int bone_base, std::size_t salt, bool one_frame) {
  const std::vector<float> times = one_frame ? std::vector<float>{0.0f} : std::vector<float>{0.0f, 0.5f, 1.0f};
  const int keys = static_cast<int>(times.size());
  const int input = buffer.add_floats(times, 1, "SCALAR", std::nullopt, true);
  json channels = json::array();
  json samplers = json::array();
  for (std::size_t b = 0; b < bones.size(); ++b) {
    const std::string& name = bones[b].name;
    // An animation that names bones animates only those bones.
    if (!animation.bones.empty() &&
        std::find(animation.bones.begin(), animation.bones.end(), name) == animation.bones.end()) {
      continue;
    }
    // Forearm twist follows the hands in the viewer; only one twist bone turns by itself, so both
    // the derived and the clip's own twist are exercised.
    if (animation.bones.empty() && name.find("_TWIST") != std::string::npos && name != "arm_lower_R_TWIST1") continue;
    std::vector<float> rotations;
    for (int k = 0; k < keys; ++k) {
      Quaternion turn;
      if (name == "hand_L" || name == "hand_R") {
        // The hand turns about its own X axis through 0, 2.5 and 5.0 rad.
        const float half = 1.25f * static_cast<float>(k);
        turn = {std::sin(half), 0.0f, 0.0f, std::cos(half)};
      } else {
        // A small turn about the bone's own axis; unit quaternions as glTF requires.
        const float angle = 0.1f * static_cast<float>(k) * static_cast<float>(1 + (b + salt) % 3);
        turn = {0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)};
      }
      // Every turn starts from the bone's rest; keys are stored with w >= 0.
      Quaternion key = multiply(bones[b].rotation, turn);
      // q and −q are the same rotation, so flipping the sign changes no pose.
      if (key[3] < 0)
        for (float& component : key) component = -component;
      rotations.insert(rotations.end(), key.begin(), key.end());
    }
    const int output = buffer.add_floats(rotations, 4, "VEC4", std::nullopt, false);
    samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
    channels.push_back({{"sampler", samplers.size() - 1},
                        {"target", {{"node", bone_base + static_cast<int>(b)}, {"path", "rotation"}}}});
  }
  // An animation that matches no bone is left out rather than written with no channels.
  if (channels.empty()) return;
  doc["animations"].push_back({{"name", animation.name}, {"channels", channels}, {"samplers", samplers}});
}

}  // namespace

Result<GlbExport> build_glb(const Payload& payload, const std::string& stem, const GlbOptions& options) {
  GlbExport out;
  BufferBuilder buffer;
  json doc = {
      {"asset", {{"version", "2.0"}, {"generator", "velmora-s2v-standin"}}}, {"scene", 0}, {"nodes", json::array()}};
  json roots = json::array();

  // Weapon bones are appended after the skeleton with their parents shifted by the skeleton's bone
  // count. With 30 bones, a weapon bone whose parent is 0 gets parent 30.
  std::vector<Bone> bones;
  if (!payload.skeleton.empty()) {
    auto found = builtin_skeleton(payload.skeleton);
    if (!found) return fail("Unknown skeleton " + payload.skeleton);
    bones = std::move(*found);
  }
  if (!payload.weapon_skeleton.empty()) {
    const int offset = static_cast<int>(bones.size());
    for (Bone bone : weapon_clip_skeleton(payload.weapon_skeleton)) {
      if (bone.parent >= 0) bone.parent += offset;
      bones.push_back(std::move(bone));
    }
  }
  // Node i is bone i, so bone indices double as node indices in skins and animation targets.
  for (std::size_t b = 0; b < bones.size(); ++b) {
    json node = {{"name", bones[b].name}, {"rotation", bones[b].rotation}};
    // A child bone without a translation sits 0.1 along Y; a root without one stays at the origin.
    if (bones[b].translation)
      node["translation"] = *bones[b].translation;
    else if (bones[b].parent >= 0)
      node["translation"] = {0.0f, 0.1f, 0.0f};
    doc["nodes"].push_back(std::move(node));
    if (bones[b].parent < 0) {
      roots.push_back(b);
    } else {
      doc["nodes"][static_cast<std::size_t>(bones[b].parent)]["children"].push_back(b);
    }
  }

  // Each mesh has a skin of its own: the bones it names, or every joint bone.
  std::vector<int> all_joints;
  // The default skin holds only the bones flagged as joints.
  for (std::size_t b = 0; b < bones.size(); ++b) {
    if (bones[b].joint) all_joints.push_back(static_cast<int>(b));
  }
  // Names resolve to the first bone with that name, and an unknown name fails the build.
  auto skin_joints = [&](const game_files::PayloadMesh& mesh) -> Result<std::vector<int>> {
    if (mesh.joints.empty()) return all_joints;
    std::vector<int> chosen;
    for (const auto& name : mesh.joints) {
      const auto found = std::find_if(bones.begin(), bones.end(), [&](const Bone& bone) { return bone.name == name; });
      if (found == bones.end()) return fail("Unknown bone " + name);
      chosen.push_back(static_cast<int>(found - bones.begin()));
    }
    return chosen;
  };

  // Materials, their images and the variants that map them.
  std::map<std::string, int> material_index;
  // Materials are written only for models and only when asked for. material_index maps each name
  // to its index in the materials array.
  if (options.materials && payload.kind == PayloadKind::model) {
    doc["materials"] = json::array();
    for (const auto& material : payload.materials) {
      json entry = {{"name", material.name}, {"extras", vmat_extras(material)}};
      json pbr = {{"metallicFactor", 0.0}, {"roughnessFactor", 0.8}};
      if (!material.image.empty()) {
        const std::string file = material.image + ".png";
        // Each image is an 8×8 gradient named "<image>.png". Images and textures are appended in
        // step, so texture i shows image i.
        out.images.push_back({file, game_files::gradient_png(8, 8, material.colour)});
        doc["images"].push_back({{"name", material.image}, {"uri", file}});
        doc["textures"].push_back({{"source", doc["images"].size() - 1}});
        pbr["baseColorTexture"] = {{"index", doc["textures"].size() - 1}};
      } else {
        // The colour is read as 0xRRGGBB: 0x336699 gives 0.2, 0.4 and 0.6.
        const float r = static_cast<float>((material.colour >> 16) & 0xFF) / 255.0f;
        const float g = static_cast<float>((material.colour >> 8) & 0xFF) / 255.0f;
        const float b = static_cast<float>(material.colour & 0xFF) / 255.0f;
        pbr["baseColorFactor"] = {r, g, b, 1.0f};
      }
      entry["pbrMetallicRoughness"] = pbr;
      material_index[material.name] = static_cast<int>(doc["materials"].size());
      doc["materials"].push_back(std::move(entry));
    }
  }
  std::vector<std::string> variant_names;
  // Variant names are kept once each in first-appearance order, and that position is the variant
  // index used in mappings. Without materials there are no variants.
  if (!material_index.empty()) {
    for (const auto& variant : payload.variants) {
      if (std::find(variant_names.begin(), variant_names.end(), variant.name) == variant_names.end()) {
        variant_names.push_back(variant.name);
      }
    }
  }

  if (payload.kind == PayloadKind::model) {
    std::size_t mesh_number = 0;
    for (const auto& mesh : payload.meshes) {
      // Meshes left out by the list do not advance mesh_number.
      if (!listed(options.mesh_list, mesh.name)) continue;
      auto joints = skin_joints(mesh);
      if (!joints) return fail(joints.error());
      // A mesh is skinned only when there are bones and its joint list is not empty.
      const bool skinned = !bones.empty() && !joints->empty();
      // Fallback cubes are spaced 1.5 apart along X: 0, 1.5, 3.0.
      const float x_offset = 1.5f * static_cast<float>(mesh_number++);
      // mesh_number has already been incremented, so with 3 joints the first three kept meshes
      // default to joints 1, 2 and 0.
      const auto default_joint = static_cast<std::uint16_t>(skinned ? mesh_number % joints->size() : 0);
      auto g = mesh_geometry(mesh, bones, skinned ? *joints : std::vector<int>{}, x_offset, default_joint);
      if (!g) return fail(g.error());
      json attributes = {{"POSITION", buffer.add_floats(g->positions, 3, "VEC3", 34962, true)},
                         {"NORMAL", buffer.add_floats(g->normals, 3, "VEC3", 34962, false)},
                         {"TEXCOORD_0", buffer.add_floats(g->uvs, 2, "VEC2", 34962, false)}};
      std::optional<int> skin;
      if (skinned) {
        std::vector<float> identities;
        // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal, giving one identity matrix per
        // joint.
        for (std::size_t j = 0; j < joints->size(); ++j) {
          for (int k = 0; k < 16; ++k) identities.push_back(k % 5 == 0 ? 1.0f : 0.0f);
        }
        const int matrices = buffer.add_floats(identities, 16, "MAT4", std::nullopt, false);
        // roots[0] is still a bone node here, because mesh nodes are appended to roots only after
        // their skin is made.
        doc["skins"].push_back({{"joints", *joints}, {"inverseBindMatrices", matrices}, {"skeleton", roots[0]}});
        skin = static_cast<int>(doc["skins"].size()) - 1;
        std::vector<std::uint16_t> joint_ids;
        std::vector<float> weights;
        // Each vertex is fully weighted to its single joint.
        for (const std::uint16_t joint : g->joints) {
          joint_ids.insert(joint_ids.end(), {joint, 0, 0, 0});
          weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        }
        attributes["JOINTS_0"] = buffer.add_ushorts(joint_ids, 4, "VEC4", 34962);
        attributes["WEIGHTS_0"] = buffer.add_floats(weights, 4, "VEC4", 34962, false);
      }
      const int indices = buffer.add_ushorts(g->indices, 1, "SCALAR", 34963);
      json primitive = {{"attributes", attributes}, {"indices", indices}};
      // A material name with no entry leaves the primitive on glTF's default material.
      if (auto found = material_index.find(mesh.material); found != material_index.end()) {
        primitive["material"] = found->second;
      }
      json mappings = json::array();
      // A mapping is made only for variants that name this mesh and a known material.
      for (const auto& variant : payload.variants) {
        const auto material = material_index.find(variant.material);
        if (variant.mesh != mesh.name || material == material_index.end()) continue;
        const auto position =
            std::find(variant_names.begin(), variant_names.end(), variant.name) - variant_names.begin();
        mappings.push_back({{"material", material->second}, {"variants", {position}}});
      }
      if (!mappings.empty()) primitive["extensions"]["KHR_materials_variants"]["mappings"] = mappings;
      json primitives = json::array({primitive});
      // Further materials of the mesh: one primitive each over the same geometry.
      for (const auto& extra : mesh.extra_materials) {
        json more = {{"attributes", attributes}, {"indices", indices}};
        if (auto found = material_index.find(extra); found != material_index.end()) more["material"] = found->second;
        primitives.push_back(std::move(more));
      }
      doc["meshes"].push_back({{"name", mesh.name}, {"primitives", primitives}});
      json node = {{"name", stem + "." + mesh.name}, {"mesh", doc["meshes"].size() - 1}};
      if (skin) node["skin"] = *skin;
      // The node's index is the current node count, taken before the push.
      roots.push_back(doc["nodes"].size());
      doc["nodes"].push_back(std::move(node));
    }
  }
  if (!variant_names.empty()) {
    json variants = json::array();
    for (const auto& name : variant_names) variants.push_back({{"name", name}});
    doc["extensions"]["KHR_materials_variants"]["variants"] = variants;
    doc["extensionsUsed"] = {"KHR_materials_variants"};
  }

  // A clip is its one animation; a model carries its animations only when they are asked for.
  std::vector<game_files::PayloadAnimation> animations;
  // A clip with no animations gets one animation made from `stem`, which animates every bone that
  // the twist filter keeps.
  if (payload.kind == PayloadKind::clip) {
    animations = payload.animations.empty() ? std::vector<game_files::PayloadAnimation>{{stem, {}}}
                                            : std::vector<game_files::PayloadAnimation>{payload.animations.front()};
  } else if (options.animations) {
    for (const auto& animation : payload.animations) {
      if (listed(options.animation_list, animation.name)) animations.push_back(animation);
    }
  }
  // Nothing is animated without bones. The index doubles as the salt, and bone_base is 0 because
  // bones are the first nodes.
  for (std::size_t a = 0; a < animations.size() && !bones.empty(); ++a) {
    add_animation(doc, buffer, animations[a], bones, 0, a, payload.one_frame);
  }

  doc["scenes"] = json::array({{{"nodes", roots}}});
  while (buffer.bytes.size() % 4 != 0) buffer.bytes.push_back(0);
  // Buffers, views and accessors are written only when the buffer has bytes.
  if (!buffer.bytes.empty()) {
    doc["buffers"] = json::array({{{"byteLength", buffer.bytes.size()}}});
    doc["bufferViews"] = buffer.views;
    doc["accessors"] = buffer.accessors;
  }

  // The JSON is padded with spaces to a 4-byte multiple, as a GLB chunk requires.
  std::string text = doc.dump();
  while (text.size() % 4 != 0) text.push_back(' ');
  const std::size_t bin_chunk = buffer.bytes.empty() ? 0 : 8 + buffer.bytes.size();
  // The 12-byte header, plus an 8-byte chunk header, JSON and an optional BIN chunk. A 1000-byte
  // JSON with a 400-byte buffer gives 12 + 8 + 1000 + 408 = 1428.
  const std::uint32_t total = static_cast<std::uint32_t>(12 + 8 + text.size() + bin_chunk);
  auto put_u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.glb.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  out.glb.reserve(total);
  // Magic value followed by container version 2.
  put_u32(0x46546C67);  // "glTF"
  put_u32(2);
  put_u32(total);
  put_u32(static_cast<std::uint32_t>(text.size()));
  put_u32(0x4E4F534A);  // "JSON"
  out.glb.insert(out.glb.end(), text.begin(), text.end());
  if (!buffer.bytes.empty()) {
    put_u32(static_cast<std::uint32_t>(buffer.bytes.size()));
    // The BIN chunk type, followed by the buffer bytes, which are already padded to 4.
    put_u32(0x004E4942);  // "BIN"
    out.glb.insert(out.glb.end(), buffer.bytes.begin(), buffer.bytes.end());
  }
  return out;
}

}  // namespace velmora::standin
